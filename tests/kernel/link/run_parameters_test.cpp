#include "kernel/link/run_parameters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <string>

#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/probe_tables.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"
#include "tests/support/linked_engine.h"
#include "tests/support/meter_tables.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// A warning of the engine as the front end receives it.
LinkValues warning(const std::string& text) { return {14, 0, 0, 1, text}; }

class RunParameters : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(link.Open());
    release_meter_tables();
    IUNIT = 49;
    DELT = 0.0;
  }
  void TearDown() override { release_meter_tables(); }

  // Sends the set-up messages and CFG_END, then runs RUNINFO_LINK.
  void Setup(const std::vector<LinkValues>& messages) {
    for (const LinkValues& m : messages) ASSERT_TRUE(link.fe.Send(m));
    ASSERT_TRUE(link.fe.Send({CFG_END}));
    RUNINFO_LINK();
  }
  // True when the engine has sent nothing more.
  bool Quiet() { return !link.fe.Receive(50ms).has_value(); }

  ScratchDir dir;
  LinkedEngine link{GetParam()};
};

TEST_P(RunParameters, EndAloneLeavesTheDefaults) {
  START_MODE = "SNAP";
  CASEFILE = "other";
  FINTIM = 9.0;
  NPGBS = 3;
  RELABEL_TIME = OUTFILE_ON = SNAPFILE_ON = SNAP_INCR = SCREENPLOT_ON = MULTIRUN = true;
  OUTFILE_NAME = MRUNFILE_NAME = SNAPFILE_NAME = RTSNAPFILE_NAME = "x";
  NEXT_SNAP_TIME = SNAP_INTERVAL = 2.0;
  NRUNS = 7;
  // "datafile" does not exist here: the message about it is not one the
  // front end shows, so nothing is sent and nothing printed.
  CaptureStdout();
  Setup({});
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(START_MODE, "DATA");
  EXPECT_EQ(CASEFILE, "datafile");
  EXPECT_EQ(FINTIM, 0.5);
  EXPECT_EQ(NPGBS, 10);
  EXPECT_FALSE(RELABEL_TIME || OUTFILE_ON || SNAPFILE_ON || SNAP_INCR || SCREENPLOT_ON || MULTIRUN);
  EXPECT_EQ(OUTFILE_NAME, "out");
  EXPECT_EQ(SNAPFILE_NAME, "snap.snp");
  EXPECT_EQ(RTSNAPFILE_NAME, "runtime.snp");
  EXPECT_EQ(MRUNFILE_NAME, "mrun");
  EXPECT_EQ(NEXT_SNAP_TIME, 1.0e6);
  EXPECT_EQ(SNAP_INTERVAL, 1.0e6);
  EXPECT_EQ(NRUNS, 1);
  EXPECT_EQ(IUNIT, 49);
  EXPECT_TRUE(Quiet());
}

TEST_P(RunParameters, SetUpMessagesSetTheRunParameters) {
  ScratchDir::write("case.map", "DIMENSIONS:\n");
  const std::string long_name(40, 'o');
  Setup({
      {CFG_START_SNAPSHOT, "early.snp", 1, 0.25},
      {CFG_DATA_FILE, "case.map"},  // a later data file wins and clears the relabelling
      {CFG_OUTPUT_FILE, long_name},
      {CFG_RUNS, 3, "batch"},
      {99, 1, 2.0, "fields of an unknown message are not read"},
      {CFG_SNAPSHOTS, "plan.snp", 0.002, 2},
  });
  EXPECT_EQ(START_MODE, "DATA");
  EXPECT_EQ(CASEFILE, "case.map");
  EXPECT_EQ(MAPUPD_NAME, "case.map");
  EXPECT_FALSE(RELABEL_TIME);
  EXPECT_EQ(FINTIM, 0.25);
  EXPECT_TRUE(OUTFILE_ON);
  EXPECT_EQ(OUTFILE_NAME.view(), long_name.substr(0, 34));
  EXPECT_EQ(NRUNS, 3);
  EXPECT_TRUE(MULTIRUN);
  EXPECT_EQ(MRUNFILE_NAME, "batch");
  EXPECT_TRUE(SNAPFILE_ON);
  EXPECT_EQ(SNAPFILE_NAME, "plan.snp");
  EXPECT_EQ(IUNIT, 49);
  EXPECT_TRUE(Quiet());

  Setup({{CFG_OUTPUT_FILE, "a"}, {CFG_OUTPUT_OFF}, {CFG_RUNS, 1, "one"}});
  EXPECT_FALSE(OUTFILE_ON);
  EXPECT_EQ(OUTFILE_NAME, "a");
  EXPECT_EQ(NRUNS, 1);
  EXPECT_FALSE(MULTIRUN);
}

