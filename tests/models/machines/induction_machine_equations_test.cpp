/*
 * Checks the numerical building blocks of the induction machine one at a time: the inductance
 * matrix, its inverse, the saturation factor, the threshold for rebuilding the inverse, and one
 * integration step. The matrix layout and the thresholds are called directly. Work that reads
 * stored curves, DELT or the component's identity, or that has to stop the run, goes into a
 * ModelBench's dynamics body with the network solution switched off, and the stop or message is
 * examined after run() returns. Expected values are hand-worked, except for the inverses, which
 * come from a fixture file.
 */
#include "models/machines/induction_machine_equations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kWb = 314.1592653589793;

// upper needs n (n + 1) / 2 values, 3 for n = 2, 10 for n = 4 and 15 for n = 5, because the test
// walks it with one running index and no bound check.
struct Layout {
  int n;
  // The expected matrix times wb, upper triangle by rows.
  std::vector<double> upper;
};

// X(k) = k / 100 + 1 for k >= 2 and Xm = 3: every position is told apart.
TEST(InductionMachineMatrix, InductanceLayoutsByCircuitCount) {
  double X[12];
  X[0] = 3.0;
  for (int k = 2; k <= 12; ++k) X[k - 1] = 1.0 + k / 100.0;
  const double m = 3.0;
  // Takes the 1-based numbers of the X(k) notation, so x(7) reads X[6] = 1.07.
  auto x = [&](int k) { return X[k - 1]; };
  const Layout cases[] = {
      // n = 2: stator and one cage, no mutual leakage.
      {2, {m + x(2), m, m + x(3)}},
      // n = 4: pairs (2,3) X(7), (2,4) X(8), (3,4) X(10); X(9) unused.
      {4,
       {m + x(2), m, m, m, m + x(3) + x(7) + x(8), m + x(7), m + x(8), m + x(4) + x(7) + x(10), m + x(10),
        m + x(5) + x(8) + x(10)}},
      // n = 5: (2,5) X(9), (3,5) X(11), (4,5) X(12).
      {5,
       {m + x(2), m, m, m, m, m + x(3) + x(7) + x(8) + x(9), m + x(7), m + x(8), m + x(9),
        m + x(4) + x(7) + x(10) + x(11), m + x(10), m + x(11), m + x(5) + x(8) + x(10) + x(12), m + x(12),
        m + x(6) + x(9) + x(11) + x(12)}},
  };
  for (const Layout& c : cases) {
    SCOPED_TRACE(c.n);
    InducMat L;
    // A marker no inductance here can equal, so elements outside n x n that the routine writes to
    // show up below.
    for (auto& row : L)
      for (double& v : row) v = -5.0;
    INDUCMC_LMAT(X, kWb, L, c.n);
    int e = 0;
    for (int i = 0; i < c.n; ++i)
      for (int j = i; j < c.n; ++j, ++e) {
        // The routine returns inductances, reactances over wb, so wb is multiplied back: for n = 2
        // the first element must give 3 + 1.02 = 4.02.
        EXPECT_NEAR(L[i][j] * kWb, c.upper[e], 1e-13) << i << "," << j;
        EXPECT_EQ(L[j][i], L[i][j]);
      }
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j)
        if (i >= c.n || j >= c.n) {
          EXPECT_EQ(L[i][j], -5.0) << "outside n x n";
        }
  }
  // Positions that do not belong to n change nothing.
  InducMat a, b;
  INDUCMC_LMAT(X, kWb, a, 4);
  // These are X(9), X(11) and X(12), which enter only the five-circuit layout. The matrix a has to
  // be built before they change, and only 4 x 4 elements are compared since the rest of a and b is
  // never set.
  X[8] = 50.0, X[10] = 60.0, X[11] = 70.0;
  INDUCMC_LMAT(X, kWb, b, 4);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(a[i][j], b[i][j]);
}

// Reads blocks of a line with n, then n rows of a matrix and n rows of its inverse. Blank and #
// lines are skipped only between blocks; inside one, every line counts as a row. A file that
// cannot be opened gives an empty list, which the caller's size check turns into a stop.
std::vector<std::vector<std::vector<double>>> inverse_reference() {
  std::ifstream in(std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/machines/induction_inverse.txt");
  EXPECT_TRUE(in.good());
  std::vector<std::vector<std::vector<double>>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const int n = std::stoi(line);
    std::vector<std::vector<double>> rows;
    for (int r = 0; r < 2 * n && std::getline(in, line); ++r) {
      std::istringstream s(line);
      std::vector<double> row(n);
      for (double& v : row) s >> v;
      rows.push_back(row);
    }
    out.push_back(rows);
  }
  return out;
}

