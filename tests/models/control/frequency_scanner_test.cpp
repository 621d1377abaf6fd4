#include "models/control/frequency_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/doc_figures.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;

std::ifstream fixture(const char* name) {
  return std::ifstream(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/" + name);
}

// The difference of two angles brought into (-pi, pi].
double angle_diff(double a, double b) { return std::remainder(a - b, 2.0 * kPi); }

TEST(FrequencyScanner, SpectrumMatchesTheFastFourierTransform) {
  std::ifstream f = fixture("fft_bins_reference.txt");
  std::string line;
  int checked = 0;
  while (std::getline(f, line)) {
    std::istringstream head(line);
    std::string tag;
    int m = 0;
    head >> tag >> m;
    ASSERT_EQ(tag, "spectrum");
    const int n = m / 2 - 1;
    std::vector<double> buf(m), mag(n), ph(n);
    for (int k = 0; k < m; ++k) buf[k] = std::sin(0.7 * k + 0.013 * k * k) + 0.3 * std::cos(2.1 * k) + 0.1;
    double dc = 0.0;
    FFT_SPECTRUM(buf.data(), n, mag.data(), ph.data(), dc);
    for (int k = 1; k <= n; ++k) {
      std::getline(f, line);
      std::istringstream in(line);
      int j = 0;
      double a = 0.0, p = 0.0;
      in >> j >> a >> p;
      ASSERT_EQ(j, k);
      EXPECT_NEAR(mag[k - 1], a, 1e-12) << "M " << m << " harmonic " << k;
      EXPECT_NEAR(angle_diff(ph[k - 1], p), 0.0, 1e-12) << "M " << m << " harmonic " << k;
    }
    std::getline(f, line);
    std::istringstream in(line);
    double ref_dc = 0.0;
    in >> tag >> ref_dc;
    EXPECT_NEAR(dc, ref_dc, 1e-12) << m;
    ++checked;
  }
  EXPECT_EQ(checked, 6);
}

TEST(FrequencyScanner, AntiAliasingFilterIsTheBilinearTransformOfItsFunction) {
  std::ifstream f = fixture("aa_filter_reference.txt");
  std::string line;
  int cases = 0;
  while (std::getline(f, line)) {
    std::istringstream head(line);
    std::string tag;
    double fc = 0.0, dt = 0.0, c[7];
    head >> tag >> fc >> dt;
    for (double& v : c) head >> v;
    std::vector<double> u, y;
    for (int k = 0; k < 600; ++k) {
      std::getline(f, line);
      std::istringstream in(line);
      int j = 0;
      double a = 0.0, b = 0.0;
      in >> j >> a >> b;
      u.push_back(a);
      y.push_back(b);
    }
    const std::vector<double> out = run_steps(
        599, {.stor = 49},
        [&] { return FFT_AA_FILTER(u[ISTEP], fc, c[0], c[1], c[2], c[3], c[4], c[5], c[6], false); },
        {.nodes = 1, .branches = 1, .storage = 64, .delt = dt});
    for (int k = 0; k < 600; ++k) ASSERT_NEAR(out[k], y[k], 1e-12) << "case " << cases << " sample " << k;
    ++cases;
  }
  EXPECT_EQ(cases, 2);
}

TEST(FrequencyScanner, CorrectionAtAVanishingStepIsTheButterworthResponse) {
  // Harmonic a of F0 = 1 Hz against the cut-off 216 Hz lies at a / 216 of
  // it, the reference's grid; at a step of 1 ps the trapezoidal rule's
  // warping of the frequency is nothing.
  DELT = 1.0e-12;
  std::ifstream f = fixture("aa_tables_reference.txt");
  std::vector<double> mag(255, 1.0), ph(255, 0.0);
  FFT_AA_CORRECT(255, 1.0, 216.0, mag.data(), ph.data());
  for (int k = 1; k <= 255; ++k) {
    int j = 0;
    double gain = 0.0, lag = 0.0;
    f >> j >> gain >> lag;
    ASSERT_EQ(j, k);
    EXPECT_NEAR(mag[k - 1], gain, 1e-12 * gain) << j;
    // The lag, brought back below pi by one turn at most.
    EXPECT_NEAR(ph[k - 1], lag > kPi ? lag - 2.0 * kPi : lag, 1e-12) << j;
  }
  EXPECT_DOUBLE_EQ(mag[215], std::sqrt(2.0));
  // N = 7 at F0 = 32 Hz takes every 32nd entry.
  std::vector<double> m7(7, 1.0), p7(7, 0.0);
  FFT_AA_CORRECT(7, 32.0, 216.0, m7.data(), p7.data());
  for (int a = 1; a <= 7; ++a) {
    EXPECT_NEAR(m7[a - 1], mag[32 * a - 1], 1e-12) << a;
    EXPECT_NEAR(p7[a - 1], ph[32 * a - 1], 1e-12) << a;
  }
}

// A clean unit harmonic 15 of 60 Hz (N 15, the cut-off 810 Hz below it)
// read with the filter on and off. The filter runs by the trapezoidal
// rule, whose response at 900 Hz is the continuous one at tan(pi f DELT) /
// (pi DELT): at 100 us 18 % less than at 900 Hz. Corrected by that, the
// reading with the filter on is the one without it, at every step; both
// read the harmonic low by what the straight line between two steps, on
// which every sample is taken, makes of it (its mean over where the
// samples fall, sinc^2 (pi f DELT), 0.974 at 100 us).
TEST(FrequencyScanner, FilterCorrectedAsItRunsReadsAsTheScannerWithoutIt) {
  const double f0 = 60.0, phi = 0.3;
  const std::vector<DocFigure> fig = doc_figures(
      "docs/accuracy.md",
      "with the filter on within {} % of the reading without it at 20, 50 and 100 us (measured {}, {} and {} %); "
      "both {}, {} and {} % low");
  ASSERT_EQ(fig.size(), 7u);
  const double delts[] = {20.0e-6, 50.0e-6, 100.0e-6};
  for (int d = 0; d < 3; ++d) {
    double read[2] = {}, phase[2] = {};
    for (const int aaf : {0, 1}) {
      ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = delts[d]});
      b.solve = false;
      b.dynamics = [&] {
        double mag[15], ph[15], dc = 0.0;
        int sample = 0;
        ON_LINE_FFT(1, 0, 15, aaf, 0, f0, std::cos(2.0 * kPi * 15.0 * f0 * TIME + phi), sample, mag, ph, dc);
        read[aaf] = mag[14];
        phase[aaf] = ph[14];
      };
      b.dynamics_advance = {.stor = 4 * 15 + 55, .storf = 1};
      b.run(static_cast<int>(std::lround(20.0 / f0 / delts[d])));
      ASSERT_FALSE(b.stopped());
    }
    const double apart = 100.0 * std::fabs(read[1] / read[0] - 1.0), low = 100.0 * (1.0 - read[0]);
    EXPECT_LT(apart, fig[0].value) << delts[d];
    EXPECT_TRUE(quotes(fig[1 + d], apart)) << delts[d];
    EXPECT_TRUE(quotes(fig[4 + d], low)) << delts[d];
    EXPECT_NEAR(phase[1], phase[0], 0.005) << delts[d];
  }
}