TEST_P(RunParameters, SnapshotPlans) {
  struct Case {
    double t;
    int n;
    double delt, next, interval;
    bool incr;
  };
  const double beyond = 0.5 + 1.0e12;  // the default finish time plus 1e12
  const Case cases[] = {
      {0.002, 1, 0.0, 0.002, 0.002, false},   // every 2 ms into one file
      {0.002, 2, 0.0, 0.002, 0.002, true},    // every 2 ms into numbered files
      {0.002, 0, 0.0, 0.002, beyond, false},  // once
      {0.002, -5, 0.0, 0.002, beyond, false},
      {-1.0, 1, 0.0, beyond, beyond, false},  // never: beyond the finish time
      {0.0, 1, 0.0, 0.0, 0.0, false},         // at the first step, DELT not yet known
      {0.0, 0, 50.0e-6, 50.0e-6, beyond, false},
  };
  for (const Case& c : cases) {
    DELT = c.delt;
    Setup({{CFG_SNAPSHOTS, "s.snp", c.t, c.n}});
    SCOPED_TRACE(testing::Message() << "T " << c.t << " n " << c.n);
    EXPECT_TRUE(SNAPFILE_ON);
    EXPECT_EQ(NEXT_SNAP_TIME, c.next);
    EXPECT_EQ(SNAP_INTERVAL, c.interval);
    EXPECT_EQ(SNAP_INCR, c.incr);
  }
  Setup({{CFG_SNAPSHOTS, "s.snp", 0.002, 2}, {CFG_NO_SNAPSHOT}});
  EXPECT_FALSE(SNAPFILE_ON || SNAP_INCR);
  EXPECT_EQ(NEXT_SNAP_TIME, 1.0e6);
  EXPECT_EQ(SNAP_INTERVAL, 1.0e6);
}

TEST_P(RunParameters, SnapshotStartIsCheckedBeforeTheRun) {
  CaptureStdout();
  EXPECT_THROW(Setup({{CFG_START_SNAPSHOT, "start.snp", 1, 0.2}}), FatalStop);
  const std::string out = GetCapturedStdout();
  // There is no such snapshot: the check stops the run before it starts.
  EXPECT_NE(out.find("KAVEL: Error while opening file for read: start.snp"), std::string::npos) << out;
  EXPECT_EQ(START_MODE, "SNAP");
  EXPECT_EQ(CASEFILE, "start.snp");
  EXPECT_EQ(FINTIM, 0.2);
  EXPECT_TRUE(RELABEL_TIME);
  // The fatal stop tells the front end that the run was aborted and ended.
  EXPECT_EQ(link.fe.Expect("I"), LinkValues{10});
  EXPECT_EQ(link.fe.Expect("I"), LinkValues{0});
}