TEST(InductionMachineMatrix, InverseMatchesNumpy) {
  const auto ref = inverse_reference();
  ASSERT_EQ(ref.size(), 4u);
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
  for (const auto& m : ref) {
    const int n = static_cast<int>(m.size()) / 2;
    SCOPED_TRACE(n);
    InducMat A{}, B{};
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) A[i][j] = m[i][j];
    double keep[5][5];
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 5; ++j) keep[i][j] = A[i][j];
    INDUCMC_INV(A, B, n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) {
        // Relative for entries above 1 in size and absolute below: an entry of 250 may be 2.5e-10
        // off, one of 0.01 may be 1e-12 off.
        EXPECT_NEAR(B[i][j], m[n + i][j], 1e-12 * std::max(1.0, std::fabs(m[n + i][j]))) << i << "," << j;
        EXPECT_EQ(A[i][j], keep[i][j]) << "A is left as it was";
      }
  }
}

// No usable pivot: a zero last pivot, or a zero pivot whose only
// candidate below is negative (however large).
TEST(InductionMachineMatrix, SingularOrNegativeCandidateStops) {
  // The first matrix is singular: eliminating its first column leaves 1 - 1 = 0 as last pivot. The
  // other two have determinant 50 and stop on the pivot rule alone, as -50 is not accepted in
  // place of the zero pivot.
  const InducMat cases[] = {
      {{1.0, 1.0}, {1.0, 1.0}},
      {{0.0, 1.0}, {-50.0, 1.0}},
      {{0.0, 1.0, 0.0}, {-50.0, 1.0, 0.0}, {0.0, 0.0, 1.0}},
  };
  const int ns[] = {2, 2, 3};
  for (int c = 0; c < 3; ++c) {
    SCOPED_TRACE(c);
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
    b.dynamics = [&] {
      // The stop message carries this identity, and the check after the run looks for the same 3
      // and 77.
      SETCOMPID(3, 77);
      InducMat B;
      INDUCMC_INV(cases[c], B, ns[c]);
    };
    b.solve = false;
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, "INDUCMC", "Unable to find the inverse of the matrix", 3, 77));
  }
}

// The curves sit in the node form's block (S(86..105) magnetising,
// S(110..129) leakage) and the branch form's constants (offsets 23, 43).
void put_curve(const std::vector<double>& c) {
  // Values alternate x, y for up to ten points, and -1 fills the unused slots, so a shorter curve
  // leaves nothing of a longer one behind. Writes go relative to the two pointers as they stand,
  // so a test that moves them must do so before the call.
  for (int k = 0; k < 20; ++k) {
    const double v = k < static_cast<int>(c.size()) ? c[k] : -1.0;
    STOR(INDUCMC_BLOCK + 86 + k) = v;
    STOR(INDUCMC_BLOCK + 110 + k) = v;
    RTCF(INDUCMC_RTC + 23 + k) = v;
    RTCF(INDUCMC_RTC + 43 + k) = v;
  }
}

TEST(InductionMachineSaturation, FactorAlongTheCurve) {
  // Slopes 2, 1, 0.5 after x2 = 1: y = 2, 3, 3.5 at x = 1, 2, 3.
  const std::vector<double> curve{0.0, 0.0, 1.0, 2.0, 2.0, 3.0, 3.0, 3.5};
  // k is the curve's y over the first segment extended to the same x. At x = 1.5, y = 2 + 0.5 =
  // 2.5 against 2 * 1.5 = 3; at x = 10, y = 7 against 20, so k = 0.35.
  struct Case {
    double x, k;
  } const cases[] = {
      {0.5, 1.0},
      {1.0, 1.0},                        // at x2
      {1.5, 2.5 / 3.0},                  // segment 2
      {2.0, 3.0 / 4.0},                  // at a breakpoint
      {2.5, 3.25 / 5.0},                 // segment 3
      {4.0, 4.0 / 8.0},                  // beyond: last segment extended
      {10.0, (3.0 + 0.5 * 8.0) / 20.0},  // and keeps falling
  };
  ModelBench b({.nodes = 1, .branches = 1, .storage = 400});
  b.dynamics = [&] {
    // Offsets other than zero, so a lookup that ignored its pointer would miss the curve.
    INDUCMC_BLOCK = 3;
    INDUCMC_RTC = 5;
    put_curve(curve);
    for (const Case& c : cases) {
      double k1 = 0.0, k2 = 0.0, k3 = 0.0;
      INDUCMC_SATCHK(c.x, k1, 1);
      INDUCMC_SATCHK(c.x, k2, 2);
      INDUCMC_SATCHK2(c.x, k3, 23);
      EXPECT_NEAR(k1, c.k, 1e-15) << c.x;
      EXPECT_EQ(k2, k1);
      EXPECT_EQ(k3, k1);
    }
    // A curve of two points always gives 1.
    put_curve({0.0, 0.0, 1.0, 2.0});
    double k = 0.0;
    INDUCMC_SATCHK2(50.0, k, 43);
    EXPECT_EQ(k, 1.0);
  };
  b.solve = false;
  b.run(1);
  EXPECT_FALSE(b.stopped());
}

