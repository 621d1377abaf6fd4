#include "kernel/network/variable_branches.h"

#include <cmath>

#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/switch_services.h"

void VARR_INIT(int i, int b, double R, double Cap) {
  if (!TIMEZERO) return;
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
    GEQ(b, i) = G;
    GEQD(b, i) = G;
    GON(b, i) = G;
    GOFF(b, i) = G;
    RESISTOR(b, i) = true;
    INDUCTOR(b, i) = false;
    BRANCH_R(b, i) = R;
  } else {
    DEFRDBR(b, i) = true;
    GEQ(b, i) = 0.0;
  }
  const int h = HARM_APPEND("VARR_INIT");
  HARM_BR(h) = b;
  HARM_I2(h) = 0;
  HARM_KIND(h) = 9;
  HARM_SS(h) = i;
}

void VARR_SET(int i, int b, double R) {
  GEQ(b, i) = R > 0.0 ? 1.0 / R : 0.0;
  RESISTOR(b, i) = true;
  BRANCH_R(b, i) = 1.0;
  DEFRDBR(b, i) = true;
}

void VARR_HIST(int i, int b) { CCBR(b, i) -= GEQ(b, i) * BRANCH_VOLTAGE(i, b); }

bool MODEL_BRANCH_G(int i, int b, double g) {
  const double dg = g - GEQ(b, i);
  if (!(std::fabs(dg) > 1.0e-32)) return false;
  GEQ(b, i) = g;
  const int p = IEF(b, i), q = IET(b, i);
  MARK_REFACTOR(i, p, q);
  if (SWITCH(b, i) || IDEALBR(b, i) || (p == 0 && q == 0)) return true;
  const MatView<double> m = SSMAT_G(i);
  if (p != 0 && q != 0) {
    m(p, q) += dg;
    m(q, p) += dg;
  }
  // After the time-zero step the diagonal holds each node's total.
  if (TIMEZERO) {
    if (p == 0 || q == 0) m(p == 0 ? q : p, p == 0 ? q : p) += dg;
  } else {
    if (p != 0) m(p, p) += dg;
    if (q != 0) m(q, q) += dg;
  }
  return true;
}
