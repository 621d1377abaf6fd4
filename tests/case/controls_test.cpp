// The switching-sequence page on its own: the breaker commands and the
// fault signal from its seventeen operator controls, the time-zero rule,
// the instants at the edges of the windows, and controls that are not
// numbers or lie beyond the integer range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "case/case_modules.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The controls of the page, n = 1..17: trips at 0.65 s for breakers 1 and
// 2 and at 100 s for breakers 3 and 4, the fault from 0.6 s for 0.1 s,
// breaker 5 open between 10 and 10.5 s.
struct Controls {
  double B1T1 = 0.65, RT_1 = 0, B1T2 = 10, B2T1 = 0.65, B2T2 = 10, RT_2 = 0, TFS = 0.6, RT_3 = 0, TFD = 0.1;
  double B3T1 = 100, B3T2 = 10, B4T1 = 100, B4T2 = 10, RT_4 = 0, RT_5 = 0, B5T1 = 10, B5T2 = 10.5;
};

class ControlsPage : public testing::Test {
 protected:
  void SetUp() override {
    STOI.allocate({117});
    STOF.allocate({152});
    PGB.allocate({70});
    CX.allocate({37});
    CXMAP.allocate({37});
    TXFR.allocate({5, 4});
    NODE.allocate({58});
    for (int k = 1; k <= 37; ++k) CXMAP(k) = k;
    TIMEZERO = false;
  }
  void TearDown() override {
    for (auto* a : {&STOI, &CXMAP, &NODE}) a->release();
    for (auto* a : {&STOF, &PGB, &CX}) a->release();
    TXFR.release();
    TIMEZERO = false;
  }

  // One dynamics call at the given time, with the pointers as the main
  // page and the three plot pages leave them.
  void call(const Controls& c, double time, int faulttype) {
    const double v[] = {c.B1T1, c.RT_1, c.B1T2, c.B2T1, c.B2T2, c.RT_2, c.TFS,  c.RT_3, c.TFD,
                        c.B3T1, c.B3T2, c.B4T1, c.B4T2, c.RT_4, c.RT_5, c.B5T1, c.B5T2};
    for (int n = 1; n <= 17; ++n) CX(20 + n) = v[n - 1];
    NTXFR = 4;
    NPAGE = 5;
    NSTOL = NSTOC = 0;
    NSTOI = 94;
    NSTOF = 135;
    NPGB = 69;
    NCX = 20;
    NNODE = 56;
    TIME = time;
    for (int& b : brkr) b = -7;
    fault = -7;
    CONTROLSDYN(brkr, fault, faulttype);
  }
  std::string commands() const {
    std::string s;
    for (int b : brkr) s += static_cast<char>('0' + b);
    return s + "/" + static_cast<char>('0' + fault);
  }

  int brkr[5] = {};
  int fault = 0;
};

