#include "models/lines/line_history.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "tests/input/case_input_fixture.h"
#include "tests/models/lines/line_steps.h"
#include "tests/support/console_capture.h"
#include "tests/support/network_fixture.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Two subsystems of three nodes, every line injection at 5, and a
// travelling-wave line and a phase-domain line of one conductor each
// between them.
class LineHistory : public testing::Test {
 protected:
  void SetUp() override {
    net_setup({.nodes = 3, .branches = 1, .subsys = 2});
    for (int s = 1; s <= 2; ++s) {
      net_add_rlc(s, 3, 0, 1.0, 0.0, 0.0);
      for (int n = 1; n <= 3; ++n) {
        CCNODE(n, s) = 5.0;
        CCNODED(n, s) = -1.0;
      }
    }
    NTLINE = 1;
    TL_NCOND(1) = 1;
    TL_SS1(1) = 1;
    TL_NODE1(1) = 2;
    TL_SS2(1) = 2;
    TL_NODE2(1) = 1;
    NTLINE_PH = 1;
    TLPH_NCOND(1) = 1;
    TLPH_SS1(1) = 1;
    TLPH_NODE1(1) = 3;
    TLPH_SS2(1) = 2;
    TLPH_NODE2(1) = 3;
    NTLINE_MFDTD = 0;
  }
  void TearDown() override { TLINE_CLEAR_COUNTERS(); }
};

// The nodes that no line ends at keep their injections, and after the first
// step the previous injections are left alone. What the line ends receive
// is the lines' own, tested with them.
TEST_F(LineHistory, OtherNodesKeepTheirInjections) {
  FIRSTSTEP = false;
  TLINE_HIST();
  // The lines end at nodes 2 and 3 of subsystem 1 and 1 and 3 of subsystem 2.
  EXPECT_EQ(CCNODE(1, 1), 5.0);
  EXPECT_EQ(CCNODE(2, 2), 5.0);
  for (int s = 1; s <= 2; ++s)
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(CCNODED(n, s), -1.0) << "node " << n << " subsystem " << s;
}

// On the first step the previous injections are the present ones.
// The first step after a snapshot start keeps the injections the snapshot
// brought back.
TEST_F(LineHistory, FirstStepHasNoEarlierInjections) {
  FIRSTSTEP = true;
  TIMEZERO = false;
  TLINE_HIST();
  EXPECT_EQ(CCNODED(1, 1), -1.0) << "after a snapshot start";
  TIMEZERO = true;
  TLINE_HIST();
  for (int s = 1; s <= 2; ++s)
    for (int n = 1; n <= 3; ++n) EXPECT_EQ(CCNODED(n, s), CCNODE(n, s));
}

