#include "kernel/network/injections.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kernel/base/vector_loops.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"

namespace {

// Adds h(b) of the branches of HISTBR that take(b) admits into the node
// history, each node summing its branches in branch order, as a pass over
// the branches adds them, in a register of its own: added at the branch's
// from node, subtracted at its to node.
template <class Take>
inline void add_into_nodes(int i, const Column<double>& h, Take take) {
  const auto first = column(HISTNODEFIRST, i), entry = column(HISTNODEBR, i);
  const auto histnode = column(HISTNODE, i);
  const int n = NBUS(i);
  for (int j = 1; j <= n; ++j) {
    double s = histnode[j];
    const int last = first[j + 1];
    for (int e = first[j]; e < last; ++e) {
      const int b = entry[e];
      if (!take(std::abs(b))) continue;
      // s - h is s + (-h): the sign costs no rounding.
      s += b > 0 ? h[b] : -h[-b];
    }
    histnode[j] = s;
  }
}

}  // namespace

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

double HELD_SOURCE_VOLTAGE(int b, int i) {
  if (!SOURCE(b, i)) return 0.0;
  NSTORB = THISBR(b, i);
  return BRANCH_SOURCE_VOLTAGE(b, i, true, is_computed_source(b, i), false, false, true, 0.0);
}

void INJECT_SUBSYS_CURRENTS(int i, double E, bool interpolate, bool resolution, bool stepstart) {
  const int n = NBUS(i);
  const auto cinj = column(CINJ), histnode = column(HISTNODE, i);
  const auto now = column(CCNODE, i), before = column(CCNODED, i);
  // The work vector is no node array: the nodes are taken several at once.
  if (stepstart) {
    KAVEL_IVDEP
    for (int j = 1; j <= n; ++j) cinj[j] = before[j] - histnode[j];
  } else if (resolution) {
    KAVEL_IVDEP
    for (int j = 1; j <= n; ++j) cinj[j] = (before[j] + E * (now[j] - before[j])) - histnode[j];
  } else {
    KAVEL_IVDEP
    for (int j = 1; j <= n; ++j) cinj[j] = (now[j] + E * (now[j] - before[j])) - histnode[j];
  }

  // Only the model-driven and the other branches carry a model's history
  // or a source; a plain branch would add nothing. A node adds its terms in
  // branch order: the other branches before a run of model-driven ones
  // come first.
  const auto other = column(OTHERBR, i);
  const int no = NOTHERBR(i);
  int k = 1;
  auto inject_other = [&](int b) {
    NSTORB = THISBR(b, i);
    double s = DEFRDBR(b, i) ? BRANCH_HIST_CURRENT(b, i, resolution, interpolate, stepstart, E) : 0.0;
    if (SOURCE(b, i))
      s += GEQ(b, i) *
           BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E);
    const int p = IEF(b, i), q = IET(b, i);
    if (q != 0) cinj[q] += s;
    if (p != 0) cinj[p] -= s;
  };
  if (NMODELRUN(i) > 0) {
    with_pass(stepstart, resolution, interpolate, [&]<PassAt At, bool Interpolate>() {
      const auto ief = column(IEF, i), iet = column(IET, i);
      const auto ccbr = column(CCBR, i), ccbrd = column(CCBRD, i);
      const int* changed = &BRCHG(1).v;
      for_model_runs(i, [&](int b0, int b1) {
        for (; k <= no && other[k] < b0; ++k) inject_other(other[k]);
        for (int b = b0; b <= b1; ++b) {
          const double s = model_hist_current<At, Interpolate>(ccbr[b], ccbrd[b], changed[b - 1], E);
          const int p = ief[b], q = iet[b];
          if (q != 0) cinj[q] += s;
          if (p != 0) cinj[p] -= s;
        }
      });
    });
  }
  for (; k <= no; ++k) inject_other(other[k]);

  const bool extrapolate = EXTRAP(i) && interpolate;
  for (int k = 1; k <= NNORTON(i); ++k) {
    const int j = NORTONBUS(k, i);
    const double cnow = CNORTON(j, i), cbefore = CNORTOND(j, i);
    double c;
    if (stepstart) {
      c = NODECHG(j) ? cnow : cbefore;
    } else {
      c = resolution ? cbefore : cnow;
      if (extrapolate) c += E * (cnow - cbefore);
    }
    cinj[j] += c;
  }
}

