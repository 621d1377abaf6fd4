#include "kernel/network/port_compensation.h"

#include <vector>

#include "kernel/base/dense_matrix.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"

namespace {

// One model's terminals, as its last call said them.
struct Port {
  int ss = 0, step = -1;
  int node[3] = {}, br[3] = {};
  double dy[9] = {}, vstart[3] = {}, vend[3] = {};
  // The inverse's columns at the three terminals (node-major: w[3 (j - 1)
  // + c]) of the factorisation counted `factored`, their rows at the
  // terminals z (row by row), and the extra currents of the last pass.
  int factored = -1;
  std::vector<double> w, work;
  double z[9] = {}, extra[3] = {};
};

std::vector<Port> ports;
// The pass being solved is a re-solve of the step's end with every state
// held.
bool held_pass = false;
// Subsystem i has had a port said in the run (-1: none).
std::vector<int> said_at;

Port& port_of(int i, const int* node) {
  for (Port& p : ports)
    if (p.ss == i && p.node[0] == node[0] && p.node[1] == node[1] && p.node[2] == node[2]) return p;
  ports.emplace_back();
  Port& p = ports.back();
  p.ss = i;
  for (int k = 0; k < 3; ++k) p.node[k] = node[k];
  return p;
}

template <class F>
void for_ports(int i, F f) {
  for (Port& p : ports)
    if (p.ss == i) f(p);
}

// The inverse's columns at the terminals, for the factorisation in force.
void thevenin(int i, Port& p) {
  const int n = NBUS(i);
  p.w.assign(static_cast<std::size_t>(3 * n), 0.0);
  p.work.assign(static_cast<std::size_t>(n), 0.0);
  const Column<double> rhs = column(RHS), out{p.work.data(), n};
  for (int c = 0; c < 3; ++c) {
    for (int j = 1; j <= n; ++j) rhs[j] = 0.0;
    rhs[p.node[c]] = 1.0;
    RESPONSE(i, out);
    for (int j = 1; j <= n; ++j) p.w[static_cast<std::size_t>(3 * (j - 1) + c)] = out[j];
  }
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) p.z[3 * r + c] = p.w[static_cast<std::size_t>(3 * (p.node[r] - 1) + c)];
  p.factored = NTRIANG(i);
}

}  // namespace

void MODEL_PORT_COMPENSATION(int i, const int* node, const int* br, const double* dy, const double* vstart,
                             const double* vend) {
  Port& p = port_of(i, node);
  p.step = ISTEP;
  for (int k = 0; k < 3; ++k) {
    p.br[k] = br != nullptr ? br[k] : 0;
    p.vstart[k] = vstart[k];
    p.vend[k] = vend[k];
  }
  for (int k = 0; k < 9; ++k) p.dy[k] = dy[k];
  if (static_cast<int>(said_at.size()) <= i) said_at.resize(static_cast<std::size_t>(i) + 1, -1);
  said_at[static_cast<std::size_t>(i)] = ISTEP;
}

bool PORT_COMPENSATED(int i) {
  return i < static_cast<int>(said_at.size()) && said_at[static_cast<std::size_t>(i)] >= 0;
}

void PORT_COMPENSATE(int i, double E, bool resolution) {
  const auto vsol = column(VSOL);
  const int n = NBUS(i);
  for_ports(i, [&](Port& p) {
    // A model that said nothing this step adds nothing.
    if (p.step != ISTEP) {
      for (int k = 0; k < 3; ++k)
        if (p.br[k] != 0) PORTEXTRA(p.br[k], i) = 0.0;
      return;
    }
    if (p.factored != NTRIANG(i) || static_cast<int>(p.w.size()) != 3 * n) thevenin(i, p);
    // The voltages the model's history stands for at the instant solved:
    // a re-solve of the step's end with every state held, those it ended
    // with; a pass inside the step, between the step's start and end.
    double u[3];
    for (int k = 0; k < 3; ++k) {
      double ref;
      if (held_pass)
        ref = VSTEPEND(p.node[k], i);
      else if (resolution)
        ref = p.vstart[k] + E * (p.vend[k] - p.vstart[k]);
      else
        ref = p.vend[k] + E * (p.vend[k] - p.vstart[k]);
      u[k] = vsol[p.node[k]] - ref;
    }
    // (I + Z dY) x = u, the terminals' change with the model's own
    // response; its extra currents dY x leave the nodes. The matrix is
    // inverted by rows as a column-major one, which gives its inverse by
    // rows.
    double a[9], det;
    int l[3], m[3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        double s = r == c ? 1.0 : 0.0;
        for (int k = 0; k < 3; ++k) s += p.z[3 * r + k] * p.dy[3 * k + c];
        a[3 * r + c] = s;
      }
    if (!MAT_GJINV(a, 3, 3, det, l, m)) {
      ffmt::console("ERROR: The network with a model's own response at its terminals is singular");
      ffmt::console("       subsystem ", i, ", terminals ", p.node[0], p.node[1], p.node[2]);
      ERRSTOP("PORTCOMP", stopkind::GENERAL);
    }
    double x[3];
    for (int r = 0; r < 3; ++r) x[r] = a[3 * r] * u[0] + a[3 * r + 1] * u[1] + a[3 * r + 2] * u[2];
    for (int r = 0; r < 3; ++r) {
      p.extra[r] = p.dy[3 * r] * x[0] + p.dy[3 * r + 1] * x[1] + p.dy[3 * r + 2] * x[2];
      if (p.br[r] != 0) PORTEXTRA(p.br[r], i) = p.extra[r];
    }
    for (int j = 1; j <= n; ++j) {
      const double* wj = &p.w[static_cast<std::size_t>(3 * (j - 1))];
      vsol[j] -= wj[0] * p.extra[0] + wj[1] * p.extra[1] + wj[2] * p.extra[2];
    }
  });
}

void PORT_HELD_PASS(bool on) { held_pass = on; }

void PORT_COMPENSATION_RESET() {
  ports.clear();
  said_at.clear();
}