// The end currents of lines of the phase-domain and MFDTD kinds are found
// through the directory's index and offset in their own kind's arrays.
TEST(LineEndCurrents, EveryKindIsFoundThroughTheDirectory) {
  case_input::setup({.more = {{dim::MAXMODES, 2},
                              {dim::TLINES_PH, 1},
                              {dim::MAXMODES_PH, 2},
                              {dim::NUMMODES_PH, 3},
                              {dim::TLINES_MFDTD, 2},
                              {dim::NUMMODES_MFDTD, 2},
                              {dim::TLINES_TOTAL, 2}}});
  NTLINE_TOTAL = 2;
  NTLINE_PH = 1;
  NTLINE_MFDTD = 2;
  // Row 1: the phase-domain line 1, conductors at entries 2 and 3; row 2:
  // the MFDTD line 2, its one conductor at entry 2.
  const int dir[2][3] = {{2, 1, 1}, {3, 2, 1}};
  for (int r = 1; r <= 2; ++r)
    for (int c = 1; c <= 3; ++c) TLINE_DIR(r, c) = dir[r - 1][c - 1];
  TLPH_NCOND(1) = 2;
  TLPH_SS1(1) = 1;
  TLPH_SS2(1) = 3;
  TLPH_NODE1(2) = 4;
  TLPH_NODE1(3) = 5;
  TLPH_NODE2(2) = 6;
  TLPH_NODE2(3) = 7;
  TLMF_NCOND(2) = 1;
  TLMF_SS1(2) = 2;
  TLMF_SS2(2) = 2;
  TLMF_NODE1(2) = 1;
  TLMF_NODE2(2) = 8;
  for (int s = 1; s <= 3; ++s)
    for (int n = 1; n <= 8; ++n) VNODE(n, s) = 10.0 * s + n;
  const double g[2][2] = {{0.5, -0.25}, {-0.25, 0.75}};
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) TL_TMAT(i, j, 1) = g[i - 1][j - 1];
  TL_TMAT(1, 1, 2) = 0.125;
  for (int e = 1; e <= 2; ++e) {
    TL_VEND(1, e, 1) = -1.0;
    TL_VEND(2, e, 1) = -2.0;
    TL_VEND(1, e, 2) = -3.0;
  }
  TLINE_INDEX();
  EXPECT_DOUBLE_EQ(TL_VEND(1, 1, 1), 0.5 * 14.0 - 0.25 * 15.0 - 1.0);
  EXPECT_DOUBLE_EQ(TL_VEND(2, 1, 1), -0.25 * 14.0 + 0.75 * 15.0 - 2.0);
  EXPECT_DOUBLE_EQ(TL_VEND(1, 2, 1), 0.5 * 36.0 - 0.25 * 37.0 - 1.0);
  EXPECT_DOUBLE_EQ(TL_VEND(2, 2, 1), -0.25 * 36.0 + 0.75 * 37.0 - 2.0);
  EXPECT_DOUBLE_EQ(TL_VEND(1, 1, 2), 0.125 * 21.0 - 3.0);
  EXPECT_DOUBLE_EQ(TL_VEND(1, 2, 2), 0.125 * 28.0 - 3.0);
  case_input::teardown();
}

// The offset of a transformation term's poles: the terms of an N x N
// transformation taken column after column from base + 1, term k of the
// first line holding k poles (so the poles before position p are
// (p - 1) p / 2), those of a second line of N = 2 from base 11 holding
// 10, 20, 30, 40; the entries at and below each base are not counted.
TEST(LineEndCurrents, PoleOffsetOfATransformationTerm) {
  case_input::setup({.more = {{dim::TRANSFORMS, 16}}});
  for (int k = 1; k <= 16; ++k) TL_NTPOLE(k) = 1000;
  for (int k = 1; k <= 9; ++k) TL_NTPOLE(2 + k) = k;
  for (int k = 1; k <= 4; ++k) TL_NTPOLE(11 + k) = 10 * k;
  struct Row {
    const char* what;
    int n, base, r, c, want;
  } rows[] = {
      {"N 0", 0, 2, 1, 1, 2},
      {"N below 0", -3, 2, 2, 2, 2},
      {"N 0, term outside", 0, 7, 5, 0, 7},
      {"first term", 3, 2, 1, 1, 2},
      {"second row of the first column", 3, 2, 2, 1, 2 + 1},
      {"last row of the first column", 3, 2, 3, 1, 2 + 3},
      {"first row of the second column", 3, 2, 1, 2, 2 + 6},
      {"middle term", 3, 2, 2, 2, 2 + 10},
      {"last row of the second column", 3, 2, 3, 2, 2 + 15},
      {"last term", 3, 2, 3, 3, 2 + 36},
      {"row 0", 3, 2, 0, 1, 2 + 45},
      {"row beyond N", 3, 2, 4, 2, 2 + 45},
      {"column 0", 3, 2, 1, 0, 2 + 45},
      {"column beyond N", 3, 2, 2, 4, 2 + 45},
      {"both below 1", 3, 2, -1, -1, 2 + 45},
      {"N 1", 1, 2, 1, 1, 2},
      {"N 1, term outside", 1, 2, 2, 1, 2 + 1},
      {"second line, (2, 1)", 2, 11, 2, 1, 11 + 10},
      {"second line, (1, 2)", 2, 11, 1, 2, 11 + 30},
      {"second line, (2, 2)", 2, 11, 2, 2, 11 + 60},
      {"second line, outside", 2, 11, 3, 3, 11 + 100},
  };
  for (const Row& r : rows) EXPECT_EQ(TPOLE_OFFSET(r.n, r.base, r.r, r.c), r.want) << r.what;
  case_input::teardown();
}