// A scanner run on x = 2 cos(2 pi k F0 t + phi) + 0.4 (k = 3, F0 = 50,
// N = 7): its magnitudes, phases and mean at every sample of the last
// base period, and SAMPLE at every step.
struct ScanRun {
  std::vector<std::vector<double>> mag, ph;
  std::vector<double> dc;
  std::vector<int> sample;
};

ScanRun scan(double delt, int magform, int phform, int aaf, double periods) {
  const double f0 = 50.0, phi = 0.7;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = delt});
  b.solve = false;
  ScanRun r;
  b.dynamics = [&] {
    double mag[7], ph[7], dc = 0.0;
    int sample = -1;
    const double x = 2.0 * std::cos(2.0 * kPi * 3.0 * f0 * TIME + phi) + 0.4;
    ON_LINE_FFT(magform, phform, 7, aaf, 0, f0, x, sample, mag, ph, dc);
    r.sample.push_back(sample);
    if (sample != 0 && TIME > (periods - 1.0) / f0) {
      r.mag.emplace_back(mag, mag + 7);
      r.ph.emplace_back(ph, ph + 7);
      r.dc.push_back(dc);
    }
  };
  b.dynamics_advance = {.stor = 4 * 7 + 55, .storf = 1};
  b.run(static_cast<int>(std::lround(periods / f0 / delt)));
  EXPECT_FALSE(b.stopped());
  return r;
}

