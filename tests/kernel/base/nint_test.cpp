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

// Every half, the doubles on either side of it and whole numbers from the
// smallest magnitudes to the ends of the range round as std::round does.
TEST(Nint, AgreesWithTheLibraryRoundingInsideTheRange) {
  int checked = 0;
  for (double m = 1.0; m < 2147483647.0; m *= 1.7) {
    const double base = std::floor(m);
    for (const double x0 : {base, base + 0.5, base - 0.5, base + 0.25, base + 0.75}) {
      for (const double x : {x0, std::nextafter(x0, 0.0), std::nextafter(x0, 4.0e9), -x0, -std::nextafter(x0, 0.0),
                             -std::nextafter(x0, 4.0e9)}) {
        if (!(x < 2147483647.0 && x > -2147483648.0)) continue;
        ASSERT_EQ(NINT(x), static_cast<int>(std::round(x))) << x;
        ++checked;
      }
    }
  }
  for (const double x : {0.0, -0.0, 0.5, -0.5, 1.0e-300, -1.0e-300, 2147483646.5, 2147483646.499999, -2147483647.5,
                         -2147483647.499999, 0.49999999999999994, -0.49999999999999994, 2.5, -2.5}) {
    ASSERT_EQ(NINT(x), static_cast<int>(std::round(x))) << x;
    ++checked;
  }
  EXPECT_GT(checked, 1000);
}
