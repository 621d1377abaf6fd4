/*
 * Checks the INDUCMC services that fill an induction machine's storage block with typical data by
 * rating, put saturation curves into factor form, look the curves up, invert the winding matrix
 * and form the current derivatives. A test builds a ModelBench and hands run_on_block a lambda
 * that loads input slots and calls the services as one dynamics step. Results come back through
 * the shared STOR array, or through plain arrays for the services ending in _A, and are compared
 * with values worked out from the raw points or the full matrix.
 */
#include "models/machines/induction_machine_typical.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// The services work on S(k) = STOR(NEXC + k); the tests put the block at
// NEXC = 7 to catch a slot taken from the wrong base.
constexpr int kBase = 7;
// Uses the fixed base, not NEXC, so a slot can still be read after the run, when NEXC is back at
// 0. It returns a reference, so the same call loads inputs.
double& S(int k) { return STOR(kBase + k); }

// Runs f as the dynamics of one step with NEXC at the block; the services
// move no pointer.
ModelBench& run_on_block(ModelBench& b, const std::function<void()>& f) {
  b.dynamics = [f] {
    NEXC = kBase;
    f();
    NEXC = 0;
  };
  b.solve = false;
  b.run(0);
  return b;
}

TEST(InductionTypicalData, RatingClassBounds) {
  // Slot 24 holds the rating on entry and a data value on exit. The bounds belong to the smaller
  // class: -10 is still small and -500 still medium, while a positive 25 gets the small class's
  // data.
  struct Case {
    double s24;
    double r24, r27, k58;
  } const cases[] = {
      {-10.0, 0.0767, 0.0799, 136.0}, {-10.5, 0.066, 0.046, 200.0},  {-500.0, 0.066, 0.046, 200.0},
      {-500.5, 0.015, 0.091, 373.3},  {25.0, 0.0767, 0.0799, 136.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s24);
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    run_on_block(b, [&] {
      S(24) = c.s24;
      // A divisor other than 1 shows that slot 58 is scaled by it: 136 / 4 = 34 for the small
      // class.
      S(60) = 4.0;
      INDUCMC_TYPDATA();
    });
    ASSERT_FALSE(b.stopped());
    EXPECT_EQ(S(24), c.r24);
    EXPECT_EQ(S(27), c.r27);
    EXPECT_EQ(S(58), c.k58 / 4.0);
    EXPECT_FALSE(b.printed("WARNING")) << "the typical curves are monotonic";
  }
}

// The large class's first curve and the medium and large classes' second
// curve arrive as characteristics and leave in factor form.
TEST(InductionTypicalData, ConvertedCurves) {
  {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    run_on_block(b, [&] {
      S(24) = -1000.0;
      S(60) = 1.0;
      INDUCMC_TYPDATA();
    });
    // The conversion takes the ratio y / x less a, relative to the same quantity at the second
    // point. The third point gives (0.7 / 0.111 - 0.091) / (6.410 - 0.091), about 0.984, and the
    // second gives 1 by construction.
    const double a = 0.091, s2 = 0.5 / 0.078;
    const double x[10] = {0.0, 0.078, 0.111, 0.128, 0.159, 0.177, 0.195, 0.222, 0.255, 0.287};
    const double y[10] = {0.0, 0.5, 0.7, 0.8, 0.938, 1.0, 1.05, 1.1, 1.125, 1.197};
    EXPECT_EQ(S(61), 0.0);
    EXPECT_EQ(S(62), 1.0);
    EXPECT_NEAR(S(64), 1.0, 1e-15);
    for (int k = 1; k < 10; ++k) {
      EXPECT_EQ(S(61 + 2 * k), x[k]);
      EXPECT_NEAR(S(62 + 2 * k), (y[k] / x[k] - a) / (s2 - a), 1e-14) << k;
    }
  }
  for (const double rating : {-100.0, -1000.0}) {
    SCOPED_TRACE(rating);
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    run_on_block(b, [&] {
      S(24) = rating;
      S(60) = 1.0;
      // A marker value, so that a write past the curve's end mark in slots 91 and 92 would show.
      for (int k = 93; k <= 100; ++k) S(k) = 55.0;
      INDUCMC_TYPDATA();
    });
    const double x[5] = {0.0, 1.196, 1.82, 2.861, 5.882}, y[5] = {0.0, 0.286, 0.4, 0.564, 0.981};
    // The ratio at the first nonzero point is the reference for the factors: the third point gives
    // (0.4 / 1.82) / 0.2391, about 0.919. The x values are rescaled by the same ratio over S(29) +
    // S(27).
    const double s1 = y[1] / x[1];
    const double scale = s1 / (S(29) + S(27));
    EXPECT_EQ(S(81), 0.0);
    EXPECT_EQ(S(82), 1.0);
    for (int k = 1; k < 5; ++k) {
      EXPECT_NEAR(S(81 + 2 * k), x[k] * scale, 1e-14);
      EXPECT_NEAR(S(82 + 2 * k), y[k] / (x[k] * s1), 1e-14);
    }
    EXPECT_EQ(S(91), -1.0);
    EXPECT_EQ(S(92), -1.0);
    EXPECT_EQ(S(93), 55.0) << "slots 93..100 are not written";
    EXPECT_FALSE(b.printed("WARNING"));
  }
}

