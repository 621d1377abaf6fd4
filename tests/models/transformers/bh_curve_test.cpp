#include "models/transformers/bh_curve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "models/transformers/transformer_arrays.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using Curve = std::vector<std::pair<double, double>>;  // (current, flux) points 1, 2, ...

// All ten points: the given ones, then slots that hold 9.0, the last one
// cleared when points moved down over it.
Curve ten(Curve head, bool last_cleared = false) {
  head.resize(kBhPoints, {9.0, 9.0});
  if (last_cleared) head.back() = {0.0, 0.0};
  return head;
}

// The conditioning of curves as given: the points that stay, the slope of
// the first point, and what was found.
TEST(BhCurve, ConditioningKeepsTheFlatteningPointsOfTheCurve) {
  struct Case {
    const char* what;
    Curve given;
    Curve kept;
    double slope;
    bool no_data, unrealistic;
  };
  const Case cases[] = {
      {"a point on the first segment's line goes silently",
       ten({{0.1, 1.0}, {0.2, 2.0}, {0.3, 2.5}, {0.4, 2.6}, {0, 0}}),
       ten({{0.1, 1.0}, {0.3, 2.5}, {0.4, 2.6}, {0, 0}}, true), 10.0, false, false},
      {"a steeper segment goes with a warning", ten({{0.1, 1.0}, {0.2, 2.5}, {0.3, 2.6}, {0, 0}}),
       ten({{0.1, 1.0}, {0.3, 2.6}, {0, 0}}, true), 10.0, false, true},
      {"leading points without current are dropped", ten({{0, 0}, {0.5, 1.2}, {2.0, 1.3}, {0, 0}}),
       ten({{0.5, 1.2}, {2.0, 1.3}, {0, 0}}, true), 2.4, false, false},
      {"two equal currents: the second point goes silently", ten({{0.1, 1.0}, {0.1, 1.5}, {0.3, 2.0}, {0, 0}}),
       ten({{0.1, 1.0}, {0.3, 2.0}, {0, 0}}, true), 10.0, false, false},
      {"a point without flux ends the curve", ten({{0.1, 1.0}, {0.2, 0.0}, {0.3, 5.0}}),
       ten({{0.1, 1.0}, {0.2, 0.0}, {0.3, 5.0}}), 10.0, false, false},
      {"no point with current switches the curve off",
       ten({{0, 1.0}, {0, 2.0}, {-1.0, 3.0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}),
       ten({{0, 1.0}, {0, 2.0}, {-1.0, 3.0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}), 7.5, true,
       false},
  };
  net_setup({.trafos = 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int t = 2;
    for (int k = 1; k <= kBhPoints; ++k) {
      XFMR_BH_CURR(k, t) = c.given[static_cast<std::size_t>(k - 1)].first;
      XFMR_BH_FLUX(k, t) = c.given[static_cast<std::size_t>(k - 1)].second;
    }
    XFMR_BH_ON(t) = 1;
    XFMR_BH_SLOPE0(t) = 7.5;
    const BhConditioning found = XFMR_BH_CONDITION(t);
    EXPECT_EQ(found.no_data, c.no_data);
    EXPECT_EQ(found.unrealistic, c.unrealistic);
    EXPECT_EQ(XFMR_BH_ON(t), c.no_data ? 0 : 1);
    EXPECT_NEAR(XFMR_BH_SLOPE0(t), c.slope, 1e-12);
    for (int k = 1; k <= kBhPoints; ++k) {
      EXPECT_EQ(XFMR_BH_CURR(k, t), c.kept[static_cast<std::size_t>(k - 1)].first) << "point " << k;
      EXPECT_EQ(XFMR_BH_FLUX(k, t), c.kept[static_cast<std::size_t>(k - 1)].second) << "point " << k;
    }
  }
  net_release();
}

// Points moved down to the front leave the slot after them cleared, which
// ends the curve; the slots behind it keep what they held.
TEST(BhCurve, ShiftedCurveEndsAfterItsLastMovedPoint) {
  net_setup({.trafos = 1});
  // A curve that flattens all along: every point stays.
  for (int k = 1; k <= kBhPoints; ++k) {
    XFMR_BH_CURR(k, 1) = 0.1 * k;
    XFMR_BH_FLUX(k, 1) = std::sqrt(0.1 * k);
  }
  XFMR_BH_CURR(1, 1) = XFMR_BH_CURR(2, 1) = 0.0;
  const BhConditioning found = XFMR_BH_CONDITION(1);
  EXPECT_FALSE(found.no_data || found.unrealistic);
  // Points 3..10 are now 1..8, point 9 cleared, point 10 as it was.
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(XFMR_BH_CURR(k, 1), 0.1 * (k + 2)) << k;
  EXPECT_EQ(XFMR_BH_CURR(9, 1), 0.0);
  EXPECT_EQ(XFMR_BH_FLUX(9, 1), 0.0);
  EXPECT_EQ(XFMR_BH_CURR(10, 1), 0.1 * 10);
  net_release();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
