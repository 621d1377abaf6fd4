// The three-phase source behind sequence impedances: the impedance
// conversion against the compiled case's values and hand values, the
// set-up's sequence admittances by symmetrical components and its checks,
// and the source at work on the model bench: open circuit against its
// closed form, an R-L load against SciPy's bilinear discretisation, a
// resistive load and a single-line-to-ground fault against their phasors.
#include "models/sources/three_phase_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <fstream>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "models/sources/breaker.h"
#include "tests/support/console_capture.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using cplx = std::complex<double>;
using testing::HasSubstr;

constexpr double kPi = std::numbers::pi;
constexpr double kW60 = 2.0 * kPi * 60.0;
constexpr double kDeg = kPi / 180.0;

// ---------------------------------------------------------------------------
// SOURCE3R

struct Converted {
  double r1 = -1.0, l1 = -1.0, r0 = -1.0, l0 = -1.0;
};

Converted convert(int form, int zseq, double a1, double b1, double a0, double b0, double f = 60.0) {
  Converted c;
  SOURCE3R(form, zseq, a1, b1, a0, b0, f, c.r1, c.l1, c.r0, c.l0);
  return c;
}

void expect_rel(double got, double want, double rel, const char* what) {
  EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
}

// The compiled case's two sources, resistance and reactance at 60 Hz with a
// zero sequence, give the values of the case's source table.
TEST(Source3r, ReproducesTheCompiledCaseSourceValues) {
  struct Row {
    double r1, x1, r0, x0;
    Converted want;
  } rows[] = {
      {6.1, 16.7, 2.7, 8.37, {6.1, 0.044298125827244204, 28.64699999999999, 0.024512428251363044}},
      {0.69, 4.12, 0.34, 4.77, {0.69, 0.010928639425643481, 67.26029411764705, 0.012717102781610793}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.r1);
    const Converted c = convert(0, 1, r.r1, r.x1, r.r0, r.x0);
    expect_rel(c.r1, r.want.r1, 1e-15, "R1");
    expect_rel(c.l1, r.want.l1, 1e-15, "L1");
    expect_rel(c.r0, r.want.r0, 1e-15, "R0");
    expect_rel(c.l0, r.want.l0, 1e-15, "L0");
  }
}

// The other forms, by hand: the parallel equivalent of the zero sequence
// has the given impedance at the frequency.
TEST(Source3r, HandValuesOfTheOtherForms) {
  const double w = kW60;
  struct Row {
    const char* what;
    int form, zseq;
    double a1, b1, a0, b0;
    Converted want;
  } rows[] = {
      {"only a reactance", 0, 1, 0.0, 5.0, 0.0, 4.0, {0.0, 5.0 / w, 1.0e10, 16.0 / (4.0 * w)}},
      {"no zero sequence", 0, 0, 3.0, 4.0, 1.0, 1.0, {3.0, 4.0 / w, 0.0, 0.0}},
      {"reactive at 90 degrees", 1, 1, 10.0, 90.0, 3.0, 90.0, {0.0, 10.0 / w, 1.0e10, 3.0 / w}},
      {"resistive below 0 degrees", 1, 1, 10.0, -5.0, 3.0, 0.0, {10.0, 0.0, 3.0, 1.0e10}},
      {"beyond 90 degrees", 1, 2, 10.0, 120.0, 3.0, 30.0, {0.0, 10.0 / w, 0.0, 0.0}},
      {"between",
       1,
       1,
       10.0,
       30.0,
       3.0,
       60.0,
       {10.0 * std::sqrt(3.0) / 2.0, 5.0 / w, 6.0, 3.0 / (w * std::sqrt(3.0) / 2.0)}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const Converted c = convert(r.form, r.zseq, r.a1, r.b1, r.a0, r.b0);
    EXPECT_NEAR(c.r1, r.want.r1, 1e-13 * (1.0 + r.want.r1));
    EXPECT_NEAR(c.l1, r.want.l1, 1e-13 * (1.0 + r.want.l1));
    EXPECT_NEAR(c.r0, r.want.r0, 1e-13 * (1.0 + r.want.r0));
    EXPECT_NEAR(c.l0, r.want.l0, 1e-13 * (1.0 + r.want.l0));
    // The zero sequence's parallel pair has the zero-sequence impedance.
    if (r.zseq == 1 && r.form == 1 && r.b0 > 0.0 && r.b0 < 90.0) {
      const cplx z0 = 1.0 / (1.0 / c.r0 + 1.0 / cplx(0.0, w * c.l0));
      EXPECT_NEAR(std::abs(z0), r.a0, 1e-12);
      EXPECT_NEAR(std::arg(z0) / kDeg, r.b0, 1e-9);
    }
  }
  // The series R + jX and its parallel equivalent agree at the frequency.
  const Converted c = convert(0, 1, 1.0, 1.0, 2.7, 8.37);
  const cplx z0 = 1.0 / (1.0 / c.r0 + 1.0 / cplx(0.0, w * c.l0));
  EXPECT_NEAR(z0.real(), 2.7, 1e-12);
  EXPECT_NEAR(z0.imag(), 8.37, 1e-12);
}

TEST(Source3r, VanishingImpedanceOrFrequencyStops) {
  struct Row {
    int form;
    double a1, b1, f;
    const char* text;
  } rows[] = {
      {1, 0.0, 80.0, 60.0, "Positive sequence impedance too small"},
      {0, 0.0, 0.0, 60.0, "Positive sequence impedance too small"},
      {0, -1.0, 1.0e-21, 0.0, "Positive sequence impedance too small"},
      {0, 1.0, 0.0, 0.0, "Frequency too small"},
      {1, 1.0, 30.0, 1.0e-21, "Frequency too small"},
  };
  for (const Row& r : rows) {
    net_setup({.nodes = 1, .branches = 1});
    SETCOMPID(4, 1234);
    Converted c;
    const std::string out =
        stop_output([&] { SOURCE3R(r.form, 1, r.a1, r.b1, 1.0, 1.0, r.f, c.r1, c.l1, c.r0, c.l0); });
    EXPECT_THAT(out, HasSubstr(r.text));
    EXPECT_THAT(out, HasSubstr(stopped_by("SOURCE3R")));
    EXPECT_EQ(c.r1, -1.0) << "no result written";
  }
}

// ---------------------------------------------------------------------------
// The source's network: phase branches from ground to the terminals 1, 2, 3
// (as model-driven switch branches "D", or as plain resistors that the
// set-up brings to its conductance), coupling branches 1-2, 2-3, 3-1, which
// the data leave open (they carry only the zero sequence's mutual term).

struct Source {
  std::array<int, 3> ph{}, cp{};
};

Source add_source(bool d_branches) {
  Source s;
  for (int p = 0; p < 3; ++p)
    s.ph[p] = d_branches ? net_add_switch(1, 0, p + 1, 1.0, 1.0, true) : net_add_rlc(1, 0, p + 1, 7.0, 0.0, 0.0);
  for (int p = 0; p < 3; ++p) {
    const int i = p + 1, j = (p + 1) % 3 + 1;
    s.cp[p] = d_branches ? net_add_switch(1, i, j, 1.0, 0.0, false) : net_add_rlc(1, i, j, 1.0e12, 0.0, 0.0);
  }
  return s;
}

// The set-up's arguments, defaults from the compiled case's first source.
struct SetupArgs {
  int selector = 3, itype = 4, form = 0, zseq = 1, init = 0;
  double fz = 60.0, frun = 60.0, ang = 0.0, mag = 1.0, p = 0.0, q = 0.0, mva = 100.0, kv = 230.0, kvreg = 230.0;
  double z1 = 1.0, th1 = 80.0, h2 = 2.0;
  double rs = 6.1, rp = 1.0e10, l = 0.044298125827244204;
  double z0 = 1.0, th0 = 80.0;
  double r0 = 28.64699999999999, l0 = 0.024512428251363044;
};

void setup(const Source& s, const SetupArgs& a) {
  ESYS65_B_SETUP(a.selector, a.itype, a.form, a.zseq, a.init, 1, s.ph[0], s.ph[1], s.ph[2], s.cp[0], s.cp[1], s.cp[2],
                 a.fz, a.frun, a.ang, a.mag, a.p, a.q, a.mva, a.kv, a.kvreg, a.z1, a.th1, a.h2, a.rs, a.rp, a.l, a.z0,
                 a.th0, a.r0, a.l0);
}

// The trapezoidal companion conductance of Rs + (Rp || L): the inductor is
// the resistance 2L/DELT.
double companion(double rs, double rp, double l, double dt) {
  const double xl = 2.0 * l / dt;
  return 1.0 / (rs + rp * xl / (rp + xl));
}

// The terminals' nodal admittance as the branches give it, in symmetrical
// components: T^-1 Y T with T the transformation of (0, +, -).
std::array<std::array<cplx, 3>, 3> sequence_admittance(const Source& s) {
  double y[3][3] = {};
  for (int p = 0; p < 3; ++p) y[p][p] += GEQ(s.ph[p], 1);
  for (int p = 0; p < 3; ++p) {
    const int i = IEF(s.cp[p], 1) - 1, j = IET(s.cp[p], 1) - 1;
    const double g = GEQ(s.cp[p], 1);
    y[i][i] += g;
    y[j][j] += g;
    y[i][j] -= g;
    y[j][i] -= g;
  }
  const cplx a = std::polar(1.0, 2.0 * kPi / 3.0);
  const cplx t[3][3] = {{1.0, 1.0, 1.0}, {1.0, a * a, a}, {1.0, a, a * a}};
  std::array<std::array<cplx, 3>, 3> r{};
  for (int m = 0; m < 3; ++m)
    for (int n = 0; n < 3; ++n) {
      cplx sum = 0.0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) sum += std::conj(t[i][m]) * y[i][j] * t[j][n];
      r[m][n] = sum / 3.0;
    }
  return r;
}

