// Coupled pi-section parameters: one physical line given in all four data
// formats against NumPy's symmetrical-component transform of it, and the
// checks, warnings and flags of both routines in one table.
#include "models/lines/pi_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/network/model_support.h"
#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Rooted at the build's source directory macro, so finding the table does not depend on the
// directory the test is run from.
const std::filesystem::path kFixture =
    std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/lines/pi_section_numpy.txt";

// One call's inputs. The defaults pass each range check and warn about nothing, because r0 and x0
// exceed r1 and x1; a case therefore has to change only what it is about. What x and y mean
// follows `format`: under 2 they are checked as travel time and surge impedance, under 3 y is a
// per-unit susceptance.
struct PiIn {
  int format = 1, coupled = 1, estimate = 0;
  double kv = 230.0, mva = 100.0, freq = 60.0, len = 80.0;
  double r1 = 0.05, x1 = 0.4, y1 = 0.2, r0 = 0.3, x0 = 1.2, y0 = 0.3;
};
// The starting values are ones the expectations never ask for as results, so an output the routine
// leaves alone can be told from one it sets to 0 or 1.
struct PiOut {
  double rs = -1.0, ls = -1.0, cm = -1.0, rm = -1.0, lm = -1.0, cs = -1.0;
  int coupling = 7, inductive = 7, has_cs = 7, has_cm = 7;  // 7: not written
};
PiOut pi(const PiIn& i) {
  PiOut o;
  // Outputs are passed by reference in the routine's own argument order, which differs from the
  // usual self-then-mutual grouping: Cm comes third and Cs last.
  PI_SECTION(i.format, i.coupled, i.estimate, i.kv, i.mva, i.freq, i.len, i.r1, i.x1, i.y1, i.r0, i.x0, i.y0, o.rs,
             o.ls, o.cm, o.rm, o.lm, o.cs, o.coupling, o.inductive, o.has_cs, o.has_cm);
  return o;
}

void expect_close(double got, double want, const char* what) {
  // The tolerance is relative, so an expected value of exactly 0 demands an exact 0 back.
  EXPECT_NEAR(got, want, 1e-12 * std::fabs(want)) << what;
}

// The outputs of every format, coupled and not, and of the zero sequence
// estimated from ratios, equal the transform of the same line; the
// one-sequence routine gives a third of its zero sequence in every format.
TEST(PiSection, OneLineInEveryFormatMatchesItsSymmetricalComponents) {
  std::ifstream in(kFixture);
  ASSERT_TRUE(in.good()) << kFixture;
  // These two numbers come back in the bracket that ends each message, here as "[ 3 : 17 ]" with
  // wider padding.
  SETCOMPID(3, 17);
  int rows = 0;
  // The count sits in the loop header so that the `continue` of the one-sequence rows still counts
  // them.
  for (std::string line; std::getline(in, line); ++rows) {
    SCOPED_TRACE(line.substr(0, 40));
    std::istringstream row(line);
    if (line.rfind("zseq", 0) == 0) {
      std::string word;
      int g = 0;
      double r = 0.0, x = 0.0, y = 0.0, want_r = 0.0, want_l = 0.0, want_c = 0.0;
      row >> word >> g >> r >> x >> y >> want_r >> want_l >> want_c;
      double rr = -1.0, ll = -1.0, cc = -1.0;
      int flag = 7;
      // The fixed numbers repeat PiIn's length, voltage, MVA and frequency, which keeps these rows
      // on the same line as the others. The second argument turns estimation off, and the three
      // zeros fill the places used only by an estimate.
      const std::string out = run_output(
          [&] { PI_SECTION_ZSEQ(g, 0, 80.0, 230.0, 100.0, 60.0, r, x, y, 0.0, 0.0, 0.0, rr, ll, cc, flag); });
      EXPECT_EQ(out, "");
      expect_close(rr, want_r, "R");
      expect_close(ll, want_l, "L");
      expect_close(cc, want_c, "Csh");
      EXPECT_EQ(flag, 1);
      continue;
    }
    PiIn i;
    double want[6];
    // Voltage, MVA, frequency and length are not in the row and stay at PiIn's defaults, so
    // changing those defaults invalidates the table.
    row >> i.format >> i.coupled >> i.estimate >> i.r1 >> i.x1 >> i.y1 >> i.r0 >> i.x0 >> i.y0;
    for (double& w : want) row >> w;
    PiOut o;
    const std::string out = run_output([&] { o = pi(i); });
    EXPECT_EQ(out, "");
    expect_close(o.rs, want[0], "Rs");
    expect_close(o.ls, want[1], "Ls");
    expect_close(o.cm, want[2], "Cm");
    expect_close(o.rm, want[3], "Rm");
    expect_close(o.lm, want[4], "Lm");
    expect_close(o.cs, want[5], "Cs");
    EXPECT_EQ(o.coupling, 1);
    // The inductive flag is written only in the cases where Lm comes out 0; with a mutual
    // inductance present the caller's value survives.
    EXPECT_EQ(o.inductive, 7) << "left as it was";
    EXPECT_EQ(o.has_cs, 1);
    EXPECT_EQ(o.has_cm, 1);
  }
  EXPECT_EQ(rows, 16);
}