// A name from the front end that leaves its files no name of their own
// (the cut at its first "." or blank taking all of it, or ending in a
// folder) is refused as the dialogue refuses it, with its reason: the run
// stops before anything is written under it, and the front end hears that
// it was aborted.
TEST_P(RunParameters, ANameThatLeavesItsFilesNoNameStopsTheSetUp) {
  const std::string out_reason =
      " No output file name: the files take their name from the answer up to its first blank or \".\"\n";
  const std::string snap_reason =
      " No snapshot file name: the file takes its name from the answer up to its first blank or \".\"\n";
  struct Case {
    LinkValues message;
    const std::string& reason;
  };
  const Case cases[] = {
      {{CFG_OUTPUT_FILE, "../x"}, out_reason},
      {{CFG_OUTPUT_FILE, "sub/../../outside/x"}, out_reason},
      {{CFG_SNAPSHOTS, "../x", 0.002, 1}, snap_reason},
      {{CFG_SNAPSHOTS, "sub/", 0.002, 2}, snap_reason},
      {{CFG_START_SNAPSHOT, "../x", 0, 0.2}, snap_reason},
  };
  for (const Case& c : cases) {
    LinkedEngine fresh(GetParam());
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.fe.Send(c.message));
    ASSERT_TRUE(fresh.fe.Send({CFG_END}));
    CaptureStdout();
    EXPECT_THROW(RUNINFO_LINK(), FatalStop);
    const std::string out = GetCapturedStdout();
    EXPECT_EQ(out.rfind(c.reason, 0), 0u) << out;
    EXPECT_NE(out.find("Abnormal termination of KAVEL by RUNINFO_LINK"), std::string::npos) << out;
    EXPECT_FALSE(OUTFILE_ON);
    EXPECT_FALSE(SNAPFILE_ON);
    EXPECT_EQ(START_MODE, "DATA");
    EXPECT_EQ(fresh.fe.Expect("I"), LinkValues{10});
    EXPECT_EQ(fresh.fe.Expect("I"), LinkValues{0});
  }
}