// The compiled case's source: the terminals see G+ in the positive and
// negative sequence and G0 in the zero sequence, with no coupling between
// the sequences, whichever way the branches were given.
TEST(Esys65Setup, TerminalsHaveThePositiveAndZeroSequenceAdmittances) {
  for (bool d : {true, false}) {
    SCOPED_TRACE(d ? "model-driven branches" : "resistor branches");
    ModelBench b({.nodes = 3, .branches = 6, .storage = 128});
    const Source s = add_source(d);
    SetupArgs a;
    b.setup = [&] {
      SETCOMPID(2, 1888461397);
      setup(s, a);
    };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    ASSERT_FALSE(b.stopped()) << b.stop_name();

    const double gp = companion(a.rs, a.rp, a.l, DELT);
    const double g0 = 1.0 / a.r0 + DELT / (2.0 * a.l0);
    const auto ys = sequence_admittance(s);
    EXPECT_NEAR(ys[0][0].real(), g0, 1e-12 * g0);
    EXPECT_NEAR(ys[1][1].real(), gp, 1e-12 * gp);
    EXPECT_NEAR(ys[2][2].real(), gp, 1e-12 * gp);
    for (int m = 0; m < 3; ++m)
      for (int n = 0; n < 3; ++n) EXPECT_LT(m == n ? 0.0 : std::abs(ys[m][n]), 1e-12 * gp) << m << n;

    for (int p = 0; p < 3; ++p) {
      EXPECT_TRUE(DEFRDBR(s.ph[p], 1));
      EXPECT_TRUE(DEFRDBR(s.cp[p], 1));
      EXPECT_DOUBLE_EQ(BRANCH_R(s.ph[p], 1), 1.0 / GEQ(s.ph[p], 1));
      EXPECT_DOUBLE_EQ(BRANCH_R(s.cp[p], 1), 1.0 / GEQ(s.cp[p], 1));
    }
    // The run-time constants the run half reads back.
    EXPECT_NEAR(RTCF(1), gp, 1e-12 * gp);
    EXPECT_NEAR(RTCF(3), g0, 1e-12 * g0);
    EXPECT_NEAR(RTCF(4), (g0 - gp) / 3.0, 1e-12 * gp);
    EXPECT_DOUBLE_EQ(RTCF(7), a.rs);
    EXPECT_DOUBLE_EQ(RTCF(10), 1.0 / 230.0);
    EXPECT_DOUBLE_EQ(RTCF(12), 1.0 / 100.0);
    EXPECT_DOUBLE_EQ(RTCF(13), 1.0);
    EXPECT_DOUBLE_EQ(RTCF(14), 0.0);
    EXPECT_DOUBLE_EQ(RTCF(15), 60.0);
    EXPECT_TRUE(RTCL(1));
    // One harmonic-registry entry of a source with its zero sequence.
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 3);
    EXPECT_EQ(HARM_SS(1), 1);
    EXPECT_EQ(HARM_BR(1), s.ph[0]);
    EXPECT_EQ((std::array<int, 5>{HARM_I2(1), HARM_I3(1), HARM_I4(1), HARM_I5(1), HARM_I6(1)}),
              (std::array<int, 5>{s.ph[1], s.ph[2], s.cp[0], s.cp[1], s.cp[2]}));
    EXPECT_EQ(HARM_R1(1), a.rs);
    EXPECT_EQ(HARM_R2(1), a.rp);
    EXPECT_EQ(HARM_R3(1), a.l);
    EXPECT_EQ(HARM_R4(1), a.r0);
    EXPECT_EQ(HARM_R5(1), a.l0);
  }
}

// The elements the set-up takes, as the registry records them (Rs, Rp, L,
// R0, L0), for the forms and types other than the case's.
TEST(Esys65Setup, ElementsOfEachFormAndType) {
  const double w = kW60;
  struct Row {
    const char* what;
    SetupArgs a;
    std::array<double, 5> want;  // Rs, Rp, L, R0, L0
    int kind;
  } rows[] = {
      {"type 2, element values: Rp open whatever is given",
       {.itype = 2, .rs = 3.0, .rp = 50.0, .l = 0.1},
       {0.0, 1.0e10, 0.1, 28.64699999999999, 0.024512428251363044},
       3},
      {"type 1, element values",
       {.itype = 1, .rs = 3.0, .rp = 50.0, .l = 0.1},
       {3.0, 0.0, 0.0, 28.64699999999999, 0.024512428251363044},
       3},
      {"type 3, magnitude and angle",
       {.itype = 3, .form = 1, .z1 = 10.0, .th1 = 60.0, .z0 = 3.0, .th0 = 45.0},
       {0.0, 20.0, 10.0 / (w * std::sqrt(3.0) / 2.0), 3.0 * std::sqrt(2.0), 3.0 * std::sqrt(2.0) / w},
       3},
      {"type 2, magnitude form: the angle is 90 degrees, argument 23 unchecked",
       {.itype = 2, .form = 1, .zseq = 0, .z1 = 10.0, .th1 = 250.0},
       {0.0, 10.0 / std::cos(90.0 * 0.017453292519943), 10.0 / w, 0.0, 0.0},
       4},
      {"zero sequence at 0 degrees: a practically open inductance",
       {.itype = 3, .form = 1, .z1 = 10.0, .th1 = 60.0, .z0 = 3.0, .th0 = 0.0},
       {0.0, 20.0, 10.0 / (w * std::sqrt(3.0) / 2.0), 3.0, 3.0e6 / w},
       3},
      {"zero sequence at 90 degrees: a practically open resistance",
       {.itype = 3, .form = 1, .z1 = 10.0, .th1 = 60.0, .z0 = 3.0, .th0 = 90.0},
       {0.0, 20.0, 10.0 / (w * std::sqrt(3.0) / 2.0), 3.0e6, 3.0 / w},
       3},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    const Source s = add_source(true);
    b.setup = [&] { setup(s, r.a); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    const std::array<double, 5> got = {HARM_R1(1), HARM_R2(1), HARM_R3(1), HARM_R4(1), HARM_R5(1)};
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], r.want[k], 1e-10 * std::fabs(r.want[k])) << "element " << k;
    EXPECT_EQ(HARM_KIND(1), r.kind);
  }
}