// The range checks (each a stop under PI_SECTION after its message), the
// two warnings, and the results and flags at the edges.
TEST(PiSection, ChecksWarningsAndFlags) {
  struct Case {
    const char* what;
    // Applied to a fresh PiIn, so no case inherits another's changes.
    std::function<void(PiIn&)> edit;
    std::string said;  // the message; a stop unless `check` is given
    std::function<void(const PiOut&)> check;
  };
  // Must equal PiIn's default length, since the expected values below are scaled by it.
  const double len = 80.0;
  const std::vector<Case> cases = {
      {"frequency", [](PiIn& i) { i.freq = 0.0; }, "Frequency too small", {}},
      {"length", [](PiIn& i) { i.len = 5.0e-7; }, "Length too small", {}},
      {"voltage, per unit",
       [](PiIn& i) {
         // Format 0 is needed here: the default format 1 does not look at the voltage.
         i.format = 0;
         i.kv = 0.0;
       },
       "Voltage too small",
       {}},
      {"MVA, per-unit susceptance",
       [](PiIn& i) {
         i.format = 3;
         i.mva = 0.0;
       },
       "MVA too small",
       {}},
      {"voltage and MVA unused in ohms",
       [](PiIn& i) {
         i.kv = 0.0;
         i.mva = 0.0;
       },
       "", [](const PiOut& o) { EXPECT_GT(o.rs, 0.0); }},
      {"+ve travel time",
       [](PiIn& i) {
         i.format = 2;
         i.x1 = 0.0;
       },
       "+ve Seq. Travel Time too small",
       {}},
      {"+ve inductance", [](PiIn& i) { i.x1 = -1.0; }, "+ve Seq. Inductance too small", {}},
      {"+ve surge impedance",
       [](PiIn& i) {
         i.format = 2;
         i.y1 = 0.0;
       },
       "+ve Seq. Surge Impedance too small",
       {}},
      {"+ve capacitive reactance",
       [](PiIn& i) {
         i.format = 0;
         i.y1 = 0.0;
       },
       "+ve Seq. Capacitive Reactance too small",
       {}},
      {"0 travel time",
       [](PiIn& i) {
         i.format = 2;
         i.x0 = 0.0;
       },
       "0 Seq. Travel Time too small",
       {}},
      {"0 inductance",
       [](PiIn& i) {
         i.format = 3;
         i.x0 = 0.0;
       },
       "0 Seq. Inductance too small",
       {}},
      {"0 surge impedance",
       [](PiIn& i) {
         i.format = 2;
         i.y0 = 0.0;
       },
       "0 Seq. Surge Impedance too small",
       {}},
      {"0 capacitive reactance", [](PiIn& i) { i.y0 = 0.0; }, "0 Seq. Capacitive Reactance too small", {}},
      {"estimation ratio",
       [](PiIn& i) {
         // With estimation on, r0, x0 and y0 are read as ratios, so a zero y0 gives this message
         // and not the capacitive reactance one.
         i.estimate = 1;
         i.y0 = 0.0;
       },
       "Unrealistic 0 Seq. Estimation Parameters",
       {}},
      {"a negative susceptance is no capacitance",
       [](PiIn& i) {
         i.format = 3;
         i.y1 = -0.002;
         i.y0 = 0.002;
       },
       "",
       [len](const PiOut& o) {
         // C1 = 0: Cm = -(5e5 len C0)/3 with C0 = y0/(Zb w).
         const double c0 = 0.002 / (529.0 * 6.283185307179586 * 60.0);
         EXPECT_NEAR(o.cm, -5.0e5 * len * c0 / 3.0, 1e-12 * 5.0e5 * len * c0);
         EXPECT_NEAR(o.cs, 5.0e5 * len * c0, 1e-12 * 5.0e5 * len * c0);
       }},
      {"sequences equal, coupled",
       [](PiIn& i) {
         i.r0 = i.r1;
         i.x0 = i.x1;
         i.y0 = i.y1;
       },
       "",
       [len](const PiOut& o) {
         // Mutual terms are a third of the zero-minus-positive difference, so equal sequences
         // cancel exactly and leave Rs = 80 * 0.05 = 4.
         EXPECT_EQ(o.rm, 0.0);
         EXPECT_EQ(o.lm, 0.0);
         EXPECT_NEAR(o.rs, len * 0.05, 1e-12);
         EXPECT_EQ(o.coupling, 0);
         EXPECT_EQ(o.inductive, 0);
         EXPECT_EQ(o.has_cs, 1);
         EXPECT_EQ(o.has_cm, 0);
       }},
      {"sequences equal, uncoupled",
       [](PiIn& i) {
         i.coupled = 0;
         i.r0 = i.r1;
         i.x0 = i.x1;
         i.y0 = i.y1;
       },
       "",
       [len](const PiOut& o) {
         EXPECT_NEAR(o.rs, len * 0.05, 1e-12);
         EXPECT_EQ(o.coupling, 0);
       }},
      {"mutual resistance alone",
       [](PiIn& i) {
         i.x0 = i.x1;
         i.y0 = i.y1;
       },
       "",
       [len](const PiOut& o) {
         // (0.3 - 0.05) * 80 / 3 = 6.67 ohm; resistance alone is enough to set the coupling flag
         // while the inductive one is cleared.
         EXPECT_NEAR(o.rm, len * 0.25 / 3.0, 1e-12);
         EXPECT_EQ(o.lm, 0.0);
         EXPECT_EQ(o.coupling, 1);
         EXPECT_EQ(o.inductive, 0);
       }},
      {"zero-sequence resistance below the positive", [](PiIn& i) { i.r0 = 0.02; },
       "Resistance[0] less than Resistance[+]",
       [len](const PiOut& o) {
         // The warning does not clamp anything: (0.02 - 0.05) * 80 / 3 = -0.8 is kept and still
         // counts as coupling.
         EXPECT_NEAR(o.rm, -len * 0.03 / 3.0, 1e-12);
         EXPECT_EQ(o.coupling, 1);
       }},
      {"zero-sequence inductance below the positive", [](PiIn& i) { i.x0 = 0.1; },
       "Inductance[0] less than Inductance[+]",
       [](const PiOut& o) {
         EXPECT_LT(o.lm, 0.0);
         EXPECT_EQ(o.inductive, 7);
       }},
      {"a format outside 0..3", [](PiIn& i) { i.format = 4; }, "",
       [](const PiOut& o) {
         // An unknown format is silent and does not stop; all outputs are overwritten with zeros.
         for (double x : {o.rs, o.ls, o.cm, o.rm, o.lm, o.cs}) EXPECT_EQ(x, 0.0);
         EXPECT_EQ(o.coupling, 0);
         EXPECT_EQ(o.inductive, 0);
         EXPECT_EQ(o.has_cs, 0);
         EXPECT_EQ(o.has_cm, 0);
       }},
  };
  SETCOMPID(3, 17);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PiIn in;
    c.edit(in);
    PiOut o;
    // Each number is right-aligned in twelve columns. An empty message becomes an empty line,
    // which then requires that nothing at all is printed.
    const std::string line = c.said.empty() ? "" : " " + c.said + "[           3 :          17 ]\n";
    if (!c.check) {
      const std::string out = stop_output([&] { o = pi(in); });
      // Only the beginning is compared, as the stop's own text follows the message.
      ASSERT_EQ(out.substr(0, line.size()), line) << out;
      EXPECT_NE(out.find(stopped_by("PI_SECTION")), std::string::npos) << out;
      // Skips the call below, which would throw on an empty `check`.
      continue;
    }
    const std::string out = run_output([&] { o = pi(in); });
    // A run that goes on must print the warning and nothing else, hence the whole output is
    // compared.
    EXPECT_EQ(out, line);
    c.check(o);
  }
}

