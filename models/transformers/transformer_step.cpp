#include "models/transformers/transformer_step.h"

#include <algorithm>
#include <cstdlib>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "models/transformers/transformer_arrays.h"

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

  FOR_SUBSYSTEM_XFMRS(ss, "DSMDYN", [&](int t) {
    const int nw = XFMR_NWDG(t);
    for (int w = 1; w <= nw; ++w) {
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      XFMR_VNEW(w) = (a != 0 ? VNODE(a, ss) : 0.0) - (b != 0 ? VNODE(b, ss) : 0.0);
      XFMR_VOLD(w) = XFMR_IW(w, t);
    }
    if (XFMR_SATFLAG(t) == 1) XFMR_STEP(ss, t);
    // Trapezoidal history of the winding matrix, from the voltages and
    // winding currents of the last solved instant.
    for (int w = 1; w <= nw; ++w) {
      double h = 0.0;
      for (int m = 1; m <= nw; ++m) h += XFMR_VNEW(m) * XFMR_GMAT(w, m, t) + XFMR_VOLD(m) * XFMR_HMAT(w, m, t);
      XFMR_IHIST_OLD(w, t) = XFMR_IHIST(w, t);
      XFMR_IHIST(w, t) = h;
      const int a = XFMR_NODE1(w, t), b = XFMR_NODE2(w, t);
      if (a != 0) HISTNODE(a, ss) += XFMR_ISAT(w, t) + h;
      if (b != 0) HISTNODE(b, ss) -= h + XFMR_ISAT(w, t);
    }
  });
}