TEST(InductionMachineSaturation, BadCurvesStopAtTimeZeroOnly) {
  // In the first two, a first point only 1e-19 away from the origin is already refused.
  const std::vector<double> bad[] = {
      {0.0, 1.0e-19, 1.0, 2.0},
      {1.0e-19, 0.0, 1.0, 2.0},
      {0.0, 0.0, 1.0, 2.0, 1.0, 3.0},  // equal x
      {0.0, 0.0, 1.0, 2.0, 2.0, 2.0},  // y not rising
  };
  for (const auto& c : bad) {
    for (const bool node : {true, false}) {
      SCOPED_TRACE(testing::Message() << c[1] << " " << c.size() << (node ? " node" : " branch"));
      ModelBench b({.nodes = 1, .branches = 1, .storage = 400});
      b.dynamics = [&] {
        SETCOMPID(4, 5);
        INDUCMC_BLOCK = 0;
        INDUCMC_RTC = 1;
        put_curve(c);
        double k = 0.0;
        if (node)
          INDUCMC_SATCHK(0.5, k, 2);
        else
          INDUCMC_SATCHK2(0.5, k, 23);
      };
      b.solve = false;
      b.run(1);
      EXPECT_EQ(b.stop_step(), 0);
      // The two forms report differently: the node form prints four consecutive console lines, the
      // branch form a message with the component's identity.
      if (node) {
        EXPECT_EQ(b.stop_name(), "INDUCMC");
        EXPECT_TRUE(b.nonstd().empty());
        const auto& lines = b.console();
        const std::vector<std::string> want{" ERROR in saturation data", " First point need to be 0,0 and Second point",
                                            " should be in the unsaturated region",
                                            " Points should be entered in ascending order."};
        auto at = std::search(lines.begin(), lines.end(), want.begin(), want.end());
        EXPECT_NE(at, lines.end());
      } else {
        EXPECT_TRUE(stopped_with_message(b, "INDUCMC", "ERROR in saturation data", 4, 5));
      }
    }
  }
  // After time zero the curve is not checked.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 400});
  b.dynamics = [&] {
    // The first call must come after time zero, so that step is left out and the run goes on to
    // later ones.
    if (TIMEZERO) return;
    INDUCMC_BLOCK = 0;
    put_curve(bad[0]);
    double k = 0.0;
    INDUCMC_SATCHK(0.5, k, 1);
    // 0.5 lies below the second point's x of 1, so the factor is 1 whatever the first point holds.
    EXPECT_EQ(k, 1.0);
  };
  b.solve = false;
  b.run(2);
  EXPECT_FALSE(b.stopped());
}

TEST(InductionMachineSaturation, RebuildThresholds) {
  // Km must move by more than 1e-6, Kl by 1e-6 or more, in either direction. One value of the pair
  // is 0 in every case, so the difference is exact and rounding cannot blur the boundary.
  struct Case {
    double km, kmOld, kl, klOld;
    bool moved;
  } const cases[] = {
      {1.0e-6, 0.0, 0.0, 0.0, false},  // Km by exactly 1e-6
      {0.0, 1.0e-6, 0.0, 0.0, false},
      {0.0, 0.0, 1.0e-6, 0.0, true},  // Kl by exactly 1e-6
      {0.0, 0.0, 0.0, 1.0e-6, true},
      {std::nextafter(1.0e-6, 1.0), 0.0, 0.0, 0.0, true},
      {0.0, 0.0, std::nextafter(1.0e-6, 0.0), 0.0, false},
      {1.0, 0.0, 1.0, 0.0, true},  // the first update
  };
  for (const Case& c : cases)
    EXPECT_EQ(INDUCMC_FACTORS_MOVED(c.km, c.kmOld, c.kl, c.klOld), c.moved) << c.km << " " << c.kl;
}

// Zero resistances and speed with a constant d-axis voltage: the flux
// linkages grow by v DELT per step, exactly as the trapezoidal rule does.
TEST(InductionMachineIntegration, FluxGrowsWithTheVoltage) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
  b.dynamics = [&] {
    const double R[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    InducMat G{};
    G[0][0] = G[1][1] = 1.0;
    double pd[5] = {1.0, 2.0}, pq[5] = {3.0, 4.0}, p0 = 0.5;
    const double ed[5] = {2.0, 0.0}, eq[5] = {0.0, 1.0};
    const double vn[3] = {4.0, 0.0, 6.0};
    INDUCMC_INTEG(R, 0.1, G, pd, pq, p0, ed, eq, 2.0, 0.0, vn, kWb, 0.0, 0.0, 2);
    // The mean of the old rate 2 and the new voltage 4, so the flux gains 3 DELT.
    EXPECT_DOUBLE_EQ(pd[0], 1.0 + 0.5 * (2.0 + 4.0) * DELT);
    EXPECT_DOUBLE_EQ(pd[1], 2.0);
    EXPECT_DOUBLE_EQ(pq[0], 3.0);
    // The old rate is 1 and the new one 0, as this circuit has no voltage, resistance or speed
    // term: half of DELT remains.
    EXPECT_DOUBLE_EQ(pq[1], 4.0 + 0.5 * DELT);
    // The zero sequence averages the rate 2 passed in with vn[2] = 6, a gain of 4 DELT.
    EXPECT_DOUBLE_EQ(p0, 0.5 + 0.5 * DELT * (2.0 + 6.0));
  };
  b.solve = false;
  b.run(0);
  EXPECT_FALSE(b.stopped());
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