// The one-sequence routine: its estimate from two sets of values and three
// ratios, its own check, and a format outside 0..3.
TEST(PiSection, ZeroSequenceEstimateCheckAndUnknownFormat) {
  SETCOMPID(3, 17);
  double r = -1.0, l = -1.0, c = -1.0;
  int flag = 7;
  // kR 2, kT 1.5, kZ 3; a 3, b 0.02, c 1.5, d 0.01, e 2.
  EXPECT_EQ(
      run_output([&] { PI_SECTION_ZSEQ(1, 1, 80.0, 3.0, 0.02, 60.0, 2.0, 1.5, 3.0, 1.5, 0.01, 2.0, r, l, c, flag); }),
      "");
  EXPECT_NEAR(r, 2.0 * 6.0 / 3.0, 1e-12);
  EXPECT_NEAR(l, 3.0 * 0.04 * 1.5 / 3.0, 1e-12);
  EXPECT_NEAR(c, 1.5 * 2.0 / 9.0, 1e-12);
  EXPECT_EQ(flag, 1);

  const std::string out =
      stop_output([&] { PI_SECTION_ZSEQ(1, 1, 80.0, 3.0, 0.02, 60.0, 2.0, 0.0, 3.0, 1.5, 0.01, 2.0, r, l, c, flag); });
  EXPECT_EQ(out.rfind(" Unrealistic 0 Seq Estimation Parameters[           3 :          17 ]\n", 0), 0u) << out;
  EXPECT_NE(out.find(stopped_by("PI_SECTION")), std::string::npos) << out;

  // Non-zero again, so the zeros expected below must have been written by this call.
  r = l = c = 5.0;
  EXPECT_EQ(
      run_output([&] { PI_SECTION_ZSEQ(4, 0, 80.0, 230.0, 100.0, 60.0, 0.3, 1.2, 0.3, 0.0, 0.0, 0.0, r, l, c, flag); }),
      "");
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(l, 0.0);
  EXPECT_EQ(c, 0.0);
  EXPECT_EQ(flag, 0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