// ---------------------------------------------------------------------------
// Lines in small networks read from files and stepped in-process.

using line_steps::LineSteps;

// The current entering each conductor end closes the current balance of its
// node: at the sending end it is the current of the source resistance into
// the node, at the receiving end minus the current of the load. A
// three-phase line with coupled end conductances, at every step.
TEST_F(LineSteps, EndCurrentsCloseEachEndsCurrentBalance) {
  start(6, 3, 6, "BRANCHES:\n 0 1 E 100.0\n 1 4 R 50.0\n 0 2 E -60.0\n 2 5 R 40.0\n 0 3 E 30.0\n 3 6 R 30.0\nENDPAGE\n",
        "BRANCHES:\n 1 0 R 1200.0\n 2 0 R 900.0\n 3 0 R 600.0\nGLOBAL_TLINES:\n"
        " 3 0 1 2 0.0 1000.0 100.0 0.0 0.0\n 4 1 0.6 600.0 0.3 0.3 /\n 5 2 0.5 300.0 0.1 0.1 /\n"
        " 6 3 0.45 300.0 0.1 0.1 /\nENDPAGE\n");
  for (int k = 0; k < 150; ++k) {
    drive_step();
    for (int p = 1; p <= 3; ++p) {
      ASSERT_NEAR(TL_VEND(p, 1, 1), CBR(2 * p, 1), 1e-12) << "sending end, phase " << p << ", step " << k;
      ASSERT_NEAR(TL_VEND(p, 2, 1), -CBR(p, 2), 1e-12) << "receiving end, phase " << p << ", step " << k;
    }
  }
  EXPECT_GT(std::abs(CBR(1, 2)), 0.01) << "the load carries current";
}

// Two lines that end at the same nodes add their injections: two equal
// lines side by side are one line of half their surge impedance.
TEST_F(LineSteps, LinesAtOneNodeAddUp) {
  const std::string send = "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n";
  auto recv = [](const std::string& lines) {
    return "BRANCHES:\n 1 0 R 300.0\nGLOBAL_TLINES:\n" + lines + "ENDPAGE\n";
  };
  const std::string rec = " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n";
  start(2, 1, 2, send, recv(rec + " 2 1 1.0 400.0 0.0 0.0 1.0\n" + rec + " 2 1 1.0 400.0 0.0 0.0 1.0\n"));
  std::vector<double> two;
  for (int k = 0; k < 120; ++k) {
    drive_step();
    two.push_back(VNODE(1, 2));
  }
  start(2, 1, 2, send, recv(rec + " 2 1 1.0 200.0 0.0 0.0 1.0\n"));
  for (int k = 0; k < 120; ++k) {
    drive_step();
    ASSERT_NEAR(VNODE(1, 2), two[static_cast<std::size_t>(k)], 1e-12) << "step " << k;
  }
  EXPECT_NEAR(two.back(), 100.0 * 300.0 / 350.0, 5.0) << "settling towards the divider";
}

