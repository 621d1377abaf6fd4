// The main page's dynamics routine before its components are placed: its
// persistent slots restored and saved as exact mirrors, the slots its
// operator-control logic writes and no other, the twenty controls as it
// reads them, the machine's enable at 0.5 s, and the Controls module's
// commands arriving in the same step.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "case/case_modules.h"
#include "case/main_locals.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "tests/support/case_data_set.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using MainPage = CaseDataSetRun;

// Main's slots are STOF 1..135 and STOI 1..94; the Controls module's
// follow them.
constexpr int kControls = 20;  // CXMAP base of the Controls module's controls

void preset_slots() {
  for (int k = 1; k <= STOF.extent(1); ++k) STOF(k) = k;
  for (int k = 1; k <= STOI.extent(1); ++k) STOI(k) = k;
}

void hook_walks(const std::function<void()>& dsdyn) {
  standin_case().dsdyn_begin = [] { MAIN_DSDYN_BEGIN(); };
  standin_case().dsout_begin = [] { MAIN_DSOUT_BEGIN(); };
  standin_case().dsdyn = dsdyn;
  standin_case().dsout = [] { MAIN_DSOUT(); };
}

TEST_F(MainPage, RestoreThenSaveLeavesEverySlot) {
  STOF.allocate({135});
  STOI.allocate({94});
  preset_slots();
  MainLocals L;
  MAIN_RESTORE(L, 0, 0);
  EXPECT_EQ(L.Q4, 1.0);
  EXPECT_EQ(L.RT_41, 93.0);
  EXPECT_EQ(L.V3[0], 94.0);
  EXPECT_EQ(L.V5[2], 108.0);
  EXPECT_EQ(L.I6A, 109.0);
  EXPECT_EQ(L.TESTDY, 135.0);
  EXPECT_EQ(L.BR4C, 1);
  EXPECT_EQ(L.IT_6, 51);
  EXPECT_EQ(L.BRKR[0], 52);
  EXPECT_EQ(L.IT_7[0], 57);
  EXPECT_EQ(L.IT_8[11], 80);
  EXPECT_EQ(L.BR6A, 81);
  EXPECT_EQ(L.INITEX, 94);
  MAIN_SAVE(L, 0, 0);
  for (int k = 1; k <= 135; ++k) EXPECT_EQ(STOF(k), k);
  for (int k = 1; k <= 94; ++k) EXPECT_EQ(STOI(k), k);
  STOF.release();
  STOI.release();
}