// Type 4 in the magnitude form: Rs + (Rp || L) has the given magnitude and
// angle at the fundamental and the same angle at the harmonic order.
TEST(Esys65Setup, SeriesParallelFitHoldsTheAngleAtTheHarmonic) {
  for (const auto& [z1, th, h2] :
       std::vector<std::array<double, 3>>{{1.0, 80.0, 2.0}, {10.0, 60.0, 3.0}, {5.0, 85.0, 1.0}, {20.0, 30.0, 5.5}}) {
    SCOPED_TRACE(testing::Message() << z1 << " ohm at " << th << " degrees, order " << h2);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    const Source s = add_source(true);
    b.setup = [&] { setup(s, {.form = 1, .z1 = z1, .th1 = th, .h2 = h2}); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    const double rs = HARM_R1(1), rp = HARM_R2(1), l = HARM_R3(1);
    auto z = [&](double n) {
      const cplx xl(0.0, n * kW60 * l);
      return rs + rp * xl / (rp + xl);
    };
    const double h = std::max(h2, 2.0);
    EXPECT_NEAR(std::abs(z(1.0)), z1, 1e-12 * z1);
    EXPECT_NEAR(std::arg(z(1.0)), th * 0.017453292519943, 1e-12);
    EXPECT_NEAR(std::arg(z(h)), th * 0.017453292519943, 1e-12);
    EXPECT_GT(rs, 0.0);
  }
}

// The other arrangements of the sequences: no zero sequence when a phase
// branch is missing, and none in the coupling branches when the zero
// sequence equals the positive one.
TEST(Esys65Setup, ZeroSequenceArrangements) {
  {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    Source s = add_source(true);
    s.ph[2] = 0;
    b.setup = [&] { setup(s, {}); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    EXPECT_FALSE(RTCL(1));
    EXPECT_EQ(HARM_KIND(1), 4);
    EXPECT_EQ(HARM_R4(1), 0.0);
    EXPECT_DOUBLE_EQ(GEQ(s.ph[0], 1), companion(6.1, 1.0e10, 0.044298125827244204, DELT));
    EXPECT_EQ(GEQ(s.cp[0], 1), 0.0) << "the coupling branches keep their data";
    EXPECT_FALSE(DEFRDBR(s.cp[0], 1));
  }
  {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    const Source s = add_source(true);
    b.setup = [&] { setup(s, {.itype = 3, .rs = 0.0, .rp = 40.0, .l = 0.2, .r0 = 40.0, .l0 = 0.2}); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    EXPECT_TRUE(RTCL(1));
    EXPECT_EQ(RTCF(2), 0.0);
    EXPECT_EQ(RTCF(4), 0.0);
    for (int p = 0; p < 3; ++p) {
      EXPECT_EQ(GEQ(s.cp[p], 1), 0.0);
      EXPECT_EQ(BRANCH_R(s.cp[p], 1), 1.0e6);
      EXPECT_DOUBLE_EQ(GEQ(s.ph[p], 1), 1.0 / 40.0 + DELT / 0.4);
    }
  }
}

// With terminal data the internal voltage is the terminal voltage plus the
// drop of the terminal current, I = conj(S / V), across the impedance.
TEST(Esys65Setup, TerminalDataGiveTheInternalVoltage) {
  const double w = kW60;
  {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    const Source s = add_source(true);
    const SetupArgs a{.init = 1, .ang = 20.0, .mag = 230.0, .p = 0.8, .q = 0.3, .rs = 2.0, .rp = 300.0, .l = 0.1};
    b.setup = [&] { setup(s, a); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.start(0);
    const cplx xl(0.0, w * a.l);
    const cplx z = a.rs + a.rp * xl / (a.rp + xl);
    const cplx v = std::polar(a.mag, a.ang * kDeg);
    const cplx e = v + z * std::conj(cplx(a.p, a.q) * a.mva / v);
    EXPECT_NEAR(RTCF(13), std::abs(e), 1e-12 * std::abs(e));
    EXPECT_NEAR(RTCF(14), std::arg(e), 1e-12);
  }

  // Angle selector 2: the magnitude moves by Rs P / V, the angle is 90 degrees.
  ModelBench b2({.nodes = 3, .branches = 6, .storage = 64});
  const Source s2 = add_source(true);
  b2.setup = [&] { setup(s2, {.selector = 2, .init = 1, .mag = 230.0, .p = 0.8, .rs = 2.0}); };
  b2.setup_advance = {.rtcf = 15, .rtcl = 1};
  b2.start(0);
  EXPECT_DOUBLE_EQ(RTCF(13), 230.0 + 2.0 * 0.8 / 230.0);
  EXPECT_DOUBLE_EQ(RTCF(14), kPi / 2.0);
}

// Every check stops the set-up under "ESYS65_B" with its text as a
// non-standard message of the component; the limits themselves as the
// checks state them.
TEST(Esys65Setup, ChecksStopWithTheirTexts) {
  struct Row {
    const char* what;
    SetupArgs a;
    const char* text;  // nullptr: passes
  } rows[] = {
      {"angle 89.99 passes", {.itype = 3, .form = 1, .th1 = 89.99}, nullptr},
      {"angle 89.995", {.itype = 3, .form = 1, .th1 = 89.995}, "Invalid +ve Sequence Impedance Phase"},
      {"negative angle", {.itype = 4, .form = 1, .th1 = -1.0}, "Invalid +ve Sequence Impedance Phase"},
      {"type 4 at 0 degrees has no reactance to fit",
       {.itype = 4, .form = 1, .th1 = 0.0},
       "Invalid +ve Sequence Impedance Phase"},
      {"zero-sequence angle 90 passes", {.itype = 3, .form = 1, .th0 = 90.0}, nullptr},
      {"zero-sequence angle above 90", {.itype = 3, .form = 1, .th0 = 90.01}, "Invalid Zero Sequence Impedance Phase"},
      {"small positive sequence, magnitude form",
       {.form = 1, .z1 = 5.0e-6},
       "Impedance[+] is < .000001% of Base Impedance"},
      {"small positive sequence, element values",
       {.rs = 5.0e-6, .rp = 1.0e10, .l = 1.0e-11},
       "Impedance[+] is < .000001% of Base Impedance"},
      {"small zero sequence, magnitude form",
       {.form = 1, .z0 = 5.0e-6},
       "Impedance[0] is < .000001% of Base Impedance"},
      {"small zero-sequence resistance", {.r0 = 5.0e-3}, "Invalid Zero Sequence Impedance"},
      {"small zero-sequence inductance", {.l0 = 1.0e-5}, "Invalid Zero Sequence Impedance"},
      {"no zero sequence wanted: not checked", {.zseq = 0, .r0 = 0.0, .l0 = 0.0}, nullptr},
      {"base power 0", {.mva = 0.0}, "Base MVA must be greater than 0"},
      {"negative base voltage", {.kv = -230.0}, "Source base voltage must be greater than 0 kV"},
      {"regulated-bus base voltage 0", {.kvreg = 0.0}, "Regulated bus base voltage must be greater than 0 kV"},
      {"impedance frequency 0", {.fz = 0.0}, "Impedance frequency must be greater than 0 Hz"},
      {"negative source frequency", {.frun = -60.0}, "Source frequency must be greater than 0 Hz"},
      {"terminal voltage 0", {.init = 1, .mag = 0.0}, "Terminal voltage must be greater than 0 kV"},
      {"impedance type 5", {.itype = 5}, "Impedance type must be 1, 2, 3 or 4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
    const Source s = add_source(true);
    b.setup = [&] {
      SETCOMPID(2, 77);
      setup(s, r.a);
    };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    if (r.text) b.setup_advance = {};
    b.start(0);
    if (r.text) {
      EXPECT_TRUE(stopped_with_message(b, "ESYS65_B", r.text, 2, 77));
    } else {
      EXPECT_FALSE(b.stopped()) << b.stop_name();
    }
  }
  // A terminal node beyond the subsystem's nodes.
  ModelBench b({.nodes = 3, .branches = 6, .storage = 64});
  Source s = add_source(true);
  NBUS(1) = 2;
  b.setup = [&] { setup(s, {}); };
  b.start(0);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "ESYS65_B");
  EXPECT_TRUE(b.printed("Current Node#"));
}

// ---------------------------------------------------------------------------
// The run half on the bench.

struct RunArgs {
  int mode = 0;
  double f = 60.0, mag = 230.0, tmag = 0.05, ka = 1.0, kb = 1.0, kc = 1.0, ang = 0.0;
  double vref = 1.0, tv = 0.02, tiv = 0.05, pref = 1.0, tp = 0.02, tip = 0.05;
  int na = 1, nb = 2, nc = 3;
};

struct RunOut {
  double p = 0.0, q = 0.0, m = 0.0, ang = 0.0;
};

void run_source(const Source& s, const RunArgs& a, RunOut& o) {
  ESYS65_B_RUN(1, s.ph[0], s.ph[1], s.ph[2], s.cp[0], s.cp[1], s.cp[2], 1, a.na, a.nb, a.nc, a.mode, a.f, a.mag, a.tmag,
               a.ka, a.kb, a.kc, a.ang, a.vref, a.tv, a.tiv, a.pref, a.tp, a.tip, o.p, o.q, o.m, o.ang);
}

constexpr Advance kRunAdvance{.stor = 65, .rtcf = 15, .rtcl = 1};

// A source on the bench: the compiled case's impedances unless given,
// terminals 1, 2, 3, `extra` nodes and branches for what it feeds.
struct SourceBench {
  ModelBench b;
  Source s;
  RunArgs ra;
  RunOut out;
  std::vector<double> va, vb, vc;  // terminal voltages per step
  SourceBench(const SetupArgs& sa, bool d_branches = true, int nodes = 3, int branches = 6, double delt = 50.0e-6)
      : b({.nodes = nodes, .branches = branches, .storage = 128, .delt = delt}), s(add_source(d_branches)) {
    b.setup = [this, sa] { setup(s, sa); };
    b.setup_advance = {.rtcf = 15, .rtcl = 1};
    b.dynamics = [this] { run_source(s, ra, out); };
    b.dynamics_advance = kRunAdvance;
    b.output = [this] {
      va.push_back(VNODE(1, 1));
      vb.push_back(VNODE(2, 1));
      vc.push_back(VNODE(3, 1));
    };
  }
};

// Open circuit: each terminal holds its internal voltage, which starts
// from zero and rises with the lag, sqrt(2/3) VLL (1 - exp(-t/T))
// sin(w t + phi) and the other phases 120 degrees apart, at every sample.
TEST(Esys65Run, OpenCircuitVoltageRisesWithTheLag) {
  for (bool zseq : {true, false}) {
    for (bool d : {true, false}) {
      SCOPED_TRACE(testing::Message() << (zseq ? "zero sequence" : "no zero sequence") << (d ? ", D branches" : ""));
      SourceBench sb({.zseq = zseq ? 1 : 0}, d);
      sb.ra.ang = 0.4;
      sb.b.run(2400);  // two and a half cycles beyond 40 ms, the angle wrapped each cycle
      ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
      const double a = std::sqrt(2.0 / 3.0) * 230.0;
      for (int k = 0; k <= 2400; ++k) {
        const double t = k * 50.0e-6, env = a * (1.0 - std::exp(-t / 0.05));
        ASSERT_NEAR(sb.va[k], env * std::sin(kW60 * t + 0.4), 1e-9 * a) << "step " << k;
        ASSERT_NEAR(sb.vb[k], env * std::sin(kW60 * t + 0.4 - 2.0 * kPi / 3.0), 1e-9 * a) << "step " << k;
        ASSERT_NEAR(sb.vc[k], env * std::sin(kW60 * t + 0.4 + 2.0 * kPi / 3.0), 1e-9 * a) << "step " << k;
      }
      EXPECT_DOUBLE_EQ(sb.out.m, 1.0);
      EXPECT_DOUBLE_EQ(sb.out.ang, 0.4 * 57.29577951308232);
    }
  }
}

// The frequency and the magnitude factors act in the step they are given:
// the angle is the sum of the steps' increments.
TEST(Esys65Run, FrequencyActsFromTheStepItIsGiven) {
  SourceBench sb({});
  sb.ra.tmag = 0.0;
  sb.ra.kb = 0.5;
  std::vector<double> theta;
  double th = 0.0;
  sb.b.dynamics = [&] {
    sb.ra.f = ISTEP < 300 ? 60.0 : 47.0;
    if (ISTEP > 0) th += 2.0 * kPi * sb.ra.f * DELT;
    theta.push_back(th);
    run_source(sb.s, sb.ra, sb.out);
  };
  sb.b.run(1000);
  const double a = std::sqrt(2.0 / 3.0) * 230.0;
  for (int k = 1; k <= 1000; ++k) {
    ASSERT_NEAR(sb.va[k], a * std::sin(theta[k]), 1e-9 * a) << k;
    ASSERT_NEAR(sb.vb[k], 0.5 * a * std::sin(theta[k] - 2.0 * kPi / 3.0), 1e-9 * a) << k;
  }
}

// Rows of a reference fixture: the numbers after the step number.
std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/sources/" + name);
  if (!in) ADD_FAILURE() << "fixture " << name << " not found";
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::vector<double> r;
    for (double x; ls >> x;) r.push_back(x);
    rows.push_back(r);
  }
  return rows;
}

// Into a balanced, grounded-wye R-L load the source's response is the
// bilinear discretisation of each phase's circuit (SciPy), step for step.
TEST(Esys65Run, RlLoadFollowsTheBilinearDiscretisation) {
  const auto ref = read_rows("esys_rl_bilinear.txt");
  ASSERT_EQ(ref.size(), 401u);
  for (bool zseq : {true, false}) {
    SCOPED_TRACE(zseq ? "zero sequence" : "no zero sequence");
    SourceBench sb({.itype = 4, .zseq = zseq ? 1 : 0, .rs = 2.0, .rp = 400.0, .l = 0.05, .r0 = 300.0, .l0 = 0.08}, true,
                   3, 9);
    std::array<int, 3> load{};
    for (int p = 0; p < 3; ++p) load[p] = net_add_rlc(1, p + 1, 0, 60.0, 0.05, 0.0);
    sb.ra.ang = 0.3;
    std::vector<double> ia;
    sb.b.output = [&] {
      sb.va.push_back(VNODE(1, 1));
      sb.vb.push_back(VNODE(2, 1));
      ia.push_back(CBR(load[0], 1));
    };
    sb.b.run(4000);
    ASSERT_FALSE(sb.b.stopped());
    const double vpeak = std::sqrt(2.0 / 3.0) * 230.0, ipeak = vpeak / 60.0;
    for (const auto& r : ref) {
      const int k = static_cast<int>(r[0]);
      ASSERT_NEAR(sb.va[k], r[1], 1e-9 * vpeak) << "va at step " << k;
      ASSERT_NEAR(sb.vb[k], r[2], 1e-9 * vpeak) << "vb at step " << k;
      ASSERT_NEAR(ia[k], r[3], 1e-9 * ipeak) << "ia at step " << k;
    }
  }
}

// A step of 1/400 of a 60 Hz cycle, for phasors over whole cycles.
constexpr double kCycleStep = 1.0 / 24000.0;
constexpr int kPerCycle = 400;

cplx positive_sequence_impedance(double rs, double rp, double l) {
  const cplx xl(0.0, kW60 * l);
  return rs + rp * xl / (rp + xl);
}

// A balanced resistive load settles to the phasor solution of the
// positive-sequence circuit once the start-up lag has died away.
TEST(Esys65Run, BalancedResistiveLoadReachesThePhasorSteadyState) {
  SourceBench sb({.rs = 2.0, .rp = 400.0, .l = 0.05}, true, 3, 9, kCycleStep);
  for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 50.0, 0.0, 0.0);
  sb.ra.ang = -0.6;
  const int steps = 20 * kPerCycle;  // a third of a second: exp(-6.7) of the lag left ...
  sb.ra.tmag = 0.01;                 // ... with this lag, exp(-33)
  sb.b.run(steps);
  const cplx e = std::polar(std::sqrt(2.0 / 3.0) * 230.0, -0.6 - kPi / 2.0);
  const cplx want = e * 50.0 / (50.0 + positive_sequence_impedance(2.0, 400.0, 0.05));
  const cplx va = phasor_of(sb.va, kPerCycle, 2);
  const cplx vb = phasor_of(sb.vb, kPerCycle, 2);
  EXPECT_LT(std::abs(va - want), 1e-4 * std::abs(want)) << va << " " << want;
  EXPECT_LT(std::abs(vb - want * std::polar(1.0, -2.0 * kPi / 3.0)), 1e-4 * std::abs(want));
  // Delivered power: three phases of |V|^2 / 2R, per unit of 100 MVA.
  EXPECT_NEAR(sb.out.p, 3.0 * std::norm(want) / 100.0 / 100.0, 1e-3 * sb.out.p);
  EXPECT_NEAR(sb.out.q, 0.0, 1e-3 * sb.out.p);
}

// A single-line-to-ground fault through Rf on phase a of the compiled
// case's source: once its offset has died away the fault current is
// 3 E / (2 Z1 + Z0 + 3 Rf).
TEST(Esys65Run, SingleLineToGroundFaultCurrent) {
  Converted c = convert(0, 1, 6.1, 16.7, 2.7, 8.37);
  SourceBench sb({.rs = c.r1, .l = c.l1, .r0 = c.r0, .l0 = c.l0}, true, 3, 12, kCycleStep);
  std::array<int, 6> f{};  // A-B, B-C, C-A, A-G, B-G, C-G
  const int ends[6][2] = {{1, 2}, {2, 3}, {3, 1}, {1, 0}, {2, 0}, {3, 0}};
  for (int k = 0; k < 6; ++k) f[k] = net_add_switch(1, ends[k][0], ends[k][1], 1.0, 1.0e-6, false);
  constexpr double rf = 0.5;
  sb.b.setup = [&] {
    setup(sb.s, {.rs = c.r1, .l = c.l1, .r0 = c.r0, .l0 = c.l0});
    FAULT3_SETUP(1.0e6, 0.0);
  };
  sb.b.setup_advance = {.rtcf = 17, .rtcl = 1};
  std::vector<double> ifault;
  sb.b.dynamics = [&] {
    run_source(sb.s, sb.ra, sb.out);
    FAULT3(1, f[0], f[1], f[2], f[3], f[4], f[5], 0, TIME >= 0.4 ? 1 : 0, fault::AG, rf);
  };
  sb.b.dynamics_advance = {.stor = 65, .rtcf = 17, .rtcl = 1};
  sb.b.output = [&] { ifault.push_back(CBR(f[3], 1)); };
  sb.b.run(60 * kPerCycle);  // the fault from 24 to 60 cycles
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  const cplx z1 = positive_sequence_impedance(c.r1, 1.0e10, c.l1);
  const cplx z0 = 1.0 / (1.0 / c.r0 + 1.0 / cplx(0.0, kW60 * c.l0));
  const double e = std::sqrt(2.0 / 3.0) * 230.0;
  const double want = 3.0 * e / std::abs(2.0 * z1 + z0 + 3.0 * rf);
  EXPECT_NEAR(std::abs(phasor_of(ifault, kPerCycle, 2)), want, 1e-3 * want);
}

// The storage pointers advance by the same counts on every path: each
// mode, changes between them, with and without the zero sequence and with
// a phase missing. The bench checks every call.
TEST(Esys65Run, StorageAdvanceIsTheSameOnEveryPath) {
  for (bool zseq : {true, false}) {
    for (bool missing : {false, true}) {
      SCOPED_TRACE(testing::Message() << zseq << missing);
      SourceBench sb({.zseq = zseq ? 1 : 0}, true, 3, 9);
      for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 200.0, 0.0, 0.0);
      if (missing) sb.s.ph[1] = 0;
      sb.b.dynamics = [&] {
        sb.ra.mode = (ISTEP / 20) % 5;  // 0, 1, 2, 3 and an undefined 4
        run_source(sb.s, sb.ra, sb.out);
      };
      sb.b.run(200);
      EXPECT_FALSE(sb.b.stopped()) << sb.b.stop_name();
      EXPECT_TRUE(std::isfinite(sb.out.m));
      EXPECT_TRUE(std::isfinite(sb.out.ang));
    }
  }
}