TEST(FrequencyScanner, SteadyHarmonicInEveryForm) {
  const double phi = 0.7;
  const struct {
    const char* what;
    double delt;
    int magform, phform, aaf;
    double mag, ph, mag_tol, ph_tol;
  } cases[] = {
      {"radians, samples on steps", 50.0e-6, 1, 0, 0, 2.0, phi, 1e-9, 1e-9},
      {"RMS, degrees", 50.0e-6, 0, 1, 0, std::sqrt(2.0), phi * 180.0 / kPi, 1e-9, 1e-7},
      {"sine reference", 50.0e-6, 1, 2, 0, 2.0, phi + kPi / 2.0, 1e-9, 1e-9},
      {"sine reference, degrees", 50.0e-6, 1, 3, 0, 2.0, phi * 180.0 / kPi + 90.0, 1e-9, 1e-7},
      {"samples inside steps", 20.0e-6, 1, 0, 0, 2.0, phi, 1e-3, 1e-3},
      {"filter on", 50.0e-6, 1, 0, 1, 2.0, phi, 0.02, 0.01},
  };
  for (const auto& c : cases) {
    const ScanRun r = scan(c.delt, c.magform, c.phform, c.aaf, c.aaf == 1 ? 20.01 : 3.01);
    ASSERT_EQ(r.mag.size(), 16u) << c.what;
    for (std::size_t s = 0; s < r.mag.size(); ++s) {
      EXPECT_NEAR(r.mag[s][2], c.mag, c.mag_tol) << c.what;
      EXPECT_NEAR(r.ph[s][2], c.ph, c.ph_tol) << c.what;
      EXPECT_NEAR(r.dc[s], 0.4, c.aaf == 1 ? 0.004 : c.mag_tol) << c.what;
      for (const int k : {0, 1, 3, 4, 5, 6}) EXPECT_NEAR(r.mag[s][k], 0.0, c.aaf == 1 ? 0.02 : c.mag_tol) << c.what;
    }
  }
}

TEST(FrequencyScanner, SampleCountsTheSlotsAndIsOneOncePerPeriod) {
  // 25 steps per sample, the first at Ts into slot 1; 47 samples in the
  // run, slot 0 (SAMPLE 1) filled at the end of every base period.
  const ScanRun r = scan(50.0e-6, 1, 0, 0, 2.99);
  std::vector<int> at, value;
  for (std::size_t k = 0; k < r.sample.size(); ++k)
    if (r.sample[k] != 0) {
      at.push_back(static_cast<int>(k));
      value.push_back(r.sample[k]);
    }
  ASSERT_EQ(at.size(), 47u);
  EXPECT_NEAR(at[0], 25, 1);
  for (std::size_t k = 0; k < value.size(); ++k) EXPECT_EQ(value[k], static_cast<int>(k + 1) % 16 + 1) << k;
  for (std::size_t k = 1; k < at.size(); ++k) EXPECT_NEAR(at[k] - at[k - 1], 25, 1) << k;
  EXPECT_EQ(std::count(value.begin(), value.end(), 1), 2);
}

TEST(FrequencyScanner, NoBaseFrequencyHoldsTheOutputs) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = 50.0e-6});
  b.solve = false;
  double f0 = 50.0, mag[7], ph[7], dc = 0.0;
  int sample = 0;
  std::vector<double> held;
  b.dynamics = [&] {
    ON_LINE_FFT(1, 0, 7, 1, 0, f0, 1.0 + std::cos(2.0 * kPi * 50.0 * TIME), sample, mag, ph, dc);
  };
  b.dynamics_advance = {.stor = 83, .storf = 1};
  b.start(3000);
  for (int k = 0; k < 1000; ++k) b.step();
  f0 = 0.0;
  const std::vector<double> before(mag, mag + 7);
  const double dc_before = dc;
  for (int k = 0; k < 500; ++k) {
    b.step();
    ASSERT_EQ(sample, 0);
    ASSERT_EQ(std::vector<double>(mag, mag + 7), before);
    ASSERT_EQ(dc, dc_before);
  }
  f0 = -50.0;
  b.step();
  EXPECT_EQ(sample, 0);
  f0 = 50.0;
  while (b.step()) {
  }
  EXPECT_FALSE(b.stopped());
  EXPECT_NEAR(mag[0], 1.0, 0.02);
}

