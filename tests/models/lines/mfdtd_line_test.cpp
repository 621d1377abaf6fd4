// MFDTD lines: stepped in small networks against the lossless line's
// reflection series (one segment per step has no dispersion), the DC of a
// lossy line and the same line without its poles; set up from their
// constants files (segments, console lines, matrices, messages and limits
// in a table); the matrix inversion against NumPy.
#include "models/lines/mfdtd_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "input/case_reader.h"
#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_section.h"
#include "models/lines/mfdtd_poles.h"
#include "tests/input/case_input_fixture.h"
#include "tests/models/lines/line_files.h"
#include "tests/models/lines/line_steps.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using line_steps::block;
using line_steps::LineSteps;

using line_files::MfdtdFile;
using Pole = line_files::MfdtdPole;

// A lossless line of 400 ohm whose waves travel exactly one segment per
// step: DELT 2^-17 s and 2^27 m/s make a segment of 1024 m, five of them
// the line; every number exact in binary.
constexpr double kBinaryStep = 7.62939453125e-06;  // 2^-17 s
const std::string kBinaryStepText = "7.62939453125e-06";
constexpr double kSpeed = 134217728.0;  // 2^27 m/s
MfdtdFile lossless(double zc = 400.0) {
  MfdtdFile f;
  f.v = kSpeed;
  f.len = 5.0 * 1024.0;
  f.r = {0.0};
  f.l = {zc / kSpeed};
  f.g = {0.0};
  f.c = {1.0 / (zc * kSpeed)};
  return f;
}

