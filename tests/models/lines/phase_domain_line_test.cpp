// Phase-domain lines: set up from their constants files (delays, folded
// poles, packing, messages and limits in tables) and stepped in small
// networks against the lossless line's reflection series and SciPy's lsim
// of their fits.
#include "models/lines/phase_domain_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_section.h"
#include "tests/input/case_input_fixture.h"
#include "tests/models/lines/line_files.h"
#include "tests/models/lines/line_steps.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using line_steps::block;

constexpr double kDt = 50.0e-6;  // s
constexpr double kTwoPi = 6.283185307179586;

using line_files::PhaseFile;
using line_files::Value;
using Pole = line_files::PhasePole;

// The lossless line of one conductor, 400 ohm and 1 ms: its admittance the
// constant 1/400, one delay group whose only pole is "infinite" (a
// constant 1).
PhaseFile lossless() {
  PhaseFile f;
  f.d = {1.0 / 400.0};
  f.tau = {1.0e-3};
  f.groups = {{{{-1.0e15, 0.0}, {{1.0e15, 0.0}}}}};
  return f;
}

using line_steps::LineSteps;

// The lossless limit: between 100 kV behind 50 ohm and a load, both ends
// follow the reflection series at every step, matched and mismatched.
TEST_F(LineSteps, LosslessPhaseDomainLineFollowsTheReflectionSeries) {
  ScratchDir::write("lossless.clo", lossless().text());
  for (double rl : {400.0, 1200.0, 100.0}) {
    SCOPED_TRACE(rl);
    start(2, 1, 2, "BRANCHES:\n 0 1 E 100.0\n 1 2 R 50.0\nENDPAGE\n",
          "BRANCHES:\n 1 0 R " + std::to_string(rl) + "\nGLOBAL_TLINES:\n" + block("lossless.clo", 1, 2) + "ENDPAGE\n");
    ASSERT_EQ(NTLINE_PH, 1);
    ASSERT_EQ(TLPH_GNP(1, 1), 0) << "the infinite pole is a constant";
    const line_steps::Reflections r{100.0, 50.0, 400.0, rl, 20};
    for (int n = 0; n <= 400; ++n) {
      drive_step();
      ASSERT_NEAR(VNODE(2, 1), r.send(n), 1e-12 * 100.0) << "sending end at step " << n;
      ASSERT_NEAR(VNODE(1, 2), r.load(n), 1e-12 * 100.0) << "load at step " << n;
    }
  }
}