// The voltage regulator brings the regulated bus to its set point; moved
// from mode 2 to mode 1, its integrator carries on where it stood, and
// once enabled the operator's magnitude no longer counts.
TEST(Esys65Run, VoltageRegulatorHoldsTheBusAtItsSetPoint) {
  SourceBench sb({.rs = 2.0, .rp = 400.0, .l = 0.05}, true, 3, 9, kCycleStep);
  for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 50.0, 0.0, 0.0);
  std::vector<double> m;
  sb.b.dynamics = [&] {
    sb.ra.mode = ISTEP < 30 * kPerCycle ? 2 : 1;
    sb.ra.mag = ISTEP < 10 * kPerCycle ? 230.0 : 100.0;
    sb.ra.vref = 0.95;
    sb.ra.pref = 0.0;  // the power regulator has nothing to hold on a passive load
    sb.ra.tip = 1.0e3;
    run_source(sb.s, sb.ra, sb.out);
    m.push_back(sb.out.m);
  };
  sb.b.run(40 * kPerCycle);
  ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
  // The terminal's line-to-line RMS voltage, from its phasor.
  const double vll = std::abs(phasor_of(sb.va, kPerCycle, 2)) * std::sqrt(1.5);
  EXPECT_NEAR(vll, 0.95 * 230.0, 2e-3 * 230.0);
  const int k = 30 * kPerCycle;
  EXPECT_NEAR(m[k], m[k - 1], 1e-3 * m[k - 1]) << "no jump at the change of mode";
  EXPECT_GT(m[k - 1], 0.95);
}