// A line of infinite length sends nothing back: its sending end sees its
// surge impedance alone at every step, its receiving end nothing, and its
// buffers stay as they were.
TEST_F(LineSteps, InfiniteLineIsItsEndConductancesAlone) {
  start(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
        "BRANCHES:\n 1 0 R 300.0\nGLOBAL_TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\nINFLENGTH\n"
        " 2 1 0.2 400.0 0.0 0.0 1.0\nENDPAGE\n");
  ASSERT_EQ(TL_NDELAY(1), 1);
  for (int k = 0; k < 30; ++k) {
    drive_step();
    ASSERT_NEAR(VNODE(2, 1), 100.0 * 400.0 / 450.0, 1e-12) << "step " << k;
    ASSERT_EQ(VNODE(1, 2), 0.0) << "step " << k;
    ASSERT_EQ(TL_HIST1(1), 0.0);
    ASSERT_EQ(TL_HIST2(1), 0.0);
    ASSERT_EQ(TL_TRAV1(1), 0.0);
    ASSERT_EQ(TL_BUFPOS(1), 1);
  }
}

// Every run starts from cleared lines: the second run of a multiple run
// reads the same lines into the same arrays and steps them alike.
TEST_F(LineSteps, EveryRunReadsTheSameLines) {
  start(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
        "BRANCHES:\n 1 0 R 300.0\nGLOBAL_TLINES:\n 1 0 1 2 0.0 1000.0 100.0 0.0 0.0\n"
        " 2 1 1.03 400.0 0.1 0.1 1.0\nENDPAGE\n");
  std::vector<double> first;
  for (int k = 0; k < 100; ++k) {
    drive_step();
    first.push_back(VNODE(1, 2));
  }
  CLOSE_ALL_UNITS();
  IUNIT = 49;
  IRUN = 2;
  read_run();
  EXPECT_EQ(NTLINE_TOTAL, 1);
  EXPECT_EQ(NTL_TRAV, 20);
  EXPECT_DOUBLE_EQ(SSMAT_G(2)(1, 1), 1.0 / 300.0 + 1.0 / (400.0 + 2.5)) << "the load and the line once";
  for (int k = 0; k < 100; ++k) {
    drive_step();
    ASSERT_EQ(VNODE(1, 2), first[static_cast<std::size_t>(k)]) << "step " << k;
  }
}

}  // namespace

