// The engine's main routine on the R-L-C case: a console run from the
// dialogue to the finish report, a multiple run whose runs all read and
// solve the same case, the dimension table, the snapshot-count warnings, a
// fatal stop inside a run, a multiple run stopped by the front end; the
// per-run set-up and the elapsed time on their own; and the engine run up
// to the abort point, where every failure that leaves it as an exception
// ends through the fatal stop.
#include "kernel/run/engine_main.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/output_files.h"
#include "kernel/run/process_entry.h"
#include "snapshot/snapshot.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/console_capture.h"
#include "tests/support/linked_engine.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// True when the texts stand in the transcript in this order.
testing::AssertionResult in_order(const std::string& text, const std::vector<std::string>& parts) {
  std::size_t at = 0;
  for (const std::string& p : parts) {
    const std::size_t f = text.find(p, at);
    if (f == std::string::npos) return testing::AssertionFailure() << "missing after " << at << ": [" << p << "]";
    at = f + p.size();
  }
  return testing::AssertionSuccess();
}

TEST(ElapsedTime, CountsOnTheClockAcrossMidnight) {
  struct Case {
    DateTime start, stop;
    int h, m, s;
  };
  const Case cases[] = {
      {{2024, 1, 1, 23, 59, 50}, {2024, 1, 2, 0, 0, 10}, 0, 0, 20},
      {{2024, 1, 1, 10, 20, 30}, {2024, 1, 1, 12, 25, 45}, 2, 5, 15},
      {{2024, 1, 1, 10, 20, 30}, {2024, 1, 1, 11, 5, 10}, 0, 44, 40},
      {{2024, 1, 1, 10, 0, 0}, {2024, 1, 3, 9, 0, 0}, 23, 0, 0},  // beyond a day: modulo 24 h
  };
  for (const Case& c : cases) {
    const Duration d = ELAPSED_TIME(c.start, c.stop);
    EXPECT_EQ(d.hours, c.h);
    EXPECT_EQ(d.minutes, c.m);
    EXPECT_EQ(d.seconds, c.s);
  }
}

class EngineMain : public testing::Test {
 protected:
  void SetUp() override {
    rlc::copy_case();
    release();
    RESET_POINTER_CHECKS();
    reset_standin_case();
    standin_case().dsout = [] {
      PGB(1) = VNODE(rlc::kCapNode, 1);
      PGB(2) = CBR(rlc::kLoopBranch, 1);
    };
    LINKED = false;
    IUNIT = 49;
  }
  void TearDown() override {
    reset_standin_case();
    CLOSE_ALL_UNITS();
    release();
  }
  static void release() {
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
  }

  // The engine on the console with the given answers; the console output,
  // and the status of a fatal stop (-1 when the engine returned).
  static std::string console_run(const std::string& answers, int* status = nullptr) {
    ScratchDir::write("answers.txt", answers);
    EXPECT_TRUE(UNIT_OPEN(IUNIT_IN, "answers.txt", openmode::READ));
    bool protocol = false, link = false;
    int st = -1;
    CaptureStdout();
    try {
      ENGINE_MAIN(protocol, link, "", 0);
    } catch (const FatalStop& s) {
      st = s.status;
    }
    const std::string out = GetCapturedStdout();
    UNIT_CLOSE(IUNIT_IN);
    if (status != nullptr) {
      *status = st;
    } else {
      EXPECT_EQ(st, -1) << out;
    }
    return out;
  }

  // Data start, no snapshot, the R-L-C map file, the runs, output files
  // named "rlc", no plot.
  static std::string answers(int runs) { return "0\n0\nrlc.map\n" + std::to_string(runs) + "\n1\nrlc\n0\n"; }

  ScratchDir dir_;
};

