#include "models/control/recorder_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The SciPy reference of tests/reference/rec_filter_scipy.py: the gains in
// its header and the input and output of every step.
struct Reference {
  std::map<std::string, double> gain;
  std::vector<double> u, y;
};

const Reference& reference() {
  static const Reference r = [] {
    Reference ref;
    std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/rec_filter_scipy.txt");
    std::string line;
    while (std::getline(f, line)) {
      std::istringstream is(line);
      if (line.rfind("# ", 0) == 0) {
        std::string hash, key;
        double v = 0.0;
        if (is >> hash >> key >> v) ref.gain[key] = v;
        continue;
      }
      int k = 0;
      double u = 0.0, y = 0.0;
      if (is >> k >> u >> y) {
        ref.u.push_back(u);
        ref.y.push_back(y);
      }
    }
    return ref;
  }();
  return r;
}

constexpr double kDelt = 50.0e-6;

// A run from data at time zero with room for one coefficient block and one
// channel; the block is computed for the cut-off.
int start_filter(double fc) {
  net_setup({.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt});
  NEXC = 0;
  int k0 = -1;
  REC_FILTER_INIT(fc, k0);
  EXPECT_EQ(k0, 0);
  EXPECT_EQ(NEXC, 42);
  TIMEZERO = false;
  return k0;
}

double step(double x, double fc, int k0) {
  NEXC = 42;
  const double y = REC_FILTER(x, fc, k0);
  EXPECT_EQ(NEXC, 49);
  return y;
}

// The gain of the filter for a sine of frequency f once it has settled:
// the output's Fourier coefficient at f over m steps of whole periods.
double steady_gain(double fc, double f, int settle, int m) {
  const int k0 = start_filter(fc);
  const double w = 2.0 * std::numbers::pi * f;
  double s = 0.0, c = 0.0;
  for (int k = 0; k < settle + m; ++k) {
    const double t = k * kDelt;
    const double y = step(std::sin(w * t), fc, k0);
    if (k >= settle) {
      s += y * std::sin(w * t);
      c += y * std::cos(w * t);
    }
  }
  return 2.0 / m * std::hypot(s, c);
}

TEST(RecorderFilter, FollowsTheBilinearResponseOfTheDesignStepByStep) {
  const Reference& ref = reference();
  ASSERT_EQ(ref.u.size(), 600u);
  const int k0 = start_filter(1000.0);
  for (std::size_t k = 0; k < ref.u.size(); ++k)
    ASSERT_NEAR(step(ref.u[k], 1000.0, k0), ref.y[k], 1e-10) << "step " << k;
}

TEST(RecorderFilter, SineGainsAreThoseOfTheSixthOrderButterworth) {
  const Reference& ref = reference();
  struct Case {
    double fc, f;
    int settle, m;
    const char* key;
  };
  // Whole periods of 20 / 10 steps at 1 and 2 kHz, 200 / 100 at 100 and
  // 200 Hz; each settles for many of the slowest pole's time constants.
  const Case cases[] = {
      {1000.0, 1000.0, 1000, 2000, "gain_fc"},
      {1000.0, 2000.0, 1000, 2000, "gain_2fc"},
      {100.0, 100.0, 4000, 4000, "far_gain_fc"},
      {100.0, 200.0, 4000, 4000, "far_gain_2fc"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ref.gain.count(c.key)) << c.key;
    EXPECT_NEAR(steady_gain(c.fc, c.f, c.settle, c.m), ref.gain.at(c.key), 1e-7) << c.key;
  }
  // Far below the simulation rate the design is the textbook Butterworth:
  // 1/sqrt(2) at its cut-off, 1/sqrt(1 + 2^12) an octave above.
  EXPECT_NEAR(ref.gain.at("far_gain_fc"), std::sqrt(0.5), 5e-4);
  EXPECT_NEAR(ref.gain.at("far_gain_2fc"), 1.0 / std::sqrt(4097.0), 1e-4);
  // Near the simulation rate it stays within 1e-4 of the exact design
  // through the same transform.
  EXPECT_NEAR(ref.gain.at("gain_fc"), ref.gain.at("butter_gain_fc"), 1e-4);
}

TEST(RecorderFilter, ConstantInputSettlesAtUnitGain) {
  const int k0 = start_filter(1000.0);
  double y = 0.0;
  for (int k = 0; k < 2000; ++k) y = step(3.0, 1000.0, k0);
  EXPECT_NEAR(y / 3.0, reference().gain.at("dc_gain"), 1e-11);
  // The two values of 2 pi differ by about 1.1e-9.
  EXPECT_NEAR(y / 3.0, 1.0, 1.5e-9);
}

TEST(RecorderFilter, OnlyTheTimeZeroStepOfARunFromDataComputesTheBlock) {
  start_filter(1000.0);
  // A run from a snapshot, or any later step: the stored block stays, even
  // for another time step and cut-off.
  for (int i = 1; i <= 42; ++i) STOR(i) = 0.25 * i;
  DELT = 20.0e-6;
  NEXC = 0;
  int k0 = -1;
  REC_FILTER_INIT(500.0, k0);
  EXPECT_EQ(k0, 0);
  EXPECT_EQ(NEXC, 42);
  for (int i = 1; i <= 42; ++i) EXPECT_EQ(STOR(i), 0.25 * i);
}

TEST(RecorderFilter, ChannelBlockHoldsSixStatesThenTheLastInput) {
  start_filter(1000.0);
  // A block of Phi(1, 1) = 0.5 and Gamma(1) = 1 only, at a cut-off that
  // makes DELT w = 1: x1 := 0.5 x1 + 0.5 (u + last u).
  for (int i = 1; i <= 42; ++i) STOR(i) = 0.0;
  STOR(1) = 0.5;
  STOR(37) = 1.0;
  const double fc = 1.0 / (6.283185307179586 * kDelt);
  EXPECT_DOUBLE_EQ(step(2.0, fc, 0), 1.0);
  EXPECT_DOUBLE_EQ(STOR(43), 1.0);
  for (int i = 44; i <= 48; ++i) EXPECT_EQ(STOR(i), 0.0);
  EXPECT_EQ(STOR(49), 2.0);
  EXPECT_DOUBLE_EQ(step(4.0, fc, 0), 3.5);
  EXPECT_EQ(STOR(49), 4.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
