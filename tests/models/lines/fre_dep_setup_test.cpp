// The set-up of frequency-dependent mode-domain lines: the partial
// fractions of section-form fits against SciPy, the cutting of a fit at
// its infinite poles and zeros against the same fit given cut, and the
// records, messages and packing of the lines in a table of small sections.
#include "models/lines/fre_dep_setup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_section.h"
#include "tests/input/case_input_fixture.h"
#include "tests/models/lines/line_steps.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kDelt = 50.0e-6;  // s

class FreDepSetup : public ::testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { case_input::teardown(); }

  // Three subsystems of eight nodes, room for four lines of up to three
  // conductors and four poles per fit.
  static void start() {
    case_input::setup({.nodes = 10,
                       .delt = kDelt,
                       .more = {{dim::MAXMODES, 3},
                                {dim::TLINES, 4},
                                {dim::TRAVWAVES, 200},
                                {dim::TRANSFORMS, 36},
                                {dim::NUMMODES, 12},
                                {dim::TLINES_TOTAL, 4},
                                {dim::MAXPOLES, 4},
                                {dim::SURGEPOLES, 20},
                                {dim::ATTPOLES, 20}}});
    for (int s = 1; s <= 3; ++s) NBUS(s) = 8;
    for (int s = 1; s <= 3; ++s) SUBS(s) = s;
  }
  static void read(const std::string& page) {
    ScratchDir::write("page.dat", page);
    case_input::open_file("page.dat");
    DSLINT(0, 0);
  }
  ScratchDir dir_;
};

// A one-conductor line in section form between node 2 of subsystem 1 and
// node 5 of subsystem 2, its travel time in ms and its three fits.
std::string section_line(const std::string& t, const std::string& surge, const std::string& prop,
                         const std::string& options = "") {
  return "GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\n" + options + " 2 5 " + t + "\n" + surge + prop + " 0 0 1.0\n";
}
const std::string kSurge = " 0 0 400.0\n";
const std::string kProp = " 0 0 1.0\n";

// The same line in file form: the block of the page naming "fd.tlo", and
// the constants file holding `data` after the keyword record
// "FRE-DEP n 0 0 0".
const std::string kFileBlock =
    "GLOBAL_TLINES:\nMIRVO Line Constants\n 1 0\n 1 2\n 2 5\nTLINE-INPUT-DATA  FD line\nTLINE-OUTPUT-DATA fd.tlo\n";
std::string tlo(int n, const std::string& data) { return "FRE-DEP " + std::to_string(n) + " 0 0 0\n" + data; }

// The residues and constant term of section-form fits, against SciPy's
// partial fractions of the same fit; the gain comes back in the form of
// poles and zeros.
TEST_F(FreDepSetup, ResiduesAgreeWithScipy) {
  struct Fit {
    std::vector<double> zeros, poles;
    double k;
  };
  // The cases of tests/reference/zpk_residues_scipy.py.
  const std::vector<Fit> cases = {
      {{}, {2000.0}, 1.0},         {{5000.0}, {1000.0, 8000.0}, 1.0},      {{300.0}, {100.0, 2500.0, 40000.0}, 3.5},
      {{3000.0}, {1000.0}, 400.0}, {{60.0, 7000.0}, {25.0, 900.0}, 250.0}, {{}, {10.0, 200.0, 3000.0}, 0.8},
  };
  std::ifstream ref(line_steps::kFixtures / "zpk_residues_scipy.txt");
  for (const Fit& c : cases) {
    SCOPED_TRACE(testing::Message() << c.poles.size() << " poles, " << c.zeros.size() << " zeros");
    const int nz = static_cast<int>(c.zeros.size()), np = static_cast<int>(c.poles.size());
    for (int j = 1; j <= nz; ++j) TL_WZERO(j) = c.zeros[static_cast<std::size_t>(j - 1)];
    for (int i = 1; i <= np; ++i) TL_WPOLE(i) = c.poles[static_cast<std::size_t>(i - 1)];
    double K = c.k, k0 = -1.0, gain = c.k;
    for (double p : c.poles) gain *= p;
    for (double z : c.zeros) gain /= z;
    ZPK_RESIDUES(nz, np, K, k0, 1);
    EXPECT_NEAR(K, gain, 1e-15 * std::fabs(gain));

    int number = 0;
    ref >> number;
    double scale = 0.0;
    std::vector<double> want(static_cast<std::size_t>(np) + 1);
    for (double& x : want) {
      ref >> x;
      scale = std::fmax(scale, std::fabs(x));
    }
    for (int i = 1; i <= np; ++i)
      EXPECT_NEAR(TL_WRES(i), want[static_cast<std::size_t>(i - 1)], 1e-12 * scale) << "residue " << i;
    EXPECT_NEAR(k0, want.back(), 1e-12 * scale) << "k0";
  }
}