namespace {

constexpr double kDt = 50.0e-6;  // s
constexpr double kTwoPi = 6.283185307179586;

// A FRE-DEP line without poles (surge impedance 400 ohm, propagation
// function 1) is the lossless line: between 100 kV behind 50 ohm and a
// load, both ends follow the reflection series at every step, matched and
// mismatched; a surge pole without residue changes nothing.
TEST_F(LineSteps, FreDepWithoutPolesIsTheLosslessLine) {
  const std::string section = "FRE-DEP 1 0 1 2\n 2 1 1.0\n 0 0 400.0\n 0 0 1.0\n 0 0 1.0\n";
  const std::string idle_pole =
      "FRE-DEP 1 0 0 0\n 0 0 1.0\n 1 400.0 0.0\n -1000.0\n 0.0\n 0.0\n 0.0\n 0 1.0 0.0\n 0 1.0 0.0\n";
  struct Case {
    const char* what;
    double rl;
    std::string line;
  };
  const Case cases[] = {{"matched", 400.0, section},
                        {"high load", 1200.0, section},
                        {"low load", 100.0, section},
                        {"a surge pole without residue", 1200.0, line_steps::block("idle.tlo", 1, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir::write("idle.tlo", idle_pole);
    start(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
          "BRANCHES:\n 1 0 R " + std::to_string(c.rl) + "\nGLOBAL_TLINES:\n" + c.line + "ENDPAGE\n");
    ASSERT_EQ(TL_FDFLAG(1), 1);
    const line_steps::Reflections r{100.0, 50.0, 400.0, c.rl, 20};
    for (int n = 0; n <= 400; ++n) {
      drive_step();
      ASSERT_NEAR(TIME, n * kDt, 1e-15);
      ASSERT_NEAR(VNODE(2, 1), r.send(n), 1e-12 * 100.0) << "sending end at step " << n;
      ASSERT_NEAR(VNODE(1, 2), r.load(n), 1e-12 * 100.0) << "load at step " << n;
    }
  }
}

// A FRE-DEP line of constant surge impedance, matched at its far end and
// fed a 50 Hz sine from an ideal source, delivers its propagation function
// applied to the source voltage one travel time late: SciPy's lsim (linear
// between the samples) of H on the source's samples, at every step. One
// real pole and two real poles given as zeros and poles on the page, a
// complex pair given as poles and residues in a constants file.
TEST_F(LineSteps, MatchedFreDepLineDeliversItsPropagationFunction) {
  const auto ref = line_steps::read_table("fd_line_lsim.txt");
  ScratchDir::write("pair.tlo",
                    "FRE-DEP 1 0 0 0\n 0 0 1.0\n 0 400.0 0.0\n 2 0.0 0.0\n -1000.0 -1000.0\n 3000.0 -3000.0\n"
                    " 500.0 500.0\n -200.0 200.0\n 0 1.0 0.0\n");
  auto section = [](const std::string& prop) {
    return "FRE-DEP 1 0 1 2\n 1 1 1.0\n 0 0 400.0\n" + prop + " 0 0 1.0\n";
  };
  struct Case {
    const char* column;
    std::string line;
  };
  const Case cases[] = {{"dep_one_real", section(" 0 1 1.0\n 2000.0\n")},
                        {"dep_two_real", section(" 1 2 1.0\n 5000.0\n 1000.0 8000.0\n")},
                        {"dep_complex", line_steps::block("pair.tlo")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    drive_source(1, [](double t) { return 100.0 * std::sin(kTwoPi * 50.0 * t); });
    start(1, 1, 1, "BRANCHES:\n 0 1 E 100.0\nENDPAGE\n",
          "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\n" + c.line + "ENDPAGE\n");
    const std::vector<double>& v2 = ref.at(c.column);
    ASSERT_EQ(v2.size(), 401u);
    for (int n = 0; n <= 400; ++n) {
      drive_step();
      ASSERT_NEAR(VNODE(1, 1), 100.0 * std::sin(kTwoPi * 50.0 * n * kDt), 1e-12);
      ASSERT_NEAR(VNODE(1, 2), v2[static_cast<std::size_t>(n)], 1e-10 * 100.0) << "far end at step " << n;
    }
  }
}

// The surge impedance of an infinitely long FRE-DEP line, Zc = 400 (1 +
// s/3000) / (1 + s/1000) = k0 + r / (s + 1000) with k0 = 400/3, fed a
// current: the line takes exactly the current injected at its end, and
// its voltage less k0 times that current is SciPy's lsim of the pole part
// on the current held over each step at its end-of-step value. (The end
// node's only branch, 1e15 ohm to ground, takes less than 1e-12 of it.)
TEST_F(LineSteps, InfiniteFreDepLineIsItsSurgeImpedance) {
  const auto ref = line_steps::read_table("fd_line_lsim.txt");
  const std::vector<double>& want = ref.at("dep_surge");
  double peak = 0.0;
  for (double x : want) peak = std::fmax(peak, std::fabs(x));
  auto j = [](double t) { return 0.1 * std::sin(kTwoPi * 50.0 * t); };
  inject(1, j);
  start(1, 1, 1, "BRANCHES:\n 1 0 R 1.0E15\nENDPAGE\n",
        "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\nFRE-DEP 1 0 1 2\nINFLENGTH\n 1 1 1.0\n 1 1 400.0\n 3000.0\n"
        " 1000.0\n 0 0 1.0\n 0 0 1.0\nENDPAGE\n");
  ASSERT_EQ(TL_NDELAY(1), 1);
  for (int n = 0; n <= 400; ++n) {
    drive_step();
    const double i = j(n * kDt);
    ASSERT_NEAR(TL_VEND(1, 1, 1), i, 1e-12 * 0.1) << "step " << n;
    ASSERT_NEAR(VNODE(1, 1) - 400.0 / 3.0 * i, want[static_cast<std::size_t>(n)], 1e-10 * peak) << "step " << n;
    ASSERT_EQ(VNODE(1, 2), 0.0) << "nothing arrives at the far end";
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
