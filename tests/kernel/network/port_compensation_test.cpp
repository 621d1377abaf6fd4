// A model's own response at its three terminals, taken by every solution
// without a factorisation of its own: the solution and the model branches'
// currents against a dense solve of the network with that response in its
// matrix, with and without an ideal source in the subsystem.
#include "kernel/network/port_compensation.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/variable_branches.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// Dense Gaussian elimination with partial pivoting: a x = b, a n x n by rows.
std::vector<double> dense_solve(std::vector<double> a, std::vector<double> b) {
  const int n = static_cast<int>(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c * n + k] * x[k];
    x[c] = s / a[c * n + c];
  }
  return x;
}

// The model's phase branches, from nodes 1-3 to ground, left to it.
void model_branches(int (&br)[3]) {
  for (int k = 0; k < 3; ++k) {
    br[k] = net_add_switch(1, k + 1, 0, 1.0, 1.0, true);
    DEFRDBR(br[k], 1) = true;
  }
}

struct Resistor {
  int p, q;
  double r, e;  // ohm, kV (the branch current is (v(p) - v(q) + e) / r)
};

// A model's response: a q axis at th rad answering through dq S more than
// its conductance per phase, a zero sequence through d0 S more.
struct Response {
  double dy[9];
  Response(double th, double dq, double d0) {
    const double q[3] = {std::sin(th), -0.5 * std::sin(th) - 0.5 * std::sqrt(3.0) * std::cos(th),
                         -0.5 * std::sin(th) + 0.5 * std::sqrt(3.0) * std::cos(th)};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) dy[3 * r + c] = (2.0 / 3.0) * dq * q[r] * q[c] + d0 / 3.0;
  }
};

// A model on the network: its terminals, conductance per phase, history
// (kA), response, and the voltages its history stands for.
struct Model {
  int node[3];
  double g, h[3];
  Response y;
  double vstart[3], vend[3];
};

// The network both tests solve, and two models on it, the second sharing
// two of the first's terminals.
const std::vector<Resistor> kResistors = {{1, 0, 2.0, 0.0}, {2, 0, 3.0, 0.0}, {3, 0, 4.0, 0.0},  {1, 2, 1.0, 0.0},
                                          {2, 3, 1.5, 0.0}, {3, 4, 0.5, 0.0}, {4, 0, 1.0, 10.0}, {1, 4, 2.0, -3.0}};
const Model kOne{{1, 2, 3}, 0.7, {0.1, -0.2, 0.05}, Response(0.4, -0.45, -0.6), {1.0, -2.0, 0.5}, {1.5, -1.0, 2.5}};
const Model kTwo{{1, 2, 4}, 0.5, {-0.3, 0.2, 0.1}, Response(1.1, -0.3, 0.4), {0.5, 1.0, -1.5}, {-0.5, 2.0, 1.0}};

// The models' phase branches (their own, from their terminals to ground)
// and the resistors rs on the bench b, whose steps have each model say its
// conductance, history and response (models outlive the run); returns the
// models' branches.
std::vector<std::array<int, 3>> wire(ModelBench& b, const std::vector<Model>& models,
                                     const std::vector<Resistor>& rs) {
  std::vector<std::array<int, 3>> br;
  for (const Model& m : models) {
    std::array<int, 3> x{};
    for (int k = 0; k < 3; ++k) {
      x[k] = net_add_switch(1, m.node[k], 0, 1.0, 1.0, true);
      DEFRDBR(x[k], 1) = true;
    }
    br.push_back(x);
  }
  for (const Resistor& x : rs) net_add_rlc(1, x.p, x.q, x.r, 0.0, 0.0, x.e);
  b.dynamics = [&models, br] {
    for (std::size_t m = 0; m < models.size(); ++m) {
      for (int k = 0; k < 3; ++k) {
        MODEL_BRANCH_G(1, br[m][k], models[m].g);
        CCBR(br[m][k], 1) = models[m].h[k];
      }
      MODEL_PORT_COMPENSATION(1, models[m].node, br[m].data(), models[m].y.dy, models[m].vstart, models[m].vend);
    }
  };
  return br;
}

// The dense network of the resistors rs, the models with their responses
// and, with `ideal`, node 5 held es above node 3 through the ideal source
// (node 5's resistor of 0.8 ohm to node 2): nodes 1-4, a x = rhs.
void dense_network(const std::vector<Resistor>& rs, const std::vector<Model>& models, bool ideal, double es,
                   std::vector<double>& a, std::vector<double>& rhs) {
  const int n = 4;
  a.assign(n * n, 0.0);
  rhs.assign(n, 0.0);
  auto stamp = [&](int p, int q, double y) {
    if (p > 0) a[(p - 1) * n + p - 1] += y;
    if (q > 0) a[(q - 1) * n + q - 1] += y;
    if (p > 0 && q > 0) {
      a[(p - 1) * n + q - 1] -= y;
      a[(q - 1) * n + p - 1] -= y;
    }
  };
  for (const Resistor& x : rs) {
    stamp(x.p, x.q, 1.0 / x.r);
    if (x.p > 0) rhs[x.p - 1] -= x.e / x.r;
    if (x.q > 0) rhs[x.q - 1] += x.e / x.r;
  }
  if (ideal) {
    // (v3 + es - v2) / 0.8 leaves node 3 and enters node 2.
    const double y = 1.0 / 0.8;
    stamp(2, 3, y);
    rhs[2] -= es * y;
    rhs[1] += es * y;
  }
  for (const Model& m : models)
    for (int k = 0; k < 3; ++k) {
      const int r = m.node[k] - 1;
      stamp(m.node[k], 0, m.g);
      rhs[r] -= m.h[k];
      for (int c = 0; c < 3; ++c) {
        a[r * n + m.node[c] - 1] += m.y.dy[3 * k + c];
        rhs[r] += m.y.dy[3 * k + c] * m.vend[c];
      }
    }
}