// A fast voltage regulator (integral time 1 ms) on a 500 ohm load at 10,
// 50 and 100 us: its magnitude never goes below zero, where the envelope it
// measures would rise with it and hold it there, and the bus settles at
// its set point (from the phasor of a terminal voltage over whole 50 Hz
// cycles).
TEST(Esys65Run, FastVoltageRegulatorStaysAtItsSetPointAtEveryStep) {
  for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    SourceBench sb({.fz = 50.0, .frun = 50.0}, true, 3, 9, delt);
    for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 500.0, 0.0, 0.0);
    double lowest = 0.0;
    sb.b.dynamics = [&] {
      sb.ra.mode = 2;
      sb.ra.f = 50.0;
      sb.ra.tiv = 1.0e-3;
      run_source(sb.s, sb.ra, sb.out);
      lowest = std::min(lowest, sb.out.m);
    };
    const int per = static_cast<int>(std::lround(0.02 / delt));
    sb.b.run(30 * per);
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    EXPECT_GE(lowest, 0.0);
    const double vll = std::abs(phasor_of(sb.va, per, 2)) * std::sqrt(1.5);
    EXPECT_NEAR(vll, 230.0, 2e-3 * 230.0);
  }
}

// The voltage regulator is an integrator clamped only at 3 times its set
// point: through a three-phase fault at the bus it holds, the magnitude
// winds up towards the clamp, and after the clearing the terminals stand
// far above the set point until it has wound down. The case's source
// impedances, its regulator's lags, at the notes' step; the terminals'
// line-to-line RMS from the three phases (balanced: the root of their sum
// of squares), per unit of 230 kV. Times from the order to clear (each
// phase clears at its current's zero after it).
TEST(Esys65Run, VoltageRegulatorWindsUpThroughATerminalFault) {
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "| three-phase source's voltage regulator (`ESYS65_B_RUN`, mode 2), the case's source impedances, set point {} "
      "pu, measuring lag {} ms, integral time {} ms | its own terminals, {} ohm a phase to ground; a three-phase fault "
      "to ground at them through {} ohm from {} s for {} ms | {} us | the magnitude winds up from {} to {} pu by the "
      "order to clear, towards its clamp of {} times the set point (reached {} ms into a fault of {} ms); the "
      "terminals then reach {} pu, stay above {} pu until {} ms after the order and come back within {} % of the set "
      "point {} ms after it | the set point, held to {} pu before the fault");
  ASSERT_EQ(fig.size(), 19u);
  EXPECT_TRUE(holds(fig, 0, {1.0, 20.0, 50.0}));
  EXPECT_TRUE(holds(fig, 3, {500.0, 0.01, 0.5, 100.0}));
  EXPECT_TRUE(holds(fig, 10, {3.0}));
  EXPECT_TRUE(holds(fig, 12, {300.0}));
  const double on = fig[5].value, delt = fig[7].value * 1e-6;
  struct Run {
    std::vector<double> m, v;  // magnitude (pu) and terminal voltage (pu) per step
  };
  const auto run = [&](double duration) {
    Run r;
    const Converted c = convert(0, 1, 6.1, 16.7, 2.7, 8.37);
    const SetupArgs sa{.rs = c.r1, .l = c.l1, .r0 = c.r0, .l0 = c.l0};
    SourceBench sb(sa, true, 3, 15, delt);
    std::array<int, 6> f{};
    const int ends[6][2] = {{1, 2}, {2, 3}, {3, 1}, {1, 0}, {2, 0}, {3, 0}};
    for (int k = 0; k < 6; ++k) f[k] = net_add_switch(1, ends[k][0], ends[k][1], 1.0, 1.0e-6, false);
    for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, fig[3].value, 0.0, 0.0);
    sb.b.setup = [&] {
      setup(sb.s, sa);
      FAULT3_SETUP(1.0e6, 0.0);
    };
    sb.b.setup_advance = {.rtcf = 17, .rtcl = 1};
    sb.b.dynamics = [&] {
      sb.ra.mode = 2;
      sb.ra.vref = fig[0].value;
      sb.ra.tv = fig[1].value * 1e-3;
      sb.ra.tiv = fig[2].value * 1e-3;
      run_source(sb.s, sb.ra, sb.out);
      const int faulted = TIME >= on && TIME < on + duration - 0.5 * delt ? 1 : 0;
      FAULT3(1, f[0], f[1], f[2], f[3], f[4], f[5], 0, faulted, fault::ABCG, fig[4].value);
      r.m.push_back(sb.out.m);
    };
    sb.b.dynamics_advance = {.stor = 65, .rtcf = 17, .rtcl = 1};
    sb.b.output = [&] {
      double sq = 0.0;
      for (int n = 1; n <= 3; ++n) sq += VNODE(n, 1) * VNODE(n, 1);
      r.v.push_back(std::sqrt(sq) / 230.0);
    };
    sb.b.run(static_cast<int>(std::lround((on + duration + 0.5) / delt)));
    EXPECT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    return r;
  };
  const int first = static_cast<int>(std::lround(on / delt));
  const Run r = run(fig[6].value * 1e-3);
  const int cleared = first + static_cast<int>(std::lround(fig[6].value * 1e-3 / delt));
  EXPECT_TRUE(quotes(fig[8], r.m[first - 1]));
  EXPECT_TRUE(quotes(fig[9], r.m[cleared - 1]));
  EXPECT_TRUE(quotes(fig[18], r.v[first - 1]));
  const auto after = [&](double level) {
    int last = cleared;
    for (int k = cleared; k < static_cast<int>(r.v.size()); ++k)
      if (std::fabs(r.v[k] - fig[0].value) > level) last = k;
    return (last - cleared) * delt * 1e3;
  };
  EXPECT_TRUE(quotes(fig[13], *std::max_element(r.v.begin() + cleared, r.v.end())));
  EXPECT_TRUE(quotes(fig[15], after(fig[14].value - fig[0].value)));
  EXPECT_TRUE(quotes(fig[17], after(fig[16].value * 0.01 * fig[0].value)));
  const Run longer = run(fig[12].value * 1e-3);
  const auto clamp = std::find(longer.m.begin(), longer.m.end(), fig[10].value * fig[0].value);
  ASSERT_NE(clamp, longer.m.end()) << "the clamp is reached";
  EXPECT_TRUE(quotes(fig[11], (clamp - longer.m.begin() - first) * delt * 1e3));
}

// Against a stiff 230 kV bus, reached through 10 ohm per phase, the power
// regulator turns the source's angle until the source delivers its set
// point; the power is checked from the phasors of the terminal voltage and
// the line current. Back in mode 0 the angle the regulator reached holds,
// whatever the operator's angle now says.
TEST(Esys65Run, PowerRegulatorDeliversItsSetPoint) {
  SourceBench sb({.zseq = 0, .rs = 2.0, .rp = 1.0e10, .l = 0.1}, true, 6, 12, kCycleStep);
  std::array<int, 3> bus{}, line{};
  for (int p = 0; p < 3; ++p) {
    bus[p] = net_add_ideal_source(1, 0, 4 + p, 0.0);
    line[p] = net_add_rlc(1, p + 1, 4 + p, 10.0, 0.0, 0.0);
  }
  const double peak = std::sqrt(2.0 / 3.0) * 230.0;
  std::vector<double> ia;
  std::vector<double> angle;
  sb.b.dynamics = [&] {
    for (int p = 0; p < 3; ++p) EBR(bus[p], 1) = peak * std::sin(kW60 * TIME - p * 2.0 * kPi / 3.0);
    sb.ra.mode = ISTEP < 25 * kPerCycle ? 3 : 0;
    sb.ra.ang = ISTEP < 25 * kPerCycle ? 0.0 : 1.0;
    sb.ra.tmag = 0.01;
    sb.ra.pref = 0.5;
    sb.ra.tp = 0.002;
    sb.ra.tip = 0.5;
    run_source(sb.s, sb.ra, sb.out);
    angle.push_back(sb.out.ang);
  };
  sb.b.output = [&] {
    sb.va.push_back(VNODE(1, 1));
    ia.push_back(CBR(line[0], 1));
  };
  for (const int cycles : {25, 35}) {
    if (cycles == 25) sb.b.start(35 * kPerCycle);
    while (sb.b.next_step() <= cycles * kPerCycle && sb.b.step()) {
    }
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    SCOPED_TRACE(testing::Message() << "after " << cycles << " cycles");
    // Three phases of Re(V conj(I)) / 2 in MW, per unit of 100 MVA.
    const cplx v = phasor_of(sb.va, kPerCycle, 2), i = phasor_of(ia, kPerCycle, 2);
    EXPECT_NEAR(1.5 * (v * std::conj(i)).real() / 100.0, 0.5, 1e-3);
    EXPECT_NEAR(sb.out.p, 0.5, 1e-3);
    EXPECT_NEAR(sb.out.m, 1.0, 1e-15) << "the magnitude is the operator's";
  }
  EXPECT_NEAR(angle.back(), angle[25 * kPerCycle - 1], 1e-12) << "the angle held in mode 0";
}