TEST_F(EngineMain, ConsoleRunFromTheDialogueToTheFinishReport) {
  int begins = 0;
  standin_case().dsdyn_begin = [&] { ++begins; };
  const std::string out = console_run(answers(1));
  EXPECT_TRUE(in_order(out,
                       {
                           "    KAVEL(tm)  Version 4.40\n",
                           " KAVEL AC & DC Simulation run on ",
                           " The Current Time is  ",
                           " IS CASE STARTING FROM DATA INPUT OR SNAPSHOT? \n",
                           " TO WRITE A SCREEN PLOT, ENTER 1,\n",
                           " ****\n * KAVEL for MIRVO Torv: Build# ",
                           " ****\n",
                           " => This run is 100% complete.\n",
                           "\nNumber of Matrix Switchings in SS#   1 is:        1\n",
                           "\n         Input file: rlc.map",
                           "        Output file: rlc_01.out",
                           "\n         Start Date: ",
                           "         Start Time: ",
                           "          Stop Time: ",
                       }))
      << out;
  EXPECT_EQ(count(out, "Started..."), 0);
  EXPECT_EQ(count(out, "Multiple run output"), 0);
  EXPECT_EQ(begins, 1);
  EXPECT_TRUE(LASTRUN);
  rlc::expect_rows(rlc::read_values("rlc_01.out"), {1, 2});
  // Every array is released after the last run.
  EXPECT_FALSE(VNODE.allocated());
  EXPECT_EQ(SSMAT_SIZE(1), 0);
}

// Three runs read and solve the same case: the runs before the last write
// the multiple-run channel (2, the current) to files of their own, the last
// writes both, and all hold the same response.
TEST_F(EngineMain, MultipleRunRepeatsTheSameCase) {
  int begins = 0;
  standin_case().dsdyn_begin = [&] { ++begins; };
  const std::string out = console_run(answers(3));
  EXPECT_EQ(begins, 3);
  for (int r = 1; r <= 3; ++r) {
    const std::string n = std::to_string(r);
    EXPECT_TRUE(in_order(
        out, {"=> KAVEL Run #     " + n + " of     3 Started...\n", "=> Completed run #     " + n + " of     3\n"}))
        << out;
  }
  EXPECT_EQ(count(out, "Number of Matrix Switchings"), 1) << "reported for the last run only";
  EXPECT_TRUE(in_order(out, {"        Output file: rlc_r00001_01.out", "        Output file: rlc_r00002_01.out",
                             "        Output file: rlc_01.out", "Multiple run output: mrun"}))
      << out;
  rlc::expect_rows(rlc::read_values("rlc_r00001_01.out"), {2});
  rlc::expect_rows(rlc::read_values("rlc_r00002_01.out"), {2});
  rlc::expect_rows(rlc::read_values("rlc_01.out"), {1, 2});
  // Runs before the last head each listed channel's description with the
  // first 15 characters of the channel in its column's place.
  EXPECT_EQ(ScratchDir::read("rlc_r00002.inf"), "Vc    capacitorcurrent\n");
  EXPECT_EQ(ScratchDir::read("rlc.inf"), "Vc    capacitor voltage\nIl    inductor current\n");
}

TEST_F(EngineMain, DimensionTableAfterTheFirstStep) {
  rlc::add_parameter("PRINT_DIMENSIONS = YES");
  const std::string out = console_run(answers(2));
  EXPECT_EQ(count(out, " DIMENSIONS:                Used       Available\n"), 2) << "once in each run";
  // The table shows what the first step used of what was allocated.
  EXPECT_NE(out.find(" NODES"), std::string::npos) << out;
  EXPECT_TRUE(in_order(out, {"Started...", " DIMENSIONS:", "Completed run", "Started...", " DIMENSIONS:"})) << out;
}

// More than ten snapshots to files of their own draw a warning; the run
// then writes them, the eleventh over the first, and lists the last ten.
TEST_F(EngineMain, SnapshotCountWarnings) {
  struct Case {
    const char* interval;
    bool warned;
  };
  for (const Case& c : {Case{"0.0005", true}, Case{"0.001", false}}) {
    SetUp();
    const std::string out = console_run(std::string("0\n-2\n") + c.interval + "\nsnap\nrlc.map\n1\n1\nrlc\n0\n");
    EXPECT_EQ(count(out, " Warning: Too many snapshots\n"), c.warned ? 1 : 0) << out;
    EXPECT_EQ(count(out, " **** WARNING!  ---      20 SNAP FILES WILL BE WRITTEN TO DIFFERENT FILES! ****\n"),
              c.warned ? 1 : 0)
        << out;
    EXPECT_EQ(count(out, "DURING THE LAST MULTIPLE RUN"), 0);
    EXPECT_EQ(count(out, " Maximum # of incremental snapshot files reached.\n"), c.warned ? 1 : 0) << out;
    EXPECT_TRUE(std::filesystem::exists("snap_10.snp"));
    EXPECT_FALSE(std::filesystem::exists("snap_11.snp"));
    TearDown();
  }
}

