#include "models/control/current_transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;

// The compiled case's transformer: 1/400 turns, two R-L elements, a core of
// 0.0065 m2 and 0.5 m, and its characteristic and losses.
struct CtData {
  int n1 = 1, n2 = 400;
  double ra = 0.5, la = 0.0008, rb = 0.75, lb = 1.0e-5;
  double a0 = 0.0035, a1 = 0.00117, a2 = 3.6e-8;
  int k1 = 9, k2 = 35;
  double c1 = 0.1, c2 = 0.1, c3 = 0.11, c4 = 3.0e-5;
  double bref = 1.0, f = 60.0, area = 0.0065, lc = 0.5, b0 = 0.0, h0 = 0.0;
  void setup() const {
    CT_SETUP(n1, n2, ra, la, rb, lb, a0, a1, a2, k1, k2, c1, c2, c3, c4, bref, f, area, lc, b0, h0);
  }
};

constexpr Advance kSetup{.rtcf = 19, .rtci = 2};
constexpr Advance kRun{.storf = 77, .rtcf = 19, .rtci = 2};

// Runs one transformer on steps 0 .. n with the primary current i1(step);
// `watch` sees the state block after every call.
std::vector<double> run_ct(const CtData& d, int n, double delt, const std::function<double(int)>& i1,
                           const std::function<void(int)>& watch = {}) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = delt});
  b.solve = false;
  std::vector<double> i2;
  b.setup = [&] { d.setup(); };
  b.dynamics = [&] {
    const int j = NSTORF;
    double out = 0.0;
    CT_RUN(i1(ISTEP), out);
    i2.push_back(out);
    if (watch) watch(j);
  };
  b.setup_advance = kSetup;
  b.dynamics_advance = kRun;
  b.run(n);
  EXPECT_FALSE(b.stopped());
  return i2;
}

TEST(CurrentTransformer, NoPrimaryCurrentGivesNothing) {
  const std::vector<double> i2 = run_ct(
      CtData{}, 400, 50.0e-6, [](int) { return 0.0; },
      [](int j) {
        for (int k = 12; k <= 73; ++k) ASSERT_EQ(STORF(j + k), 0.0);
      });
  for (double v : i2) ASSERT_EQ(v, 0.0);
}

TEST(CurrentTransformer, LinearCoreMatchesItsPhasorCircuit) {
  // A linear core (a1 = a2 = 0, no losses) of magnetizing inductance
  // A N2 / a0 = 0.052 H: the secondary current is the ideal one divided
  // between the magnetizing branch and the secondary circuit.
  CtData d;
  d.a0 = 50.0;
  d.a1 = d.a2 = 0.0;
  d.c1 = d.c2 = d.c3 = d.c4 = 0.0;
  constexpr int kPer = 400;  // steps per period of 60 Hz
  const double delt = 1.0 / (60.0 * kPer), w = 2.0 * kPi * 60.0;
  const double ipk = 2.0;  // kA
  const std::vector<double> i2 =
      run_ct(d, 30 * kPer, delt, [&](int k) { return ipk * std::sin(2.0 * kPi * (k % kPer) / kPer); });
  const double lm = d.area * d.n2 / d.a0, ls = d.la + d.lb, r = d.ra + d.rb;
  const std::complex<double> j(0.0, 1.0);
  // sin(wt) = Re(-j e^{jwt}); the ideal secondary current is 1000 N1/N2 I1.
  const std::complex<double> ideal = -j * 1000.0 * ipk / static_cast<double>(d.n2);
  const std::complex<double> expect = ideal * (j * w * lm) / (r + j * w * (lm + ls));
  const std::complex<double> got = phasor_of(i2, kPer, 2);
  EXPECT_LT(std::abs(got - expect), 0.005 * std::abs(expect)) << got << " against " << expect;
  EXPECT_GT(std::abs(ideal - expect), 0.02 * std::abs(ideal)) << "the core must take a visible share";
}

TEST(CurrentTransformer, SaturatesUnderAnOffsetAsAnIndependentIntegrationOfItsCore) {
  // Losses left out and a resistive burden; a fully offset 40 kA primary
  // current saturates the core from about 55 ms on.
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/ct_saturation_reference.txt");
  std::vector<double> ideal, expect;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int k = 0;
    double a = 0.0, b = 0.0;
    in >> k >> a >> b;
    ideal.push_back(a);
    expect.push_back(b);
  }
  ASSERT_EQ(expect.size(), 2001u);
  CtData d;
  d.c1 = d.c2 = d.c3 = d.c4 = 0.0;
  d.la = d.lb = 0.0;
  const double w = 2.0 * kPi * 60.0, delt = 50.0e-6;
  const std::vector<double> i2 = run_ct(d, 2000, delt, [&](int k) {
    const double t = k * delt;
    return 40.0 * (std::exp(-t / 0.05) - std::cos(w * t));
  });
  double worst = 0.0, deficit = 0.0;
  for (int k = 0; k <= 2000; ++k) {
    worst = std::fmax(worst, std::fabs(i2[k] - expect[k]));
    deficit = std::fmax(deficit, std::fabs(ideal[k] - i2[k]));
  }
  // Saturated, the secondary current falls short of the ideal one by more
  // than 60 A of its peak of 130 A; the model follows the independent
  // integration to 1 A (the difference halves with the step).
  EXPECT_GT(deficit, 60.0);
  EXPECT_LT(worst, 1.0);
}

