// The generic transformer on entries of the transformer tables: its
// companion matrices against SciPy's bilinear discretisation of the
// windings (tests/reference/transformer_matrices.py), the difference it
// stamps into the subsystem matrix, and its singular-matrix stops.
#include "models/transformers/generic_transformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "models/transformers/transformer_arrays.h"
#include "models/transformers/transformer_variants.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using Matrix = std::vector<std::vector<double>>;

// SciPy's companion matrices, by "case matrix row column".
double reference(const std::string& name, const std::string& mat, int i, int j) {
  static const std::map<std::string, double> m = [] {
    std::map<std::string, double> r;
    std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/transformers/transformer_matrices.txt");
    for (std::string line; std::getline(f, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream in(line);
      std::string c, mt;
      int a = 0, b = 0;
      double v = 0.0;
      in >> c >> mt >> a >> b >> v;
      r[c + " " + mt + " " + std::to_string(a) + " " + std::to_string(b)] = v;
    }
    return r;
  }();
  return m.at(name + " " + mat + " " + std::to_string(i) + " " + std::to_string(j));
}

Matrix zeros(int n) { return Matrix(static_cast<std::size_t>(n), std::vector<double>(static_cast<std::size_t>(n))); }
Matrix unit(int n) {
  Matrix m = zeros(n);
  for (int i = 0; i < n; ++i) m[static_cast<std::size_t>(i)][static_cast<std::size_t>(i)] = 1.0;
  return m;
}

// The packed winding matrix of TRANSFORMER from full R and L (or Gamma).
void pack(const Matrix& r, const Matrix& x) {
  const int n = static_cast<int>(r.size());
  for (int c = 1; c <= n; ++c)
    for (int q = 1; q <= c; ++q) {
      XFMR_PUMAT(2 * q - 1, c) = r[static_cast<std::size_t>(q - 1)][static_cast<std::size_t>(c - 1)];
      XFMR_PUMAT(2 * q, c) = x[static_cast<std::size_t>(q - 1)][static_cast<std::size_t>(c - 1)];
    }
}

std::vector<double> matrix_of(int ss, int n) {
  std::vector<double> m;
  const MatView<double> g = SSMAT_G(ss);
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) m.push_back(g(i, j));
  return m;
}

