#include "kernel/network/port_compensation.h"

#include <cmath>
#include <utility>
#include <vector>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"

namespace {

// One model's terminals, as its last call said them (the k-th call of a
// step in its subsystem).
struct Port {
  int ss = 0, step = -1;
  int node[3] = {}, br[3] = {};
  double dy[9] = {}, vstart[3] = {}, vend[3] = {};
  bool held_about_mean = false;
  // The inverse's columns at the three terminals (node-major: w[3 (j - 1)
  // + c]) of the factorisation counted `factored`, and the extra currents
  // of the last pass.
  int factored = -1;
  std::vector<double> w, work;
  double extra[3] = {};
  // Those of the last pass of a step that was not a re-solve of its end.
  double extra_end[3] = {};
};

std::vector<Port> ports;
// The pass being solved is a re-solve of the step's end with every state
// held.
bool held_pass = false;
// Subsystem i has had a port said in the run (-1: none).
std::vector<int> said_at;
// The work of a solve: the ports taken, the terminals' distances, the
// matrix of their system (grown, never shrunk).
std::vector<Port*> active;
std::vector<double> dist, joint;

// Solves a x = b in place (b becomes x; a, n x n by rows, is overwritten)
// by elimination with partial pivoting; false where a pivot is zero.
bool solve_in_place(int n, double* a, double* b) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    if (!(a[p * n + c] != 0.0)) return false;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
      std::swap(b[c], b[p]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c + 1; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c * n + k] * b[k];
    b[c] = s / a[c * n + c];
  }
  return true;
}

// The port of the model that says its response k-th in subsystem i this
// step: the models run in the same order every step, and two may share
// their terminals.
std::vector<int> said_count;

Port& port_of(int i) {
  const std::size_t si = static_cast<std::size_t>(i);
  if (said_at[si] != ISTEP) said_count[si] = 0;
  const int k = said_count[si]++;
  int seen = 0;
  for (Port& p : ports)
    if (p.ss == i && seen++ == k) return p;
  ports.emplace_back();
  ports.back().ss = i;
  return ports.back();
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
  p.factored = NTRIANG(i);
}

}  // namespace

void MODEL_PORT_COMPENSATION(int i, const int* node, const int* br, const double* dy, const double* vstart,
                             const double* vend, bool held_about_mean) {
  if (static_cast<int>(said_at.size()) <= i) {
    said_at.resize(static_cast<std::size_t>(i) + 1, -1);
    said_count.resize(static_cast<std::size_t>(i) + 1, 0);
  }
  Port& p = port_of(i);
  said_at[static_cast<std::size_t>(i)] = ISTEP;
  p.step = ISTEP;
  p.held_about_mean = held_about_mean;
  for (int k = 0; k < 3; ++k) {
    // Columns at other terminals are no use.
    if (p.node[k] != node[k]) p.factored = -1;
    p.node[k] = node[k];
    p.br[k] = br != nullptr ? br[k] : 0;
    p.vstart[k] = vstart[k];
    p.vend[k] = vend[k];
  }
  for (int k = 0; k < 9; ++k) p.dy[k] = dy[k];
}

bool PORT_BRANCHES_TO_GROUND(int i, const int* br, int* node) {
  bool to_ground = true;
  for (int k = 0; k < 3; ++k) {
    node[k] = IEF(br[k], i);
    to_ground = to_ground && node[k] > 0 && IET(br[k], i) == 0;
  }
  return to_ground;
}

bool PORT_COMPENSATED(int i) {
  return i < static_cast<int>(said_at.size()) && said_at[static_cast<std::size_t>(i)] >= 0;
}