// The reference's secondary current by instant k of 10 us (NaN where it
// has none).
std::vector<double> deep_saturation_reference() {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/ct_deep_saturation_reference.txt");
  std::vector<double> i2(10001, std::nan(""));
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    int k = 0;
    double v = 0.0;
    in >> k >> v;
    if (k >= 0 && k <= 10000) i2[k] = v;
  }
  return i2;
}

TEST(CurrentTransformer, DeepSaturationThroughItsLeakageKeepsToTheCircuit) {
  // The case's transformer with its whole secondary circuit (0.81 mH of
  // leakage), losses left out, a fully offset 40 kA primary current at
  // X/R 30: from the second cycle on the core runs beyond 1.8 T, where the
  // step's equation is stiff (a pass on its own result moves by some 7
  // times its error). Solved to convergence, every step keeps to the
  // circuit's stiff solution within 1 A of the 190 A peak at 20, 50 and
  // 100 us.
  const std::vector<double> expect = deep_saturation_reference();
  CtData d;
  d.c1 = d.c2 = d.c3 = d.c4 = 0.0;
  const double w = 2.0 * kPi * 60.0, tau = 30.0 / w;
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "within {} A of its 190 A peak at 20, 50 and 100 us (measured {}, {} and {} A:");
  ASSERT_EQ(fig.size(), 4u);
  const int strides[] = {2, 5, 10};  // steps of 10 us
  for (int r = 0; r < 3; ++r) {
    const int stride = strides[r];
    const double delt = stride * 10.0e-6;
    const int n = 10000 / stride;
    const std::vector<double> i2 = run_ct(d, n, delt, [&](int k) {
      const double t = k * delt;
      return 40.0 * (std::exp(-t / tau) - std::cos(w * t));
    });
    double worst = 0.0, peak = 0.0;
    for (int k = 0; k <= n; ++k) {
      ASSERT_FALSE(std::isnan(expect[k * stride])) << k;
      worst = std::fmax(worst, std::fabs(i2[k] - expect[k * stride]));
      peak = std::fmax(peak, std::fabs(expect[k * stride]));
    }
    RecordProperty("worst_A_at_" + std::to_string(stride * 10) + "us", std::to_string(worst));
    EXPECT_GT(peak, 189.0);
    EXPECT_LT(worst, fig[0].value) << delt;
    EXPECT_TRUE(quotes(fig[1 + r], worst)) << delt;
  }
}

TEST(CurrentTransformer, LossesStartAfterElevenSteps) {
  // Two transformers, one without losses, on the same current: equal while
  // TIME <= 10 DELT, apart from step 11 on.
  CtData lossy, lossless;
  lossless.c1 = lossless.c2 = lossless.c3 = lossless.c4 = 0.0;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = 50.0e-6});
  b.solve = false;
  std::vector<double> x, y;
  b.setup = [&] {
    lossy.setup();
    lossless.setup();
  };
  b.dynamics = [&] {
    const double i1 = 30.0 * std::sin(377.0 * TIME);
    double p = 0.0, q = 0.0;
    CT_RUN(i1, p);
    CT_RUN(i1, q);
    x.push_back(p);
    y.push_back(q);
  };
  b.setup_advance = kSetup + kSetup;
  b.dynamics_advance = kRun + kRun;
  b.run(20);
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(x[k], y[k]) << k;
  for (int k = 11; k <= 20; ++k) EXPECT_NE(x[k], y[k]) << k;
}