TEST(FrequencyScanner, StepLongerThanTheSamplingIntervalStops) {
  // N = 7 at 50 Hz samples every 1/800 s: a step of exactly that is taken.
  for (const double delt : {1.0 / 800.0, 1.0 / 800.0 + 1e-9}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128, .delt = delt});
    b.solve = false;
    b.dynamics = [] {
      double mag[7], ph[7], dc = 0.0;
      int sample = 0;
      ON_LINE_FFT(1, 0, 7, 0, 0, 50.0, 1.0, sample, mag, ph, dc);
    };
    b.dynamics_advance = {.stor = 83, .storf = 1};
    b.run(20);
    const bool too_long = delt > 1.0 / 800.0;
    EXPECT_EQ(b.stopped(), too_long) << delt;
    if (!too_long) continue;
    EXPECT_EQ(b.stop_name(), "ON_LINE_FFT");
    EXPECT_EQ(b.stop_step(), 1);
    const std::vector<std::string>& out = b.console();
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], " ERROR: ON LINE FFT");
    EXPECT_EQ(out[1], " Sampling rate is too high for calculation time step.");
    EXPECT_EQ(out[2], " Reduce time step in Project Settings or Reduce");
    EXPECT_EQ(out[3], " Number of Harmonics in On-Line Frequency Scanner.");
  }
}

TEST(FrequencyScanner, HarmonicCountsOtherThanPowersOfTwoLessOneStop) {
  const struct {
    const char* name;
    int n;
  } cases[] = {{"ON_LINE_FFT", 10}, {"ON_LINE_FFT", 3}, {"ON_LINE_FFT", 511}, {"FFT_SPECTRUM", 10}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128});
    b.solve = false;
    int nexc = -1;
    b.dynamics = [&] {
      double mag[600] = {}, ph[600] = {}, dc = 0.0, buf[1024] = {};
      int sample = 0;
      const int before = NEXC;
      try {
        if (std::string(c.name) == "FFT_SPECTRUM")
          FFT_SPECTRUM(buf, c.n, mag, ph, dc);
        else
          ON_LINE_FFT(1, 0, c.n, 1, 0, 50.0, 1.0, sample, mag, ph, dc);
      } catch (...) {
        nexc = NEXC - before;
        throw;
      }
    };
    b.run(2);
    EXPECT_TRUE(b.stopped()) << c.n;
    EXPECT_EQ(b.stop_name(), c.name);
    EXPECT_EQ(nexc, 0) << c.n;
    EXPECT_TRUE(b.printed(" ERROR: ON LINE FFT"));
    EXPECT_TRUE(b.printed(" Number of harmonics must be 7, 15, 31, 63, 127 or 255."));
  }
}

TEST(FrequencyScanner, SingularFilterMatrixStops) {
  // C = (0, 0, 0, 0, 0, -1, 1) at wc = 2 / DELT: the last row of
  // I - (DELT/2) A is zero.
  const double delt = 1.0 / 1024.0;
  double fc = 2.0 / delt / 6.283185307179586;
  while (1.0 - (delt / 2.0) * (6.283185307179586 * fc) > 0.0) fc = std::nextafter(fc, 1e300);
  while (1.0 - (delt / 2.0) * (6.283185307179586 * fc) < 0.0) fc = std::nextafter(fc, 0.0);
  ASSERT_EQ(1.0 - (delt / 2.0) * (6.283185307179586 * fc), 0.0);
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  SETCOMPID(1, 5);
  b.dynamics = [&] { FFT_AA_FILTER(1.0, fc, 0.0, 0.0, 0.0, 0.0, 0.0, -1.0, 1.0, false); };
  b.run(1);
  EXPECT_TRUE(stopped_with_message(b, "FFT_AA_FILTE", "Singular matrix in filter discretisation", 1, 5));
}

