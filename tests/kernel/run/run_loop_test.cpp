// The run loop over a case read from its files: the order of the case's
// walks and the step flags, the values written at every output sample
// against the trapezoidal response of the circuit, the sample clock and
// the display steps, the pointer resets, an early end asked for by user
// code, the planned-snapshot window, and a linked run paced and stopped
// by the front end.
#include "kernel/run/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_services.h"
#include "kernel/run/engine_main.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"
#include "tests/kernel/run/rlc_case.h"
#include "tests/support/linked_engine.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using namespace std::chrono_literals;

namespace {

// What the case's routines saw, in the order they ran.
struct Walk {
  std::string name;
  int step;
  bool timezero, first, last;
};

class RunLoop : public testing::Test {
 protected:
  void SetUp() override {
    rlc::copy_case();
    release();
    RESET_POINTER_CHECKS();
    reset_standin_case();
    IUNIT = 49;
    IRUN = NRUNS = 1;
    MULTIRUN = false;
    START_MODE = "DATA";
    CASEFILE = "rlc.map";
    OUTFILE_ON = true;
    OUTFILE_NAME = "rlc";
    SNAPFILE_ON = SNAP_INCR = SNAP_AT_FINISH = false;
    NEXT_SNAP_TIME = SNAP_INTERVAL = NEVER_TIME;
    SCREENPLOT_ON = false;
    LINKED = false;
    SNAP_IIISNP = 0;
    // The case's output routine fills its two channels from the solution.
    standin_case().dsout = [] {
      PGB(1) = VNODE(rlc::kCapNode, 1);
      PGB(2) = CBR(rlc::kLoopBranch, 1);
    };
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
  // Reads the case and sets the run up, as the engine's main routine does.
  static void read_case() {
    CaptureStdout();
    READDATA();
    RUN_SETUP();
    GetCapturedStdout();
  }
  // Records every walk of the case with the step flags it saw.
  void record_walks() {
    auto log = [this](const char* n) {
      return [this, n] { walks.push_back({n, ISTEP, TIMEZERO, FIRSTSTEP, LASTSTEP}); };
    };
    standin_case().dsdyn_begin = log("DSDYN_BEGIN");
    standin_case().dsout_begin = log("DSOUT_BEGIN");
    standin_case().dsdyn = log("DSDYN");
    auto fill = standin_case().dsout;
    standin_case().dsout = [this, fill] {
      fill();
      walks.push_back({"DSOUT", ISTEP, TIMEZERO, FIRSTSTEP, LASTSTEP});
    };
  }

  ScratchDir dir_;
  std::vector<Walk> walks;
};

TEST_F(RunLoop, RlcCaseStepsInOrderAndWritesTheTrapezoidalResponse) {
  read_case();
  record_walks();
  NHARM = 7;
  bool aborted = true;
  CaptureStdout();
  RUNLOOP(false, aborted);
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(aborted);
  EXPECT_EQ(NHARM, 0) << "the registry is emptied before the case's time-zero set-up";

  // The two time-zero walks, then a dynamics and an output walk per step,
  // steps 0 to 200, with the step flags where they belong.
  ASSERT_EQ(walks.size(), 2u + 2u * (rlc::kSteps + 1));
  EXPECT_EQ(walks[0].name, "DSDYN_BEGIN");
  EXPECT_EQ(walks[1].name, "DSOUT_BEGIN");
  for (int k = 0; k <= rlc::kSteps; ++k) {
    for (int w = 0; w < 2; ++w) {
      const Walk& s = walks[static_cast<std::size_t>(2 + 2 * k + w)];
      EXPECT_EQ(s.name, w == 0 ? "DSDYN" : "DSOUT");
      EXPECT_EQ(s.step, k);
      EXPECT_EQ(s.timezero, k == 0) << k;
      EXPECT_EQ(s.first, k == 0) << k;
      EXPECT_EQ(s.last, k == rlc::kSteps) << k;
    }
  }
  EXPECT_EQ(ISTEP, rlc::kSteps + 1);
  EXPECT_EQ(NTRIANG(1), 1) << "one factorisation, at time zero";

  // Samples at steps 0, 2, ... 200; the files are closed at the end.
  EXPECT_NE(out.find(" => This run is 100% complete."), std::string::npos) << out;
  const rlc::ValueFile f = rlc::read_values("rlc_01.out");
  EXPECT_EQ(f.title.substr(0, 8), "RLC step");
  rlc::expect_rows(f, {1, 2});
  EXPECT_FALSE(UNIT_IS_OPEN(IOUTUNIT + 1));
  EXPECT_EQ(ScratchDir::read("rlc.inf"), "Vc    capacitor voltage\nIl    inductor current\n");
}

// The sample clock: D steps per sample, the counter kept across a change.
TEST(RunLoopClock, SamplesEveryDStepsAndFollowsANewInterval) {
  DELT = 50.0e-6;
  struct Case {
    double print_step;
    int counter;  // at the start
    std::vector<int> due;
  };
  const Case cases[] = {
      {50.0e-6, 0, {0, 1, 2, 3, 4}},  // every step a sample
      {500.0e-6, 9, {0, 10, 20}},     // a data start: time zero is a sample
      {500.0e-6, 0, {9, 19}},         // a snapshot start: a full interval first
      {120.0e-6, 1, {0, 2, 4}},       // 2.4 steps round to 2
      {125.0e-6, 2, {0, 3, 6}},       // 2.5 steps round away from zero
      {10.0e-6, 0, {0, 1, 2}},        // below one step: every step
      {0.0, 0, {0, 1, 2}},            // none at all, as the front end may send: every step
  };
  for (const Case& c : cases) {
    double kept = c.print_step;
    int counter = c.counter;
    int d = static_cast<int>(std::lround(c.print_step / DELT));
    std::vector<int> due;
    for (int k = 0; k <= c.due.back(); ++k)
      if (PLOT_STEP_DUE(c.print_step, kept, counter, d)) due.push_back(k);
    EXPECT_EQ(due, c.due) << c.print_step;
  }

  // The front end's new interval counts from where the counter stands: six
  // steps into an interval of ten, a new one of three is already due.
  double kept = 500.0e-6;
  int counter = 9, d = 10;
  std::vector<int> due;
  for (int k = 0; k <= 18; ++k) {
    const double p = k < 6 ? 500.0e-6 : 150.0e-6;
    if (PLOT_STEP_DUE(p, kept, counter, d)) due.push_back(k);
  }
  EXPECT_EQ(due, (std::vector<int>{0, 6, 9, 12, 15, 18}));
  EXPECT_EQ(d, 3);
  EXPECT_EQ(kept, 150.0e-6);
}

TEST(RunLoopClock, DisplayStepsSpreadOverTheRun) {
  struct Case {
    int nsteps, snap_step, step;
    bool last, display;
  };
  const Case cases[] = {
      {10000, 0, 90, false, true},      {10000, 0, 91, false, false},      {10000, 0, 0, false, true},
      {10000, 0, 9999, true, true},     {50, 0, 37, false, true},          {111, 0, 5, false, true},
      {10000, 1000, 1090, false, true}, {10000, 1000, 1091, false, false},
  };
  for (const Case& c : cases) {
    NSTEPS = c.nsteps;
    SNAP_IIISNP = c.snap_step;
    ISTEP = c.step;
    LASTSTEP = c.last;
    EXPECT_EQ(IS_DISPLAY_STEP(111), c.display) << c.nsteps << " " << c.step;
  }
  SNAP_IIISNP = 0;
  LASTSTEP = false;
}

TEST_F(RunLoop, PointerResetsBetweenTheWalks) {
  read_case();
  NORTONBUS(1, 1) = 2;
  NNORTON(1) = 1;
  struct Ptr {
    int* p;
    int at_step, at_output;  // after RESET_STEP; after RESET_POINTERS (-1: unchanged)
  };
  const Ptr ptrs[] = {
      {&NSTOL, 0, -1}, {&NSTOI, 0, -1},  {&NSTOF, 0, -1},  {&NSTOC, 0, -1},  {&NVAR, 0, -1},    {&NPGB, 0, 0},
      {&NNODE, 0, 0},  {&NSUBS, 0, 0},   {&NTXFR, 0, 0},   {&NTRAFO, 0, 0},  {&NCX, 0, -1},     {&NPAGE, 1, 1},
      {&NEXC, 0, -1},  {&NSTORL, 1, -1}, {&NSTORI, 1, -1}, {&NSTORF, 1, -1}, {&NSTORC, 1, -1},  {&NSTORB, 1, -1},
      {&NRTCL, 1, -1}, {&NRTCI, 1, -1},  {&NRTCF, 1, -1},  {&NRTCC, 1, -1},  {&NBRCH(1), 0, 0},
  };
  auto scramble = [&] {
    for (const Ptr& p : ptrs) *p.p = 77;
    GNORTON(2, 1) = CNORTON(2, 1) = 3.5;
    GNORTON(1, 1) = CNORTON(1, 1) = 4.5;
  };
  scramble();
  RESET_STEP();
  for (const Ptr& p : ptrs) EXPECT_EQ(*p.p, p.at_step) << &p - ptrs;
  // Only the Norton buses lose their terms.
  EXPECT_EQ(GNORTON(2, 1), 0.0);
  EXPECT_EQ(CNORTON(2, 1), 0.0);
  EXPECT_EQ(GNORTON(1, 1), 4.5);
  scramble();
  RESET_POINTERS();
  for (const Ptr& p : ptrs) EXPECT_EQ(*p.p, p.at_output < 0 ? 77 : p.at_output) << &p - ptrs;
  EXPECT_EQ(GNORTON(2, 1), 3.5);
}

TEST_F(RunLoop, TimeZeroDiagonalIsTheColumnSum) {
  read_case();
  // The reader's matrix: the pair conductance at both ends, the conductance
  // to ground on the diagonal.
  const auto g = SSMAT_G(1);
  g(1, 1) = 0.5;
  g(1, 2) = g(2, 1) = 2.0;
  g(2, 2) = 0.25;
  INIT_DIAG_SUMS();
  EXPECT_EQ(g(1, 1), 2.5);
  EXPECT_EQ(g(2, 2), 2.25);
  EXPECT_EQ(g(1, 2), 2.0);
  EXPECT_EQ(GDIAG0(1, 1), 0.5);
  EXPECT_EQ(GDIAG0(2, 1), 0.25);
}

TEST_F(RunLoop, EndRunRequestRunsOneMoreStepAsTheLast) {
  read_case();
  record_walks();
  auto walk = standin_case().dsdyn;
  standin_case().dsdyn = [walk] {
    walk();
    if (ISTEP == 50) END_RUN_REQUEST();
  };
  bool aborted = true;
  CaptureStdout();
  RUNLOOP(false, aborted);
  const std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("WARNING: Run ended on user request."), std::string::npos) << out;
  EXPECT_FALSE(aborted);
  ASSERT_EQ(walks.size(), 2u + 2u * 52u);
  EXPECT_EQ(walks.back().step, 51);
  EXPECT_TRUE(walks.back().last);
  EXPECT_FALSE(walks[walks.size() - 3].last);
  // Samples at steps 0 to 50; the run ended in the normal way.
  rlc::expect_rows(rlc::read_values("rlc_01.out"), {1, 2}, 26);
}

// An absurd source (1e200 kV) drives both channels far beyond what the
// files hold: the run ends normally, the files hold the limit, and when it
// ends each channel is told once, with the count and the first time the
// files show.
TEST_F(RunLoop, ValuesTheFilesCannotHoldAreToldAtTheRunsEnd) {
  {
    std::string page = ScratchDir::read("rlc.dat");
    page.replace(page.find("E 10.0"), 6, "E 1.0E200");
    ScratchDir::write("rlc.dat", page);
  }
  read_case();
  bool aborted = true;
  CaptureStdout();
  RUNLOOP(false, aborted);
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(aborted);

  const rlc::ValueFile f = rlc::read_values("rlc_01.out");
  ASSERT_EQ(f.rows.size(), static_cast<std::size_t>(rlc::kSamples));
  const std::size_t done = out.find(" => This run is 100% complete.");
  ASSERT_NE(done, std::string::npos) << out;
  const char* const names[] = {"Vc    capacitor voltage", "Il    inductor current"};
  for (std::size_t c = 1; c <= 2; ++c) {
    int count = 0;
    double first = -1.0;
    for (const auto& row : f.rows) {
      if (std::fabs(row[c]) < 9.9999999999999e+98) continue;
      if (count++ == 0) first = row[0];
    }
    ASSERT_GT(count, rlc::kSamples / 2) << c;
    std::ostringstream want;
    want << " WARNING: Output channel " << names[c - 1] << ": " << count
         << " values not a number or beyond +-9.9999999999999E+98, the first at " << std::fixed << std::setprecision(6)
         << first << " s; written as the limit";
    const std::size_t at = out.find(want.str());
    EXPECT_NE(at, std::string::npos) << want.str() << "\n" << out;
    EXPECT_GT(at, done) << "told when the run ends";
    EXPECT_EQ(out.find(want.str(), at + 1), std::string::npos) << "told once";
  }
}

// Steps a saturable transformer left unsettled are counted from the run's
// set-up, which clears what an earlier run left, and told once when the
// run ends, after its progress line; here the case's own dynamics stand in
// for a transformer whose solution kept its last pass at five steps.
TEST_F(RunLoop, UnsettledSaturationStepsAreToldOnceAtTheRunsEnd) {
  read_case();
  NUNSETTLED(1) = NRESOLVED(1) = 9;
  RUN_SETUP();
  EXPECT_EQ(NUNSETTLED(1), 0);
  EXPECT_EQ(NRESOLVED(1), 0);
  standin_case().dsdyn = [] {
    if (ISTEP % 50 == 0) ++NUNSETTLED(1);
  };
  bool aborted = true;
  CaptureStdout();
  RUNLOOP(false, aborted);
  const std::string out = GetCapturedStdout();
  EXPECT_FALSE(aborted);
  const std::size_t done = out.find(" => This run is 100% complete.");
  ASSERT_NE(done, std::string::npos) << out;
  const std::string want =
      " WARNING: In subsystem 1, 5 steps kept the last of 12 solutions\n"
      "          with a magnetising branch off the characteristic solved for\n";
  const std::size_t at = out.find(want);
  EXPECT_NE(at, std::string::npos) << out;
  EXPECT_GT(at, done) << "told when the run ends";
  EXPECT_EQ(out.find("WARNING: In subsystem", at + want.size()), std::string::npos) << "told once";
}

// The planned snapshot is taken at the step whose half-step window holds
// its time, lower edge in, upper edge out; the report line tells the step.
TEST_F(RunLoop, PlannedSnapshotWindow) {
  // A time step of 2^-14 s, so that the step times and the half steps
  // between them are exact.
  const double dt = 1.0 / 16384.0;
  struct Case {
    double snap_time;
    int step;  // -1: never
  };
  const Case cases[] = {
      {40 * dt, 40},      {40.5 * dt, 41},                             // half-way: the later step
      {40.4999 * dt, 40}, {39.5001 * dt, 40}, {0.0, 0}, {0.0105, -1},  // beyond the finish time
  };
  for (const Case& c : cases) {
    SetUp();
    rlc::add_parameter("TIME_STEP = 0.00006103515625");
    read_case();
    ASSERT_EQ(DELT, dt);
    SNAPFILE_ON = true;
    NEXT_SNAP_TIME = c.snap_time;
    bool aborted = false;
    CaptureStdout();
    RUNLOOP(false, aborted);
    const std::string out = GetCapturedStdout();
    const std::size_t at = out.find("Snapshot: Time: ");
    if (c.step < 0) {
      EXPECT_EQ(at, std::string::npos) << out;
      EXPECT_EQ(NEXT_SNAP_TIME, c.snap_time);
    } else {
      ASSERT_NE(at, std::string::npos) << c.snap_time << out;
      EXPECT_EQ(out.find("Snapshot: Time: ", at + 1), std::string::npos) << "one snapshot";
      EXPECT_NEAR(std::stod(out.substr(at + 16, 15)), c.step * dt, 1e-10) << out;
      EXPECT_EQ(NEXT_SNAP_TIME, c.snap_time + SNAP_INTERVAL);
    }
    TearDown();
  }
}

// ---------------------------------------------------------------------------
// Networks read from files of the test, run by the run loop.

// A case for such networks: every switch branch of every subsystem is set
// up open (its branch R as the ON resistance, 1.0E6 ohm OFF) and toggled
// inside the step at the instants given for its subsystem; the sources keep
// their values as read. Every step appends the node voltages and then the
// branch currents of each subsystem to that subsystem's record, and keeps
// its count of factorisations.
struct FileCase {
  std::vector<std::vector<double>> toggles;  // s, per subsystem
  std::vector<std::vector<double>> record;   // per subsystem, step after step
  std::vector<int> factorisations;           // per subsystem