TEST_P(RunParameters, MeterTables) {
  Setup({
      {CFG_PROBE_SIZES, 2, 3, 2, 1, 1},
      {CFG_PROBE_ENTRY, 1, 3, 4, 5, 6},
      // One node: slots 2 and 3 keep what the entry before left there.
      {CFG_PROBE_ENTRY, 2, 1, 7},
      {CFG_PROBE_ENTRY, 1, 1, 8},  // a third node meter: beyond the sizes
      // Branch meter 1 of node meter 1 (three-phase): per conductor the
      // branches, the (transformer, winding) and (line, conductor) pairs.
      {CFG_PROBE_LISTS, 1,
       /* d1 */ 3,      11, 12, 13, 1, 1, 2, 0, /* d2 */ 1, 21, 0, 1, 3, 1,
       /* d3 */ 0,      2,  2,  1,  2, 2, 1, 4, 2},
      // Branch meter 2 of node meter 2 (single-phase): one conductor.
      {CFG_PROBE_LISTS, 2, 1, 31, 0, 0},
      // Branch meter 3 names node meter 9, which does not exist: its
      // message is read to its end, here three conductors.
      {CFG_PROBE_LISTS, 9, 0, 0, 0, 1, 41, 0, 0, 0, 0, 0},
      {CFG_PROBE_LISTS, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // a fourth: beyond the sizes
      {CFG_RUNS, 2, "after"},                           // read correctly behind them all
  });
  EXPECT_EQ(NPROBE_NODE, 2);
  EXPECT_EQ(NPROBE_BR, 3);
  EXPECT_EQ(PROBE_KIND(1, 1), 1);
  EXPECT_EQ(PROBE_KIND(1, 2), 3);
  EXPECT_EQ(PROBE_KIND(2, 1), 2);
  EXPECT_EQ(PROBE_KIND(2, 2), 1);
  const int nodes[2][3] = {{4, 5, 6}, {7, 5, 6}};
  for (int i = 1; i <= 2; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(PROBE_NODES(i, k), nodes[i - 1][k - 1]) << i << "," << k;
  EXPECT_EQ(PROBE_SSLIST(1), 1);
  EXPECT_EQ(PROBE_SSLIST(2), 2);
  EXPECT_EQ(PROBE_SSLIST(3), 9);
  EXPECT_EQ(PROBE_LIST1(1, 1, 1), 11);
  EXPECT_EQ(PROBE_LIST1(1, 1, 2), 12);  // 13 was beyond the two places
  EXPECT_EQ(PROBE_LIST2(1, 1, 1, 1), 1);
  EXPECT_EQ(PROBE_LIST2(1, 1, 1, 2), 2);
  EXPECT_EQ(PROBE_LIST1(1, 2, 1), 21);
  EXPECT_EQ(PROBE_LIST3(1, 2, 1, 1), 3);
  EXPECT_EQ(PROBE_LIST3(1, 2, 1, 2), 1);
  EXPECT_EQ(PROBE_LIST2(1, 3, 1, 1), 2);
  EXPECT_EQ(PROBE_LIST2(1, 3, 1, 2), 1);  // (2, 2) was beyond the one place
  EXPECT_EQ(PROBE_LIST3(1, 3, 1, 1), 4);
  EXPECT_EQ(PROBE_LIST3(1, 3, 1, 2), 2);
  EXPECT_EQ(PROBE_LIST1(2, 1, 1), 31);
  EXPECT_EQ(PROBE_LIST1(3, 2, 1), 41);
  EXPECT_EQ(NRUNS, 2);
  EXPECT_EQ(MRUNFILE_NAME, "after");

  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Node meter 3 is beyond the 2 of the meter sizes and is dropped."));
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Branch meter 1: 2 list entries beyond the meter sizes are dropped."));
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Branch meter 3 names node meter 9, which does not exist."));
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Branch meter 4 is beyond the 3 of the meter sizes and is dropped."));
  EXPECT_TRUE(Quiet());
}

TEST_P(RunParameters, MeterMessagesOutOfOrderAreReadAndDropped) {
  Setup({
      {CFG_PROBE_ENTRY, 1, 1, 3},
      {CFG_PROBE_LISTS, 1, 1, 5, 0, 0, 0, 0, 0, 0, 0, 0},
      {CFG_PROBE_SIZES, 1, 1, -4, 0, 1},
      {CFG_PROBE_SIZES, 50, 50, 50, 50, 50},
      {CFG_PROBE_ENTRY, 1, 2, 3, 4},
  });
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Node meter 1 came before the meter sizes and is dropped."));
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Branch meter 1 came before the meter sizes and is dropped."));
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Meter sizes sent again are ignored; the first ones stay."));
  // The entries already counted keep their numbers: the next one is the
  // second, which the first sizes have no room for.
  EXPECT_EQ(link.fe.Expect("IIIIS"), warning("Node meter 2 is beyond the 1 of the meter sizes and is dropped."));
  EXPECT_EQ(NPROBE_NODE, 1);
  EXPECT_EQ(PROBE_LIST1.extent(3), 1);
  EXPECT_EQ(PROBE_KIND(1, 2), 0);
}

// Sizes beyond the bounds are refused whole, before anything is allocated,
// so that sizes sent afterwards can still be taken; the largest list the
// bounds allow is taken.
TEST_P(RunParameters, MeterSizesBeyondTheBoundsAreRefusedWhole) {
  struct Case {
    LinkValues sizes;
    const char* shown;
  };
  const Case cases[] = {
      {{100001, 1, 0, 0, 0}, "100001, 1, 0, 0, 0"},
      {{1, 100001, 0, 0, 0}, "1, 100001, 0, 0, 0"},
      {{1, 1, 20000000, 0, 0}, "1, 1, 20000000, 0, 0"},
      // 3 x (349524 + 1 + 1) list entries: three more than the bound.
      {{1, 1, 349524, 0, 0}, "1, 1, 349524, 0, 0"},
      {{1, 1000, 0, 350, 0}, "1, 1000, 0, 350, 0"},
      {{0, INT_MAX, INT_MAX, INT_MAX, INT_MAX}, "0, 2147483647, 2147483647, 2147483647, 2147483647"},
  };
  for (const Case& c : cases) {
    LinkValues m = {CFG_PROBE_SIZES};
    m.insert(m.end(), c.sizes.begin(), c.sizes.end());
    Setup({m});
    EXPECT_EQ(link.fe.Expect("IIIIS"), warning(std::string("Meter sizes ") + c.shown +
                                               " refused: more than 100000 meters or 1048576 list entries."));
    EXPECT_FALSE(PROBE_VAL.allocated());
    EXPECT_FALSE(PROBE_LIST1.allocated());
  }
  Setup({{CFG_PROBE_SIZES, 1, 1, 349523, 0, 0}});
  EXPECT_TRUE(Quiet());
  EXPECT_EQ(PROBE_LIST1.extent(3), 349523);
  EXPECT_EQ(NPROBE_NODE, 1);
}

// After refused sizes the meter messages the front end sends as usual are
// read as it sent them, each to its end: a branch meter of a single-phase
// node meter holds one conductor's lists, of a three-phase one three. The
// meters are dropped with their warnings and the set-up goes on.
TEST_P(RunParameters, MeterMessagesAfterRefusedSizesAreReadInStep) {
  struct Case {
    const char* what;
    std::vector<LinkValues> meters;
  };
  const Case cases[] = {
      {"single-phase", {{CFG_PROBE_ENTRY, 1, 1, 3}, {CFG_PROBE_LISTS, 1, 1, 5, 0, 0}}},
      {"three-phase",
       {{CFG_PROBE_ENTRY, 1, 3, 3, 4, 5},
        {CFG_PROBE_LISTS, 1, /* a */ 1, 5, 1, 6, 7, 0, /* b */ 1, 8, 0, 1, 2, 3, /* c */ 0, 0, 0}}},
      {"no lists", {{CFG_PROBE_ENTRY, 1, 1, 3}, {CFG_PROBE_LISTS, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    release_meter_tables();
    LinkedEngine fresh(GetParam());
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.fe.Send({CFG_PROBE_SIZES, 1, 1, 20000000, 0, 0}));
    for (const LinkValues& m : c.meters) ASSERT_TRUE(fresh.fe.Send(m));
    ASSERT_TRUE(fresh.fe.Send({CFG_RUNS, 3, "after"}));
    ASSERT_TRUE(fresh.fe.Send({CFG_END}));
    CaptureStderr();
    RUNINFO_LINK();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(LINK_FAILED);
    EXPECT_EQ(NRUNS, 3);
    EXPECT_EQ(MRUNFILE_NAME, "after");
    EXPECT_FALSE(PROBE_VAL.allocated());
    EXPECT_EQ(fresh.fe.Expect("IIIIS"),
              warning("Meter sizes 1, 1, 20000000, 0, 0 refused: more than 100000 meters or 1048576 list entries."));
    EXPECT_EQ(fresh.fe.Expect("IIIIS"), warning("Node meter 1 came before the meter sizes and is dropped."));
    EXPECT_EQ(fresh.fe.Expect("IIIIS"), warning("Branch meter 1 came before the meter sizes and is dropped."));
  }
}

TEST_P(RunParameters, LinkLostDuringSetUpStops) {
  ASSERT_TRUE(link.fe.Send({CFG_RUNS, 4, "x"}));
  link.fe.Close();
  CaptureStdout();
  CaptureStderr();
  EXPECT_THROW(RUNINFO_LINK(), FatalStop);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(GetCapturedStderr().find("Exchange Error: Unexpected closure of transport mechanism."), std::string::npos);
  EXPECT_NE(out.find(" Link to the front end lost before the run parameters were complete"), std::string::npos) << out;
  EXPECT_NE(out.find("Abnormal termination of KAVEL by RUNINFO_LINK"), std::string::npos) << out;
  EXPECT_TRUE(LINK_FAILED);
  EXPECT_EQ(NRUNS, 4);
}

TEST_P(RunParameters, TruncatedSetUpMessageChangesNothingAndStops) {
  // The node count promises a billion nodes; the message holds two.
  const std::vector<LinkValues> truncated = {{CFG_RUNS, 5}, {CFG_PROBE_ENTRY, 1, 1000000000, 4, 5}};
  for (const LinkValues& m : truncated) {
    LinkedEngine fresh(GetParam());
    ASSERT_TRUE(fresh.Open());
    ASSERT_TRUE(fresh.fe.Send({CFG_PROBE_SIZES, 1, 1, 1, 1, 1}));
    ASSERT_TRUE(fresh.fe.Send(m));
    CaptureStdout();
    CaptureStderr();
    EXPECT_THROW(RUNINFO_LINK(), FatalStop);
    GetCapturedStdout();
    EXPECT_NE(GetCapturedStderr().find("Read past the end of the received message."), std::string::npos);
    EXPECT_TRUE(LINK_FAILED);
    EXPECT_EQ(NRUNS, 1);
    EXPECT_EQ(NPROBE_ENTRIES, 0);
    release_meter_tables();
  }
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, RunParameters, testing::Values(ByteOrder::Little, ByteOrder::Big),
                         [](const auto& info) { return info.param == ByteOrder::Little ? "Little" : "Big"; });

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