TEST(FrequencyScanner, SequenceComponentsMatchTheSymmetricalComponents) {
  std::ifstream f = fixture("sequences_reference.txt");
  std::vector<double> ma, pa, mb, pb, mc, pc, ref[6];
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    int h = 0;
    double v[12];
    in >> h;
    for (double& x : v) in >> x;
    ma.push_back(v[0]);
    pa.push_back(v[1]);
    mb.push_back(v[2]);
    pb.push_back(v[3]);
    mc.push_back(v[4]);
    pc.push_back(v[5]);
    for (int k = 0; k < 6; ++k) ref[k].push_back(v[6 + k]);
  }
  const int n = static_cast<int>(ma.size());
  ASSERT_EQ(n, 5);
  FFT_SEQUENCES(n, 0, ma.data(), mb.data(), mc.data(), pa.data(), pb.data(), pc.data());
  for (int h = 0; h < n; ++h) {
    EXPECT_NEAR(ma[h], ref[0][h], 1e-12) << h;
    EXPECT_NEAR(mb[h], ref[2][h], 1e-12) << h;
    EXPECT_NEAR(mc[h], ref[4][h], 1e-12) << h;
    // An angle is compared where its sum is not vanishingly small.
    if (ref[0][h] > 1e-9) {
      EXPECT_NEAR(angle_diff(pa[h], ref[1][h]), 0.0, 1e-12) << h;
    }
    if (ref[2][h] > 1e-9) {
      EXPECT_NEAR(angle_diff(pb[h], ref[3][h]), 0.0, 1e-12) << h;
    }
    if (ref[4][h] > 1e-9) {
      EXPECT_NEAR(angle_diff(pc[h], ref[5][h]), 0.0, 1e-12) << h;
    }
  }
  // Three zero inputs: every angle 0.
  EXPECT_EQ(pa[3] + pb[3] + pc[3], 0.0);
}

TEST(FrequencyScanner, PhaseFormsBringTheAngleIntoOneTurn) {
  const double deg = 180.0 / kPi;
  EXPECT_NEAR(PHASE_FORM(3, 170.0 / deg), -100.0, 1e-12);
  EXPECT_NEAR(PHASE_FORM(3, 80.0 / deg), 170.0, 1e-12);
  EXPECT_NEAR(PHASE_FORM(2, 3.0), 3.0 + kPi / 2.0 - 2.0 * kPi, 1e-15);
  EXPECT_NEAR(PHASE_FORM(2, -3.0), -3.0 + kPi / 2.0, 1e-15);
  EXPECT_NEAR(PHASE_FORM(1, kPi / 4.0), 45.0, 1e-12);
  EXPECT_EQ(PHASE_FORM(0, 2.5), 2.5);
  EXPECT_EQ(PHASE_FORM(9, -2.5), -2.5);
}

TEST(FrequencyScanner, TrackerEstimatesFromThePhaseAdvance) {
  // Triggered once per period of FINIT = 50 Hz, the angle advancing 3.6
  // degrees (or 0.02 turns) a time: 50.5 Hz from the first trigger after
  // two periods; the first and third case's advance then crosses +-half a
  // turn.
  const struct {
    int phform;
    double step, start;
  } cases[] = {{1, 3.6, 175.0}, {3, 3.6, -178.0}, {0, 0.02 * kPi, 3.05}, {2, 0.02 * kPi, -3.1}};
  for (const auto& c : cases) {
    const int per = 400;  // steps of 50 us per period of 50 Hz
    std::vector<double> f = run_steps(5 * per, {.stor = 2}, [&] {
      double out = 0.0;
      const int trig = ISTEP % per == 0 ? 1 : 0;
      double angle = c.start + (ISTEP / per) * c.step;
      const double half = (c.phform == 1 || c.phform == 3) ? 180.0 : kPi;
      if (angle > half) angle -= 2.0 * half;
      FFT_FREQ_TRACK(trig, c.phform, angle, 50.0, out);
      return out;
    });
    for (int k = 0; k < 2 * per; ++k) ASSERT_EQ(f[k], 50.0) << c.phform << " " << k;
    EXPECT_NEAR(f[2 * per], 50.5, 1e-9) << c.phform;
    EXPECT_NEAR(f[3 * per - 1], 50.5, 1e-9) << c.phform;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