TEST(PortCompensation, EverySolutionIsTheOneWithTheModelsResponseInTheMatrix) {
  const std::vector<Resistor>& rs = kResistors;
  const struct {
    const char* what;
    bool ideal, second;
  } cases[] = {{"one model", false, false},
               {"one model, an ideal source holding node 5 above terminal 3", true, false},
               {"two models sharing terminals", false, true}};
  for (const auto& cs : cases) {
    SCOPED_TRACE(cs.what);
    std::vector<Model> models = {kOne};
    if (cs.second) models.push_back(kTwo);
    ModelBench b({.nodes = 5, .branches = 16});
    INTERP(1) = false;
    const std::vector<std::array<int, 3>> br = wire(b, models, rs);
    const double es = 4.0;
    if (cs.ideal) net_add_ideal_source(1, 3, 5, es);
    if (cs.ideal) net_add_rlc(1, 5, 2, 0.8, 0.0, 0.0);
    std::vector<double> v, cbr;
    b.output = [&] {
      v.assign(6, 0.0);
      for (int j = 1; j <= NBUS(1); ++j) v[j] = VNODE(j, 1);
      cbr.clear();
      for (const auto& x : br)
        for (int k = 0; k < 3; ++k) cbr.push_back(CBR(x[k], 1));
    };
    b.run(2);
    ASSERT_FALSE(b.stopped());

    const int n = 4;
    std::vector<double> a, rhs;
    dense_network(rs, models, cs.ideal, es, a, rhs);
    const std::vector<double> x = dense_solve(a, rhs);
    for (int j = 1; j <= n; ++j) EXPECT_NEAR(v[j], x[j - 1], 1e-12 * std::fabs(x[j - 1]) + 1e-13) << "node " << j;
    if (cs.ideal) {
      EXPECT_NEAR(v[5], x[2] + es, 1e-12 * std::fabs(x[2] + es));
    }
    for (std::size_t m = 0; m < models.size(); ++m)
      for (int k = 0; k < 3; ++k) {
        const Model& md = models[m];
        double extra = 0.0;
        for (int c = 0; c < 3; ++c) extra += md.y.dy[3 * k + c] * (x[md.node[c] - 1] - md.vend[c]);
        const double want = md.g * x[md.node[k] - 1] + md.h[k] + extra;
        EXPECT_NEAR(cbr[3 * m + k], want, 1e-12 * std::fabs(want) + 1e-13) << "model " << m << ", branch " << k;
      }
  }
}

// A change of the voltages that a substitution gives for injections alone
// (a solution moved by its states' moves, say) takes each model's response
// on the change itself, not on its distance from the voltages the model's
// history stands for, and leaves the branches' extra currents of the pass.
TEST(PortCompensation, AChangeTakesTheModelsResponseOnItselfAlone) {
  const std::vector<Resistor>& rs = kResistors;
  const std::vector<Model> models = {kOne, kTwo};
  const std::vector<double> u = {0.3, -1.2, 0.0, 2.5};  // kA into nodes 1-4
  ModelBench b({.nodes = 4, .branches = 16});
  INTERP(1) = false;
  const std::vector<std::array<int, 3>> br = wire(b, models, rs);
  auto extras = [&] {
    std::vector<double> e;
    for (const auto& x : br)
      for (int k = 0; k < 3; ++k) e.push_back(PORTEXTRA(x[k], 1));
    return e;
  };
  std::vector<double> dv, extra_before, extra_after;
  b.output = [&] {
    const int n = NBUS(1);
    extra_before = extras();
    const auto rhs = column(RHS);
    for (int j = 1; j <= n; ++j) rhs[j] = u[static_cast<std::size_t>(j - 1)];
    SUBSTITUTE(1, rhs, rhs);
    PORT_COMPENSATE_CHANGE(1, rhs);
    dv.assign(rhs.p, rhs.p + n);
    extra_after = extras();
  };
  b.run(2);
  ASSERT_FALSE(b.stopped());
  std::vector<double> a, unused;
  dense_network(rs, models, false, 0.0, a, unused);
  const std::vector<double> want = dense_solve(a, u);
  ASSERT_EQ(dv.size(), want.size());
  for (std::size_t j = 0; j < want.size(); ++j)
    EXPECT_NEAR(dv[j], want[j], 1e-12 * std::fabs(want[j]) + 1e-13) << "node " << j + 1;
  EXPECT_EQ(extra_after, extra_before);
}

// A model whose own response takes away all the network holds at its
// terminals leaves nothing to solve: the run stops and says where.
TEST(PortCompensation, AResponseThatLeavesTheNetworkSingularStops) {
  ModelBench b({.nodes = 3, .branches = 6});
  INTERP(1) = false;
  int br[3];
  model_branches(br);
  const int node[3] = {1, 2, 3};
  const double g = 0.7, dy[9] = {-g, 0.0, 0.0, 0.0, -g, 0.0, 0.0, 0.0, -g}, v[3] = {};
  b.dynamics = [&] {
    for (int k = 0; k < 3; ++k) MODEL_BRANCH_G(1, br[k], g);
    MODEL_PORT_COMPENSATION(1, node, br, dy, v, v);
  };
  b.run(1);
  ASSERT_TRUE(b.stopped());
  EXPECT_EQ(b.stop_name(), "PORTCOMP");
  EXPECT_TRUE(b.printed("ERROR: The network with a model's own response at its terminals is singular"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