TEST(InductionTypicalData, FactorFormIsRecognised) {
  // MAGFAC converts unless the second y lies in [0.999, 1.001).
  struct Case {
    double y2;
    bool converts;
  } const mag[] = {{0.999, false}, {1.0005, false}, {1.001, true}, {0.9989, true}};
  for (const Case& c : mag) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    double x[10] = {0.0, 0.1, 0.2, -1.0}, y[10] = {0.0, c.y2, 1.5, -1.0};
    run_on_block(b, [&] {
      S(27) = 0.1;
      for (int k = 0; k < 10; ++k) S(61 + 2 * k) = x[k], S(62 + 2 * k) = y[k];
      INDUCMC_MAGFAC();
      // Works on x and y alone, apart from the block. Its rounded comparison parts from the
      // storage form at both limits: 0.999 - 1 comes out just over 0.001 in size and converts,
      // 1.001 - 1 just under and does not.
      INDUCMC_MAGFAC_A(0.1, x, y);
    });
    // The first y goes in as 0 and only a conversion sets it to 1, which makes it the sign that
    // one took place.
    EXPECT_EQ(S(62) == 1.0, c.converts) << c.y2;
    EXPECT_EQ(S(64) != c.y2, c.converts) << c.y2;
    if (c.converts) {
      EXPECT_NEAR(S(66), (1.5 / 0.2 - 0.1) / (c.y2 / 0.1 - 0.1), 1e-14);
      // The end mark must survive the conversion, or a later search would run past the curve.
      EXPECT_EQ(S(67), -1.0);
    }
    // The array form decides on |y2 - 1| > 0.001.
    EXPECT_EQ(y[0] == 1.0, std::fabs(c.y2 - 1.0) > 0.001) << c.y2;
  }
  // SATFAC converts unless the first y lies in (0.999, 1.001], and checks
  // either way.
  struct SatCase {
    double y1;
    bool converts;
  } const sat[] = {{1.001, false}, {0.9995, false}, {0.999, true}, {1.0011, true}};
  for (const SatCase& c : sat) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    run_on_block(b, [&] {
      // Two points and the end mark. Once converted both factors are 1, a flat curve that draws no
      // warning.
      const double pts[6] = {0.0, c.y1, 2.0, 1.0, -1.0, -1.0};
      for (int k = 0; k < 6; ++k) S(61 + k) = pts[k];
      S(28) = 4.0;
      INDUCMC_SATFAC(63);
    });
    EXPECT_EQ(S(62) == 1.0, c.converts) << c.y1;
    if (c.converts) {
      // s1 = 0.5: y2 = 1 / (2 s1), x2 = 2 s1 / S(28) sqrt 2.
      EXPECT_EQ(S(64), 1.0);
      EXPECT_NEAR(S(63), 2.0 * 0.5 / 4.0 * std::sqrt(2.0), 1e-15);
    } else {
      EXPECT_EQ(S(63), 2.0);
    }
    // A factor above the first one rises: the unconverted 1.001 does not,
    // 0.9995 < 1 does.
    EXPECT_EQ(b.printed(" ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"), c.y1 == 0.9995) << c.y1;
    EXPECT_FALSE(b.stopped());
  }
}