TEST(CurrentTransformer, InitialFluxAndItsWindow) {
  // B0 = 0.7 with H0 = 0: the flux linkage starts at 0.7 A N2 while the
  // flux density the characteristic multiplies starts at 0, and as both
  // integrate the same voltage, it stays 0.7 below.
  CtData d;
  d.b0 = 0.7;
  const double delt = 50.0e-6, r0 = 1.0 / (d.area * d.n2);
  run_ct(
      d, 300, delt, [](int k) { return 0.3 * std::sin(0.05 * k); },
      [&](int j) { ASSERT_NEAR(STORF(j + 8), r0 * STORF(j + 7) - 0.7, 1e-12) << ISTEP; });
  // Without current the flux density stays 0.7: every window sample is
  // 0.7, so the window's mean counts the samples: one at time zero, then
  // one every 4.3 steps (the sampling interval 1 / (62 f)).
  d.f = 1.0 / (62.0 * 4.3 * delt);
  int step = 0;
  run_ct(
      d, 40, delt, [](int) { return 0.0; },
      [&](int j) {
        const int samples = 1 + static_cast<int>(step / 4.3);
        EXPECT_NEAR(STORF(j + 11), 0.7 * samples / 62.0, 1e-12) << step;
        EXPECT_NEAR(STORF(j + 73), 0.7, 1e-12) << "the newest sample";
        ++step;
      });
}

TEST(CurrentTransformer, BadDataStopsTheSetUp) {
  const struct {
    const char* text;
    std::function<void(CtData&)> spoil;
  } cases[] = {
      {"Primary turns of CT must be > 0", [](CtData& d) { d.n1 = 0; }},
      {"Secondary turns of CT must be > 0", [](CtData& d) { d.n2 = -400; }},
      {"Frequency of CT must be > 0", [](CtData& d) { d.f = 0.0; }},
      {"Core area of CT must be > 0", [](CtData& d) { d.area = -1.0; }},
      {"Core length of CT must be > 0", [](CtData& d) { d.lc = 0.0; }},
      {"Magnetizing curve of CT is 0 at the initial flux density", [](CtData& d) { d.a0 = 0.0; }},
  };
  for (const auto& c : cases) {
    CtData d;
    c.spoil(d);
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128});
    SETCOMPID(4, 321);
    b.setup = [&] { d.setup(); };
    b.run(2);
    EXPECT_TRUE(stopped_with_message(b, "CT_SETUP", c.text, 4, 321)) << c.text;
    EXPECT_EQ(b.stop_step(), -1);
  }
}

TEST(CurrentTransformer, OneRoutineFormReadsItsCoreAndStepsAlike) {
  ScratchDir dir;
  // f, iron fraction, A, lc, B0, H0.
  ScratchDir::write("ct.dat", "C core data\n 60.0 1.0 0.0065 0.5 0.0 0.0\n 60.0 0.0 0.0065 0.5 0.0 0.0\n");
  const CtData d;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = 50.0e-6});
  b.solve = false;
  std::vector<double> two, one;
  b.setup = [&] { d.setup(); };
  b.dynamics = [&] {
    const double i1 = 50.0 * (std::exp(-TIME / 0.03) - std::cos(377.0 * TIME));
    double p = 0.0, q = 0.0;
    CT_RUN(i1, p);
    CT_FILE(i1, d.ra, d.la, 400.0, d.rb, d.lb, d.a0, d.a1, d.a2, d.k1, d.k2, d.c1, d.c2, d.c3, d.c4, d.bref, q);
    two.push_back(p);
    one.push_back(q);
  };
  b.setup_advance = kSetup;
  b.dynamics_advance = kRun + Advance{.storf = 77};
  IUNIT = 49;
  FILENAME = "ct.dat";
  OPENFILE();
  b.run(600);
  EXPECT_FALSE(b.stopped());
  EXPECT_EQ(one, two);

  // The next line gives no iron: the area check stops the next run.
  ModelBench c({.nodes = 1, .branches = 1, .storage = 128});
  c.dynamics = [&] {
    double q = 0.0;
    CT_FILE(1.0, d.ra, d.la, 400.0, d.rb, d.lb, d.a0, d.a1, d.a2, d.k1, d.k2, d.c1, d.c2, d.c3, d.c4, d.bref, q);
  };
  c.run(1);
  EXPECT_TRUE(stopped_with_message(c, "CT_FILE", "Core area of CT must be > 0", COMPID(1), COMPID(2)));
  CLOSE_ALL_UNITS();
  IUNIT = 49;
}

TEST(CurrentTransformer, OneRoutineFormNeedsADataLine) {
  ScratchDir dir;
  ScratchDir::write("ct.dat", "DATADSO:\n 60.0 1.0 0.0065 0.5 0.0 0.0\n");
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128});
  b.dynamics = [] {
    double q = 0.0;
    CT_FILE(1.0, 0.5, 0.0008, 400.0, 0.75, 1.0e-5, 0.0035, 0.00117, 3.6e-8, 9, 35, 0.1, 0.1, 0.11, 3.0e-5, 1.0, q);
  };
  IUNIT = 49;
  FILENAME = "ct.dat";
  OPENFILE();
  b.run(1);
  EXPECT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "CT_FILE");
  EXPECT_TRUE(b.printed("Error while reading data"));
  CLOSE_ALL_UNITS();
  IUNIT = 49;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