// The regulators' integrator: the trapezoidal integral of u / T from y0
// (one step of it already at time zero), held at its limits with no wind-up
// beyond them, so that it leaves a limit in the step the input turns.
TEST(Esys65Run, IntegratorIsTrapezoidalWithinItsLimits) {
  constexpr double t = 1.0e-3;  // 0.1 per step of 50 us at u = 2
  const std::vector<double> y = run_steps(40, {.stor = 3}, [] {
    const double u = ISTEP < 20 ? 2.0 : -2.0;
    return ESYS_INTEG(0.5, -1.0, 1.0, t, u);
  });
  for (int k = 0; k <= 40; ++k) {
    SCOPED_TRACE(k);
    // The integral of the input's trapezoids up to step k, from 0.5.
    double want = k < 20 ? 0.5 + 0.1 * (k + 1) : 1.0 - 0.1 * (k - 20);
    want = std::clamp(want, -1.0, 1.0);
    EXPECT_NEAR(y[static_cast<std::size_t>(k)], want, 1e-12);
  }
  // Crossed limits: the lower one is applied last.
  EXPECT_EQ(run_steps(1, {.stor = 3}, [] { return ESYS_INTEG(0.0, 1.0, -1.0, t, 2.0); }).back(), 1.0);
}

// Lag time constants the run half cannot work with stop it at time zero.
TEST(Esys65Run, RefusesNegativeLags) {
  struct Row {
    RunArgs a;
    const char* text;
  } rows[] = {
      {{.tmag = -0.05}, "Lag time constants of the source must not be negative"},
      {{.tp = -1.0}, "Lag time constants of the source must not be negative"},
  };
  for (const Row& r : rows) {
    SourceBench sb({});
    sb.ra = r.a;
    sb.b.dynamics_advance = {};
    sb.b.setup = [&] {
      SETCOMPID(3, 9);
      setup(sb.s, {});
    };
    sb.b.run(2);
    EXPECT_TRUE(stopped_with_message(sb.b, "ESYS65_B", r.text, 3, 9));
    EXPECT_EQ(sb.b.stop_step(), 0);
  }
  // No lag at all is a lag of one step.
  SourceBench sb({});
  sb.ra.tmag = 0.0;
  sb.b.run(3);
  EXPECT_FALSE(sb.b.stopped());
}

// An integral time constant below 1e-8 s (none, or a negative one) gives
// its regulator no gain from time zero on: the run goes on, and the
// regulator, first enabled after a cycle of mode 0, holds the magnitude or
// the angle it took over, although the set points ask for others. With a
// time constant the same regulator moves it.
TEST(Esys65Run, IntegralTimeBelowTheFloorLeavesTheRegulatorWithoutGain) {
  struct Row {
    const char* what;
    int mode;  // enabled after the first cycle
    double tiv, tip;
    bool moves;
  } rows[] = {
      {"voltage, none", 2, 0.0, 0.05, false},
      {"voltage, negative", 2, -0.05, 0.05, false},
      {"voltage, below the floor", 2, 0.9e-8, 0.05, false},
      {"power, none", 3, 0.05, 0.0, false},
      {"power, negative", 3, 0.05, -1.0, false},
      {"voltage, 50 ms", 2, 0.05, 0.0, true},
      {"power, 50 ms", 3, 0.0, 0.05, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    SourceBench sb({}, true, 3, 9, kCycleStep);
    for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 500.0, 0.0, 0.0);
    std::vector<double> m, ang;
    sb.b.dynamics = [&] {
      sb.ra.mode = ISTEP < kPerCycle ? 0 : r.mode;
      // The operator's angle turns after the hand-over: an enabled power
      // regulator no longer reads it.
      sb.ra.ang = ISTEP < 2 * kPerCycle ? 0.1 : 0.3;
      sb.ra.tiv = r.tiv;
      sb.ra.tip = r.tip;
      sb.ra.vref = 0.9;
      sb.ra.pref = 0.2;
      run_source(sb.s, sb.ra, sb.out);
      m.push_back(sb.out.m);
      ang.push_back(sb.out.ang);
    };
    sb.b.run(4 * kPerCycle);
    ASSERT_FALSE(sb.b.stopped()) << sb.b.stop_name();
    const bool voltage = r.mode == 2;
    EXPECT_EQ(STOR(voltage ? 54 : 57), r.moves ? 0.5 * kCycleStep / 0.05 : 0.0) << "the regulator's gain";
    const std::vector<double>& q = voltage ? m : ang;
    const double held = voltage ? 1.0 : 0.1 / kDeg;
    if (r.moves) {
      EXPECT_GT(std::fabs(q.back() - held), 1e-3 * std::fabs(held));
    } else {
      for (std::size_t k = kPerCycle; k < q.size(); ++k) ASSERT_NEAR(q[k], held, 1e-12 * std::fabs(held)) << k;
    }
  }
}

// A regulator running from time zero would take its integrator's gain
// there, 0.5 DELT / T; below 1e-8 s (none, negative, no number) the run
// stops at time zero instead, naming the source and the constant. The
// other regulator's constant is not looked at.
TEST(Esys65Run, RegulatorRunningFromTimeZeroNeedsItsIntegralTime) {
  const char* const voltage = "Integral time constant of the voltage regulator must be at least 1E-8 s";
  const char* const power = "Integral time constant of the power regulator must be at least 1E-8 s";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    int mode;
    double tiv, tip;
    const char* text;  // nullptr: the run goes on
  } rows[] = {
      {2, 0.0, 0.05, voltage},   {2, 0.9e-8, 0.0, voltage}, {1, -0.05, 0.05, voltage}, {2, nan, 0.05, voltage},
      {3, 0.05, 0.0, power},     {1, 0.05, 0.9e-8, power},  {3, 0.05, nan, power},     {2, 1.0e-8, 0.0, nullptr},
      {3, 0.0, 1.0e-8, nullptr}, {0, 0.0, 0.0, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << r.mode << ", tiv " << r.tiv << ", tip " << r.tip);
    SourceBench sb({}, true, 3, 9, kCycleStep);
    for (int p = 0; p < 3; ++p) net_add_rlc(1, p + 1, 0, 500.0, 0.0, 0.0);
    sb.ra.mode = r.mode;
    sb.ra.tiv = r.tiv;
    sb.ra.tip = r.tip;
    sb.ra.vref = 0.9;
    if (r.text != nullptr) sb.b.dynamics_advance = {};
    sb.b.setup = [&] {
      SETCOMPID(3, 9);
      setup(sb.s, {});
    };
    sb.b.run(kPerCycle);
    if (r.text == nullptr) {
      EXPECT_FALSE(sb.b.stopped()) << sb.b.stop_name();
      EXPECT_TRUE(std::isfinite(sb.out.m) && std::isfinite(sb.out.ang));
      continue;
    }
    EXPECT_TRUE(stopped_with_message(sb.b, "ESYS65_B", r.text, 3, 9));
    EXPECT_EQ(sb.b.stop_step(), 0);
  }
}

// ---------------------------------------------------------------------------
// The one-routine forms.

// What the run half and the one-routine forms share: the operator's inputs
// over a run that passes through every mode (none, voltage only, both,
// power only), so that the regulators and their hand-overs run too.
struct OneRoutine {
  double z[5] = {-400.0, 2.0, 0.05, 300.0, 0.08};  // element form: -Rp, Rs, L, R0, L0
  int zseq = 1;
  double mag = 230.0;
  bool regulate = true;
  int mode(int step) const { return !regulate || step < 400 ? 0 : step < 800 ? 2 : step < 1200 ? 1 : 3; }
};

// One step's terminal voltages (nodes 1..3), outputs and phase currents.
using Row = std::array<double, 10>;

constexpr int kOneRoutineSteps = 1600;

// The split pair, ESYS65_B or ESYS65 feeding a grounded-wye R-L load at
// nodes 1, 2, 3 (or node `single` alone against ground), the source's
// neutral at node 4 through 5 ohm when `neutral`, regulated bus 1, 2, 3.
enum class Form { SPLIT, BRANCHES, NODES };

