#include "kernel/network/variable_branches.h"

#include <cmath>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/switch_services.h"

void MODEL_NORTON_HELD(int i, int p, int q, double g, double a, double gv, double c, double h) {
  if (NHELDSTEP(i) != ISTEP) {
    NHELDSTEP(i) = ISTEP;
    NNHELD(i) = 0;
  }
  if (NNHELD(i) >= NHELD.extent(2)) return;
  const int k = ++NNHELD(i);
  const double said[7] = {double(p), double(q), a, gv, c, h, g};
  for (int m = 0; m < 7; ++m) NHELD(m + 1, k, i) = said[m];
}

double NORTON_STEP_END_CURRENT(int i, int n, double hlast, double glast) {
  return glast * STEP_END_VOLTAGE(i, n) - hlast + PORT_STEP_END_EXTRA_AT(i, n);
}

void VARR_INIT(int i, int b, double R, double Cap) {
  if (!TIMEZERO) return;
  // The model's conductance replaces whatever the page gave the branch, in
  // the stored matrix too.
  if (R > 0.0) {
    // The capacitor's trapezoidal resistance DELT / (2 C), C in microfarads.
    const bool cap = Cap >= 1e-12;
    const double Rc = cap ? DELT * 500000.0 / Cap : 0.0;
    const double G = 1.0 / (R + Rc);
    if (cap) {
      G2C(b, i) = 1.0 / Rc;
      RCG(b, i) = G * Rc;
      RSL(b, i) = R * Rc * G;
      CAPACITR(b, i) = true;
      BRANCH_C(b, i) = Cap * 1e-6;
    } else {
      CAPACITR(b, i) = false;
    }
    MODEL_BRANCH_G(i, b, G);
    GEQD(b, i) = G;
    GON(b, i) = G;
    GOFF(b, i) = G;
    RESISTOR(b, i) = true;
    INDUCTOR(b, i) = false;
    BRANCH_R(b, i) = R;
  } else {
    DEFRDBR(b, i) = true;
    MODEL_BRANCH_G(i, b, 0.0);
  }
  const int h = HARM_APPEND("VARR_INIT");
  HARM_BR(h) = b;
  HARM_I2(h) = 0;
  HARM_KIND(h) = 9;
  HARM_SS(h) = i;
}

void VARR_SET(int i, int b, double R) {
  MODEL_BRANCH_G(i, b, R > 0.0 ? 1.0 / R : 0.0);
  RESISTOR(b, i) = true;
  BRANCH_R(b, i) = 1.0;
  DEFRDBR(b, i) = true;
}

void VARR_HIST(int i, int b) { CCBR(b, i) -= GEQ(b, i) * BRANCH_VOLTAGE(i, b); }

bool MODEL_BRANCH_G(int i, int b, double g, bool relinearised) {
  const double dg = g - GEQ(b, i);
  if (!(std::fabs(dg) > 1.0e-32)) return false;
  GEQ(b, i) = g;
  const int p = IEF(b, i), q = IET(b, i);
  if (relinearised)
    MARK_RELINEARISED(i, p, q);
  else
    MARK_REFACTOR(i, p, q);
  if (SWITCH(b, i) || IDEALBR(b, i) || (p == 0 && q == 0)) return true;
  const MatView<double> m = SSMAT_G(i);
  if (p != 0 && q != 0) {
    m(p, q) += dg;
    m(q, p) += dg;
  }
  // Once summed, the diagonal holds each node's total.
  if (!SSG_SUMMED) {
    if (p == 0 || q == 0) m(p == 0 ? q : p, p == 0 ? q : p) += dg;
  } else {
    if (p != 0) m(p, p) += dg;
    if (q != 0) m(q, q) += dg;
  }
  return true;
}

void MODEL_NODE_PLACE(int i, int r, int c) {
  if (r == c) return;
  // The factorisation's lists are made from the pattern at the first
  // factorisation of a run (at every one with ideal branches); an entry
  // they do not hold would never be read.
  const MatView<ByteLogical> pat = SSMAT_GPAT(i);
  if (NTRIANG(i) == 0 || IDEALSS(i)) {
    pat(r, c) = true;
  } else if (!pat(r, c)) {
    ffmt::console("ERROR: A model moved the conductance between nodes ", r, " and ", c);
    ffmt::console("       of subsystem ", i, ", which no branch joins, after its first step");
    ERRSTOP("MODEL_NODE_G", stopkind::GENERAL);
  }
}

void MODEL_NODE_G(int i, int r, int c, double y, bool relinearised) {
  const MatView<double> m = SSMAT_G(i);
  if (relinearised)
    MARK_RELINEARISED(i, r, c);
  else
    MARK_REFACTOR(i, r, c);
  if (r == c) {
    m(r, r) += y;
    return;
  }
  MODEL_NODE_PLACE(i, r, c);
  // In the branch form of time zero a pair's conductance stands positive
  // off the diagonal and the diagonal holds only what goes to ground: the
  // time-zero column sums carry the pair's entry into the node's own.
  m(r, c) -= y;
  if (!SSG_SUMMED) m(c, c) += y;
}

namespace {

// The four entries (row, column, sign) of a coupling from the node pair
// (p2, q2) into the pair (p1, q1), those of ground left out.
template <class F>
void port_entries(int p1, int q1, int p2, int q2, F f) {
  auto at = [&](int r, int c, double s) {
    if (r > 0 && c > 0) f(r, c, s);
  };
  at(p1, p2, 1.0);
  at(p1, q2, -1.0);
  at(q1, p2, -1.0);
  at(q1, q2, 1.0);
}

}  // namespace

void MODEL_PORT_G(int i, int p1, int q1, int p2, int q2, double y, bool relinearised) {
  port_entries(p1, q1, p2, q2, [=](int r, int c, double s) { MODEL_NODE_G(i, r, c, s * y, relinearised); });
}

void MODEL_PORT_PLACE(int i, int p1, int q1, int p2, int q2) {
  port_entries(p1, q1, p2, q2, [=](int r, int c, double) { MODEL_NODE_PLACE(i, r, c); });
}

