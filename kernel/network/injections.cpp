#include "kernel/network/injections.h"

#include <cstdlib>

#include "kernel/network/model_steps.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"

double BRANCH_HIST_CURRENT(int b, int i, bool resolution, bool interpolate, bool stepstart, double E) {
  if (stepstart) return BRCHG(b) ? CCBR(b, i) : CCBRD(b, i);
  if (!DEFRDBR(b, i)) return CCBR(b, i);
  const double now = CCBR(b, i), before = CCBRD(b, i);
  if (resolution) return interpolate ? before + E * (now - before) : before;
  return interpolate ? now + E * (now - before) : now;
}

double BRANCH_SOURCE_VOLTAGE(int b, int i, bool resolution, bool computed, bool interpolate, bool evaluate,
                             bool stepstart, double E) {
  if (stepstart) return BRCHG(b) ? EBR(b, i) : EBRD(b, i);
  const bool exact = computed && EXTRAP(i);
  const double now = EBR(b, i), before = EBRD(b, i);
  if (!resolution) {
    if (exact) {
      if (evaluate) PVSRC_VALUE();
      return EBR(b, i);
    }
    return interpolate ? now + E * (now - before) : now;
  }
  if (exact) return before;
  return interpolate ? before + E * (now - before) : before;
}

void INJECT_SUBSYS_CURRENTS(int i, double E, bool interpolate, bool resolution, bool stepstart) {
  const int n = NBUS(i);
  for (int j = 1; j <= n; ++j) {
    const double now = CCNODE(j, i), before = CCNODED(j, i);
    double line;
    if (stepstart)
      line = before;
    else if (resolution)
      line = before + E * (now - before);
    else
      line = now + E * (now - before);
    CINJ(j) = line - HISTNODE(j, i);
  }

  for (int b = 1; b <= NBRANCH(i); ++b) {
    NSTORB = THISBR(b, i);
    double s = DEFRDBR(b, i) ? BRANCH_HIST_CURRENT(b, i, resolution, interpolate, stepstart, E) : 0.0;
    if (SOURCE(b, i))
      s += GEQ(b, i) *
           BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E);
    const int p = IEF(b, i), q = IET(b, i);
    if (q != 0) CINJ(q) += s;
    if (p != 0) CINJ(p) -= s;
  }

  const bool extrapolate = EXTRAP(i) && interpolate;
  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    const double now = CNORTON(j, i), before = CNORTOND(j, i);
    double c;
    if (stepstart) {
      c = NODECHG(j) ? now : before;
    } else {
      c = resolution ? before : now;
      if (extrapolate) c += E * (now - before);
    }
    CINJ(j) += c;
  }
}

void FORMRHS(int i, double E, bool interpolate, bool resolution, bool stepstart) {
  const int n = NBUS(i);
  for (int j = 1; j <= n; ++j) RHS(j) = CINJ(j);

  const int n2 = NIDL_SS(i), ntot = NIDLTOT_SS(i);
  if (ntot > 0) {
    for (int k = 1; k <= ntot; ++k) IDLWORK(k) = 0.0;
    // The pairs as the branches store them; the renaming of merged nodes
    // is repeated below in the order the factorisation made it.
    for (int k = 1; k <= ntot; ++k) {
      const int t = IDLLIST(k, i);
      if (t == 0) continue;
      IDLPAIR(k, 1) = IEF(std::abs(t), i);
      IDLPAIR(k, 2) = IET(std::abs(t), i);
    }

    for (int k = 1; k <= n2; ++k) {
      const int t = IDLLIST(k, i);
      if (t == 0) continue;
      const int b = std::abs(t);
      NSTORB = THISBR(b, i);
      const double e =
          BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E);
      int na, nb;
      double w;
      if (t < 0) {
        na = IDLPAIR(k, 2);
        nb = IDLPAIR(k, 1);
        w = e;
      } else {
        na = IDLPAIR(k, 1);
        nb = IDLPAIR(k, 2);
        w = -e;
      }
      // Node a's current balance moves to its partner; its row states
      // v(a) - v(b).
      RHS(nb) += RHS(na);
      RHS(na) = w + IDLWORK(k);
      // Later constraints on v(a) are restated on v(b).
      for (int k2 = k + 1; k2 <= ntot; ++k2) {
        const int t2 = IDLLIST(k2, i);
        if (t2 == 0) continue;
        const int p2 = IDLPAIR(k2, 1), q2 = IDLPAIR(k2, 2);
        if (p2 != na && q2 != na) continue;
        const int from = t2 < 0 ? q2 : p2;
        const int to = t2 < 0 ? p2 : q2;
        if (from == na) IDLWORK(k2) -= RHS(na);
        if (to == na) IDLWORK(k2) += RHS(na);
        if (p2 == na) IDLPAIR(k2, 1) = nb;
        if (q2 == na) IDLPAIR(k2, 2) = nb;
      }
    }

    for (int k = n2 + 1; k <= ntot; ++k) {
      const int t = IDLLIST(k, i);
      if (t == 0) continue;
      const int b = std::abs(t);
      NSTORB = THISBR(b, i);
      const double e =
          BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E);
      const int node = t < 0 ? IDLPAIR(k, 2) : IDLPAIR(k, 1);
      RHS(node) = (t < 0 ? e : -e) + IDLWORK(k);
    }
  }

  if (n < 1) return;
  const MatView<double> f = SSMAT_TRI(i);
  for (int j = 1; j <= n - 1; ++j) {
    RHS(j) *= f(j, j);
    const int r = j + 1;
    double s = RHS(r);
    const int lf = LFIRST(r, i), ll = LLAST(r, i);
    for (int p = lf; p <= ll; ++p) {
      const int c = LCOL(p, i);
      s -= RHS(c) * f(r, c);
    }
    RHS(r) = s;
  }
  RHS(n) *= f(n, n);
  VSOL(n) = RHS(n);

  for (int j = n - 1; j >= 1; --j) {
    double v = RHS(j);
    const int uf = UFIRST(j, i), ul = ULAST(j, i);
    for (int q = uf; q <= ul; ++q) {
      const int c = UCOL(q, i);
      v -= VSOL(c) * f(j, c);
    }
    VSOL(j) = v;
  }
}

void BRHIST(int i) {
  DSMDYN(i);
  for (int b = 1; b <= NBRANCH(i); ++b) {
    if (DEFRDBR(b, i)) continue;
    const bool ind = INDUCTOR(b, i), cap = CAPACITR(b, i);
    if (!ind && !cap) continue;
    const double ib = CBR(b, i);
    double h = 0.0;
    // Trapezoidal history of each section, combined through the series
    // coefficients into the branch's history current.
    if (ind) {
      CCLD(b, i) = CCL(b, i);
      CCL(b, i) = G2L(b, i) * V12L(b, i) + ib;
      h = RLG(b, i) * CCL(b, i);
    }
    if (cap) {
      CCCD(b, i) = CCC(b, i);
      CCC(b, i) = -G2C(b, i) * V20L(b, i) - ib;
      h += CCC(b, i) * RCG(b, i);
    }
    CCBRD(b, i) = CCBR(b, i);
    CCBR(b, i) = h;
    const int p = IEF(b, i), q = IET(b, i);
    if (p != 0) HISTNODE(p, i) += h;
    if (q != 0) HISTNODE(q, i) -= h;
  }
}