TEST_F(EngineMain, FatalStopInsideARunReleasesEverything) {
  std::remove("rlc.dat");
  int status = 0;
  const std::string out = console_run(answers(2), &status);
  EXPECT_EQ(status, 2000);
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by "), std::string::npos) << out;
  EXPECT_EQ(count(out, "Started..."), 1);
  EXPECT_FALSE(VNODE.allocated());
  EXPECT_EQ(SSMAT_SIZE(1), 0);
}

// Memory that cannot be had, anywhere in the engine, or any other failure
// that leaves as an exception, ends the run through the fatal stop: the
// report, the status of a fatal stop and, linked, the run aborted and
// ended on the link.
TEST(AbortPoint, ExceptionsEndTheRunThroughTheFatalStop) {
  struct Case {
    std::function<void()> engine;
    const char* text;
  };
  const Case cases[] = {
      {[] { throw std::bad_alloc(); }, " ERROR: Out of memory: the run cannot go on\n"},
      {[] { std::string().reserve(std::string().max_size() + 1); }, " ERROR: Out of memory: the run cannot go on\n"},
      {[] { throw std::runtime_error("no way on"); }, " ERROR: Unexpected failure: no way on\n"},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string out = run_output([&] { status = RunEngine(c.engine); });
    EXPECT_EQ(status, 2000);
    EXPECT_NE(out.find(c.text), std::string::npos) << out;
    EXPECT_NE(out.find(stopped_by("ENGINE_MAIN")), std::string::npos) << out;
  }
  EXPECT_EQ(RunEngine([] {}), 0);

  LinkedEngine link(ByteOrder::Big);
  ASSERT_TRUE(link.Open());
  MessageTable table(KAVEL_TEMPLATES);
  MESSAGE_TABLE = &table;
  const std::string out = run_output([] { EXPECT_EQ(RunEngine([] { throw std::bad_alloc(); }), 2000); });
  EXPECT_NE(out.find(" ERROR: Out of memory"), std::string::npos) << out;
  EXPECT_EQ(link.fe.Expect("I"), LinkValues{10});
  EXPECT_EQ(link.fe.Expect("I"), LinkValues{MSG_RUN_END});
  MESSAGE_TABLE = nullptr;
}