TEST(InductionTypicalData, NonMonotonicCurvesWarnAndRunOn) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
  // Already in factor form with falling factors; the fault is in x, which drops from 2 to 1.5.
  double x[10] = {0.0, 1.0, 2.0, 1.5, -1.0}, y[10] = {1.0, 1.0, 0.9, 0.8, -1.0};
  double x2[10] = {0.0, 1.0, 2.0, 3.0, -1.0}, y2[10] = {0.0, 2.0, 5.0, 6.0, -1.0};
  run_on_block(b, [&] {
    // Set before the services run, because the messages are expected to carry this module and id.
    SETCOMPID(6, 66);
    for (int k = 0; k < 10; ++k) S(81 + 2 * k) = x[k], S(82 + 2 * k) = y[k];
    INDUCMC_SATFAC(83);
    INDUCMC_SATFAC_A(2.0, x, y);
    // Converted: y = 1, 1, 1.25, 1: the factor rises once, one message.
    INDUCMC_SATFAC_A(2.0, x2, y2);
  });
  EXPECT_FALSE(b.stopped());
  EXPECT_TRUE(b.printed(" ***WARNING*** SATURATION CURVE NOT MONOTONIC ( MAC100/SQC100 )"));
  ASSERT_EQ(b.nonstd().size(), 2u);
  for (const auto& m : b.nonstd()) {
    EXPECT_EQ(m.text(), "Saturation Curve not Monotonic");
    EXPECT_EQ(m.kind, 1);
    EXPECT_EQ(m.module, 6);
    EXPECT_EQ(m.id, 66);
  }
  EXPECT_EQ(y2[2], 1.25);
  // The array form scales x by the first ratio over its first argument, (2 / 1) / 2 = 1, without
  // the square root of 2 that the storage form applies.
  EXPECT_EQ(x2[3], 3.0 * (2.0 / 2.0));
}

TEST(InductionTypicalData, CurveLookUp) {
  // (0, 1), (1, 1), (2, 0.8), (3, 0.5), then the end.
  const std::vector<double> pts{0.0, 1.0, 1.0, 1.0, 2.0, 0.8, 3.0, 0.5, -1.0, 0.0};
  // The slope is that of x times y between the breakpoints, not of y: from (1, 1) to (2, 0.8) it
  // is (1.6 - 1) / 1 = 0.6. Past the last point the value goes on geometrically with the last two
  // points' ratio, 0.5 / 0.8 = 0.625 per unit of x, so x = 4 gives 0.3125.
  struct Case {
    double x, value, slope;
  } const cases[] = {
      {0.5, 1.0, 1.0},
      {1.0, 1.0, 0.6},  // at a breakpoint: the next segment
      {1.5, 0.9, 0.6},
      {3.0, 0.5, -0.1},  // at the last point: the continuation
      {4.0, 0.8 * 0.625 * 0.625, -0.1},
  };
  ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
  run_on_block(b, [&] {
    for (size_t k = 0; k < pts.size(); ++k) {
      S(40 + static_cast<int>(k)) = pts[k];
      RTCF(NRTCF + 40 + static_cast<int>(k)) = pts[k];
    }
    for (const Case& c : cases) {
      double v = 0.0, s = 0.0, vr = 0.0, sr = 0.0;
      // The locator 42 is the slot of the second x; the curve itself starts two slots earlier, at
      // 40.
      INDUCMC_CURVE(c.x, v, s, 42);
      INDUCMC_CURVE_RTC(c.x, vr, sr, 42);
      EXPECT_NEAR(v, c.value, 1e-15) << c.x;
      EXPECT_NEAR(s, c.slope, 1e-15) << c.x;
      EXPECT_EQ(vr, v);
      EXPECT_EQ(sr, s);
    }
    // Ten points and beyond them: the last two continue the curve.
    for (int k = 0; k < 10; ++k) {
      // Fills all ten pairs, leaving no end mark, so the search has to stop on the count.
      S(40 + 2 * k) = k;
      S(41 + 2 * k) = std::pow(0.5, k);
    }
    double v = 0.0, s = 0.0;
    INDUCMC_CURVE(11.0, v, s, 42);
    EXPECT_NEAR(v, std::pow(0.5, 11), 1e-15);
  });
  EXPECT_FALSE(b.stopped());
}