// One step with every slot preset to its own index: the step writes the
// slots of its control logic and those of the Controls module, with the
// values the data set's controls give, the outputs of its component
// blocks, and no other.
TEST_F(MainPage, AStepWritesExactlyItsControlSlots) {
  copy_case_data_set({{"FINISH_TIME = 1.0", "FINISH_TIME = 0.001"}}, true);
  const int kStep = 5;
  std::map<int, double> stof;
  std::map<int, int> stoi;
  hook_walks([&] {
    if (ISTEP != kStep) return MAIN_DSDYN();
    preset_slots();
    MAIN_DSDYN();
    for (int k = 1; k <= STOF.extent(1); ++k)
      if (STOF(k) != k) stof[k] = STOF(k);
    for (int k = 1; k <= STOI.extent(1); ++k)
      if (STOI(k) != k) stoi[k] = STOI(k);
  });
  int status = 0;
  const std::string out = console_run(status);
  ASSERT_EQ(status, -1) << out;
  const double t = kStep * 50e-6;
  // Main: RT_40, RT_17, RT_16, RT_39, RT_8, RT_41, then controls 5 to 20
  // and the recorders' start times (stations all chosen: RT_7 = 0.55).
  const std::map<int, double> want_stof = {{92, 0.0},
                                           {69, 230.0},
                                           {68, 0.0},
                                           {91, 1.0},
                                           {37, t},
                                           {93, 0.0},
                                           {80, 0.0},
                                           {83, 0.0},
                                           {82, 1.0},
                                           {81, 0.0},
                                           {84, -10.0},
                                           {85, 230.0},
                                           {33, 0.55},
                                           {71, 1.0},
                                           {70, 10.0},
                                           {75, 1.0},
                                           {32, 0.55},
                                           {74, 10.0},
                                           {79, 1.0},
                                           // The end time the first recorder lowered to
                                           // the finish time less two steps.
                                           {28, 0.001 - 2 * 50e-6},
                                           {7, 0.55},
                                           {78, 10.0},
                                           {29, 0.55},
                                           {73, 1.0},
                                           {72, 10.0},
                                           {77, 1.0},
                                           {31, 0.55},
                                           {76, 10.0},
                                           {27, 0.01},
                                           {30, 0.55},
                                           {67, 1.0},
                                           {66, 1.0},
                                           // Controls: TFS, TFD, B1T2, B2T1, B2T2, B3T1, B3T2, B4T1, B4T2, B1T1,
                                           // B5T1, B5T2, RT_1 .. RT_5.
                                           {136, 0.6},
                                           {137, 0.1},
                                           {138, 10.0},
                                           {139, 0.65},
                                           {140, 10.0},
                                           {141, 10.0},
                                           {142, 10.0},
                                           {143, 10.0},
                                           {144, 10.0},
                                           {145, 0.65},
                                           {146, 10.0},
                                           {147, 10.5},
                                           {148, 0.0},
                                           {149, 0.0},
                                           {150, 0.0},
                                           {151, 0.0},
                                           {152, 0.0}};
  // The components' real outputs: the sources' and the machine's powers,
  // the machine's other values and the current transformer's secondary.
  const std::set<int> component_stof = {8, 9, 10, 11, 36, 87, 88, 89, 90, 127, 128, 135};
  std::map<int, double> control_stof;
  std::set<int> other;
  for (const auto& [k, v] : stof) (want_stof.count(k) != 0 ? control_stof[k] = v : (other.insert(k), v));
  EXPECT_EQ(control_stof, want_stof);
  EXPECT_EQ(other, component_stof);
  // Main: FAULT, FAULTTYPE, B6, B7, B8, SWW1, ENAB, IT_5, BRKR(1..5);
  // Controls: BRKR(1..5), FAULTTYPE, IT_1..IT_5, FAULT, B5, B1..B4,
  // IT_6..IT_10 (its slot 6 unused).
  std::map<int, int> want_stoi = {{16, 0}, {17, 1}, {18, 0}, {19, 0}, {20, 1}, {21, 0}, {45, 0}, {50, 1}};
  for (int k = 52; k <= 56; ++k) want_stoi[k] = 0;
  for (int k = 95; k <= 117; ++k)
    if (k != 100) want_stoi[k] = k == 101 ? 1 : 0;
  // The components: phase states of breakers 1 to 5 (1-15), 6 to 8 and SW1
  // (81-92; breaker 8 open), the breakers' commands B1 to B5, the faults'
  // inputs (fault 1 of type 1 selected, not on) with their routing tables,
  // and the machine's two status values (in its machine mode, not yet
  // enabled).
  for (int k = 1; k <= 15; ++k) want_stoi[k] = 0;
  for (int k = 81; k <= 92; ++k) want_stoi[k] = k >= 87 && k <= 89 ? 2 : 0;
  for (int k : {22, 25, 26, 31, 32}) want_stoi[k] = 0;
  for (int k : {23, 24, 27, 28, 29, 30}) want_stoi[k] = k == 23 ? 1 : 0;
  for (int k = 33; k <= 44; ++k) want_stoi[k] = 0;
  for (int k = 57; k <= 80; ++k) want_stoi[k] = k == 57 ? 1 : 0;
  want_stoi[93] = 0;
  want_stoi[94] = 1;
  EXPECT_EQ(stoi, want_stoi);
}

