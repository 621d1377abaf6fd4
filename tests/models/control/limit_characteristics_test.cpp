#include "models/control/limit_characteristics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const NetDims kDims{.nodes = 1, .branches = 1, .storage = 64};

TEST(LimitCharacteristics, FirstCharacteristic) {
  // Inputs P1 .. P6 and the outputs, worked by hand from the
  // characteristic. With level 0.8 and floor 0.2: M = 0.8, U = 0.2, E = 0.1.
  const struct {
    const char* what;
    std::array<double, 6> p;
    double y1, y2;
  } cases[] = {
      {"E = 0.025 at M = 0.95", {1.0, 0.96, 2.0, 0.95, 0.5, 0.2}, 0.975, 1.0 / 0.961},
      {"E = 0.1 at M = 0.5", {1.0, 0.55, 2.0, 0.5, 0.5, 0.2}, 0.6, 1.0 / 0.551},
      {"B below U + E", {1.0, 0.25, 2.0, 0.5, 0.5, 0.2}, 0.25 * (0.1 / 0.201 + 1.0), 0.7456181368654191},
      {"B at most U: Y2 limited to W", {1.0, 0.1, 2.0, 0.8, 0.5, 0.2}, 0.1 * (0.1 / 0.201 + 1.0), 0.5},
      {"B between U and M: the boundary", {1.0, 0.4, 2.0, 0.8, 0.5, 0.2}, 0.5, 0.7485493979194061},
      {"a floor above M is 0.9 M", {1.0, 0.3, 2.0, 0.5, 0.5, 0.9}, 0.3 * (0.1 / 0.451 + 1.0), 0.5},
      {"Y2 never above |P3|", {9.0, -0.96, -1.5, 0.95, 4.0, 0.2}, 0.975, 1.5},
      // Zero denominators leave the boundary out: K's with P1 = 0 and
      // W = 1e-5, and with |P1| / (M + 0.001) + 1e-5 = W.
      {"no boundary for P1 = 0, W = 1e-5", {0.0, 0.5, 5.0, 1.0, 1.0e-5, 0.2}, 0.5, 0.0},
      {"no boundary for a vertical one", {1.001, 0.5, 5.0, 1.0, 1.0e-5 + 1.0, 0.2}, 0.5, 1.001 / 0.501},
  };
  for (const auto& c : cases) {
    double y1 = -1.0, y2 = -1.0;
    CHAR_LIMIT_A(c.p[0], c.p[1], c.p[2], c.p[3], c.p[4], c.p[5], y1, y2);
    EXPECT_NEAR(y1, c.y1, 1e-12) << c.what;
    EXPECT_NEAR(y2, c.y2, 1e-12) << c.what;
  }
}

TEST(LimitCharacteristics, SecondCharacteristicLatchesItsBoundary) {
  // Angles 0: Y1 = B (1 + 1) / 2.001 before the regions. Level 0.8, floor
  // 0.2 (M = 0.8, U = 0.2, E = 0.1), A1 = 1.
  struct In {
    double b, w, q;  // A3; A7 = A9 = W; A2 = Q
  };
  const std::vector<In> steps = {
      {0.4, 0.5, 2.0},  // enters the region: the boundary is made
      {0.5, 0.3, 5.0},  // W and Q change inside it: the boundary stays
      {0.9, 0.3, 5.0},  // B reaches M: the latch clears
      {0.5, 0.3, 5.0},  // re-enters: a new boundary from the present W, Q
  };
  const std::vector<std::array<double, 5>> y = run_steps(
      3, {.stor = 3},
      [&] {
        const In& s = steps[ISTEP];
        double y1 = 0.0, y2 = 0.0;
        CHAR_LIMIT_B(1.0, s.q, s.b, 0.0, 0.0, 0.0, s.w, 0.8, s.w, 0.2, y1, y2);
        return std::array<double, 5>{y1, y2, STOR(1), STOR(2), STOR(3)};
      },
      kDims);
  const double k0 = 0.6 / ((2.0 / 0.801 - 0.5) + 1.0e-5), k3 = 0.6 / ((5.0 / 0.801 - 0.3) + 1.0e-5);
  EXPECT_EQ(y[0][2], 1.0);
  EXPECT_NEAR(y[0][3], k0, 1e-12);
  EXPECT_NEAR(y[0][4], 0.2 - 0.5 * k0, 1e-12);
  EXPECT_EQ(y[1][3], y[0][3]);
  EXPECT_EQ(y[1][4], y[0][4]);
  EXPECT_EQ(y[2][2], 0.0);
  EXPECT_EQ(y[3][2], 1.0);
  EXPECT_NEAR(y[3][3], k3, 1e-12);
  EXPECT_NEAR(y[3][4], 0.2 - 0.3 * k3, 1e-12);
  // Y1 in the region: min(B + E, M) from U + E on; the boundary limits Y2
  // (from the stored slope and offset), which never exceeds |A7|.
  EXPECT_NEAR(y[0][0], 0.5, 1e-12);
  EXPECT_NEAR(y[1][0], 0.6, 1e-12);
  EXPECT_NEAR(y[1][1], std::min({1.0 / (0.5 * 2.0 / 2.001 + 0.001), (0.5 - y[0][4]) / (k0 + 0.001), 0.3}), 1e-12);
  // Above M: Y1 from the angles, Y2 = A1 / Y1 limited to |A7|.
  EXPECT_NEAR(y[2][0], 0.9 * 2.0 / 2.001, 1e-12);
  EXPECT_NEAR(y[2][1], 0.3, 1e-12);
}

TEST(LimitCharacteristics, SecondCharacteristicBelowTheFloor) {
  // B at most U: Y2 = min(A1 / (Y1 + 0.001), W); with angles of 60 degrees
  // for A5 and A6 and Q = 1: D = cos^2 A4, S = 1.
  const std::vector<std::array<double, 2>> y = run_steps(
      0, {.stor = 3},
      [] {
        double y1 = 0.0, y2 = 0.0;
        CHAR_LIMIT_B(0.5, 1.0, 0.1, 0.0, std::numbers::pi / 3.0, std::numbers::pi / 3.0, 4.0, 0.8, 2.0, 0.2, y1, y2);
        return std::array<double, 2>{y1, y2};
      },
      kDims);
  const double y1 = 0.1 * (1.0 + 0.1 / 0.201);
  EXPECT_NEAR(y[0][0], y1, 1e-12);
  EXPECT_NEAR(y[0][1], std::min(0.5 / (0.1 * 2.0 / 1.001 + 0.001), 2.0), 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