namespace {

// The ideal-branch constraints imposed on RHS: the source voltages of the
// pass, or none (a response to currents alone).
void ideal_constraints(int i, double E, bool interpolate, bool resolution, bool stepstart, bool sources) {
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
          sources ? BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E)
                  : 0.0;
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
          sources ? BRANCH_SOURCE_VOLTAGE(b, i, resolution, is_computed_source(b, i), interpolate, true, stepstart, E)
                  : 0.0;
      const int node = t < 0 ? IDLPAIR(k, 2) : IDLPAIR(k, 1);
      RHS(node) = (t < 0 ? e : -e) + IDLWORK(k);
    }
  }
}

}  // namespace

void FORMRHS(int i, double E, bool interpolate, bool resolution, bool stepstart) {
  const int n = NBUS(i);
  if (n >= 1) {
    const auto rhs = column(RHS), cinj = column(CINJ);
    KAVEL_IVDEP
    for (int j = 1; j <= n; ++j) rhs[j] = cinj[j];
  }
  ideal_constraints(i, E, interpolate, resolution, stepstart, true);
  if (n < 1) return;
  SUBSTITUTE(i, column(RHS), column(VSOL));
  if (PORT_COMPENSATED(i)) PORT_COMPENSATE(i, E, resolution);
}

void RESPONSE(int i, Column<double> v) {
  ideal_constraints(i, 0.0, false, false, false, false);
  SUBSTITUTE(i, column(RHS), v);
}

void SUBSTITUTE(int i, Column<double> rhs, Column<double> vsol) {
  const int n = NBUS(i);
  // The factors as the triangularisation left them, in list order.
  const auto piv = column(PIVINV, i);
  const auto lfirst = column(LFIRST, i), llast = column(LLAST, i), ufirst = column(UFIRST, i), ulast = column(ULAST, i);
  const auto lcol = column(LCOL, i), ucol = column(UCOL, i);
  const auto lval = column(LVAL, i), uval = column(UVAL, i);
  // Each row is scaled by its pivot as soon as it is reduced, and its value
  // stays at hand for the next row, which in a network numbered along its
  // paths is most often the one that reads it. A row's columns rise, so
  // only its last can be the row just reduced.
  double last = 0.0;
  for (int r = 1; r <= n; ++r) {
    double s = rhs[r];
    const int lf = lfirst[r], ll = llast[r];
    if (lf <= ll) {
      for (int p = lf; p < ll; ++p) s -= rhs[lcol[p]] * lval[p];
      const int c = lcol[ll];
      s -= (c == r - 1 ? last : rhs[c]) * lval[ll];
    }
    last = s * piv[r];
    rhs[r] = last;
  }
  vsol[n] = last;

  // Here only a row's first column can be the row just solved.
  for (int j = n - 1; j >= 1; --j) {
    double v = rhs[j];
    const int uf = ufirst[j], ul = ulast[j];
    if (uf <= ul) {
      const int c = ucol[uf];
      v -= (c == j + 1 ? last : vsol[c]) * uval[uf];
      for (int q = uf + 1; q <= ul; ++q) v -= vsol[ucol[q]] * uval[q];
    }
    last = v;
    vsol[j] = v;
  }
}