// The stored inverse times the winding matrix is the identity; the
// derivatives solve M dd = e.
TEST(InductionTypicalData, InverseWindingMatrixAndDerivatives) {
  for (const int circuits : {2, 3}) {
    SCOPED_TRACE(circuits);
    ModelBench b({.nodes = 1, .branches = 1, .storage = 200});
    const int k = 60, kq = 110;
    double M[3][3];
    double dd[3] = {}, dq[3] = {};
    const double id[3] = {0.3, -0.2, circuits == 3 ? 0.1 : 0.0}, iq[3] = {-0.4, 0.25, circuits == 3 ? -0.05 : 0.0};
    // Copies, because INDUCMC_DIDT moves both indices on by 13, to the first slot of the inverse,
    // while the checks below still need the original bases.
    int kd = k, kq2 = kq;
    run_on_block(b, [&] {
      S(54) = 0.09;
      for (int base : {k, kq}) {
        S(base + 1) = 3.1, S(base + 2) = 0.02, S(base + 3) = 0.07, S(base + 4) = 0.12;
        // Preset to nonzero, so the zeros expected for two circuits prove that the service writes
        // them.
        for (int i = 13; i <= 18; ++i) S(base + i) = 9.0;
        INDUCMC_INV3(base, circuits);
      }
      const double a = 3.1, m = a + 0.02;
      const double full[3][3] = {{0.09 + a, a, a}, {a, m + 0.07, m}, {a, m, m + 0.12}};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = full[i][j];
      S(1) = 3.1, S(31) = 3.1, S(24) = 0.01, S(30) = 0.97, S(7) = 1.1, S(37) = -0.3, S(8) = 0.05, S(38) = 0.02;
      S(5) = 0.03, S(6) = 0.08, S(35) = 0.03, S(36) = 0.08;
      INDUCMC_DIDT(id, dd, iq, dq, kd, kq2);
    });
    ASSERT_FALSE(b.stopped());
    EXPECT_EQ(kd, k + 13);
    EXPECT_EQ(kq2, kq + 13);
    const int n = circuits;
    // Six slots hold the symmetric inverse, its upper triangle row by row; this table maps both
    // halves onto them.
    const int at[3][3] = {{13, 14, 15}, {14, 16, 17}, {15, 17, 18}};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const double g = S(k + at[i][j]);
        if (i >= n || j >= n) {
          EXPECT_EQ(g, 0.0) << "third row and column of two circuits";
          continue;
        }
        double p = 0.0;
        for (int l = 0; l < n; ++l) p += S(k + at[i][l]) * M[l][j];
        EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
      }
    // M dd = ed, the stator voltage equation in the d axis.
    const double ed1 = 1.1 - 0.01 * id[0] - 0.97 * (0.09 * iq[0] + 3.1 * (iq[0] + iq[1] + iq[2]));
    double r0 = 0.0;
    for (int l = 0; l < n; ++l) r0 += M[0][l] * dd[l];
    EXPECT_NEAR(r0, ed1, 1e-12);
    // The second circuit's equation has no such cross term: 0.02 - 0.03 * 0.25 = 0.0125. M serves
    // here too, since both bases were loaded with the same inputs.
    const double eq2 = 0.02 - 0.03 * iq[1];
    double r1 = 0.0;
    for (int l = 0; l < n; ++l) r1 += M[1][l] * dq[l];
    EXPECT_NEAR(r1, eq2, 1e-12);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
