#include "models/transformers/transformer_step.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// Transformer t's matrix of a WINDINGS x WINDINGS x TRAFOS table, seen as
// one matrix whose columns lie a table extent apart.
MatView<double> winding_matrix(Array<double, 3>& m, int t) {
  return {&m(1, 1, t), m.extent(1), m.extent(2), 1, m.extent(1)};
}

}  // namespace

double XFMR_HOLD(int ss) {
  if (NXFMR_SS(ss) == 0 || NXFMR <= 0) return 0.0;
  double jump = 0.0;
  FOR_SUBSYSTEM_XFMRS(ss, "XFMR_HOLD", [&](int t) {
    const int nw = XFMR_NWDG(t);
    for (int w = 1; w <= nw; ++w) {
      double g = 0.0;
      for (int k = 1; k <= nw; ++k) g += XFMR_GMAT(w, k, t) * (NODEV(XFMR_NODE1(k, t)) - NODEV(XFMR_NODE2(k, t)));
      const double h = XFMR_IW(w, t) - g;
      const double dh = h - XFMR_IHIST(w, t);
      jump += std::fabs(dh);
      XFMR_IHIST(w, t) = h;
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      if (a != 0) HISTNODE(a, ss) += dh;
      if (b != 0) HISTNODE(b, ss) -= dh;
    }
  });
  return jump;
}

namespace {

// Whether a saturable transformer of subsystem ss, kinked in the present
// step where `kinked`, lies there.
bool saturable_in(int ss, bool kinked) {
  for (int t = 1; t <= NXFMR; ++t)
    if (std::abs(XFMR_SS(t)) == ss && XFMR_SATFLAG(t) == 1 && (!kinked || XFMR_KINKSTEP(t) == ISTEP)) return true;
  return false;
}

}  // namespace

bool XFMR_KINKED(int ss) { return saturable_in(ss, true); }

void XFMR_RENEWED(int ss) {
  if (NXFMR_SS(ss) == 0 || NXFMR <= 0) return;
  FOR_SUBSYSTEM_XFMRS(ss, "XFMR_RENEWED", [&](int t) {
    if (XFMR_SATFLAG(t) != 1) return;
    // The limb fluxes are the trapezoidal integral from the step's start to
    // the voltages it ended with; the next step integrates from the start
    // with the voltages of the solution again: its start moves by the
    // difference.
    for (int w = 1; w <= XFMR_NWDG(t); ++w) {
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      const double ended = STEP_END_VOLTAGE(ss, a) - STEP_END_VOLTAGE(ss, b);
      const double now = (a != 0 ? VNODE(a, ss) : 0.0) - (b != 0 ? VNODE(b, ss) : 0.0);
      XFMR_SATV(w, t) += (ended - now) * 1000.0 * DELT / (2.0 * XFMR_WDAT1(w, t));
    }
  });
}

bool XFMR_SATURABLE_IN(int ss) { return saturable_in(ss, false); }

void XFMR_HELD(int ss) {
  if (NXFMR_SS(ss) == 0 || NXFMR <= 0) return;
  FOR_SUBSYSTEM_XFMRS(ss, "XFMR_HELD", [&](int t) {
    // The trapezoidal companion of L di/dt + R i = v has G = (R + 2L/DELT)^-1
    // and H = G (2L/DELT - R); a half step of the backward Euler rule from
    // the currents i is G v + G (2L/DELT) i, and G (2L/DELT) = (H + I) / 2.
    // A saturable core's companion is its segments' at the step's end, and
    // its windings carry the compensation beside the linear currents.
    const bool sat = XFMR_SATFLAG(t) == 1;
    const int nw = XFMR_NWDG(t);
    for (int w = 1; w <= nw; ++w) {
      double h = 0.0;
      for (int m = 1; m <= nw; ++m)
        h += 0.5 * (XFMR_HMAT(w, m, t) + (w == m ? 1.0 : 0.0)) * (XFMR_IW(m, t) + (sat ? XFMR_ISAT(m, t) : 0.0));
      const double dh = h - XFMR_IHIST(w, t) - (sat ? XFMR_ISAT(w, t) : 0.0);
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      if (a != 0) CINJ(a) -= dh;
      if (b != 0) CINJ(b) += dh;
    }
  });
}

void XFMR_MISALIGNED(std::string_view name) {
  ffmt::console("ERROR during solution of transformers!");
  ffmt::console("Transformer Subsystem Numbers are mis-aligned!");
  ERRSTOP(name, stopkind::GENERAL);
}

void DSMDYN(int ss) {
  // Every history update starts from zero; the previous one is kept for
  // interpolation inside the step.
  const int n = NBUS(ss);
  std::copy_n(&HISTNODE(1, ss), n, &HISTNODED(1, ss));
  std::fill_n(&HISTNODE(1, ss), n, 0.0);
  if (NXFMR_SS(ss) == 0 || NXFMR <= 0) return;

  const auto v = column(VNODE, ss), hist = column(HISTNODE, ss);
  const auto vnew = column(XFMR_VNEW), vold = column(XFMR_VOLD);
  FOR_SUBSYSTEM_XFMRS(ss, "DSMDYN", [&](int t) {
    const int nw = XFMR_NWDG(t);
    const auto node1 = column(XFMR_NODE1, t), node2 = column(XFMR_NODE2, t);
    const auto iw = column(XFMR_IW, t);
    for (int w = 1; w <= nw; ++w) {
      const int a = node1[w], b = node2[w];
      vnew[w] = (a != 0 ? v[a] : 0.0) - (b != 0 ? v[b] : 0.0);
      vold[w] = iw[w];
    }
    if (XFMR_SATFLAG(t) == 1) XFMR_STEP(ss, t);
    // Trapezoidal history of the winding matrix, from the voltages and
    // winding currents of the last solved instant.
    const MatView<double> g = winding_matrix(XFMR_GMAT, t), hm = winding_matrix(XFMR_HMAT, t);
    const auto ihist = column(XFMR_IHIST, t), ihist_old = column(XFMR_IHIST_OLD, t), isat = column(XFMR_ISAT, t);
    for (int w = 1; w <= nw; ++w) {
      double h = 0.0;
      for (int m = 1; m <= nw; ++m) h += vnew[m] * g(w, m) + vold[m] * hm(w, m);
      ihist_old[w] = ihist[w];
      ihist[w] = h;
      const int a = node1[w], b = node2[w];
      if (a != 0) hist[a] += isat[w] + h;
      if (b != 0) hist[b] -= h + isat[w];
    }
  });
}