TEST_F(EngineMain, RunSetUpCountsTheStepsAndClearsTheRunCounters) {
  // A case read, so that the per-subsystem arrays exist.
  CASEFILE = "rlc.map";
  IRUN = NRUNS = 1;
  START_MODE = "DATA";
  CaptureStdout();
  READDATA();
  GetCapturedStdout();

  struct Case {
    int run, snap_step;
    double delt, fintim, print_step;
    double fintim_after;
    int nsteps;
    double print_after;
  };
  const Case cases[] = {
      {1, 0, 50e-6, 0.01, 1e-4, 0.01, 200, 1e-4},
      {1, 1000, 50e-6, 0.1, 1e-4, 0.15, 1999, 1e-4},        // a snapshot start: the finish counts from it
      {2, 1000, 50e-6, 0.15, 1e-4, 0.15, 1999, 1e-4},       // a later run keeps it
      {1, 0, 50e-6, 0.010026, 1e-5, 0.010026, 201, 50e-6},  // 200.52 steps; output no finer than the step
      {1, 0, 0.25, 0.625, 0.25, 0.625, 3, 0.25},            // 2.5 steps round away from zero
  };
  for (const Case& c : cases) {
    IRUN = c.run;
    NRUNS = 3;
    SNAP_IIISNP = c.snap_step;
    DELT = c.delt;
    FINTIM = c.fintim;
    PRINT_STEP = c.print_step;
    NTRIANG(1) = 9;
    MXINV(1) = 3;
    CHATCNT_ND(2, 1) = 4;
    CHATPRT_ND(2, 1) = false;
    CHATCNT_BR(3, 1) = 5;
    CHATPRT_BR(3, 1) = false;
    NBUTTONS = 4;
    IOUTUNIT = 60;
    NSNAP = NSNAP_MAN = 2;
    SNAP_NOW = true;
    RUN_SETUP();
    EXPECT_NEAR(FINTIM, c.fintim_after, 1e-15);
    EXPECT_EQ(NSTEPS, c.nsteps) << c.fintim;
    EXPECT_EQ(PRINT_STEP, c.print_after);
    EXPECT_EQ(DELT_RUN, c.delt);
    EXPECT_EQ(FIRSTRUN, c.run == 1);
    EXPECT_FALSE(LASTRUN);
    EXPECT_EQ(NTRIANG(1), 0);
    // A snapshot start keeps the row from which the matrix had changed when
    // the snapshot was taken; the first step factorises every row anyway.
    EXPECT_EQ(MXINV(1), c.snap_step > 0 ? 3 : 1);
    // It also goes on with the chatter counts the snapshot held; each
    // chatter is reported again.
    EXPECT_EQ(CHATCNT_ND(2, 1), c.snap_step > 0 ? 4 : 0);
    EXPECT_TRUE(CHATPRT_ND(2, 1));
    EXPECT_EQ(CHATCNT_BR(3, 1), c.snap_step > 0 ? 5 : 0);
    EXPECT_TRUE(CHATPRT_BR(3, 1));
    EXPECT_EQ(NBUTTONS, 0);
    EXPECT_EQ(IOUTUNIT, 0);
    EXPECT_EQ(NSNAP + NSNAP_MAN, 0);
    EXPECT_FALSE(SNAP_NOW);
  }
  SNAP_IIISNP = 0;

  // A snapshot asked for at a time of 0 or less is taken at the finish time,
  // known only now.
  SNAP_AT_FINISH = true;
  NEXT_SNAP_TIME = 0.5;
  IRUN = 1;
  FINTIM = 0.02;
  RUN_SETUP();
  EXPECT_EQ(NEXT_SNAP_TIME, 0.02);
  SNAP_AT_FINISH = false;

  // Output files without a channel to write are switched off.
  OUTFILE_ON = true;
  NPGBS = 0;
  RUN_SETUP();
  EXPECT_FALSE(OUTFILE_ON);
  NPGBS = 2;

  // More steps than a run can count.
  FINTIM = 1.0e6;
  DELT = 1.0e-9;
  int status = 0;
  CaptureStdout();
  try {
    RUN_SETUP();
  } catch (const FatalStop& s) {
    status = s.status;
  }
  const std::string out = GetCapturedStdout();
  EXPECT_EQ(status, 2000);
  EXPECT_NE(out.find("ERROR: Finish time"), std::string::npos) << out;
}

// A multiple run linked to the front end, which stops the first run: no
// further run starts, and the warning tells that the multiple-run files
// were not closed.
TEST_F(EngineMain, FrontEndStopEndsTheWholeMultipleRun) {
  LinkedEngine link(ByteOrder::Little);
  ASSERT_TRUE(link.Open());
  NMONITORED = 0;
  int run_starts = 0;
  link.fe.Start([&](FakeFrontEnd& fe) {
    fe.Send({CFG_DATA_FILE, "rlc.map"});
    fe.Send({CFG_OUTPUT_FILE, "rlc"});
    fe.Send({CFG_RUNS, 3, "mrun"});
    fe.Send({CFG_END});
    EXPECT_TRUE(fe.ReceiveCode(MSG_RUN_START));
    ++run_starts;
    fe.Send({REQ_GRANT_STEPS, 20});
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(fe.ReceiveCode(MSG_STEP_TIME));
    fe.Send({REQ_STOP});
    while (auto m = fe.Receive(std::chrono::milliseconds(300)))
      if (m->Code() == MSG_RUN_START) ++run_starts;
  });
  bool protocol = true, linked = true;
  CaptureStdout();
  ENGINE_MAIN(protocol, linked, "127.0.0.1", 0);
  const std::string out = GetCapturedStdout();
  link.fe.Join();
  EXPECT_EQ(run_starts, 1);
  EXPECT_TRUE(in_order(
      out, {" ***************************************************\n",
            " WARNING: MIRVO aborted KAVEL on run           1  of           3\n",
            " KAVEL did not close Multiple-run output file(s).\n", " This may cause file system error on next run.\n",
            " ***************************************************\n", "Input file: rlc.map"}))
      << out;
  // The first run's file holds the rows written before the stop.
  rlc::expect_rows(rlc::read_values("rlc_r00001_01.out"), {2}, 10);
  EXPECT_FALSE(VNODE.allocated());
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
