// The model test bench itself: the run it drives, the pointer checks it
// makes and what it captures.
#include "tests/support/model_bench.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// A toy model: its set-up keeps two constants, its run half reads them
// back and keeps a counter in STOR and the last time in STORF.
void toy_setup(double a, double b) {
  // TAKE_RTCF hands back the first of two consecutive slots. toy_run has to take the same number
  // in the same order, or it would read other constants than those kept here.
  const int k = TAKE_RTCF(2);
  RTCF(k) = a;
  RTCF(k + 1) = b;
}

double toy_run() {
  const int k = TAKE_RTCF(2);
  // Three slots are taken though only the first is used; the count has to agree with the .stor = 3
  // that the first test declares.
  const int s = TAKE_STOR(3);
  const int f = TAKE_STORF(1);
  // Cleared before the increment, so the counter reads 1 at step 0 and k + 1 at step k.
  if (TIMEZERO) STOR(s) = 0.0;
  STOR(s) += 1.0;
  STORF(f) = TIME;
  return RTCF(k) + RTCF(k + 1) * STOR(s);
}

TEST(ModelBench, RunsSetUpThenStepsWithTheRunFlagsAndASolvedNetwork) {
  ModelBench b({.nodes = 2, .branches = 3, .storage = 16, .delt = 1.0e-4});
  const int src = net_add_rlc(1, 0, 1, 0.0, 0.0, 0.0, 10.0);  // ideal 10 kV source into node 1
  net_add_rlc(1, 1, 2, 3.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  std::vector<double> times, values;
  std::vector<bool> zero, first;
  double v2 = 0.0;
  b.setup = [] { toy_setup(1.0, 0.5); };
  b.dynamics = [&] {
    values.push_back(toy_run());
    times.push_back(TIME);
    zero.push_back(TIMEZERO);
    first.push_back(FIRSTSTEP);
  };
  b.output = [&] { v2 = VNODE(2, 1); };
  // Declares how far each hook moves the storage pointers, matching the TAKE_ calls in toy_setup
  // and toy_run; a different movement is reported as a test failure.
  b.setup_advance = {.rtcf = 2};
  b.dynamics_advance = {.stor = 3, .storf = 1, .rtcf = 2};
  b.run(4);
  EXPECT_FALSE(b.stopped());
  // Step 0 counts too, so run(4) gives five values. This is an ASSERT because the loop below
  // indexes the vectors.
  ASSERT_EQ(values.size(), 5u);
  for (int k = 0; k <= 4; ++k) {
    EXPECT_DOUBLE_EQ(times[k], k * 1.0e-4);
    // With constants 1.0 and 0.5 this goes from 1.5 at step 0 to 3.5 at step 4.
    EXPECT_DOUBLE_EQ(values[k], 1.0 + 0.5 * (k + 1));
    EXPECT_EQ(zero[k], k == 0);
    EXPECT_EQ(first[k], k == 0);
  }
  // The 3 ohm and 1 ohm branches divide the 10 kV of the source: 10 * 1 / (3 + 1) = 2.5 at node 2.
  EXPECT_NEAR(v2, 10.0 / 4.0, 1e-12);
  EXPECT_EQ(IDEALBR(src, 1), true);
  EXPECT_FALSE(b.step()) << "the run has ended";
}

TEST(ModelBench, ReportsThePointersOfTheFirstStepThatMovesThemOtherwise) {
  // The macro passes only if exactly one non-fatal failure with this text occurs, so the bench
  // must report step 3 once and stay silent on the steps that take two slots. Its statement cannot
  // use local variables of the test, hence a bench of its own inside.
  EXPECT_NONFATAL_FAILURE(
      {
        ModelBench b({.nodes = 1, .branches = 1});
        b.solve = false;
        // A path that forgets a slot on step 3.
        b.output = [] { TAKE_STOR(ISTEP == 3 ? 1 : 2); };
        b.output_advance = {.stor = 2};
        b.run(6);
      },
      "step 3, output: the storage pointers moved by {NEXC 1,");
  ModelBench b({.nodes = 1, .branches = 1});
  EXPECT_EQ(advance_of([] { TAKE_STORI(2), TAKE_RTCC(1); }), (Advance{.stori = 2, .rtcc = 1}));
}

TEST(ModelBench, CapturesNonStandardMessagesAndTheStopOfASetUp) {
  ModelBench b({.nodes = 1, .branches = 1});
  b.setup = [] {
    SETCOMPID(3, 17);
    ffmt::console("checking");
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Bad value  ");
    ERRSTOP("TOY_SETUP", stopkind::GENERAL);
  };
  bool ran = false;
  b.dynamics = [&] { ran = true; };
  b.run(3);
  EXPECT_TRUE(b.stopped());
  // A stop in the set-up comes before step 0 and is recorded as step -1; the dynamics hook is then
  // never called.
  EXPECT_EQ(b.stop_step(), -1);
  EXPECT_EQ(b.stop_name(), "TOY_SETUP");
  EXPECT_FALSE(ran);
  ASSERT_EQ(b.nonstd().size(), 1u);
  EXPECT_EQ(b.nonstd()[0].module, 3);
  EXPECT_EQ(b.nonstd()[0].id, 17);
  EXPECT_EQ(b.nonstd()[0].kind, 1);
  // The trailing blanks of the message are dropped in the captured text.
  EXPECT_EQ(b.nonstd()[0].text(), "Bad value");
  EXPECT_EQ(b.console().at(0), " checking");
  EXPECT_FALSE(b.printed("Bad value")) << "the message went to the front end's route";
  EXPECT_FALSE(LINKED);
}

TEST(ModelBench, AMessageOfSeveralTextsLeftOpenIsCaptured) {
  ModelBench b({.nodes = 1, .branches = 1});
  b.solve = false;
  b.dynamics = [] {
    // Only step 1 sends texts, so a single record is expected.
    if (ISTEP != 1) return;
    NONSTD_MESSAGE(5, 6, nonstd::WARNING, "first");
    // ADD extends the message opened by WARNING: the record keeps the first kind and joins the
    // texts with a line break. No closing call follows.
    NONSTD_MESSAGE(5, 6, nonstd::ADD, "second");
  };
  b.run(2);
  ASSERT_EQ(b.nonstd().size(), 1u);
  EXPECT_EQ(b.nonstd()[0].kind, nonstd::WARNING);
  EXPECT_EQ(b.nonstd()[0].text(), "first\nsecond");
}

TEST(ModelBench, AStopInAStepEndsTheRunThere) {
  ModelBench b({.nodes = 1, .branches = 1});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  // Sends the messages to the console output instead, which is why nonstd() stays empty below.
  b.nonstd_on_console = true;
  b.output = [] {
    if (ISTEP == 2) {
      NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "about to stop");
      // Branch 5 exceeds the single branch of subsystem 1, so this call stops the run at step 2
      // under the name given as its first argument.
      CHKBRANCH("METER", 5, 1);
    }
  };
  b.run(10);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_step(), 2);
  EXPECT_EQ(b.stop_name(), "METER");
  EXPECT_TRUE(b.printed("about to stop"));
  EXPECT_TRUE(b.printed("Current Branch# (    5 ) > max Br#    1 in SS  1"));
  EXPECT_TRUE(b.nonstd().empty());
}