  void install() {
    standin_case().dsdyn_begin = [] {
      for (int ss = 1; ss <= NSUBSYS; ++ss)
        for (int k = 1; k <= NSWITCH(ss); ++k) {
          const int b = SWLIST(k, ss);
          SWITCH_INIT(ss, b, BRANCH_R(b, ss), 1.0e6, 0.0, 0.0, "FILE_CASE");
        }
    };
    standin_case().dsdyn = [this] {
      const double t0 = (ISTEP - 1) * DELT + 1.0e-9 * DELT;
      for (int ss = 1; ss <= NSUBSYS; ++ss) {
        const auto& t = toggles[static_cast<std::size_t>(ss - 1)];
        const auto next = std::find_if(t.begin(), t.end(), [t0](double x) { return x > t0; });
        if (next == t.end()) continue;
        for (int k = 1; k <= NSWITCH(ss); ++k) {
          IORV(SWLIST(k, ss), ss) = swkind::TIMED;
          SWTHR(SWLIST(k, ss), ss) = *next;
        }
      }
    };
    standin_case().dsout = [this] {
      record.resize(static_cast<std::size_t>(NSUBSYS));
      factorisations.resize(static_cast<std::size_t>(NSUBSYS));
      for (int ss = 1; ss <= NSUBSYS; ++ss) {
        factorisations[static_cast<std::size_t>(ss - 1)] = NTRIANG(ss);
        auto& r = record[static_cast<std::size_t>(ss - 1)];
        for (int j = 1; j <= NBUS(ss); ++j) r.push_back(VNODE(j, ss));
        for (int b = 1; b <= NBRANCH(ss); ++b) r.push_back(CBR(b, ss));
      }
    };
  }
};

// A map file for pages of the test: each page its own subsystem, numbered
// in page order, with the nodes 1 .. n of its page.
void write_map(const std::string& name, const std::vector<std::pair<std::string, int>>& pages,
               const std::string& parameters) {
  std::ostringstream m;
  m << "DIMENSIONS:\n NODES = 5\n SUBSYS = " << pages.size()
    << "\n BRANCHES = 9\n NNODES = 14\n SUBSYSPAGE = 2\n NPAGES = 2\n PGBS = 1\n"
    << "PARAMETERS:\n TITLE = '" << name << "'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.006\n"
    << parameters << "SUBSYSDIM:\n " << pages.size();
  for (const auto& p : pages) m << " " << p.second;
  m << "\n";
  int ss = 0;
  for (const auto& p : pages) {
    m << "MAP: " << p.first << "\n " << ++ss << " " << p.second;
    for (int j = 1; j <= p.second; ++j) m << " " << j;
    m << "\n";
  }
  m << "ENDCASE:\n";
  ScratchDir::write(name, m.str());
}

// Reads the case, sets its run up and runs it with the file case; what the
// case kept.
FileCase run_file_case(const std::string& map, std::vector<std::vector<double>> toggles) {
  FileCase c{.toggles = std::move(toggles), .record = {}, .factorisations = {}};
  c.install();
  CASEFILE = map;
  OUTFILE_ON = false;
  CaptureStdout();
  READDATA();
  RUN_SETUP();
  bool aborted = true;
  RUNLOOP(false, aborted);
  GetCapturedStdout();
  EXPECT_FALSE(aborted);
  CLOSE_ALL_UNITS();
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  IUNIT = 49;
  reset_standin_case();
  return c;
}

// A network charged at the start: capacitors at the voltages of
// "VOLTAGES:", inductors carrying the initial currents of their branches.
// The run starts from that state whether or not it interpolates, and with
// no switching both ways give the same discharge.
TEST_F(RunLoop, ChargedNetworkStartsFromItsInitialStateWithInterpolation) {
  ScratchDir::write("charged.dat",
                    "VOLTAGES:\n 1 5.0\n 2 -2.0\n"
                    "BRANCHES:\n"
                    " 1 0 C 100.0\n"
                    " 1 2 RLi 2.0 0.01 0.3\n"
                    " 2 0 C 200.0\n"
                    " 2 0 RLi 50.0 0.02 -0.1\n"
                    "ENDPAGE\n");
  write_map("on.map", {{"charged.dat", 2}}, " INTERPOLATE = YES\n");
  write_map("off.map", {{"charged.dat", 2}}, " INTERPOLATE = NO\n");
  const auto on = run_file_case("on.map", {{}}).record;
  const auto off = run_file_case("off.map", {{}}).record;
  ASSERT_EQ(on.size(), 1u);
  ASSERT_EQ(off.size(), 1u);
  const std::vector<double>& a = on[0];
  const std::vector<double>& b = off[0];
  ASSERT_EQ(a.size(), 121u * 6u);
  ASSERT_EQ(b.size(), a.size());
  double peak = 0.0;
  for (double x : b) peak = std::fmax(peak, std::fabs(x));
  for (std::size_t k = 0; k < a.size(); ++k)
    ASSERT_NEAR(a[k], b[k], 1e-12 * peak) << "value " << k % 6 << " of step " << k / 6;
  // The charge is there at time zero, one step after the initial state:
  // node 1 near its 5 kV, the series branch near its 0.3 kA; 6 ms later
  // the two capacitors have moved towards each other.
  EXPECT_NEAR(a[0], 5.0, 0.2);
  EXPECT_NEAR(a[3], 0.3, 0.05);
  EXPECT_LT(a[120 * 6] - a[120 * 6 + 1], 0.5 * (a[0] - a[1]));
}

// Two subsystems of different sizes, each with a switch operated inside a
// step at instants of its own, solved in one run give at every step the
// values each gives in a run of its own: nothing of one subsystem's
// solution reaches the other through the work arrays they share.
TEST_F(RunLoop, TwoSubsystemsSolveAsEachAlone) {
  ScratchDir::write("small.dat",
                    "BRANCHES:\n"
                    " 0 1 E 10.0\n"
                    " 1 2 RL 1.0 0.005\n"
                    " 2 0 C 20.0\n"
                    " 2 3 RS 0.5\n"
                    " 3 0 RL 20.0 0.05\n"
                    " 3 0 C 5.0\n"
                    "ENDPAGE\n");
  ScratchDir::write("large.dat",
                    "BRANCHES:\n"
                    " 0 1 E 5.0\n"
                    " 1 2 RL 0.5 0.002\n"
                    " 2 0 C 10.0\n"
                    " 2 3 RL 0.5 0.002\n"
                    " 3 0 C 10.0\n"
                    " 3 4 RS 1.0\n"
                    " 4 5 RL 2.0 0.01\n"
                    " 5 0 R 50.0\n"
                    " 4 0 C 5.0\n"
                    "ENDPAGE\n");
  const std::vector<double> small = {1.37e-3, 3.913e-3}, large = {2.611e-3, 4.4502e-3};
  write_map("both.map", {{"large.dat", 5}, {"small.dat", 3}}, "");
  write_map("small.map", {{"small.dat", 3}}, "");
  write_map("large.map", {{"large.dat", 5}}, "");
  const FileCase both = run_file_case("both.map", {large, small});
  const FileCase alone_small = run_file_case("small.map", {small});
  const FileCase alone_large = run_file_case("large.map", {large});
  ASSERT_EQ(both.record.size(), 2u);
  ASSERT_EQ(both.record[0].size(), 121u * 14u);
  ASSERT_EQ(both.record[1].size(), 121u * 9u);
  EXPECT_EQ(both.record[0], alone_large.record[0]);
  EXPECT_EQ(both.record[1], alone_small.record[0]);
  // Both switchings of each subsystem happened, each with its factorisation.
  EXPECT_EQ(both.factorisations, (std::vector<int>{3, 3}));
  EXPECT_EQ(alone_small.factorisations, (std::vector<int>{3}));
}

// A linked run: the front end grants steps, watches the capacitor voltage
// and lets the run go at its end; or stops it mid-run.
class RunLoopLinked : public RunLoop {
 protected:
  void SetUp() override {
    RunLoop::SetUp();
    ASSERT_TRUE(link.Open());
    NMONITORED = 0;
  }
  void TearDown() override { RunLoop::TearDown(); }
  static int node_code(int node, int ss) { return (9 << 24) | (ss << 16) | node; }
  LinkedEngine link{ByteOrder::Big};
};

TEST_F(RunLoopLinked, FrontEndPacesTheRunAndReceivesTheValues) {
  read_case();
  const rlc::Reference ref = rlc::reference();
  std::vector<double> watched;
  int steps_seen = 0, run_end = 0;
  link.fe.Start([&](FakeFrontEnd& fe) {
    EXPECT_EQ(fe.Expect("IIIII"), (LinkValues{MSG_RUN_START, 2, rlc::kSamples - 1, 1, 1}));
    fe.Send({REQ_ADD_CHANNEL, node_code(rlc::kCapNode, 1)});
    // Steps are granted a sample at a time, as the samples come in: the
    // engine waits at a sample whenever the grant lags behind.
    fe.Send({REQ_GRANT_STEPS, 2});
    for (;;) {
      auto m = fe.Receive();
      if (!m) break;
      const int code = m->Int();
      if (code == MSG_MONITOR_VALUES) watched.push_back(m->Real());
      if (code == MSG_STEP_TIME) {
        ++steps_seen;
        fe.Send({REQ_GRANT_STEPS, 2});
      }
      if (code == MSG_RUN_END) {
        ++run_end;
        fe.Send({REQ_STOP});
        break;
      }
    }
  });
  bool aborted = true;
  CaptureStdout();
  RUNLOOP(true, aborted);
  GetCapturedStdout();
  link.fe.Join();
  EXPECT_FALSE(aborted);
  EXPECT_EQ(run_end, 1);
  EXPECT_EQ(steps_seen, rlc::kSamples);
  // One value per sample and the final one at the end.
  ASSERT_EQ(watched.size(), static_cast<std::size_t>(rlc::kSamples + 1));
  for (int n = 0; n < rlc::kSamples; ++n)
    EXPECT_NEAR(watched[static_cast<std::size_t>(n)], ref.vc[static_cast<std::size_t>(n * 2)], rlc::kTolerance) << n;
  EXPECT_NEAR(watched.back(), ref.vc.back(), rlc::kTolerance);
  rlc::expect_rows(rlc::read_values("rlc_01.out"), {1, 2});
}

TEST_F(RunLoopLinked, StopFromTheFrontEndEndsTheRunAtOnce) {
  read_case();
  link.fe.Start([&](FakeFrontEnd& fe) {
    fe.Expect("IIIII");
    fe.Send({REQ_GRANT_STEPS, 10});
    // Steps 0 to 9 run; at the sample of step 10 the engine waits again.
    for (int n = 0; n < 5; ++n) EXPECT_TRUE(fe.ReceiveCode(MSG_STEP_TIME));
    fe.Send({REQ_STOP});
    // What step 8 still sent, then nothing: no further step, no run end.
    while (auto m = fe.Receive(200ms)) {
      EXPECT_NE(m->Code(), MSG_STEP_TIME);
      EXPECT_NE(m->Code(), MSG_RUN_END);
    }
  });
  bool aborted = false;
  CaptureStdout();
  RUNLOOP(true, aborted);
  GetCapturedStdout();
  link.fe.Join();
  EXPECT_TRUE(aborted);
  EXPECT_EQ(ISTEP, 10);
  // The rows written so far are there, and the files are closed.
  rlc::expect_rows(rlc::read_values("rlc_01.out"), {1, 2}, 5);
  EXPECT_FALSE(UNIT_IS_OPEN(IOUTUNIT + 1));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