// The controls as the page reads them, one row a step, and the enable of
// the machine from 0.5 s on.
TEST_F(MainPage, ControlsAsThePageReadsThem) {
  copy_case_data_set({{"FINISH_TIME = 1.0", "FINISH_TIME = 0.50015"}}, true);
  struct Row {
    const char* what;
    std::map<int, double> controls;  // n -> value of the page's control n
    std::map<int, double> stof;      // Main's STOF offset -> value after the step
    std::map<int, int> stoi;         // Main's STOI offset -> value after the step
  };
  const std::vector<Row> rows = {
      {"breaker controls 0.49 close",
       {{5, 0.49}, {6, 0.49}, {7, 0.49}, {8, 0.49}},
       {},
       {{18, 0}, {21, 0}, {20, 0}, {19, 0}}},
      {"breaker controls 0.5 open", {{5, 0.5}, {6, 0.5}, {7, 0.5}, {8, 0.5}}, {}, {{18, 1}, {21, 1}, {20, 1}, {19, 1}}},
      {"selectors 1.49 choose the start time",
       {{11, 0.3}, {12, 1.49}, {13, 1.49}, {14, 1.49}, {16, 1.49}, {17, 1.49}},
       {{32, 0.3}, {7, 0.3}, {29, 0.3}, {31, 0.3}, {30, 0.3}},
       {}},
      {"selectors 1.5 and 0 do not",
       {{11, 0.3}, {12, 1.5}, {13, 0.0}, {14, 2.0}, {16, -1.0}, {17, 1.5}},
       {{32, 10.0}, {7, 10.0}, {29, 10.0}, {31, 10.0}, {30, 10.0}},
       {}},
      {"fault location and type rounded", {{19, 2.5}, {20, -0.5}}, {{67, 2.5}, {66, -0.5}}, {{50, 3}, {17, -1}}},
      {"controls 1 to 4, 9, 10, 15, 18 as read",
       {{1, 0.7}, {2, 220.0}, {3, 12.5}, {4, 1.1}, {9, -7.0}, {10, 225.0}, {15, 0.9}, {18, 0.2}},
       {{92, 0.7}, {69, 220.0}, {68, 12.5}, {91, 1.1}, {84, -7.0}, {85, 225.0}, {28, 0.9}, {27, 0.2}},
       {}},
  };
  std::vector<std::string> faults;
  std::map<int, std::pair<int, double>> enable;  // step -> ENAB, RT_41
  int main_brkr1 = -1, controls_brkr1 = -1, main_fault = -1, controls_fault = -1;
  hook_walks([&] {
    const int row = ISTEP - 1;
    if (row >= 0 && row < static_cast<int>(rows.size())) {
      for (const auto& [n, v] : rows[row].controls) CX(CXMAP(n)) = v;
    }
    if (ISTEP == 20) CX(CXMAP(kControls + 2)) = 1.0;   // Controls: breaker 1's manual switch
    if (ISTEP == 21) CX(CXMAP(kControls + 7)) = TIME;  // Controls: the fault starts now
    MAIN_DSDYN();
    if (row >= 0 && row < static_cast<int>(rows.size())) {
      for (const auto& [k, v] : rows[row].stof)
        if (STOF(k) != v) faults.push_back(std::string(rows[row].what) + ": STOF " + std::to_string(k));
      for (const auto& [k, v] : rows[row].stoi)
        if (STOI(k) != v) faults.push_back(std::string(rows[row].what) + ": STOI " + std::to_string(k));
      for (const auto& [n, v] : rows[row].controls) CX(CXMAP(n)) = 0.0;
    }
    if (ISTEP == 20) {
      main_brkr1 = STOI(52);
      controls_brkr1 = STOI(95);
    }
    if (ISTEP == 21) {
      main_fault = STOI(16);
      controls_fault = STOI(107);
    }
    if (ISTEP == 9999 || ISTEP == 10000 || ISTEP == 10001) enable[ISTEP] = {STOI(45), STOF(93)};
  });
  int status = 0;
  const std::string out = console_run(status);
  ASSERT_EQ(status, -1) << out;
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(main_brkr1, 1);
  EXPECT_EQ(controls_brkr1, 1);
  EXPECT_EQ(main_fault, 1);
  EXPECT_EQ(controls_fault, 1);
  EXPECT_EQ(enable[9999], std::make_pair(0, 0.0));
  EXPECT_EQ(enable[10000], std::make_pair(1, 1.0));
  EXPECT_EQ(enable[10001], std::make_pair(1, 1.0));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