KAVEL_VECTOR_CLONES_FLAT void BRHIST(int i) {
  DSMDYN(i);
  // Trapezoidal history of each section, combined through the series
  // coefficients into the branch's history current: the plain branches by
  // their parts, then the others whose history is the solution's.
  const auto cbr = column(CBR, i), ccbr = column(CCBR, i), ccbrd = column(CCBRD, i);
  const auto ccl = column(CCL, i), ccld = column(CCLD, i), ccc = column(CCC, i), cccd = column(CCCD, i);
  const auto g2l = column(G2L, i), g2c = column(G2C, i), v12l = column(V12L, i), v20l = column(V20L, i);
  const auto rlg = column(RLG, i), rcg = column(RCG, i);
  for_plain(brparts::L, i, [&](int b) {
    ccld[b] = ccl[b];
    ccl[b] = g2l[b] * v12l[b] + cbr[b];
    ccbrd[b] = ccbr[b];
    ccbr[b] = rlg[b] * ccl[b];
  });
  for_plain(brparts::C, i, [&](int b) {
    cccd[b] = ccc[b];
    ccc[b] = -g2c[b] * v20l[b] - cbr[b];
    ccbrd[b] = ccbr[b];
    ccbr[b] = 0.0 + ccc[b] * rcg[b];
  });
  for_plain(brparts::LC, i, [&](int b) {
    const double ib = cbr[b];
    ccld[b] = ccl[b];
    ccl[b] = g2l[b] * v12l[b] + ib;
    double h = rlg[b] * ccl[b];
    cccd[b] = ccc[b];
    ccc[b] = -g2c[b] * v20l[b] - ib;
    h += ccc[b] * rcg[b];
    ccbrd[b] = ccbr[b];
    ccbr[b] = h;
  });
  {
    const auto other = column(OTHERBR, i);
    const auto model = column(DEFRDBR, i), ind = column(INDUCTOR, i), cap = column(CAPACITR, i);
    const int n = NOTHERBR(i);
    for (int k = 1; k <= n; ++k) {
      const int b = other[k];
      if (model[b] || !(ind[b] || cap[b])) continue;
      const double ib = cbr[b];
      double h = 0.0;
      if (ind[b]) {
        ccld[b] = ccl[b];
        ccl[b] = g2l[b] * v12l[b] + ib;
        h = rlg[b] * ccl[b];
      }
      if (cap[b]) {
        cccd[b] = ccc[b];
        ccc[b] = -g2c[b] * v20l[b] - ib;
        h += ccc[b] * rcg[b];
      }
      ccbrd[b] = ccbr[b];
      ccbr[b] = h;
    }
  }
  if (NHISTBR(i) > 0) add_into_nodes(i, ccbr, [](int) { return true; });
}

namespace {

// The held history of branch b (an inductive part, a capacitor or both; not
// ideal, not model-driven) at branch voltage v: its change into HOLDDH(b)
// and, for an inductive part, how far the solution moved its held current
// into HOLDJUMPBR(b).
template <bool Ind, bool Cap>
inline void hold_branch(int i, int b, double v) {
  const double h0 = CCBR(b, i);
  // The current through the sections: an inductor's is the held state,
  // without one it is the solution's.
  const double ib = Ind ? CBR(b, i) : GEQ(b, i) * v + h0;
  // The capacitor's history is the one under which it keeps its held
  // voltage at that current. An inductive branch's is the one under which
  // the whole branch carries its held current at the branch voltage of the
  // solution, as a transformer's windings do: the two forms of a coupled
  // circuit then stay one circuit.
  double h = 0.0;
  if (Cap) {
    CCC(b, i) = ib - G2C(b, i) * V20L(b, i);
    h = CCC(b, i) * RCG(b, i);
  }
  double jump = 0.0;
  if (Ind) {
    jump = std::fabs(GEQ(b, i) * v + h0 - ib);
    const double hl = ib - GEQ(b, i) * v;
    CCL(b, i) = (hl - h) / RLG(b, i);
    h = hl;
  }
  CCBR(b, i) = h;
  HOLDDH(b) = h - h0;
  HOLDJUMPBR(b) = jump;
}

template <bool Ind, bool Cap>
void hold_plain(int parts, int i) {
  const double* vsol = &VSOLG(1);
  const auto ief = column(IEF, i), iet = column(IET, i);
  for_plain(parts, i, [&](int b) { hold_branch<Ind, Cap>(i, b, vsol[ief[b]] - vsol[iet[b]] + 0.0); });
}

}  // namespace

