#include "kernel/base/nint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(Nint, RoundsHalvesAwayFromZeroAndIsDefinedForEveryInput) {
  struct Case {
    double x;
    int want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{0.4, 0},
                        {0.5, 1},
                        {-0.5, -1},
                        {1.49, 1},
                        {1.5, 2},
                        {-2.5, -3},
                        {0.49999999999999994, 0},
                        {nan, 0},
                        {inf, 2147483647},
                        {-inf, -2147483647 - 1},
                        {1e300, 2147483647},
                        {-1e300, -2147483647 - 1},
                        {2147483646.6, 2147483647},
                        {-2147483647.6, -2147483647 - 1}};
  for (const Case& c : cases) EXPECT_EQ(NINT(c.x), c.want) << c.x;
}