TEST(ModelBench, WithoutTheSolutionTheHooksSetTheNetworkValues) {
  ModelBench b({.nodes = 2, .branches = 1});
  const int br = net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  b.solve = false;
  double seen = 0.0;
  b.dynamics = [&] { CBR(br, 1) = 100.0 + ISTEP; };
  b.output = [&] { seen = CBR(br, 1); };
  b.start(2);
  ASSERT_TRUE(b.step());
  ASSERT_TRUE(b.step());
  // The two calls ran steps 0 and 1. Seeing 101 rather than 100 shows that dynamics runs before
  // output within a step and that nothing overwrites the current in between.
  EXPECT_EQ(seen, 101.0);
  EXPECT_EQ(b.next_step(), 2);
}

TEST(ModelBench, ReadsACaseFromAMapFileAndItsPage) {
  const auto folder = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models";
  ModelBench b(folder, "bench_case.map");
  EXPECT_EQ(NSUBSYS, 1);
  EXPECT_EQ(NBRANCH(1), 3);
  EXPECT_EQ(DELT, 1.0e-4);
  double v2 = 0.0;
  // Overwritten at each step, so the check below sees the value of the last one.
  b.output = [&] { v2 = VNODE(2, 1); };
  b.run(2);
  EXPECT_FALSE(b.stopped());
  EXPECT_NEAR(v2, 2.5, 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