// A section-form fit is cut at its first pole of 1e15 or more, or at its
// first infinite zero among those given: the line holds exactly what the
// same fit given without them gives. A propagation function keeps fewer
// zeros than poles; zeros beyond those given count as absent, whatever an
// earlier fit left in the work array.
TEST_F(FreDepSetup, FitsAreCutAtTheirInfinitePolesAndZeros) {
  struct Case {
    const char* what;
    std::string surge, prop;  // as given
    std::string surge_cut, prop_cut;
    int nspole, napole;
  };
  const Case cases[] = {
      {"surge impedance, third pole 1e15", " 2 3 400.0\n 2000.0 5000.0\n 100.0 1000.0 1.0E15\n", kProp,
       " 2 2 400.0\n 2000.0 5000.0\n 100.0 1000.0\n", kProp, 2, 0},
      {"propagation, three zeros and third pole 1e15", kSurge,
       " 3 3 1.0\n 2000.0 5000.0 9000.0\n 100.0 1000.0 1.0E15\n", kSurge, " 1 2 1.0\n 2000.0\n 100.0 1000.0\n", 0, 2},
      {"propagation, second zero 1e15", kSurge, " 2 3 1.0\n 2000.0 1.0E15\n 100.0 1000.0 3000.0\n", kSurge,
       " 1 2 1.0\n 2000.0\n 100.0 1000.0\n", 0, 2},
      {"no zeros after a fit that left an infinite one", " 2 2 400.0\n 2000.0 1.0E15\n 100.0 1000.0\n",
       " 0 3 1.0\n 100.0 1000.0 3000.0\n", " 2 2 400.0\n 2000.0 1.0E15\n 100.0 1000.0\n",
       " 0 3 1.0\n 100.0 1000.0 3000.0\n", 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    read(section_line("1.0", c.surge, c.prop) + section_line("1.0", c.surge_cut, c.prop_cut).substr(15) +
         "BRANCHES:\n");
    ASSERT_EQ(NTLINE, 2);
    EXPECT_EQ(TL_NSPOLE(1), c.nspole);
    EXPECT_EQ(TL_NAPOLE(1), c.napole);
    EXPECT_EQ(TL_NSPOLE(2), c.nspole);
    EXPECT_EQ(TL_NAPOLE(2), c.napole);
    EXPECT_EQ(TL_GEND(1), TL_GEND(2));
    EXPECT_EQ(TL_ACONST(1), TL_ACONST(2));
    for (int q = 1; q <= c.nspole; ++q) {
      EXPECT_EQ(TL_SPOLE1(q), TL_SPOLE1(c.nspole + q)) << q;
      EXPECT_EQ(TL_SPOLE2(q), TL_SPOLE2(c.nspole + q)) << q;
    }
    for (int q = 1; q <= c.napole; ++q) {
      EXPECT_EQ(TL_APOLE3(q), TL_APOLE3(c.napole + q)) << q;
      EXPECT_EQ(TL_APOLE4(q), TL_APOLE4(c.napole + q)) << q;
      EXPECT_EQ(TL_APOLE5(q), TL_APOLE5(c.napole + q)) << q;
    }
  }
}

// The records of a line: travel times, options, fits, their limits and
// their errors, each a small section and what it leaves or says.
TEST_F(FreDepSetup, RecordsMessagesAndLimits) {
  const std::vector<std::string> warning = {
      " Time step is too large for the tline/cable ", " Reduce the time step or Use pi section models.",
      " For better accuracy, make time step less than", " 1/10th of the shortest travel time."};
  const std::string go_on = " Continuing with travel time adjusted to one time step.";
  const std::string invalid = " **** INVALID DATA LINE ****";
  const std::vector<std::string> too_many = {" ****** WARNING! TOO MANY POLE/ZEROES FOR THE",
                                             "FREQUENCY DEPENDENT LINE MODEL HAVE BEEN ENTERED!",
                                             "ONLY   4 POINTS WILL BE USED!"};
  const std::string five_poles = " -100.0 -200.0 -300.0 -400.0 -500.0 -600.0\n 0 0 0 0 0 0\n";
  const std::string five_res = " 1.0 2.0 3.0 4.0 5.0\n 0 0 0 0 0\n";
  struct Case {
    const char* what;
    std::string page, tlo;  // the constants file "fd.tlo", when the page names one
    bool stops;
    std::vector<std::string> said;
    std::function<void()> check;
  };
  std::vector<std::string> said_warning = warning;
  said_warning.push_back(go_on);
  const std::vector<Case> cases = {
      {"0.7 of a step", section_line("0.035", kSurge, kProp), "", false, said_warning,
       [] {
         EXPECT_EQ(TL_NDELAY(1), 1);
         EXPECT_EQ(TL_FDELAY(1), 0.0);
       }},
      {"0.4 of a step",
       section_line("0.02", kSurge, kProp),
       "",
       true,
       {warning[0], warning[3], stopped_by("DSLINT")},
       {}},
      {"3.6 steps",
       section_line("0.18", kSurge, kProp),
       "",
       false,
       {},
       [] {
         EXPECT_EQ(TL_NDELAY(1), 3);
         EXPECT_NEAR(TL_FDELAY(1), 0.6, 1e-12);
       }},
      {"3.6 steps with NOINT",
       section_line("0.18", kSurge, kProp, "NOINT\n"),
       "",
       false,
       {},
       [] {
         EXPECT_EQ(TL_NDELAY(1), 4);
         EXPECT_EQ(TL_FDELAY(1), 0.0);
       }},
      {"40 steps with INFLENGTH",
       section_line("2.0", kSurge, kProp, "INFLENGTH\n"),
       "",
       false,
       {},
       [] {
         EXPECT_EQ(TL_NDELAY(1), 1);
         EXPECT_EQ(TL_INFLENGTH(1), -1);
       }},
      {"surge impedance without poles",
       section_line("1.0", kSurge, " 0 0 0.8\n"),
       "",
       false,
       {},
       [] {
         EXPECT_EQ(TL_GEND(1), 1.0 / 400.0);
         EXPECT_EQ(TL_ACONST(1), 0.8);
         EXPECT_EQ(TL_TI(1), 1.0);
         EXPECT_EQ(TL_NTPOLE(1), 0);
       }},
      {"a surge pole without residue",
       kFileBlock,
       tlo(1, " 0 0 1.0\n 1 400.0 0.0\n -1000.0\n 0.0\n 0.0\n 0.0\n 0 1.0 0.0\n 0 1.0 0.0\n"),
       false,
       {},
       [] {
         EXPECT_EQ(TL_NSPOLE(1), 1);
         EXPECT_EQ(TL_SPOLE1(1), Complex(0.0, 0.0));
         EXPECT_EQ(TL_SPOLE2(1), Complex(0.0, 0.0)) << "no infinite state factor";
         EXPECT_EQ(TL_GEND(1), 1.0 / 400.0);
       }},
      {"np above MAXPOLES, file form",
       kFileBlock,
       tlo(1, " 0 0 1.0\n 5 400.0 0.0\n" + five_poles + five_res + " 0 0.9 0.0\n 0 1.0 0.0\n"),
       false,
       {" Line/Cable Name :'fd'", too_many[0], too_many[1], too_many[2]},
       [] {
         EXPECT_EQ(TL_NSPOLE(1), 4);
         EXPECT_EQ(TL_ACONST(1), 0.9) << "the fit after it is read where it stands";
         EXPECT_EQ(TL_TI(1), 1.0);
         EXPECT_EQ(NTL_SURGEPOLES, 4);
       }},
      {"np above MAXPOLES, section form",
       section_line("1.0", " 0 5 400.0\n 100.0 200.0 300.0 400.0 500.0\n", " 0 0 0.9\n"), "", false, too_many,
       [] {
         EXPECT_EQ(TL_NSPOLE(1), 4);
         EXPECT_EQ(TL_ACONST(1), 0.9);
       }},
      {"a pole at zero, section form",
       section_line("1.0", " 0 1 400.0\n 0.0\n", kProp),
       "",
       true,
       {" ERROR: DSLINT: Line #1, surge impedance of mode 1:",
        " a fitted pole at zero, which its recursive convolution cannot hold,",
        " at s = 0 + j0 rad/s, line 5 of page.dat", stopped_by("DSLINT")},
       {}},
      {"a pole at zero, file form",
       kFileBlock,
       tlo(1, " 0 0 1.0\n 0 400.0 0.0\n 1 0.0 0.0\n 0.0\n 0.0\n 5.0\n 0.0\n"),
       true,
       {" Line/Cable Name: 'fd'", " ERROR: DSLINT: Line #1, propagation function of mode 1:",
        " a fitted pole at zero, which its recursive convolution cannot hold,",
        " at s = 0 + j0 rad/s, line 5 of fd.tlo", stopped_by("DSLINT")},
       {}},
      {"an end resistance not above zero",
       section_line("1.0", " 1 1 -400.0\n 3000.0\n 1000.0\n", kProp),
       "",
       true,
       {invalid},
       {}},
      {"connection count differs",
       kFileBlock,
       tlo(2, ""),
       true,
       {"does not match the number of conductors", " Line/Cable Name: 'fd'", invalid},
       {}},
      {"more conductors than MAXMODES",
       "GLOBAL_TLINES:\nFRE-DEP 4 0 1 2\n",
       "",
       true,
       {" **** THERE ARE MORE THAN    3 PHASES ON LINE #    1! ****"},
       {}},
      {"zero subsystem",
       "TLINES:\nFRE-DEP 1 0 0 2\n",
       "",
       true,
       {" ERROR: DSLINT: Zero subsystem number in TLine data"},
       {}},
      {"a fit header missing", "GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\n 2 5 1.0\nBRANCHES:\n", "", true, {invalid}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    if (!c.tlo.empty()) ScratchDir::write("fd.tlo", c.tlo);
    const std::string page = c.page + "BRANCHES:\n";
    const std::string out = c.stops ? stop_output([&] { read(page); }) : run_output([&] { read(page); });
    line_steps::expect_said(out, c.said);
    if (c.stops) continue;
    EXPECT_TRUE(SECTION_KEY == "BRANCHES:") << out;
    EXPECT_EQ(IUNIT, 50);
    if (c.check) c.check();
  }
}

// Two FRE-DEP lines after a Bergeron line follow one another without gaps:
// the modes, terms, buffer words and poles of each line after the last,
// each line's transformation its own block, each mode's end conductance
// from its own surge fit.
TEST_F(FreDepSetup, LinesArePackedWithoutGaps) {
  read(
      "GLOBAL_TLINES:\n"
      " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 1 1 0.5 400.0 0.0 0.0 1.0\n"
      "FRE-DEP 2 0 1 3\n"
      " 2 2 1.0\n 0 1 500.0\n 1000.0\n 0 2 1.0\n 100.0 3000.0\n 0 0 0.6\n 0 0 0.8\n"
      " 3 3 0.5\n 0 0 300.0\n 0 1 1.0\n 700.0\n 0 0 0.8\n 0 0 -0.6\n"
      "FRE-DEP 1 0 2 1\n"
      " 4 4 0.25\n 1 3 200.0\n 2000.0\n 100.0 200.0 300.0\n 0 0 1.0\n 0 0 1.0\n"
      "BRANCHES:\n");
  ASSERT_EQ(NTLINE, 3);
  const int dir[3][3] = {{0, 1, 0}, {1, 2, 1}, {1, 3, 3}};
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(TLINE_DIR(r, c), dir[r - 1][c - 1]) << r << "," << c;
  EXPECT_EQ(TL_FDFLAG(1), 0);
  EXPECT_EQ(TL_FDFLAG(2), 1);
  EXPECT_EQ(TL_SS2(2), 3);
  EXPECT_EQ(TL_SS1(3), 2);
  EXPECT_EQ(NTL_MODES, 4);
  EXPECT_EQ(NTL_TRANS, 1 + 4 + 1);
  EXPECT_EQ(NTL_TRAV, 10 + 20 + 10 + 5);
  EXPECT_EQ(NTL_SURGEPOLES, 4);
  EXPECT_EQ(NTL_ATTPOLES, 3);
  const int nspole[] = {0, 1, 0, 3}, napole[] = {0, 2, 1, 0}, node1[] = {1, 2, 3, 4};
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(TL_NSPOLE(m), nspole[m - 1]) << m;
    EXPECT_EQ(TL_NAPOLE(m), napole[m - 1]) << m;
    EXPECT_EQ(TL_NODE1(m), node1[m - 1]) << m;
    EXPECT_EQ(TL_BUFPOS(m), 1) << m;
  }
  EXPECT_EQ(TL_GEND(3), 1.0 / 300.0);
  const double ti[] = {1.0, 0.6, 0.8, 0.8, -0.6, 1.0};
  for (int t = 1; t <= 6; ++t) EXPECT_EQ(TL_TI(t), ti[t - 1]) << t;
  // Gph = Ti diag(gend) Ti^T of the first FRE-DEP line.
  const double g1 = TL_GEND(2), g2 = TL_GEND(3);
  EXPECT_NEAR(TL_TMAT(1, 2, 2), 0.6 * g1 * 0.8 + 0.8 * g2 * -0.6, 1e-18);
  EXPECT_NEAR(TL_TMAT(2, 2, 2), 0.8 * g1 * 0.8 + 0.6 * g2 * 0.6, 1e-18);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
