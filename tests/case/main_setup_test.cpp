// The main page's time-zero set-up on the shipped data set: the run-time
// constants both begin walks leave, slot by slot where the per-step walks
// read them back; the source conversion against hand values; the emptied
// branches of the transformer group; the component in force at the end of
// each walk.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "case/case_modules.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/three_phase_source.h"
#include "tests/support/case_data_set.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// What the begin walks leave, taken before the test ends the run.
struct TimeZero {
  int nrtcf[2] = {}, nrtci[2] = {}, nrtcl[2] = {};
  int compid[2][2] = {};
  std::vector<double> rtcf;
  std::vector<int> rtci;
  std::vector<double> emptied_geq;  // subsystem 2, page branches 7 to 12
  std::vector<int> emptied_flags;   // R, L or C flag left on any of them
};

class MainSetup : public CaseDataSetRun {
 protected:
  static std::string run_to_time_zero(TimeZero& t, int& status);
};

// Runs the data set up to the end of the output walk's set-up, then ends
// the run from the test; returns the console output.
std::string MainSetup::run_to_time_zero(TimeZero& t, int& status) {
  standin_case().dsdyn_begin = [&t] {
    MAIN_DSDYN_BEGIN();
    t.nrtcf[0] = NRTCF;
    t.nrtci[0] = NRTCI;
    t.nrtcl[0] = NRTCL;
    t.compid[0][0] = COMPID(1);
    t.compid[0][1] = COMPID(2);
    for (int n = 7; n <= 12; ++n) {
      t.emptied_geq.push_back(GEQ(n, 2));
      t.emptied_flags.push_back(RESISTOR(n, 2) || INDUCTOR(n, 2) || CAPACITR(n, 2));
    }
  };
  standin_case().dsout_begin = [&t] {
    MAIN_DSOUT_BEGIN();
    t.nrtcf[1] = NRTCF;
    t.nrtci[1] = NRTCI;
    t.nrtcl[1] = NRTCL;
    t.compid[1][0] = COMPID(1);
    t.compid[1][1] = COMPID(2);
    for (int k = 1; k <= 362; ++k) t.rtcf.push_back(RTCF(k));
    for (int k = 1; k <= 19; ++k) t.rtci.push_back(RTCI(k));
    ERRSTOP("TIMEZERO_END", stopkind::GENERAL);
  };
  return console_run(status);
}

TEST_F(MainSetup, BeginWalksLeaveTheCaseRunTimeConstants) {
  copy_case_data_set({}, false);
  TimeZero t;
  int status = 0;
  const std::string out = run_to_time_zero(t, status);
  ASSERT_EQ(t.rtcf.size(), 362u) << out;
  EXPECT_NE(out.find("TIMEZERO_END"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;

  EXPECT_EQ(t.nrtcf[0], 194);
  EXPECT_EQ(t.nrtci[0], 18);
  EXPECT_EQ(t.nrtcl[0], 3);
  EXPECT_EQ(t.nrtcf[1], 363);
  EXPECT_EQ(t.nrtci[1], 20);
  EXPECT_EQ(t.nrtcl[1], 3);
  // The transformer group was the last to record itself in the dynamics
  // walk, the capacitive voltage transformer in the output walk.
  EXPECT_EQ(t.compid[0][0], 1);
  EXPECT_EQ(t.compid[0][1], 1530483659);
  EXPECT_EQ(t.compid[1][0], 1);
  EXPECT_EQ(t.compid[1][1], 212292157);

  auto F = [&t](int k) { return t.rtcf[static_cast<std::size_t>(k - 1)]; };
  auto I = [&t](int k) { return t.rtci[static_cast<std::size_t>(k - 1)]; };
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(I(k), 1) << "RTCI " << k;
  // The sources' pairs: 2 pi 60 to the last bit, then the magnitude's time
  // constant; each source block ends with its frequency.
  for (int k : {1, 123}) {
    EXPECT_EQ(F(k), 376.99111843077515) << k;
    EXPECT_EQ(F(k + 1), 0.05) << k;
    EXPECT_EQ(F(k + 16), 60.0) << k;
  }
  // The machine block's first three constants: rated voltage, current and
  // angular frequency.
  EXPECT_EQ(F(18), 35.283);
  EXPECT_EQ(F(19), 10.392);
  EXPECT_EQ(F(20), 376.992);
  for (int k : {116, 117, 118, 119, 120, 142, 168, 169, 170}) EXPECT_EQ(F(k), 0.0) << "breaker chop " << k;
  for (int k : {121, 140, 162, 164, 166, 171, 173, 175, 177}) {
    EXPECT_EQ(F(k), 1.0e6) << "fault block at " << k;
    EXPECT_EQ(F(k + 1), 0.0) << "fault block at " << k;
  }
  EXPECT_EQ(I(16), 9);
  EXPECT_EQ(I(17), 35);
  EXPECT_EQ(I(18), 8);
  EXPECT_EQ(I(19), 32);
  for (int k = 358; k <= 362; ++k) EXPECT_EQ(F(k), 1.0) << "gain " << k;

  // The transformer group's former delta-side branches hold no element.
  for (std::size_t n = 0; n < 6; ++n) {
    EXPECT_EQ(t.emptied_geq[n], 0.0) << "branch " << n + 7;
    EXPECT_EQ(t.emptied_flags[n], 0) << "branch " << n + 7;
  }
}

// The impedance conversion of both sources against the values worked by
// hand: R, X / w, R + X^2 / R and (R^2 + X^2) / (w X) at w = 2 pi 60.
TEST(MainSetupSources, SequenceImpedancesConvertToBranchValues) {
  struct Case {
    double r1, x1, r0, x0;
    double want[4];
  };
  const Case cases[] = {
      {6.1, 16.7, 2.7, 8.37, {6.1, 0.044298125827244204, 28.64699999999999, 0.024512428251363044}},
      {0.69, 4.12, 0.34, 4.77, {0.69, 0.010928639425643481, 67.26029411764705, 0.012717102781610793}},
  };
  for (const Case& c : cases) {
    double got[4] = {};
    SOURCE3R(0, 1, c.r1, c.x1, c.r0, c.x0, 60.0, got[0], got[1], got[2], got[3]);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.want[k], 4e-16 * c.want[k]) << c.r1 << " result " << k;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