TEST_F(ControlsPage, CommandsFollowTheControlsAndTheTime) {
  struct Case {
    const char* what;
    double time;
    int faulttype;
    Controls c;
    const char* want;  // BRKR(1..5) "/" FAULT
  };
  auto with = [](auto set) {
    Controls c;
    set(c);
    return c;
  };
  const Case cases[] = {
      {"before anything", 0.5, 1, {}, "00000/0"},
      {"fault starts exactly at TFS", 0.6, 1, {}, "00000/1"},
      {"trip exactly at the trip time", 0.65, 1, {}, "11000/1"},
      {"fault window ends exactly at TFS + TFD", 0.7, 1, {}, "11000/0"},
      {"without a fault type only manual switches act", 0.8, 0, {}, "00000/0"},
      {"manual switch 0.4 gives no command", 0.1, 0, with([](Controls& c) { c.RT_3 = 0.4; }), "00000/0"},
      {"manual switch 0.5 commands", 0.1, 0, with([](Controls& c) { c.RT_3 = 0.5; }), "00100/0"},
      {"manual switch -0.5 commands", 0.1, 0, with([](Controls& c) { c.RT_4 = -0.5; }), "00010/0"},
      {"breaker 5 inside its window", 10.2, 1, {}, "11001/0"},
      {"breaker 5 recloses exactly at B5T2", 10.5, 1, {}, "11000/0"},
      {"B5T2 at B5T1: never on", 10.0, 1, with([](Controls& c) { c.B5T2 = 10.0; }), "11000/0"},
      {"B5T2 before B5T1: never on", 10.2, 1, with([](Controls& c) { c.B5T2 = 9.0; }), "11000/0"},
      {"zero duration: no fault", 0.6, 1, with([](Controls& c) { c.TFD = 0.0; }), "00000/0"},
      {"negative duration: no fault", 0.6, 1, with([](Controls& c) { c.TFD = -1.0; }), "00000/0"},
      {"second times take no part", 0.65, 1, with([](Controls& c) {
         c.B1T2 = 0.0;
         c.B2T2 = -5;
       }),
       "11000/1"},
      {"trip time NaN never comes", 5.0, 1, with([](Controls& c) { c.B1T1 = kNaN; }), "01000/0"},
      {"manual switch NaN gives no command", 0.1, 0, with([](Controls& c) { c.RT_1 = kNaN; }), "00000/0"},
      {"fault start NaN: no fault", 0.65, 1, with([](Controls& c) { c.TFS = kNaN; }), "11000/0"},
      {"B5T2 NaN: window open from B5T1", 20.0, 1, with([](Controls& c) { c.B5T2 = kNaN; }), "11001/0"},
      {"huge manual switch saturates and commands", 0.1, 0, with([](Controls& c) { c.RT_2 = 1e300; }), "01000/0"},
      {"huge negative manual switch commands", 0.1, 0, with([](Controls& c) { c.RT_5 = -1e300; }), "00001/0"},
      {"any non-zero fault type enables the trips", 0.65, -3, {}, "11000/1"},
  };
  for (const Case& c : cases) {
    call(c.c, c.time, c.faulttype);
    EXPECT_EQ(commands(), c.want) << c.what;
    EXPECT_EQ(PGB(70), static_cast<double>(c.faulttype)) << c.what;
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(STOI(94 + k), brkr[k - 1]) << c.what;
  }
}

TEST_F(ControlsPage, TimeZeroHoldsEveryTimedCommandButNotTheFault) {
  ScratchDir dir;
  ScratchDir::write("Controls.dta", "DATADSO:\nDATADSD:\nENDPAGE\n");
  IUNIT = 49;
  TIMEZERO = true;
  Controls c;
  c.B1T1 = c.B2T1 = c.B3T1 = c.B4T1 = c.B5T1 = -1.0;
  c.TFS = -1.0;
  c.TFD = 2.0;
  call(c, 0.0, 1);
  EXPECT_EQ(commands(), "00000/1");
  EXPECT_EQ(IUNIT, 49);  // the page file was opened, positioned and closed again
  TIMEZERO = false;
  call(c, 0.0, 1);
  EXPECT_EQ(commands(), "11111/1");
}

TEST_F(ControlsPage, SlotsHoldTheStepsValuesInTheirPlaces) {
  Controls c;
  c.RT_1 = 0.25;
  c.RT_5 = 0.75;
  call(c, 0.62, 7);
  // Reals: TFS, TFD, B1T2, B2T1, B2T2, B3T1, B3T2, B4T1, B4T2, B1T1, B5T1,
  // B5T2, RT_1 .. RT_5.
  const double reals[] = {0.6, 0.1, 10, 0.65, 10, 100, 10, 100, 10, 0.65, 10, 10.5, 0.25, 0, 0, 0, 0.75};
  for (int k = 1; k <= 17; ++k) EXPECT_EQ(STOF(135 + k), reals[k - 1]) << k;
  // Integers: BRKR(1..5), slot 6 unused, FAULTTYPE, IT_1..IT_4, IT_5,
  // FAULT, B5, B1, B2, B3, B4, IT_6..IT_10.
  const int ints[] = {0, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 1; k <= 23; ++k) EXPECT_EQ(STOI(94 + k), ints[k - 1]) << k;
  // The output routine reads the same row and leaves the commands.
  NTXFR = 4;
  NPAGE = 5;
  NPGB = 69;
  NNODE = 56;
  TXFR(5, 2) = 94;
  CONTROLSOUT();
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(STOI(94 + k), brkr[k - 1]);
  EXPECT_EQ(NTXFR, 5);
  EXPECT_EQ(NPAGE, 6);
  EXPECT_EQ(NPGB, 70);
  EXPECT_EQ(NNODE, 58);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