// Matched at its far end and fed a 50 Hz sine from an ideal source, a line
// of constant admittance delivers its propagation function applied to the
// source voltage one group delay late: SciPy's lsim (linear between the
// samples) of H on the source's samples, at every step.
TEST_F(LineSteps, MatchedPhaseDomainLineDeliversItsPropagationFunction) {
  const auto ref = line_steps::read_table("fd_line_lsim.txt");
  struct Case {
    const char* column;
    std::vector<Pole> poles;
  };
  const Case cases[] = {
      {"ph_one_real", {{{-2000.0, 0.0}, {{2000.0, 0.0}}}}},
      {"ph_two_real", {{{-1000.0, 0.0}, {{1500.0, 0.0}}}, {{-8000.0, 0.0}, {{-1000.0, 0.0}}}}},
      {"ph_complex", {{{-1000.0, 3000.0}, {{500.0, -200.0}}}, {{-1000.0, -3000.0}, {{500.0, 200.0}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    PhaseFile f = lossless();
    f.groups = {c.poles};
    ScratchDir::write("fit.clo", f.text());
    drive_source(1, [](double t) { return 100.0 * std::sin(kTwoPi * 50.0 * t); });
    start(1, 1, 1, "BRANCHES:\n 0 1 E 100.0\nENDPAGE\n",
          "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\n" + block("fit.clo") + "ENDPAGE\n");
    const std::vector<double>& v2 = ref.at(c.column);
    for (int n = 0; n <= 400; ++n) {
      drive_step();
      ASSERT_NEAR(VNODE(1, 2), v2[static_cast<std::size_t>(n)], 1e-10 * 100.0) << "far end at step " << n;
    }
  }
}

// An infinitely long line is its characteristic admittance: with Yc = 1/400
// + 1/(s + 1500) + 3/(s + 6000) and a sine at its end, the current into
// the line is SciPy's lsim (linear) of Yc on the voltage, at every step;
// nothing arrives at the far end.
TEST_F(LineSteps, InfinitePhaseDomainLineIsItsAdmittance) {
  const auto ref = line_steps::read_table("fd_line_lsim.txt");
  const std::vector<double>& want = ref.at("ph_yc");
  double peak = 0.0;
  for (double x : want) peak = std::fmax(peak, std::fabs(x));
  PhaseFile f = lossless();
  f.options = "INFLENGTH\n";
  f.yc = {{{{-1500.0, 0.0}, {{1.0, 0.0}}}, {{-6000.0, 0.0}, {{3.0, 0.0}}}}};
  ScratchDir::write("yc.clo", f.text());
  drive_source(1, [](double t) { return 100.0 * std::sin(kTwoPi * 50.0 * t); });
  start(1, 1, 1, "BRANCHES:\n 0 1 E 100.0\nENDPAGE\n",
        "BRANCHES:\n 1 0 R 400.0\nGLOBAL_TLINES:\n" + block("yc.clo") + "ENDPAGE\n");
  ASSERT_EQ(TLPH_GNDELAY(1, 1), 1);
  for (int n = 0; n <= 400; ++n) {
    drive_step();
    ASSERT_NEAR(TL_VEND(1, 1, 1), want[static_cast<std::size_t>(n)], 1e-10 * peak) << "step " << n;
    ASSERT_EQ(VNODE(1, 2), 0.0) << "step " << n;
  }
}

// ---------------------------------------------------------------------------
// Set-up.

class PhaseDomainSetup : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { case_input::teardown(); }

  // Three subsystems of eight nodes; room for two phase-domain lines of up
  // to three conductors, three poles per fit, and the packed stores of
  // `room` entries each.
  static void start(int room = 60) {
    case_input::setup({.nodes = 10,
                       .delt = kDt,
                       .more = {{dim::MAXMODES, 3},
                                {dim::TLINES_TOTAL, 2},
                                {dim::TLINES_PH, 2},
                                {dim::MAXMODES_PH, 3},
                                {dim::NUMMODES_PH, 6},
                                {dim::MAXPOLES_PH, 3},
                                {dim::YCSERC_PH, room},
                                {dim::HSERC_PH, room},
                                {dim::PROP_PH, room},
                                {dim::XHK_PH, room},
                                {dim::TRAVWAVES_PH, 200}}});
    for (int s = 1; s <= 3; ++s) NBUS(s) = 8;
  }
  static void read(const std::string& page) {
    ScratchDir::write("page.dat", page);
    case_input::open_file("page.dat");
    DSLINT(0, 0);
  }
  ScratchDir dir_;
};

// The delays, folded poles, messages and limits of one line each.
TEST_F(PhaseDomainSetup, DelaysPolesMessagesAndLimits) {
  const std::vector<std::string> warning = {
      " Time step too large for the tline/cable 'ph'", " Reduce the time step or Use pi section models.",
      " For better accuracy, make time step less than", " 1/10th of the shortest travel time."};
  const std::string go_on = " Continuing with travel time adjusted to one time step.";
  const std::string invalid = " **** INVALID DATA LINE ****";
  struct Case {
    const char* what;
    std::function<void(PhaseFile&)> edit;
    bool stops;
    std::vector<std::string> said;
    std::function<void()> check;
  };
  std::vector<std::string> said_warning = warning;
  said_warning.push_back(go_on);
  const std::vector<Case> cases = {
      {"2.5 steps",
       [](PhaseFile& f) { f.tau = {125.0e-6}; },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_GNDELAY(1, 1), 2);
         EXPECT_NEAR(TLPH_GFDELAY(1, 1), 0.5, 1e-12);
         EXPECT_EQ(TLPH_MAXDELAY(1), 2);
       }},
      {"2.5 steps with NOINT",
       [](PhaseFile& f) {
         f.tau = {125.0e-6};
         f.options = "NOINT\n";
       },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_GNDELAY(1, 1), 3);
         EXPECT_EQ(TLPH_GFDELAY(1, 1), 0.0);
       }},
      {"0.7 of a step", [](PhaseFile& f) { f.tau = {35.0e-6}; }, false, said_warning,
       [] {
         EXPECT_EQ(TLPH_GNDELAY(1, 1), 1);
         EXPECT_EQ(TLPH_GFDELAY(1, 1), 0.0);
       }},
      {"0.4 of a step",
       [](PhaseFile& f) { f.tau = {20.0e-6}; },
       true,
       {warning[0], warning[3], stopped_by("DSLINT")},
       {}},
      {"0.4 of a step with INFLENGTH",
       [](PhaseFile& f) {
         f.tau = {20.0e-6, 2.0e-3};
         f.groups.push_back(f.groups[0]);
         f.options = "INFLENGTH\n";
       },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_INFLENGTH(1), -1);
         for (int g = 1; g <= 2; ++g) {
           EXPECT_EQ(TLPH_GNDELAY(1, g), 1);
           EXPECT_EQ(TLPH_GFDELAY(1, g), 0.0);
         }
       }},
      {"no delay groups",
       [](PhaseFile& f) {
         f.tau.clear();
         f.groups.clear();
       },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_NG(1), 0);
         EXPECT_EQ(TLPH_MAXDELAY(1), 0);
         EXPECT_EQ(NTLPH_PROP, 0);
         EXPECT_EQ(NTLPH_HSERC, 0);
       }},
      {"infinite admittance poles, one listed first",
       [](PhaseFile& f) {
         f.yc = {
             {{{-1.0e15, 0.0}, {{2.0e15, 0.0}}}, {{-1500.0, 0.0}, {{1.0, 0.0}}}, {{-2.0e15, 0.0}, {{1.0e15, 0.0}}}}};
       },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_YCNP(1, 1), 1);
         EXPECT_EQ(NTLPH_YCSERC, 1);
         EXPECT_EQ(TLPH_YCALPHA(1, 1, 1), std::exp(-1500.0 * kDt)) << "the finite pole comes first";
         // D folds 2 + 0.5; the finite pole adds its share at the step.
         const double q = (1.0 - std::exp(-1500.0 * kDt)) / (1500.0 * kDt);
         EXPECT_NEAR(TLPH_GYC(1, 1, 1), 1.0 / 400.0 + 2.5 + (1.0 - q) / 1500.0, 1e-15);
       }},
      {"a group's infinite pole among finite ones",
       [](PhaseFile& f) {
         f.groups = {{{{-1.0e15, 0.0}, {{5.0e14, 0.0}}}, {{-2000.0, 0.0}, {{2000.0, 0.0}}}}};
       },
       false,
       {},
       [] {
         EXPECT_EQ(TLPH_GNP(1, 1), 1);
         EXPECT_EQ(TLPH_HALPHA(1, 1, 1), std::exp(-2000.0 * kDt));
         EXPECT_EQ(NTLPH_HSERC, 1);
         EXPECT_EQ(NTLPH_PROP, 1);
         EXPECT_GT(TLPH_PROP(1), 0.5) << "the folded constant and the pole's share";
       }},
      {"a pole at zero",
       [](PhaseFile& f) {
         f.yc = {{{{0.0, 0.0}, {{1.0, 0.0}}}}};
       },
       true,
       {" Line/Cable Name: 'ph'", " ERROR: DSLINT: Line #1, characteristic admittance, column 1:",
        " a fitted pole at zero, which its recursive convolution cannot hold,",
        " at s = 0 + j0 rad/s, line 7 of ph.clo"},
       {}},
      {"connection count differs",
       [](PhaseFile& f) { f.n = 2; },
       true,
       {"does not match the number of conductors", " Line/Cable Name: 'ph'", invalid},
       {}},
      {"more poles than MAXPOLES-PH",
       [](PhaseFile& f) {
         f.groups = {std::vector<Pole>(4, Pole{{-2000.0, 0.0}, {{1.0, 0.0}}})};
       },
       true,
       {" ERROR: DSLINT: Insufficient tline phase poles (MAXPOLES-PH)", " Required:"},
       {}},
      {"more groups than MAXMODES-PH",
       [](PhaseFile& f) {
         f.tau = std::vector<double>(4, 1.0e-3);
         f.groups = std::vector<std::vector<Pole>>(4, f.groups[0]);
       },
       true,
       {" ERROR: DSLINT: Insufficient tline phase groups (MAXMODES-PH)"},
       {}},
      {"a record missing", [](PhaseFile& f) { f.d.clear(); }, true, {" Line/Cable Name: 'ph'"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    PhaseFile f = lossless();
    c.edit(f);
    std::string text = f.text();
    if (f.d.empty()) text = text.substr(0, text.find(" Propagation"));
    ScratchDir::write("ph.clo", text);
    const std::string page = "GLOBAL_TLINES:\n" + block("ph.clo") + "BRANCHES:\n";
    const std::string out = c.stops ? stop_output([&] { read(page); }) : run_output([&] { read(page); });
    line_steps::expect_said(out, c.said);
    if (c.stops) continue;
    EXPECT_TRUE(SECTION_KEY == "BRANCHES:") << out;
    EXPECT_EQ(IUNIT, 50);
    EXPECT_EQ(TLPH_BUFPOS(1), 0);
    for (int g = 1; g <= TLPH_NG(1); ++g) EXPECT_EQ(TLPH_RDPOS(g, 1), 2);
    if (c.check) c.check();
  }
}

