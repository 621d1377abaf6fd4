/*
 * Pins down how reals become ints: by rounding any double, and by reading back whole numbers
 * stored as reals. Rounding has to give an int for every input, so NaN becomes 0 and values beyond
 * the range are held at its ends; inside the range std::round serves as the reference. Stored
 * numbers are never rounded: WHOLE_IN reports whether the value fits and fills its output only
 * then, while STORED_INT returns it or stops the run with a message. The tests share no state and
 * can run in any order.
 */
#include "kernel/base/nint.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <string>

#include "tests/support/console_capture.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;

TEST(Nint, RoundsHalvesAwayFromZeroAndIsDefinedForEveryInput) {
  struct Case {
    double x;
    int want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it gives exactly 1.0
  // in double arithmetic, so rounding by floor(x + 0.5) would return 1 instead of 0. The lowest
  // int is written as -2147483647 - 1 because 2147483648 does not fit an int literal.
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

// At the ends of the range: the reals that round to the last integers, and
// those between them and the clamps, whose rounding lies outside the range
// (a clamp moved by one lets them overflow and wrap round to the other end).
TEST(Nint, HoldsTheRoundingOfItsLastRealsAtTheEndsOfTheRange) {
  constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  struct Case {
    double x;
    int want;
  };
  // The two ends are not symmetric: 2147483647.5 already rounds to 2147483648, one past kMax,
  // while -2147483648.4 still rounds to kMin itself and only -2147483648.5 goes beyond it.
  const Case cases[] = {{2147483646.5, kMax},
                        {std::nextafter(2147483646.5, 0.0), 2147483646},
                        {2147483647.0, kMax},
                        {2147483647.4, kMax},
                        {std::nextafter(2147483647.5, 0.0), kMax},
                        {2147483647.5, kMax},
                        {std::nextafter(2147483648.0, 0.0), kMax},
                        {2147483648.0, kMax},
                        {2147483648.6, kMax},
                        {-2147483647.5, kMin},
                        {std::nextafter(-2147483647.5, 0.0), -2147483647},
                        {-2147483648.0, kMin},
                        {-2147483648.4, kMin},
                        {-2147483648.5, kMin},
                        {-2147483648.6, kMin},
                        {std::nextafter(-2147483649.0, 0.0), kMin},
                        {-2147483649.0, kMin}};
  // With the default six digits these inputs would all print as about 2.14748e+09, so a failure
  // could not be told from its neighbours.
  for (const Case& c : cases) EXPECT_EQ(NINT(c.x), c.want) << std::setprecision(17) << c.x;
}

// Every half, the doubles on either side of it and whole numbers from the
// smallest magnitudes to the ends of the range round as std::round does.
TEST(Nint, AgreesWithTheLibraryRoundingInsideTheRange) {
  int checked = 0;
  for (double m = 1.0; m < 2147483647.0; m *= 1.7) {
    const double base = std::floor(m);
    for (const double x0 : {base, base + 0.5, base - 0.5, base + 0.25, base + 0.75}) {
      // 4.0e9 lies above every x0, so that nextafter steps upwards, and the one aimed at 0.0 steps
      // down.
      for (const double x : {x0, std::nextafter(x0, 0.0), std::nextafter(x0, 4.0e9), -x0, -std::nextafter(x0, 0.0),
                             -std::nextafter(x0, 4.0e9)}) {
        // Casting a double that does not fit an int is undefined, so the expected value may only
        // be computed inside these bounds.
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
  // The loop takes 41 values of m, each with 5 points in 6 variants, which makes 1230 checks; the
  // list adds 14. The bound catches a loop that ends early or skips too much.
  EXPECT_GT(checked, 1000);
}

// A whole number kept in a store of reals is taken only when it is one and
// lies in its range: no value, however large, reaches integer arithmetic.
TEST(Nint, StoredWholeNumbersAreTakenOnlyInsideTheirRange) {
  struct Case {
    double x;
    bool whole;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {{1.0, true},  {27.0, true},      {0.0, false},    {28.0, false},
                        {7.5, false}, {6.999999, false}, {1.0e19, false}, {-1.0e19, false},
                        {nan, false}, {inf, false},      {-inf, false},   {-0.0, false}};
  for (const Case& c : cases) {
    // -5 lies outside 1 to 27, so finding it afterwards shows that a refused value left n
    // untouched.
    int n = -5;
    EXPECT_EQ(WHOLE_IN(c.x, 1, 27, n), c.whole) << c.x;
    EXPECT_EQ(n, c.whole ? static_cast<int>(c.x) : -5) << c.x;
  }
  int n = 0;
  // Both bounds are inclusive, even at the ends of int; 2147483648.0 below is the first whole
  // number past the upper one.
  EXPECT_TRUE(WHOLE_IN(-2147483648.0, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), n));
  EXPECT_EQ(n, std::numeric_limits<int>::min());
  EXPECT_FALSE(WHOLE_IN(2147483648.0, 0, std::numeric_limits<int>::max(), n));
}

TEST(Nint, AStoredCountOutsideItsRangeStopsTheRunNamingIt) {
  EXPECT_EQ(STORED_INT(3.0, 0, 10, "SOME_MODEL", "Its count"), 3);
  // 11 and -1 are whole but just outside, 2.5 is inside but not whole, and NaN fails every ordered
  // comparison.
  for (const double x : {11.0, -1.0, 2.5, 1.0e19, std::numeric_limits<double>::quiet_NaN()}) {
    const std::string out = stop_output([x] { (void)STORED_INT(x, 0, 10, "SOME_MODEL", "Its count"); });
    EXPECT_THAT(out, HasSubstr(" is not a whole number from 0 to 10\n")) << x;
    EXPECT_THAT(out, HasSubstr(" ERROR: Its count = ")) << x;
    EXPECT_THAT(out, HasSubstr("The run's storage is corrupt: a snapshot written by another program or case, or "
                               "changed by hand\n"))
        << x;
    EXPECT_THAT(out, HasSubstr(stopped_by("SOME_MODEL"))) << x;
  }
  EXPECT_THAT(stop_output([] { (void)STORED_INT(1.0e19, 0, 10, "SOME_MODEL", "Its count"); }),
              HasSubstr(" ERROR: Its count = 0.1000000000000000E+20 is not a whole number from 0 to 10\n"));
}

}  // namespace KAVEL_TEST_FILE
}  // namespace