void HOLD_HIST(int i, double E, bool interpolate) {
  const int n = NBUS(i);
  std::copy_n(&VSOL(1), n, &VHOLD(1));
  std::copy_n(&VSOL(1), n, &VSOLG(2));
  // The held branches kind by kind, then their changes summed into the
  // node history, each node's in branch order, as one pass over the
  // branches adds them.
  hold_plain<true, false>(brparts::L, i);
  hold_plain<false, true>(brparts::C, i);
  hold_plain<true, true>(brparts::LC, i);
  const auto other = column(OTHERBR, i);
  const int no = NOTHERBR(i);
  for (int k = 1; k <= no; ++k) {
    const int b = other[k];
    const bool ind = INDUCTOR(b, i), cap = CAPACITR(b, i);
    if ((!ind && !cap) || DEFRDBR(b, i) || IDEALBR(b, i)) continue;
    double e = 0.0;
    if (SOURCE(b, i)) {
      NSTORB = THISBR(b, i);
      e = BRANCH_SOURCE_VOLTAGE(b, i, true, is_computed_source(b, i), interpolate, false, false, E);
    }
    const double v = NODEV(IEF(b, i)) - NODEV(IET(b, i)) + e;
    if (ind && cap)
      hold_branch<true, true>(i, b, v);
    else if (ind)
      hold_branch<true, false>(i, b, v);
    else
      hold_branch<false, true>(i, b, v);
  }

  const auto hist = column(HISTBR, i);
  const auto ideal = column(IDEALBR, i);
  const auto jumps = column(HOLDJUMPBR);
  add_into_nodes(i, column(HOLDDH), [&](int b) { return !ideal[b]; });
  double jump = 0.0;
  const int nh = NHISTBR(i);
  for (int k = 1; k <= nh; ++k) {
    // A capacitor alone adds 0 to a sum that is never -0.
    if (!ideal[hist[k]]) jump += jumps[hist[k]];
  }
  HOLDJUMP = jump + XFMR_HOLD(i);
}

void HELD_HIST(int i) {
  const auto cinj = column(CINJ);
  const auto ief = column(IEF, i), iet = column(IET, i), hist = column(HISTBR, i);
  const auto ind = column(INDUCTOR, i), cap = column(CAPACITR, i), ideal = column(IDEALBR, i);
  const int nh = NHISTBR(i);
  for (int k = 1; k <= nh; ++k) {
    const int b = hist[k];
    if (ideal[b]) continue;
    double h = 0.0;
    if (ind[b]) h += RLG(b, i) * CBR(b, i);
    if (cap[b]) h -= RCG(b, i) * G2C(b, i) * V20L(b, i);
    const double dh = h - CCBR(b, i);
    if (ief[b] != 0) cinj[ief[b]] -= dh;
    if (iet[b] != 0) cinj[iet[b]] += dh;
  }
  // A model's branch as its model said it is held.
  auto model = [&](int b) {
    if (!DEFRDBR(b, i) || !MODEL_BRANCH_HELD_NOW(i, b)) return;
    const int p = ief[b], q = iet[b];
    const double v = (p != 0 ? VNODE(p, i) : 0.0) - (q != 0 ? VNODE(q, i) : 0.0);
    const double dh = HELDA(b, i) * CBR(b, i) + HELDV(b, i) * v + HELDC(b, i) - CCBR(b, i);
    if (q != 0) cinj[q] += dh;
    if (p != 0) cinj[p] -= dh;
  };
  for_model_runs(i, [&](int b0, int b1) {
    for (int b = b0; b <= b1; ++b) model(b);
  });
  const auto other = column(OTHERBR, i);
  for (int k = 1; k <= NOTHERBR(i); ++k) model(other[k]);
  // A model's Norton injection as its model said it is held.
  if (NHELDSTEP(i) == ISTEP)
    for (int k = 1; k <= NNHELD(i); ++k) {
      const int p = static_cast<int>(NHELD(1, k, i)), q = static_cast<int>(NHELD(2, k, i));
      const double h = NHELD(6, k, i), v = SSNODEV_DIFF(i, p, q);
      NHELD(8, k, i) = PORT_EXTRA_BETWEEN(i, p, q);
      const double dh = NHELD(3, k, i) * (h - NHELD(8, k, i)) + NHELD(4, k, i) * v + NHELD(5, k, i) - h;
      if (p != 0) cinj[p] += dh;
      if (q != 0) cinj[q] -= dh;
    }
  XFMR_HELD(i);
}