// Two three-conductor lines follow one another in the packed stores: the
// second line's admittance coefficients, propagation residues and constants
// after the first's; each line's end conductance matrix from its own D,
// folded column by column into the network at both ends.
TEST_F(PhaseDomainSetup, TwoLinesArePackedWithoutGaps) {
  auto three = [](double scale, int yc_poles, int group_poles) {
    PhaseFile f;
    f.n = 3;
    for (int t = 0; t < 3; ++t) {
      f.yc.emplace_back();
      for (int w = 0; w < (t == 1 ? yc_poles : 0); ++w)
        f.yc.back().push_back({{-1000.0 * (w + 1), 0.0}, std::vector<Value>(3, {0.5 * scale, 0.0})});
    }
    for (int t = 1; t <= 3; ++t)
      for (int i = 1; i <= 3; ++i) f.d.push_back(i == t ? 2.0e-3 * scale : -5.0e-4 * scale);
    f.tau = {1.0e-3, 1.25e-3};  // 20 and 25 steps, exact in binary
    for (int g = 0; g < 2; ++g) {
      f.groups.emplace_back();
      for (int w = 0; w < group_poles; ++w)
        f.groups.back().push_back({{-3000.0 * (w + 1), 0.0}, std::vector<Value>(9, {100.0 * (g + 1), 0.0})});
    }
    return f;
  };
  ScratchDir::write("a.clo", three(1.0, 2, 1).text());
  ScratchDir::write("b.clo", three(2.0, 1, 2).text());
  read("GLOBAL_TLINES:\n" + block("a.clo", 3) + block("b.clo", 3, 4) + "BRANCHES:\n");
  ASSERT_EQ(NTLINE_PH, 2);
  EXPECT_EQ(NTLPH_MODES, 6);
  EXPECT_EQ(TLINE_DIR(2, 3), 3);
  EXPECT_EQ(NTLPH_YCSERC, 2 * 3 + 1 * 3);
  EXPECT_EQ(NTLPH_HSERC, 2 * 9 * 1 + 2 * 9 * 2);
  EXPECT_EQ(NTLPH_PROP, 2 * 9 + 2 * 9);
  EXPECT_EQ(TLPH_MAXDELAY(1), 25);
  // The second line's first admittance coefficient is its own residue 1.0
  // turned into a history coefficient, the first line's the residue 0.5.
  EXPECT_NEAR(TLPH_YCSERC(7).real() / TLPH_YCSERC(1).real(), 2.0, 1e-12);
  // The first line's propagation constants: group 1's residue 100, group 2's
  // 200, the same share for every element of a group.
  EXPECT_NEAR(TLPH_PROP(10) / TLPH_PROP(1), 2.0, 1e-12);
  EXPECT_NEAR(TLPH_PROP(19 + 9) / TLPH_PROP(19), 2.0, 1e-12) << "the second line's groups";
  EXPECT_EQ(TLPH_NODE1(4), 4);
  EXPECT_EQ(TLPH_NODE2(6), 3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(TL_TMAT(i, j, 1), TLPH_GYC(i, j, 1));
      if (j != 2) {
        EXPECT_EQ(TLPH_GYC(i, j, 2), i == j ? 4.0e-3 : -1.0e-3) << i << "," << j;
      }
    }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
