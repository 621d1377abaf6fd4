#include "models/control/random_numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/reference_table.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Mean and standard deviation of a sample.
struct Moments {
  double mean = 0.0, sd = 0.0;
};
Moments moments(const std::vector<double>& v) {
  Moments m;
  for (double x : v) m.mean += x;
  m.mean /= static_cast<double>(v.size());
  for (double x : v) m.sd += (x - m.mean) * (x - m.mean);
  m.sd = std::sqrt(m.sd / static_cast<double>(v.size() - 1));
  return m;
}

// The standard deviations of the clipped Gaussian from scipy.stats.truncnorm:
// rows of the clip, RANDOM_GAUSS's and RANDOM_VALUE's on [0, 1].
std::vector<std::vector<double>> truncnorm() {
  return reference_rows("models/control/random_truncnorm_reference.txt");
}

TEST(RandomNumbers, MinimalStandardSequence) {
  int s = 1;
  EXPECT_EQ(RANDOM_UNIFORM(s), 16807.0 / 2147483647.0);
  EXPECT_EQ(s, 16807);
  for (int k = 2; k <= 10000; ++k) (void)RANDOM_UNIFORM(s);
  // The published check value of the minimal standard generator.
  EXPECT_EQ(s, 1043618065);
  // The largest state stays inside (0, 1).
  s = 2147483646;
  const double u = RANDOM_UNIFORM(s);
  EXPECT_GT(u, 0.0);
  EXPECT_LT(u, 1.0);
}

TEST(RandomNumbers, SeedFromTheClock) {
  // Every field at its largest stays within 32 bits; an even number is
  // made odd.
  EXPECT_EQ(RANDOM_SEED_OF(12, 31, 23, 59, 59, 999), 2120803599);
  EXPECT_EQ(RANDOM_SEED_OF(1, 1, 0, 0, 0, 0), 909);
  for (int k = 0; k < 3; ++k) {
    int s = 0;
    RANDOM_SEED(s);
    EXPECT_EQ(s % 2, 1);
    EXPECT_GT(s, 0);
  }
}

TEST(RandomNumbers, LimitsAndKinds) {
  RANDOM_RESTART(12345);
  for (const int kind : {0, 1}) {
    double out = -1.0;
    RANDOM_VALUE(kind, 2.5, 2.5, 3.0, out);
    EXPECT_EQ(out, 2.5) << kind;
  }
  const int before = RANDOM_STATE();
  double out = -1.0;
  RANDOM_VALUE(2, 0.0, 1.0, 3.0, out);
  EXPECT_EQ(out, -1.0);
  EXPECT_EQ(RANDOM_STATE(), before);
  // Uniform values lie inside the limits.
  for (int k = 0; k < 10000; ++k) {
    RANDOM_VALUE(0, -2.0, 3.0, 0.0, out);
    ASSERT_GT(out, -2.0);
    ASSERT_LT(out, 3.0);
  }
}

TEST(RandomNumbers, GaussianValuesFollowTheTruncatedNormal) {
  const std::vector<std::vector<double>> ref = truncnorm();
  ASSERT_EQ(ref.size(), 3u);
  RANDOM_RESTART(20240601);
  const double lo = -4.0, hi = 6.0;
  std::vector<double> v(100000);
  for (double& x : v) {
    RANDOM_VALUE(1, lo, hi, 3.0, x);
    ASSERT_GE(x, lo);
    ASSERT_LE(x, hi);
  }
  const Moments m = moments(v);
  EXPECT_NEAR(m.mean, 0.5 * (lo + hi), 0.01 * (hi - lo));
  EXPECT_NEAR(m.sd, ref[1][2] * (hi - lo), 0.01 * ref[1][2] * (hi - lo));

  // The clip is held to [1, 10]: 0.5 draws as 1, 20 as 10; a clip that is
  // not a number as 1.
  const struct {
    double clip;
    int row;
  } clips[] = {{0.5, 0}, {1.0, 0}, {20.0, 2}, {NAN, 0}};
  for (const auto& c : clips) {
    RANDOM_RESTART(777);
    int s = 777;
    std::vector<double> g(100000);
    for (double& x : g) {
      x = RANDOM_GAUSS(s, c.clip);
      ASSERT_LE(std::fabs(x), 1.0);
    }
    EXPECT_NEAR(moments(g).sd, ref[c.row][1], 0.01 * ref[c.row][1]) << c.clip;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