std::vector<Row> run_one_routine(Form form, const OneRoutine& o, const SetupArgs& split, bool neutral = false,
                                 int single = 0) {
  ModelBench b({.nodes = 7, .branches = 14, .storage = 160});
  const int nn = neutral ? 4 : 0;
  Source s;
  if (form != Form::NODES) {
    for (int p = 0; p < 3; ++p) {
      const int n = single ? (p == 0 ? single : 0) : p + 1;
      s.ph[p] = n ? net_add_switch(1, nn, n, 1.0, 1.0, true) : 0;
    }
    for (int p = 0; p < 3 && !single; ++p) s.cp[p] = net_add_switch(1, p + 1, (p + 1) % 3 + 1, 1.0, 0.0, false);
  }
  for (int n = 1; n <= 7; ++n) {
    if (n == 4 && neutral) {
      net_add_rlc(1, 4, 0, 5.0, 0.0, 0.0);
    } else if ((single == 0 && n <= 3) || n == single) {
      net_add_rlc(1, n, 0, 60.0, 0.05, 0.0);
    } else {
      net_add_rlc(1, n, 0, 1.0e3, 0.0, 0.0);  // nodes the source does not use
    }
  }
  Row r{};
  std::vector<Row> rows;
  const double ang = 0.3, sign = single ? -1.0 : 1.0;
  auto run_args = [&] { return RunArgs{.mode = o.mode(ISTEP), .mag = sign * o.mag, .ang = ang}; };
  switch (form) {
    case Form::SPLIT:
      b.setup = [&] { setup(s, split); };
      b.setup_advance = {.rtcf = 15, .rtcl = 1};
      b.dynamics = [&] {
        const RunArgs a = run_args();
        RunOut out;
        run_source(s, a, out);
        r = {0, 0, 0, out.p, out.q, out.m, out.ang};
      };
      b.dynamics_advance = kRunAdvance;
      break;
    case Form::BRANCHES:
      b.dynamics = [&] {
        const RunArgs a = run_args();
        ESYS65_B(1, s.ph[0], s.ph[1], s.ph[2], s.cp[0], s.cp[1], s.cp[2], 1, a.na, a.nb, a.nc, o.z[0], o.z[1], o.z[2],
                 o.z[3], o.z[4], 60.0, a.f, a.mode, a.mag, a.tmag, a.ka, a.kb, a.kc, a.ang, 230.0, 100.0, a.vref, 230.0,
                 a.tv, a.tiv, a.pref, a.tp, a.tip, o.zseq, r[3], r[4], r[5], r[6]);
      };
      b.dynamics_advance = {.stor = 65};
      break;
    case Form::NODES:
      b.dynamics = [&] {
        RunArgs a = run_args();
        a.mag = o.mag;
        const int pa = single ? 0 : 1, pb = single ? 0 : 2, pc = single ? 0 : 3;
        ESYS65(1, pa, pb, pc, single ? single : nn, 1, a.na, a.nb, a.nc, o.z[0], o.z[1], o.z[2], o.z[3], o.z[4], 60.0,
               a.f, a.mode, a.mag, a.tmag, a.ka, a.kb, a.kc, a.ang, 230.0, 100.0, a.vref, 230.0, a.tv, a.tiv, a.pref,
               a.tp, a.tip, o.zseq, r[3], r[4], r[5], r[6], r[7], r[8], r[9]);
      };
      b.dynamics_advance = {.stor = 65};
      break;
  }
  b.output = [&] {
    const int first = single ? single : 1;
    for (int p = 0; p < 3; ++p) r[p] = VNODE(single ? first : p + 1, 1);
    // The branch forms' terminal currents (the nodal form reports them at
    // its next call).
    if (form != Form::NODES) {
      for (int p = 0; p < 3; ++p) {
        const int ab = s.cp[p], ca = s.cp[(p + 2) % 3];
        r[7 + p] = (s.ph[p] ? CBR(s.ph[p], 1) : 0.0) - (ab ? CBR(ab, 1) : 0.0) + (ca ? CBR(ca, 1) : 0.0);
      }
    }
    rows.push_back(r);
  };
  b.run(kOneRoutineSteps);
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  return rows;
}

// The largest difference of column c between two runs, relative to the
// column's largest magnitude.
double column_difference(const std::vector<Row>& x, const std::vector<Row>& y, int c) {
  double d = 0.0, m = 1.0e-30;
  for (std::size_t k = 0; k < x.size() && k < y.size(); ++k) {
    d = std::max(d, std::abs(x[k][c] - y[k][c]));
    m = std::max(m, std::abs(y[k][c]));
  }
  return d / m;
}