// Lines stepped between a source (100 V step behind 50 ohm) on subsystem
// 1 and a load RL on subsystem 2.
class MfdtdSteps : public LineSteps {
 protected:
  static void start_line(const MfdtdFile& f, double rl, const std::string& step = kBinaryStepText) {
    ScratchDir::write("line.mfd", f.text());
    std::ostringstream recv;
    recv.precision(17);
    recv << "BRANCHES:\n 1 0 R " << rl << "\nGLOBAL_TLINES:\n" << block("line.mfd", 1, 2) << "ENDPAGE\n";
    start(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n", recv.str(), step);
  }
};

// At one segment per step the scheme carries a wave without dispersion:
// both ends follow the lossless reflection series at every step, matched
// and mismatched, and the far end stays exactly zero until the wave
// arrives.
TEST_F(MfdtdSteps, LosslessMfdtdLineFollowsTheReflectionSeries) {
  for (double rl : {400.0, 1200.0}) {
    SCOPED_TRACE(rl);
    start_line(lossless(), rl);
    ASSERT_EQ(NTLINE_MFDTD, 1);
    ASSERT_EQ(TLMF_NSEG(1), 5);
    ASSERT_EQ(TLMF_DX(1), 1024.0);
    const line_steps::Reflections r{100.0, 50.0, 400.0, rl, 5};
    for (int n = 0; n <= 200; ++n) {
      drive_step();
      ASSERT_NEAR(VNODE(2, 1), r.send(n), 1e-12 * 100.0) << "sending end at step " << n;
      ASSERT_NEAR(VNODE(1, 2), r.load(n), 1e-12 * 100.0) << "load at step " << n;
      if (n < 5) {
        ASSERT_EQ(VNODE(1, 2), 0.0) << "before the wave arrives, step " << n;
      }
    }
  }
}

// A lossy line settles at the DC of its series resistance, and a pole
// whose residue matrix is zero changes nothing at any step.
TEST_F(MfdtdSteps, LossyMfdtdLineSettlesAtItsDcAndAZeroResidueAddsNothing) {
  MfdtdFile f = lossless();
  f.r = {20.0 / f.len};  // 20 ohm in all
  auto run = [&](const MfdtdFile& file) {
    start_line(file, 1200.0);
    std::vector<double> v;
    for (int n = 0; n <= 3000; ++n) {
      drive_step();
      v.push_back(VNODE(2, 1));
      v.push_back(VNODE(1, 2));
    }
    return v;
  };
  const std::vector<double> plain = run(f);
  EXPECT_NEAR(plain.back(), 100.0 * 1200.0 / (50.0 + 20.0 + 1200.0), 1e-9 * 100.0);
  EXPECT_NEAR(plain[plain.size() - 2], 100.0 * (20.0 + 1200.0) / (50.0 + 20.0 + 1200.0), 1e-9 * 100.0);

  f.poles = {{{-3000.0, 500.0}, {{0.0, 0.0}}}};
  const std::vector<double> with_pole = run(f);
  ASSERT_EQ(TLMF_NPOLE(1), 1);
  ASSERT_EQ(with_pole.size(), plain.size());
  for (std::size_t k = 0; k < plain.size(); ++k) ASSERT_NEAR(with_pole[k], plain[k], 1e-14 * 100.0) << k;
}

// A lossy line of 100 km (R 0.4 ohm/km, 400 ohm, 2.5e8 m/s) between a
// 200 Hz sine behind 50 ohm and 1200 ohm, against ngspice's lossy line at
// a step ten times finer than the finer of ours: within 1 % of the peak at
// 50 us (100 steps a period) and 25 us, and closer on the whole at 25 us.
TEST_F(MfdtdSteps, LossyMfdtdLineAgreesWithNgspice) {
  const auto ref = line_steps::read_table("mfdtd_ltra_ngspice.txt");
  const std::vector<double>& v2 = ref.at("v2");
  const std::vector<double>& v3 = ref.at("v3");
  ASSERT_EQ(v2.size(), 801u);
  double peak = 0.0;
  for (double x : v2) peak = std::fmax(peak, std::fabs(x));
  for (double x : v3) peak = std::fmax(peak, std::fabs(x));
  MfdtdFile f;
  f.v = 2.5e8;
  f.len = 1.0e5;
  f.r = {4.0e-4};
  f.l = {1.6e-6};
  f.g = {0.0};
  f.c = {1.0e-11};
  double worst[2] = {0.0, 0.0}, squares[2] = {0.0, 0.0};
  const char* steps[2] = {"50e-6", "25e-6"};
  for (int h = 0; h < 2; ++h) {
    SCOPED_TRACE(steps[h]);
    const std::size_t every = h == 0 ? 2 : 1;  // reference rows per step
    drive_source(1, [](double t) { return 100.0 * std::sin(6.283185307179586 * 200.0 * t); });
    start_line(f, 1200.0, steps[h]);
    std::size_t count = 0;
    for (std::size_t n = 0; n * every < v2.size(); ++n, ++count) {
      drive_step();
      for (double d : {VNODE(2, 1) - v2[n * every], VNODE(1, 2) - v3[n * every]}) {
        worst[h] = std::fmax(worst[h], std::fabs(d));
        squares[h] += d * d;
      }
    }
    squares[h] /= static_cast<double>(2 * count);
  }
  // The largest difference stands where the wave front reaches the far
  // end, a kink the reference resolves only to its own step at either of
  // ours; the root-mean-square difference shrinks with the step.
  EXPECT_LT(worst[0], 0.01 * peak);
  EXPECT_LT(worst[1], 0.01 * peak);
  EXPECT_LT(std::sqrt(squares[1]), 0.8 * std::sqrt(squares[0]));
  std::cout << "rms difference " << std::sqrt(squares[0]) / peak * 100.0 << " % of the peak at 50 us, "
            << std::sqrt(squares[1]) / peak * 100.0 << " % at 25 us\n";
}

// A lossy line of 134 km (20 ohm, 400 ohm, 2^27 m/s) between a 100 V step
// behind 50 ohm and 1200 ohm, at 10, 50 and 100 us: entered with its own
// velocity a wave crosses one segment a step at most, the line says
// nothing and both ends settle at the DC of the series resistances; with a
// third of it, waves cross three segments a step and the reading warns,
// naming the line, the segments a step, the step and the bound.
TEST_F(MfdtdSteps, SegmentsCrossedInAStepAreBoundedOrWarned) {
  for (const char* step : {"10e-6", "50e-6", "100e-6"}) {
    for (const double entered : {kSpeed, kSpeed / 3.0}) {
      SCOPED_TRACE(testing::Message() << "step " << step << ", velocity entered " << entered);
      MfdtdFile f = lossless();
      f.len = 1.0e-3 * kSpeed;  // a millisecond's travel
      f.r = {20.0 / f.len};
      f.v = entered;
      ScratchDir::write("line.mfd", f.text());
      std::ostringstream recv;
      recv << "BRANCHES:\n 1 0 R 1200.0\nGLOBAL_TLINES:\n" << block("line.mfd", 1, 2) << "ENDPAGE\n";
      write_case(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n", recv.str(), step);
      const std::string out = run_output(READDATA);
      drive_case_run(100000);
      const double delt = std::stod(step);
      const double crossed = kSpeed * delt / TLMF_DX(1);
      if (entered < kSpeed) {
        std::string text = "MFDTD line line: segments crossed in a step = ";
        ffmt::put_printf(text, "%.6g", crossed);
        ffmt::put_printf(text,
                         " at the step %.6g s is outside its stable range segments crossed in a step <= 1 (a"
                         " wave at the line's fastest modal velocity 1.34218e+08 m/s against the largest"
                         " velocity entered, 4.47392e+07 m/s); left so, its state grows without bound",
                         delt);
        EXPECT_NE(out.find(text), std::string::npos) << out;
        EXPECT_GT(crossed, 2.9);
        continue;
      }
      EXPECT_EQ(out.find("outside its stable range"), std::string::npos) << out;
      EXPECT_LE(crossed, 1.0);
      const int steps = static_cast<int>(std::lround(0.1 / delt));
      for (int n = 0; n <= steps; ++n) drive_step();
      EXPECT_NEAR(VNODE(1, 2), 100.0 * 1200.0 / (50.0 + 20.0 + 1200.0), 1e-6 * 100.0);
      EXPECT_NEAR(VNODE(2, 1), 100.0 * (20.0 + 1200.0) / (50.0 + 20.0 + 1200.0), 1e-6 * 100.0);
    }
  }
}

// A lossy two-conductor line 20.5 steps long for its fast mode (each
// conductor 400 ohm in all, which also damps what the segments leave
// ringing inside the line; L mutual half the self, C mutual -0.3 of the
// self): its differential mode travels at 2^27 m/s, the common one 1.271
// times slower (closed form: 1 / sqrt((Ls -+ Lm)(Cs +- Cm))). Conductor 1
// is fed by a 100 V step behind 50 ohm, conductor 2 held by 50 ohm, both
// loaded with 1200 ohm, at 10, 50, 100 and 200 us, for 4000 steps.
// Entered with the fast mode's velocity (20 segments), waves cross 0.976
// segments a step at most: the line says nothing and the ends settle at
// the DC of the series resistances (0 on conductor 2). Entered 1.06 times
// slower (21 segments: the fast mode crosses 1.024 segments a step, the
// slow one 0.806): the reading warns, naming the fast mode's velocity, and
// the run grows until the solution's guard stops it.
TEST_F(MfdtdSteps, AMultiConductorLinesFastModeIsBoundedOrWarnedAtEveryStep) {
  const double ls = 600.0 / kSpeed, lm = 0.5 * ls;
  const double cs = 1.0 / (0.65 * kSpeed * kSpeed * ls), cm = 0.3 * cs;
  const double fast = 1.0 / std::sqrt((ls - lm) * (cs + cm)), slow = 1.0 / std::sqrt((ls + lm) * (cs - cm));
  ASSERT_NEAR(fast / kSpeed, 1.0, 1e-14);
  ASSERT_NEAR(fast / slow, std::sqrt(1.05 / 0.65), 1e-14);
  for (const char* step : {"10e-6", "50e-6", "100e-6", "200e-6"}) {
    for (const double entered : {fast, fast / 1.06}) {
      SCOPED_TRACE(testing::Message() << "step " << step << ", velocity entered " << entered);
      MfdtdFile f;
      f.n = 2;
      f.v = entered;
      const double delt = std::stod(step);
      f.len = 20.5 * fast * delt;
      f.r = {400.0 / f.len, 0.0, 400.0 / f.len};
      f.l = {ls, lm, ls};
      f.g = {0.0, 0.0, 0.0};
      f.c = {cs, -cm, cs};
      ScratchDir::write("line.mfd", f.text());
      write_case(3, 2, 3, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\n 3 0 R 50.0\nENDPAGE\n",
                 "BRANCHES:\n 1 0 R 1200.0\n 2 0 R 1200.0\nGLOBAL_TLINES:\n" + block("line.mfd", 2, 2, 1) + "ENDPAGE\n",
                 step);
      const std::string out = run_output(READDATA);
      drive_case_run(100000);
      const double crossed = fast * delt / TLMF_DX(1);
      const int steps = 4000;
      if (entered < fast) {
        EXPECT_EQ(TLMF_NSEG(1), 21);
        EXPECT_LT(slow * delt / TLMF_DX(1), 0.81) << "the slow mode is inside";
        std::string text = "MFDTD line line: segments crossed in a step = ";
        ffmt::put_printf(text, "%.6g", crossed);
        ffmt::put_printf(text, " at the step %.6g s is outside its stable range segments crossed in a step <= 1", delt);
        ffmt::put_printf(text, " (a wave at the line's fastest modal velocity %.6g m/s", fast);
        ffmt::put_printf(
            text, " against the largest velocity entered, %.6g m/s); left so, its state grows without bound", entered);
        EXPECT_NE(out.find(text), std::string::npos) << out;
        const std::string stop = stop_output([steps] {
          for (int n = 0; n <= steps; ++n) drive_step();
        });
        EXPECT_NE(stop.find("is not a number"), std::string::npos) << stop;
        continue;
      }
      EXPECT_EQ(out.find("outside its stable range"), std::string::npos) << out;
      EXPECT_EQ(TLMF_NSEG(1), 20);
      for (int n = 0; n <= steps; ++n) drive_step();
      EXPECT_NEAR(VNODE(1, 2), 100.0 * 1200.0 / (50.0 + 400.0 + 1200.0), 1e-6 * 100.0);
      EXPECT_NEAR(VNODE(2, 1), 100.0 * (400.0 + 1200.0) / (50.0 + 400.0 + 1200.0), 1e-6 * 100.0);
      EXPECT_NEAR(VNODE(2, 2), 0.0, 1e-6 * 100.0);
      EXPECT_NEAR(VNODE(3, 1), 0.0, 1e-6 * 100.0);
    }
  }
}

// A constants file whose largest velocity is 0 or below stops the reading
// of the case where the size pre-scan meets it, with the set-up's velocity
// report naming the line: no array is sized from a segment count that
// cannot be formed.
TEST_F(MfdtdSteps, AVelocityOfZeroOrBelowStopsTheCaseAtItsSizes) {
  for (double v : {0.0, -3.0e8}) {
    SCOPED_TRACE(v);
    MfdtdFile f = lossless();
    f.v = v;
    ScratchDir::write("line.mfd", f.text());
    write_case(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
               "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\n" + block("line.mfd", 1, 2) + "ENDPAGE\n", kBinaryStepText);
    const std::string out = stop_output(READDATA);
    line_steps::expect_said(
        out, {"ERROR: MFDTD line: line                \n", "\nValue entered for maximum velocity is less than\n",
              "\nor equal to 0.0.  Please choose a positive\n", "\nvalue (typically around 2.99E+08 m/s).\n",
              stopped_by("DSLINTDIM")});
    EXPECT_EQ(out.find("Problems in dynamic allocation"), std::string::npos) << out;
  }
}

// ---------------------------------------------------------------------------
// Set-up.

class MfdtdSetup : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { case_input::teardown(); }

  // Three subsystems of eight nodes, a step of 1 us; room for two MFDTD
  // lines of up to three conductors, three poles and nine segments.
  static void start() {
    case_input::setup({.nodes = 10,
                       .delt = 1.0e-6,
                       .more = {{dim::MAXMODES, 3},
                                {dim::TLINES_TOTAL, 2},
                                {dim::TLINES_MFDTD, 2},
                                {dim::NUMMODES_MFDTD, 6},
                                {dim::MAXMODES_MFDTD, 3},
                                {dim::MAXPOLES_MFDTD, 3},
                                {dim::MAXINC_MFDTD, 10}}});
    for (int s = 1; s <= 3; ++s) NBUS(s) = 8;
  }
  static void read(const std::string& page) {
    ScratchDir::write("page.dat", page);
    case_input::open_file("page.dat");
    DSLINT(0, 0);
  }
  ScratchDir dir_;
};

// A three-conductor line of 1000 m at 3e8 m/s, its matrices with distinct
// off-diagonal values.
MfdtdFile three() {
  MfdtdFile f;
  f.n = 3;
  f.v = 3.0e8;
  f.len = 1000.0;
  f.r = {5.0e-5, 1.0e-5, 2.0e-5, 5.0e-5, 1.5e-5, 5.0e-5};
  f.l = {1.2e-6, 4.0e-7, 3.0e-7, 1.2e-6, 4.0e-7, 1.2e-6};
  f.g = {1.0e-9, 0.0, 0.0, 1.0e-9, 0.0, 1.0e-9};
  f.c = {1.0e-11, -2.0e-12, -1.0e-12, 1.0e-11, -2.0e-12, 1.0e-11};
  return f;
}

// The segments and their console lines, the matrices of the segment
// equations, the messages and the limits of one line each.
TEST_F(MfdtdSetup, SegmentsMatricesMessagesAndLimits) {
  const std::string invalid = " **** INVALID DATA LINE ****";
  const std::string name = "line                ";
  struct Case {
    const char* what;
    std::function<void(MfdtdFile&)> edit;
    bool stops;
    std::vector<std::string> said;  // in this order
    std::function<void()> check;
  };
  const std::vector<Case> cases = {
      {"3 segments",
       [](MfdtdFile&) {},
       false,
       {"MFDTD line: " + name, "Number of spacial segments =      3",
        "Spacial segment length (dx) =        333.333    "},
       [] {
         EXPECT_EQ(TLMF_NSEG(1), 3);
         EXPECT_DOUBLE_EQ(TLMF_DX(1), 1000.0 / 3.0);
         EXPECT_EQ(TLMF_INFLENGTH(1), 0);
       }},
      {"1 segment, a warning",
       [](MfdtdFile& f) { f.len = 450.0; },
       false,
       {"MFDTD line: " + name, "Number of spacial segments is 1.  This line may",
        "be replaced with a Coupled PI-Section", "equivalent.",
        " Check Non-standard Messages for Tline/Cable Warnings[           0 :           0 ]"},
       [] {
         EXPECT_EQ(TLMF_NSEG(1), 1);
         EXPECT_EQ(TLMF_DX(1), 450.0);
       }},
      {"299 m, under one segment",
       [](MfdtdFile& f) { f.len = 299.0; },
       true,
       {"ERROR: MFDTD line: " + name, "Number of spacial segments is less than 1.",
        "Selected KAVEL time step is not sufficiently", "small for specified line length.  Please",
        "reduce KAVEL time step.", " " + stopped_by("DSLINT")},
       {}},
      {"a negative velocity",
       [](MfdtdFile& f) { f.v = -3.0e8; },
       true,
       {"ERROR: MFDTD line: " + name, "Value entered for maximum velocity is less than",
        "or equal to 0.0.  Please choose a positive", "value (typically around 2.99E+08 m/s).",
        " " + stopped_by("DSLINT")},
       {}},
      {"a zero length",
       [](MfdtdFile& f) { f.len = 0.0; },
       true,
       {"ERROR: MFDTD line: " + name, "Line length must be greater than 0.0!", " " + stopped_by("DSLINT")},
       {}},
      {"NOINT and INFLENGTH",
       [](MfdtdFile& f) { f.options = "NOINT\nInfLength\n"; },
       false,
       {"MFDTD line: " + name, "Number of spacial segments =      3",
        "Spacial segment length (dx) =        333.333    "},
       [] {
         EXPECT_EQ(TLMF_NSEG(1), 3);
         EXPECT_EQ(TLMF_INFLENGTH(1), -1);
       }},
      {"a pole at zero",
       [](MfdtdFile& f) {
         f.poles = {{{0.0, 0.0}, std::vector<Complex>(6, {1.0, 0.0})}};
       },
       true,
       {" Line/Cable Name: 'line'", " ERROR: DSLINT: Line #1, series impedance, pole 1:",
        " a fitted pole at zero, which its recursive convolution cannot hold,",
        " at s = 0 + j0 rad/s, line 29 of line.mfd"},
       {}},
      {"N not an integer",
       [](MfdtdFile& f) { f.keyword = "MFDTD  x"; },
       true,
       {" Line/Cable Name: 'line'", invalid},
       {}},
      {"N differs from the connections",
       [](MfdtdFile& f) { f.keyword = "MFDTD  2"; },
       true,
       {" does not match the number of conductors", " Line/Cable Name: 'line'", invalid},
       {}},
      {"more poles than MAXPOLES-MFDTD",
       [](MfdtdFile& f) {
         f.poles = std::vector<Pole>(4, Pole{{-1000.0, 0.0}, std::vector<Complex>(6)});
       },
       true,
       {" ERROR: DSLINT: Insufficient tline MFDTD poles (MAXPOLES-MFDTD)"},
       {}},
      {"more points than MAXINC-MFDTD",
       [](MfdtdFile& f) { f.len = 3000.0; },
       true,
       {" ERROR: DSLINT: Insufficient tline MFDTD spatial points (MAXINC-MFDTD)"},
       {}},
      {"a record missing", [](MfdtdFile& f) { f.c.pop_back(); }, true, {" Line/Cable Name: 'line'"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    MfdtdFile f = three();
    c.edit(f);
    std::string text = f.text();
    if (f.c.size() < 6) text = text.substr(0, text.rfind(" 0\n"));  // the pole count goes too
    ScratchDir::write("line.mfd", text);
    const std::string page = "GLOBAL_TLINES:\n" + block("line.mfd", 3) + "BRANCHES:\n";
    const std::string out = c.stops ? stop_output([&] { read(page); }) : run_output([&] { read(page); });
    // A run that goes on says exactly these lines; a stop says lines that
    // begin so, in this order, among others.
    std::istringstream lines(out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    if (!c.stops) {
      EXPECT_EQ(got, c.said) << out;
    } else {
      std::size_t at = 0;
      for (const std::string& s : c.said) {
        while (at < got.size() && got[at].rfind(s, 0) != 0) ++at;
        ASSERT_LT(at, got.size()) << s << "\n" << out;
      }
    }
    if (c.stops) continue;
    EXPECT_TRUE(SECTION_KEY == "BRANCHES:") << out;
    if (c.check) c.check();
  }
}

// The matrices of the segment equations of a line without poles: the
// upper triangles given once fill both halves, the pole terms are zero,
// and the companion matrices are the segment's R, L, G and C over the
// step, the series and shunt ones inverted.
TEST_F(MfdtdSetup, SegmentMatricesOfALineWithoutPoles) {
  const MfdtdFile f = three();
  ScratchDir::write("line.mfd", f.text());
  run_output([&] { read("GLOBAL_TLINES:\n" + block("line.mfd", 3) + "BRANCHES:\n"); });
  ASSERT_EQ(NTLINE_MFDTD, 1);
  const double dx = 1000.0 / 3.0, dt = 1.0e-6;
  // Row a, column b of a symmetric matrix given as its upper triangle.
  auto at = [](const std::vector<double>& m, int a, int b) {
    if (a > b) std::swap(a, b);
    static const int row_start[] = {0, 3, 5};
    return m[static_cast<std::size_t>(row_start[a - 1] + (b - a))];
  };
  double zp[3][3], yp[3][3];
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      EXPECT_EQ(TLMF_WASUM(a, b), 0.0);
      EXPECT_EQ(Zeta1(a, b, 1), 0.0);
      EXPECT_EQ(Xhi1(a, b, 1), 0.0);
      const double r = at(f.r, a, b), l = at(f.l, a, b), g = at(f.g, a, b), c = at(f.c, a, b);
      EXPECT_DOUBLE_EQ(Zm(a, b, 1), dx * (l / dt - r / 2.0));
      EXPECT_DOUBLE_EQ(Yp(a, b, 1), dx * (g / 2.0 + c / dt));
      EXPECT_DOUBLE_EQ(Ym(a, b, 1), dx * (c / dt - g / 2.0));
      EXPECT_DOUBLE_EQ(Yh(a, b, 1), dx * (g - c / dt));
      zp[a - 1][b - 1] = dx * (r / 2.0 + l / dt);
      yp[a - 1][b - 1] = dx * (g / 2.0 + c / dt);
    }
  // Zp^-1 and Yp^-1 are inverses: their products with the matrices they
  // came from are the identity.
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      double pz = 0.0, py = 0.0;
      for (int k = 1; k <= 3; ++k) {
        pz += zp[a - 1][k - 1] * Zp_INV(k, b, 1);
        py += yp[a - 1][k - 1] * Yp_INV(k, b, 1);
      }
      EXPECT_NEAR(pz, a == b ? 1.0 : 0.0, 1e-12) << a << "," << b;
      EXPECT_NEAR(py, a == b ? 1.0 : 0.0, 1e-12) << a << "," << b;
    }
}

// The per-pole numbers of a real pole of -1000/s at a step of 1 us: z =
// -0.001, Xhi2 = Re((e^2z - e^z)/z), Zeta2 = Re(e^z (1 + (1 - e^z)/z)/z),
// against their series in z (e^z (e^z - 1)/z = 1 + 3z/2 + 7z^2/6 + ...,
// (1 + (1 - e^z)/z)/z = -1/2 - z/6 - z^2/24 - ...).
TEST_F(MfdtdSetup, PerPoleNumbersOfARealPole) {
  MfdtdFile f = three();
  f.poles = {{{-1000.0, 0.0}, std::vector<Complex>(6, {1.0, 0.0})}};
  ScratchDir::write("line.mfd", f.text());
  run_output([&] { read("GLOBAL_TLINES:\n" + block("line.mfd", 3) + "BRANCHES:\n"); });
  const double z = -1.0e-3;
  const double xhi2 = 1.0 + 1.5 * z + 7.0 / 6.0 * z * z + 5.0 / 8.0 * z * z * z;
  const double e = 1.0 + z + z * z / 2.0 + z * z * z / 6.0;
  const double zeta2 = e * (-0.5 - z / 6.0 - z * z / 24.0 - z * z * z / 120.0);
  EXPECT_NEAR(Xhi2(1, 1), xhi2, 1e-12);
  EXPECT_NEAR(Xhi2(1, 1), 0.9985, 1e-4);
  // Zeta2's formula cancels to a tenth of its digits at so small a z.
  EXPECT_NEAR(Zeta2(1, 1), zeta2, 1e-10);
}

// MMAT_INV against NumPy's inverses, and the stop of a singular matrix.
TEST(MmatInv, AgreesWithNumpyAndStopsOnASingularMatrix) {
  const std::filesystem::path file = line_steps::kFixtures / "mmat_inv_numpy.txt";
  std::ifstream in(file);
  ASSERT_TRUE(in.good()) << file;
  int cases = 0;
  for (std::string line; std::getline(in, line); ++cases) {
    std::istringstream row(line);
    int n = 0;
    row >> n;
    Array<double, 3> m({4, 4, 2});
    std::vector<double> want(static_cast<std::size_t>(n * n));
    for (int b = 1; b <= n; ++b)
      for (int a = 1; a <= n; ++a) row >> m(a, b, 2);
    for (double& x : want) row >> x;
    const std::string out = run_output([&] { MMAT_INV(m, n, 2); });
    EXPECT_EQ(out, "") << "case " << cases;
    for (int b = 1; b <= n; ++b)
      for (int a = 1; a <= n; ++a)
        EXPECT_NEAR(m(a, b, 2), want[static_cast<std::size_t>((a - 1) + (b - 1) * n)], 1e-12)
            << "case " << cases << " (" << a << "," << b << ")";
  }
  EXPECT_GE(cases, 6);

  Array<double, 3> s({2, 2, 1});
  s(1, 1, 1) = 1.0;
  s(1, 2, 1) = 2.0;
  s(2, 1, 1) = 2.0;
  s(2, 2, 1) = 4.0;
  const std::string out = stop_output([&] { MMAT_INV(s, 2, 1); });
  const std::size_t at = out.find(" Singular matrix.");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find(stopped_by("MMAT_INV"), at), std::string::npos) << out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