namespace {

// The models' own responses taken into the solution vsol of subsystem i:
// a pass's solution (E, resolution as PORT_COMPENSATE), or with `change` a
// change of the voltages (each response acting on the change itself, the
// branches' PORTEXTRA left as the pass set them).
void compensate(int i, Column<double> vsol, double E, bool resolution, bool change) {
  const int n = NBUS(i);
  // The models that said their response this step, solved together: each
  // one's extra currents move every terminal.
  active.clear();
  for_ports(i, [&](Port& p) {
    // A model that said nothing this step adds nothing.
    if (p.step != ISTEP) {
      for (int k = 0; k < 3; ++k)
        if (p.br[k] != 0) PORTEXTRA(p.br[k], i) = 0.0;
      return;
    }
    if (p.factored != NTRIANG(i) || static_cast<int>(p.w.size()) != 3 * n) thevenin(i, p);
    active.push_back(&p);
  });
  const int m = 3 * static_cast<int>(active.size());
  if (m == 0) return;
  // The voltages each model's history stands for at the instant solved: a
  // re-solve of the step's end with every state held, those it ended with;
  // a pass inside the step, between the step's start and end.
  dist.resize(static_cast<std::size_t>(m));
  for (int b = 0; b < m / 3; ++b) {
    const Port& p = *active[static_cast<std::size_t>(b)];
    for (int k = 0; k < 3; ++k) {
      double ref;
      if (change)
        ref = 0.0;
      else if (held_pass)
        ref = p.held_about_mean ? 0.5 * (VSTEPEND(p.node[k], i) + p.vstart[k]) : VSTEPEND(p.node[k], i);
      else if (resolution)
        ref = p.vstart[k] + E * (p.vend[k] - p.vstart[k]);
      else
        ref = p.vend[k] + E * (p.vend[k] - p.vstart[k]);
      dist[static_cast<std::size_t>(3 * b + k)] = vsol[p.node[k]] - ref;
    }
  }
  // (I + Z dY) x = u, the terminals' change with the models' own
  // responses (Z the inverse's rows at the terminals, by the column of the
  // model whose current moves them); their extra currents dY x leave the
  // nodes.
  joint.assign(static_cast<std::size_t>(m * m), 0.0);
  for (int r = 0; r < m; ++r) {
    const int node = active[static_cast<std::size_t>(r / 3)]->node[r % 3];
    for (int b = 0; b < m / 3; ++b) {
      const Port& q = *active[static_cast<std::size_t>(b)];
      const double* wr = &q.w[static_cast<std::size_t>(3 * (node - 1))];
      for (int c = 0; c < 3; ++c)
        joint[static_cast<std::size_t>(r * m + 3 * b + c)] =
            wr[0] * q.dy[c] + wr[1] * q.dy[3 + c] + wr[2] * q.dy[6 + c];
    }
    joint[static_cast<std::size_t>(r * m + r)] += 1.0;
  }
  if (!solve_in_place(m, joint.data(), dist.data())) {
    const Port& p = *active.front();
    ffmt::console("ERROR: The network with a model's own response at its terminals is singular");
    ffmt::console("       subsystem ", i, ", terminals ", p.node[0], p.node[1], p.node[2]);
    ERRSTOP("PORTCOMP", stopkind::GENERAL);
  }
  for (int b = 0; b < m / 3; ++b) {
    Port& q = *active[static_cast<std::size_t>(b)];
    const double* x = &dist[static_cast<std::size_t>(3 * b)];
    for (int r = 0; r < 3; ++r) {
      q.extra[r] = q.dy[3 * r] * x[0] + q.dy[3 * r + 1] * x[1] + q.dy[3 * r + 2] * x[2];
      if (q.br[r] != 0 && !change) PORTEXTRA(q.br[r], i) = q.extra[r];
      if (!change && !held_pass) q.extra_end[r] = q.extra[r];
    }
  }
  for (const Port* q : active)
    for (int j = 1; j <= n; ++j) {
      const double* wj = &q->w[static_cast<std::size_t>(3 * (j - 1))];
      vsol[j] -= wj[0] * q->extra[0] + wj[1] * q->extra[1] + wj[2] * q->extra[2];
    }
}

}  // namespace

void PORT_COMPENSATE(int i, double E, bool resolution) { compensate(i, column(VSOL), E, resolution, false); }

double PORT_EXTRA_AT(int i, int x) {
  double s = 0.0;
  if (!PORT_COMPENSATED(i)) return s;
  for_ports(i, [&](Port& p) {
    if (p.step != ISTEP) return;
    for (int r = 0; r < 3; ++r)
      if (p.node[r] == x) s += p.extra[r];
  });
  return s;
}

double PORT_STEP_END_EXTRA_AT(int i, int x) {
  double s = 0.0;
  for_ports(i, [&](const Port& p) {
    if (p.step < ISTEP - 1) return;
    for (int r = 0; r < 3; ++r)
      if (p.node[r] == x) s += p.extra_end[r];
  });
  return s;
}

void PORT_COMPENSATE_CHANGE(int i, Column<double> dv) { compensate(i, dv, 0.0, false, true); }

void PORT_HELD_PASS(bool on) { held_pass = on; }

void PORT_COMPENSATION_RESET() {
  ports.clear();
  said_at.clear();
  said_count.clear();
  active.clear();
}