// The reader's forms and the generic routine's agree with SciPy: an entry
// read with placeholder matrices, then rebuilt by TRANSFORMER in the
// inductance form (mode 2) and the inverse-inductance form (mode 1).
TEST(GenericTransformer, CompanionMatricesOfBothFormsMatchTheBilinearDiscretisation) {
  struct Case {
    const char* name;
    int mode;
    Matrix r, x;
  };
  const Matrix r2 = {{0.1, 0.02}, {0.02, 0.2}};
  const Matrix r3 = {{0.3, 0.01, 0.02}, {0.01, 0.2, 0.03}, {0.02, 0.03, 0.5}};
  const Case cases[] = {
      {"RL2", xmode::L, r2, {{0.5, 0.4}, {0.4, 0.7}}},
      {"RG2", xmode::GAMMA, r2, {{2.0, -1.0}, {-1.0, 3.0}}},
      {"G2", xmode::GAMMA, zeros(2), {{2.0, -1.0}, {-1.0, 3.0}}},
      {"RL3", xmode::L, r3, {{1.0, 0.45, 0.3}, {0.45, 0.25, 0.12}, {0.3, 0.12, 0.4}}},
      {"RG3", xmode::GAMMA, r3, {{3.0, -1.0, 0.5}, {-1.0, 4.0, -1.0}, {0.5, -1.0, 2.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.r.size());
    // Three windings allocated: a two-winding entry leaves the third row
    // and column of its slices empty.
    net_setup({.nodes = 4, .windings = 3});
    std::vector<std::pair<int, int>> w;
    for (int k = 1; k <= n; ++k) w.push_back({k, 0});
    const int t = net_add_transformer(1, w, zeros(n), unit(n));
    pack(c.r, c.x);
    TRANSFORMER(t, c.mode);
    for (int j = 1; j <= 3; ++j)
      for (int i = 1; i <= 3; ++i) {
        if (i > n || j > n) {
          EXPECT_EQ(XFMR_GMAT(i, j, t), 0.0);
          EXPECT_EQ(XFMR_HMAT(i, j, t), 0.0);
          EXPECT_EQ(XFMR_LMAT(i, j, t), 0.0);
          continue;
        }
        for (const char* m : {"G", "H", "LMAT"}) {
          const double want = reference(c.name, m, i, j);
          const double got = m[0] == 'G' ? XFMR_GMAT(i, j, t) : m[0] == 'H' ? XFMR_HMAT(i, j, t) : XFMR_LMAT(i, j, t);
          EXPECT_NEAR(got, want, 1e-9 * std::fabs(want) + 1e-15) << m << "(" << i << "," << j << ")";
        }
        EXPECT_EQ(XFMR_RMAT(i, j, t), c.r[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)]);
      }
  }
  net_release();
}

// The subsystem matrix ends as if only the last call had stamped the
// entry: repeating the set-up leaves it exactly as it was, and it equals
// the matrix of a network whose reader formed the entry from the final
// winding matrices at once.
TEST(GenericTransformer, ASecondSetUpStampsOnlyTheDifference) {
  const std::vector<std::pair<int, int>> windings = {{1, 0}, {2, 3}};
  net_setup({.nodes = 3, .windings = 2});
  net_add_rlc(1, 1, 2, 5.0, 0.0, 0.0);
  const int t = net_add_transformer(1, windings, {{0.3, 0.1}, {0.1, 0.2}}, {{2.0, 0.5}, {0.5, 1.0}});
  auto setup = [t] { TF_2WDG(t, 0, 100.0, 60.0, 0.1, 0.004, 230.0, 115.0, 1.0); };
  setup();
  const std::vector<double> once = matrix_of(1, 3);
  setup();
  EXPECT_EQ(matrix_of(1, 3), once);

  // The same entry read with the matrices the set-up left.
  Matrix r = zeros(2), l = zeros(2);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      r[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = XFMR_RMAT(i, j, t);
      l[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] = XFMR_LMAT(i, j, t) * DELT / 2.0;
    }
  net_setup({.nodes = 3, .windings = 2});
  net_add_rlc(1, 1, 2, 5.0, 0.0, 0.0);
  net_add_transformer(1, windings, r, l);
  const std::vector<double> direct = matrix_of(1, 3);
  for (std::size_t k = 0; k < once.size(); ++k) EXPECT_NEAR(once[k], direct[k], 1e-12 * (1.0 + std::fabs(direct[k])));
  net_release();
}

// A mode that names no form leaves the entry without conductance: its
// share of the subsystem matrix is taken out again.
TEST(GenericTransformer, AnUnknownModeTakesTheEntryOutOfTheNetwork) {
  net_setup({.nodes = 3, .windings = 2});
  net_add_rlc(1, 1, 2, 5.0, 0.0, 0.0);
  const std::vector<double> without = matrix_of(1, 3);
  const int t = net_add_transformer(1, {{1, 0}, {2, 3}}, {{0.3, 0.1}, {0.1, 0.2}}, {{2.0, 0.5}, {0.5, 1.0}});
  TRANSFORMER(t, 7);
  const std::vector<double> after = matrix_of(1, 3);
  for (std::size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], without[k], 1e-15);
  for (int i = 1; i <= 2; ++i)
    for (int j = 1; j <= 2; ++j) {
      EXPECT_EQ(XFMR_GMAT(i, j, t), 0.0);
      EXPECT_EQ(XFMR_HMAT(i, j, t), i == j ? 1.0 : 0.0);
      EXPECT_EQ(XFMR_LMAT(i, j, t), 0.0);
      EXPECT_EQ(XFMR_RMAT(i, j, t), 0.0);
    }
  net_release();
}

// A winding matrix without an inverse stops the run with the text of its
// form, as a message of the component being set up.
TEST(GenericTransformer, SingularWindingMatricesStop) {
  struct Case {
    int mode;
    Matrix r, x;
    const char* text;
  };
  // With Gamma = diag(2, 3) and DELT 50 us, R = -1/(Gamma DELT/2) makes
  // I + R Gamma DELT/2 singular in its first pivot.
  const Case cases[] = {
      {xmode::L, zeros(2), zeros(2), "Unrealisable Transformer Leakage Values"},
      {xmode::GAMMA, {{-20000.0, 0.0}, {0.0, 0.1}}, {{2.0, 0.0}, {0.0, 3.0}},
       "Unrealisable Transformer Leakage or Copper loss Values"},
  };
  for (const Case& c : cases) {
    ModelBench b({.nodes = 2, .windings = 2});
    const int t = net_add_transformer(1, {{1, 0}, {2, 0}}, zeros(2), unit(2));
    b.setup = [&] {
      SETCOMPID(3, 77);
      pack(c.r, c.x);
      TRANSFORMER(t, c.mode);
    };
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, "TRANSFORMER", c.text, 3, 77)) << c.text;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