// ESYS65_B and the split pair given the same source: the same voltages and
// output channels at every step, in the element form, in a magnitude form
// whose fit takes the same root, with and without a zero sequence (a
// switch of 2 leaves the one-routine form without one).
TEST(Esys65OneRoutine, BranchFormMatchesTheSplitPair) {
  struct Case {
    const char* what;
    OneRoutine o;
    SetupArgs split;
  };
  const Case cases[] = {
      {"element form", {}, {.rs = 2.0, .rp = 400.0, .l = 0.05, .r0 = 300.0, .l0 = 0.08}},
      {"element form, no zero sequence",
       {.zseq = 0},
       {.zseq = 0, .rs = 2.0, .rp = 400.0, .l = 0.05, .r0 = 300.0, .l0 = 0.08}},
      {"switch 2 is no zero sequence",
       {.zseq = 2},
       {.zseq = 0, .rs = 2.0, .rp = 400.0, .l = 0.05, .r0 = 300.0, .l0 = 0.08}},
      {"magnitude form",
       {.z = {20.0, 80.0, 3.0, 40.0, 75.0}},
       {.form = 1, .z1 = 20.0, .th1 = 80.0, .h2 = 3.0, .z0 = 40.0, .th0 = 75.0}},
      {"magnitude form, harmonic 2, zero sequence at 90 degrees",
       {.z = {15.0, 60.0, 2.0, 30.0, 90.0}},
       {.form = 1, .z1 = 15.0, .th1 = 60.0, .h2 = 2.0, .z0 = 30.0, .th0 = 90.0}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto split = run_one_routine(Form::SPLIT, k.o, k.split);
    const auto one = run_one_routine(Form::BRANCHES, k.o, k.split);
    ASSERT_EQ(one.size(), split.size());
    for (int c = 0; c < 7; ++c) EXPECT_LT(column_difference(one, split, c), 1e-12) << "column " << c;
    EXPECT_GT(std::abs(split.back()[3]), 0.1) << "the source delivers power";
  }
}

// ESYS65 on nodes against ESYS65_B on branches: the node voltages, the
// outputs and the terminal currents, grounded and with the neutral on a
// node of its own, in both impedance forms.
TEST(Esys65OneRoutine, NodalFormMatchesTheBranchForm) {
  struct Case {
    const char* what;
    OneRoutine o;
    bool neutral;
  };
  const Case cases[] = {
      {"element form", {}, false},
      {"element form, neutral node", {}, true},
      {"magnitude form, no zero sequence", {.z = {20.0, 80.0, 3.0, 40.0, 75.0}, .zseq = 0}, false},
      {"magnitude form", {.z = {20.0, 80.0, 3.0, 40.0, 75.0}}, false},
      {"magnitude form, neutral node", {.z = {20.0, 80.0, 3.0, 40.0, 75.0}}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const auto branches = run_one_routine(Form::BRANCHES, k.o, {}, k.neutral);
    const auto nodes = run_one_routine(Form::NODES, k.o, {}, k.neutral);
    ASSERT_EQ(nodes.size(), branches.size());
    double worst = 0.0;
    for (std::size_t s = 0; s < nodes.size(); ++s)
      for (int p = 0; p < 3; ++p) worst = std::max(worst, std::abs(nodes[s][p] - branches[s][p]));
    EXPECT_LT(worst, 1e-9);
    for (int c = 3; c < 7; ++c) EXPECT_LT(column_difference(nodes, branches, c), 1e-9) << "column " << c;
    // The phase currents are reported one call after their solution.
    double iworst = 0.0;
    for (std::size_t s = 1; s < nodes.size(); ++s)
      for (int p = 7; p < 10; ++p) iworst = std::max(iworst, std::abs(nodes[s][p] - branches[s - 1][p]));
    EXPECT_LT(iworst, 1e-9);
    EXPECT_GT(std::abs(branches.back()[7]), 0.1);
  }
}

// No phase nodes and a neutral node of 7: phase a between node 7 and ground
// with the magnitude negated, the outputs negated with it; as the branch
// form with a phase-a branch from ground to node 7 and the magnitude
// negated.
TEST(Esys65OneRoutine, NeutralNodeAloneDrivesItAgainstGroundReversed) {
  const OneRoutine o{.zseq = 0, .regulate = false};
  const auto branches = run_one_routine(Form::BRANCHES, o, {}, false, 7);
  const auto nodes = run_one_routine(Form::NODES, o, {}, false, 7);
  ASSERT_EQ(nodes.size(), branches.size());
  double worst = 0.0, vmax = 0.0;
  for (std::size_t s = 0; s < nodes.size(); ++s) {
    worst = std::max(worst, std::abs(nodes[s][0] - branches[s][0]));
    vmax = std::max(vmax, std::abs(nodes[s][0]));
  }
  EXPECT_LT(worst, 1e-9);
  EXPECT_GT(vmax, 100.0);
  double d7 = 0.0;
  for (int c = 3; c < 7; ++c) {
    double d = 0.0;
    for (std::size_t s = 0; s < nodes.size(); ++s) d = std::max(d, std::abs(nodes[s][c] + branches[s][c]));
    EXPECT_LT(d, 1e-9) << "column " << c << " negated";
  }
  for (std::size_t s = 1; s < nodes.size(); ++s) d7 = std::max(d7, std::abs(nodes[s][7] + branches[s - 1][7]));
  EXPECT_LT(d7, 1e-9) << "phase current a negated";
  EXPECT_NEAR(nodes.back()[5], 1.0, 1e-12) << "the magnitude as given";
}

// A one-routine source set up at time zero on the six branches (ESYS65_B)
// or on nodes 1, 2, 3 (ESYS65) of subsystem 1, the component 2:77.
struct OneRoutineSetup {
  bool nodal = false;
  double z[5] = {-400.0, 2.0, 0.05, 300.0, 0.08};
  int zseq = 1;
  double mva = 100.0;
  int na = 1;
  int mode = 0;
  double tiv = 0.05;
};

ModelBench& set_up_one_routine(ModelBench& b, const OneRoutineSetup& a) {
  const Source s = add_source(true);
  b.dynamics = [s, a] {
    SETCOMPID(2, 77);
    double p, q, m, ang, ia, ib, ic;
    if (a.nodal)
      ESYS65(1, a.na, 2, 3, 0, 1, 1, 2, 3, a.z[0], a.z[1], a.z[2], a.z[3], a.z[4], 60.0, 60.0, a.mode, 230.0, 0.05, 1.0,
             1.0, 1.0, 0.0, 230.0, a.mva, 1.0, 230.0, 0.02, a.tiv, 1.0, 0.02, 0.05, a.zseq, p, q, m, ang, ia, ib, ic);
    else
      ESYS65_B(1, s.ph[0], s.ph[1], s.ph[2], s.cp[0], s.cp[1], s.cp[2], 1, 1, 2, 3, a.z[0], a.z[1], a.z[2], a.z[3],
               a.z[4], 60.0, 60.0, a.mode, 230.0, 0.05, 1.0, 1.0, 1.0, 0.0, 230.0, a.mva, 1.0, 230.0, 0.02, a.tiv, 1.0,
               0.02, 0.05, a.zseq, p, q, m, ang);
  };
  b.dynamics_advance = {.stor = 65};
  b.run(1);
  return b;
}

// The console from the line that contains `first` on.
std::vector<std::string> lines_from(ModelBench& b, std::string_view first) {
  const auto& c = b.console();
  auto it = std::find_if(c.begin(), c.end(), [&](const std::string& l) { return l.find(first) != std::string::npos; });
  return {it, c.end()};
}

// The checks of the impedance data: the console lines of the branch form's
// two fatal checks, the catalogue messages (which stop the run) and the
// checks that keep the constants finite.
TEST(Esys65OneRoutine, ImpedanceChecksStopWithTheirLines) {
  const std::vector<std::string> invalid_angle = {" Invalid +ve Sequence Impedance Entered!",
                                                  " 0 < Phase Angle < 89.9 deg!", " Aborting....."};
  const std::vector<std::string> invalid_zero = {" Invalid Zero Sequence Impedance Entered!",
                                                 " 0<Phase Angle< 90 deg and ",
                                                 " Mag. must be > 0.01% of base impedance!", " Aborting....."};
  auto catalogue = [](const char* second) {
    return std::vector<std::string>{" **** CHECK INPUT DATA FOR ESYS65 ! ***", second,
                                    " * ERROR IN ESYS65 CONNECTED TO NODES   1 ,  2 AND   3 IN SUBSYSTEM   1 *"};
  };
  struct Case {
    const char* what;
    OneRoutineSetup a;
    const char* stop;  // nullptr: passes
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"angle 89.995", {.z = {20.0, 89.995, 3.0, 40.0, 75.0}}, "ESYS65_B", invalid_angle},
      {"negative angle, nodes", {.nodal = true, .z = {20.0, -1.0, 3.0, 40.0, 75.0}}, "ESYS65", invalid_angle},
      {"angle 89.99 passes", {.z = {20.0, 89.99, 3.0, 40.0, 75.0}}, nullptr, {}},
      {"harmonic number 1.5",
       {.z = {20.0, 80.0, 1.5, 40.0, 75.0}},
       "OUTMSG",
       catalogue(" THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! ")},
      {"harmonic number 1.5, nodes",
       {.nodal = true, .z = {20.0, 80.0, 1.5, 40.0, 75.0}},
       "OUTMSG",
       catalogue(" THE HARMONIC NUMBER RN MUST BE A REAL NUMBER > 2.0 ! ")},
      {"small positive sequence",
       {.z = {5.0e-3, 80.0, 3.0, 40.0, 75.0}},
       "OUTMSG",
       catalogue(" IMPEDANCE Z1 IS < .001% OF BASE IMPEDANCE !")},
      {"small zero sequence, nodes",
       {.nodal = true, .z = {20.0, 80.0, 3.0, 5.0e-3, 75.0}},
       "OUTMSG",
       catalogue(" IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !")},
      {"small zero sequence without one passes", {.z = {20.0, 80.0, 3.0, 5.0e-3, 75.0}, .zseq = 0}, nullptr, {}},
      {"small zero-sequence resistance", {.z = {-400.0, 2.0, 0.05, 5.0e-3, 0.08}}, "ESYS65_B", invalid_zero},
      {"small zero-sequence inductance, nodes",
       {.nodal = true, .z = {-400.0, 2.0, 0.05, 300.0, 1.0e-5}},
       "OUTMSG",
       catalogue(" IMPEDANCE Z0 IS < .001% OF BASE IMPEDANCE !")},
      {"element form: no positive-sequence check", {.z = {-1.0e-9, 1.0e-9, 0.0, 300.0, 0.08}}, nullptr, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 128});
    set_up_one_routine(b, k.a);
    if (!k.stop) {
      EXPECT_FALSE(b.stopped()) << b.stop_name();
      continue;
    }
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), k.stop);
    const auto got = lines_from(b, k.lines[0].substr(1));
    ASSERT_GE(got.size(), k.lines.size());
    for (std::size_t j = 0; j < k.lines.size(); ++j) EXPECT_EQ(got[j], k.lines[j]);
  }

  struct Stop {
    OneRoutineSetup a;
    const char* text;
  };
  const Stop stops[] = {
      {{.nodal = true, .mva = 0.0}, "Base MVA must be greater than 0"},
      {{.mva = -1.0}, "Base MVA must be greater than 0"},
      // The run half's checks come with it.
      {{.mode = 2, .tiv = 0.0}, "Integral time constant of the voltage regulator must be at least 1E-8 s"},
      {{.nodal = true, .mode = 1, .tiv = -1.0},
       "Integral time constant of the voltage regulator must be at least 1E-8 s"},
  };
  for (const Stop& k : stops) {
    ModelBench b({.nodes = 3, .branches = 6, .storage = 128});
    set_up_one_routine(b, k.a);
    EXPECT_TRUE(stopped_with_message(b, k.a.nodal ? "ESYS65" : "ESYS65_B", k.text, 2, 77));
  }
  ModelBench b({.nodes = 3, .branches = 6, .storage = 128});
  set_up_one_routine(b, {.nodal = true, .na = -1});
  EXPECT_EQ(b.stop_name(), "ESYS65");
}

// The elements the branch form registers: the magnitude form's fit holds
// the angle at the fundamental and at the harmonic order with the given
// magnitude; at 0 degrees the impedance is Rs alone; a zero-sequence angle
// of 0 or 90 degrees leaves the missing element all but open.
TEST(Esys65OneRoutine, MagnitudeFormElements) {
  struct Case {
    double z[5];
    double rs, rp, l, r0, l0;  // -1: the fit, checked by its angles
  };
  const double w = kW60;
  const Case cases[] = {
      {{20.0, 80.0, 3.0, 40.0, 75.0}, -1, -1, -1, 40.0 / std::cos(75.0 * kDeg), 40.0 / (w * std::sin(75.0 * kDeg))},
      {{20.0, 0.0, 3.0, 40.0, 0.0}, 20.0, 0.0, 0.0, 40.0, 40.0e6 / w},
      {{20.0, 45.0, 2.0, 40.0, 90.0}, -1, -1, -1, 40.0e6, 40.0 / w},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.z[1]);
    ModelBench b({.nodes = 3, .branches = 6, .storage = 128});
    set_up_one_routine(b, {.z = {k.z[0], k.z[1], k.z[2], k.z[3], k.z[4]}});
    ASSERT_FALSE(b.stopped()) << b.stop_name();
    ASSERT_EQ(NHARM, 1);
    EXPECT_EQ(HARM_KIND(1), 3);
    const double rs = HARM_R1(1), rp = HARM_R2(1), l = HARM_R3(1);
    if (k.rs >= 0.0) {
      EXPECT_EQ(rs, k.rs);
      EXPECT_EQ(rp, k.rp);
      EXPECT_EQ(l, k.l);
    } else {
      auto z = [&](double h) {
        const cplx xl(0.0, h * w * l);
        return rs + rp * xl / (rp + xl);
      };
      EXPECT_NEAR(std::abs(z(1.0)), k.z[0], 1e-9 * k.z[0]);
      EXPECT_NEAR(std::arg(z(1.0)), k.z[1] * kDeg, 1e-9);
      EXPECT_NEAR(std::arg(z(k.z[2])), k.z[1] * kDeg, 1e-9);
    }
    EXPECT_NEAR(HARM_R4(1), k.r0, 1e-9 * k.r0);
    EXPECT_NEAR(HARM_R5(1), k.l0, 1e-9 * k.l0);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
