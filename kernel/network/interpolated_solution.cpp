#include "kernel/network/interpolated_solution.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/base/vector_loops.h"
#include "kernel/network/branch_lists.h"
#include "kernel/network/injections.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// Alternations in a row that make a node or branch chatter.
constexpr int kChatterCount = 6;
// Saturation values kept per transformer.
constexpr int kSatValues = 23;

// The chatter count of an entry that goes from its accepted value o to x:
// its sign says which way it went, its size how many large reversals in a
// row it has made.
inline int chatter_count(int c, double o, double x, double level) {
  const double mid = 0.5 * (o + x);
  const bool significant = std::fabs(x - mid) > level;
  // Both outcomes as selections, so that a loop of counts needs no branch.
  const int down = (c < 0 || !significant) ? -1 : -(c + 1);
  const int up = (c < 0 && significant) ? 1 - c : 1;
  return x < mid ? down : up;
}

// No branch has reached the chatter count: one past the last branch.
inline int no_chatter(int i) { return NBRANCH(i) + 1; }

// Surge arrester energy: the product of the mean current and the mean
// voltage over the time since the last update, while the arrester's model
// has energy counting on; the time stamp moves in any case.
void arrester_energy(int i, int b) {
  if (NSTORB < 1) return;
  constexpr std::string_view kName = "INCALCVI";
  const int rec = STORED_INT(NSTORB, 1, STORI.extent(1) - 1, kName, "Surge arrester's record in STORI (THISBR)");
  const int k = STORED_INT(STORI(rec + 1), 0, STOR.extent(1) - 3, kName, "Surge arrester's energy record in STOR");
  const int m = STORED_INT(STOR(k + 1), 3, STOR.extent(1), kName, "Surge arrester's energy block in STOR");
  const double t = std::fmin(STOR(k + 2), TSOLVE);
  if (NINT(STOR(k + 3)) == 1) {
    STOR(k + 2) = t;
    const double dt = TSOLVE - t;
    const double u = BRANCH_VOLTAGE(i, b);
    const double i0 = STOR(m - 2), u0 = STOR(m - 1);
    STOR(m - 2) = CBR(b, i);
    STOR(m - 1) = u;
    STOR(m) += std::fabs((CBR(b, i) + i0) * (u0 + u)) * 250.0 * dt;
  }
  STOR(k + 2) = TSOLVE;
}

// Winding currents of the linear transformer model from the pass, and the
// interpolation of the transformer's history and saturation state.
void transformers(int i, double G, bool interpolate, bool stepstart, bool resolution, bool hold) {
  FOR_SUBSYSTEM_XFMRS(i, "INCALCVI", [&](int t) {
    const int nw = XFMR_NWDG(t);
    const bool sat = XFMR_SATFLAG(t) == 1;
    for (int w = 1; w <= nw; ++w) {
      double iw = stepstart ? XFMR_IHIST_OLD(w, t) : XFMR_IHIST(w, t);
      for (int k = 1; k <= nw; ++k) iw += XFMR_GMAT(w, k, t) * (NODEV(XFMR_NODE1(k, t)) - NODEV(XFMR_NODE2(k, t)));
      if (!interpolate) {
        XFMR_IW(w, t) = iw;
        continue;
      }
      if (!hold) XFMR_IW(w, t) += G * (iw - XFMR_IW(w, t));
      if (resolution) continue;
      XFMR_IHIST(w, t) = XFMR_IHIST_OLD(w, t) + G * (XFMR_IHIST(w, t) - XFMR_IHIST_OLD(w, t));
      if (sat) {
        XFMR_ISAT(w, t) = XFMR_ISAT_OLD(w, t) + G * (XFMR_ISAT(w, t) - XFMR_ISAT_OLD(w, t));
        XFMR_SATW(w, t) = XFMR_SATW_OLD(w, t) + G * (XFMR_SATW(w, t) - XFMR_SATW_OLD(w, t));
        XFMR_SATW_OLD(w, t) = XFMR_SATW(w, t);
      }
    }
    if (!resolution && sat)
      for (int k = 1; k <= kSatValues; ++k)
        XFMR_SATV(k, t) = XFMR_SATV_OLD(k, t) + G * (XFMR_SATV(k, t) - XFMR_SATV_OLD(k, t));
  });
}

// Entries of IDLLOOP(1 .. last) with an end at node x.
int entries_at(int i, int x, int last) {
  int n = 0;
  for (int e = 1; e <= last; ++e) {
    const int t = IDLLOOP(e);
    if (IEF(t, i) == x || IET(t, i) == x) ++n;
  }
  return n;
}

// The current that the rest of the network draws from node x into ideal
// branches: the node's injection less what its ordinary branches, its
// Norton conductance, the non-ideal switch branches and the models' own
// responses at their terminals carry away, less the ideal branches
// already resolved there. Without the models' responses an ideal source
// at a permanent-magnet machine's terminal reported a current off by the
// machine's extra current, up to 6.8e-3 pu at 50 us on an ideal bus.
double balance_at(int i, int x, int resolved_from, int k0, const MatView<double>& g) {
  const int n = NBUS(i);
  const double vx = VSOL(x);
  double c = CINJ(x) - vx * (g(x, x) + GNORTON(x, i)) - PORT_EXTRA_AT(i, x);
  // Row x of the matrix, walked by its stride, the diagonal left out.
  const double* v = &VSOL(1);
  const double* row = &g(x, 1);
  for (int y = 1; y < x; ++y) c += v[y - 1] * row[(y - 1) * g.s2];
  for (int y = x + 1; y <= n; ++y) c += v[y - 1] * row[(y - 1) * g.s2];
  const int ns = NSWITCH(i);
  for (int k = 1; k <= ns; ++k) {
    const int s = SWLIST(k, i);
    if (IDEALBR(s, i)) continue;
    const int p = IEF(s, i), q = IET(s, i);
    if (p == x)
      c -= GEQ(s, i) * (vx - NODEV(q));
    else if (q == x)
      c -= GEQ(s, i) * (vx - NODEV(p));
  }
  for (int e = resolved_from; e <= k0; ++e) {
    const int t = IDLLOOP(e);
    if (IEF(t, i) == x) c -= CBRWORK(t);
    if (IET(t, i) == x) c += CBRWORK(t);
  }
  return c;
}

void chatter_line(int mode, int i, int j) {
  std::string s = mode == 1 ? "Voltage chatter:        SS# " : "Current chatter:        SS# ";
  ffmt::put_I(s, i, 2);
  s += mode == 1 ? " Node# " : "   Br# ";
  ffmt::put_I(s, j, 4);
  ffmt::put_console_line(s);
}

// The currents of the ideal branches of subsystem i in the pass, into
// CBRWORK; their list into IDLLOOP(1 .. k0), k0 returned.
int ideal_currents(int i) {
  const MatView<double> g = SSMAT_G(i);

  // Ideal branches are never plain.
  const auto other = column(OTHERBR, i);
  const int no = NOTHERBR(i);
  int k0 = 0;
  for (int k = 1; k <= no; ++k) {
    const int t = other[k];
    if (!IDEALBR(t, i)) continue;
    IDLLOOP(++k0) = t;
    CBRWORK(t) = 0.0;
  }

  // Peel the ideal-branch graph from its free ends: a branch whose end is
  // touched by no other unresolved branch takes the balance of that node.
  // When no end is free, one more touching branch is allowed, which
  // resolves one loop; a second loop cannot be resolved.
  int K = k0, allow = 1, stall = 0, loops = 0, lastK = K;
  while (K > 0) {
    const int t = IDLLOOP(K);
    const int p = IEF(t, i), q = IET(t, i);
    int x = p != 0 ? p : q;
    bool negate = p == 0;
    bool free = x != 0 && entries_at(i, x, K - 1) < allow;
    if (!free && p != 0 && q != 0 && entries_at(i, q, K - 1) < allow) {
      x = q;
      negate = true;
      free = true;
    }
    if (x == 0) {
      // Both ends grounded: nothing can flow through it.
      CBRWORK(t) = 0.0;
      allow = 1;
      K -= 1;
      continue;
    }
    if (free) {
      const double c = balance_at(i, x, K + 1, k0, g);
      CBRWORK(t) = negate ? -c : c;
      allow = 1;
      K -= 1;
      continue;
    }
    for (int e = K; e >= 2; --e) IDLLOOP(e) = IDLLOOP(e - 1);
    IDLLOOP(1) = t;
    if (K == lastK) {
      stall += 1;
      if (stall >= K) {
        allow += 1;
        loops += 1;
        if (loops < 2) {
          stall = 0;
        } else {
          ffmt::console("MORE THAN ", 1, " LOOPS ENTIRELY ");
          ffmt::console("CONSISTING OF IDEAL CLOSED SWITCHES!");
          ERRSTOP("IDLCUR", stopkind::GENERAL);
        }
      }
    } else {
      stall = 0;
      lastK = K;
    }
  }
  if (loops == 1 && lastK > 2) {
    ffmt::console("IDLCUR: Ideal loop processing incomplete");
    ERRSTOP("IDLCUR", stopkind::GENERAL);
  }

  return k0;
}

// CBR (and the solution-formed CCBR) of the ideal branches IDLLOOP(1 .. k0)
// move the fraction G towards their currents of the pass.
void accept_ideal_currents(int i, double G, bool resolution, int k0) {
  for (int e = 1; e <= k0; ++e) {
    const int t = IDLLOOP(e);
    CBR(t, i) += G * (CBRWORK(t) - CBR(t, i));
    if (!DEFRDBR(t, i) && !resolution) CCBR(t, i) = CCBRD(t, i) + G * (CCBR(t, i) - CCBRD(t, i));
  }
}

// Whether the re-solution at a switching instant keeps the held states.
// Solved with the holding history, the network misses the held currents by
// the holding branches' conductances times the move of their voltages
// from the first solution; where the new network lets them change no
// faster than over half a step, that is at most half of what the first
// solution moved them. A network that cannot carry them (an inductor
// current cut by an opening switch decays in a small fraction of the step)
// misses them by nearly as much: its states take the values of the
// solution, so that the currents at the instant still balance at every
// node.
bool hold_kept(int i) {
  auto dv = [](int p, int q) { return (p != 0 ? VSOL(p) - VHOLD(p) : 0.0) - (q != 0 ? VSOL(q) - VHOLD(q) : 0.0); };
  const auto inductor = column(INDUCTOR, i), ideal = column(IDEALBR, i);
  const auto ief = column(IEF, i), iet = column(IET, i);
  const auto geq = column(GEQ, i);
  const auto hist = column(HISTBR, i);
  // The held inductive branches are those of the history list, in branch
  // order.
  double miss = 0.0;
  const int nh = NHISTBR(i);
  for (int k = 1; k <= nh; ++k) {
    const int b = hist[k];
    if (inductor[b] && !ideal[b]) miss += std::fabs(geq[b] * dv(ief[b], iet[b]));
  }
  if (NXFMR_SS(i) > 0)
    for (int t = 1; t <= NXFMR; ++t) {
      if (std::abs(XFMR_SS(t)) != i) continue;
      const int nw = XFMR_NWDG(t);
      for (int w = 1; w <= nw; ++w) {
        double g = 0.0;
        for (int k = 1; k <= nw; ++k) g += XFMR_GMAT(w, k, t) * dv(XFMR_NODE1(k, t), XFMR_NODE2(k, t));
        miss += std::fabs(g);
      }
    }
  return miss <= 0.5 * HOLDJUMP;
}

// The inductor section voltage of a branch held at a switching instant: the
// branch voltage v of the re-solution less the drops of the held current i
// in the resistance and of the held capacitor voltage vc (g2c is 0 without
// a capacitor). The resistance comes out of the section coefficients:
// rsc / rlg is the resistance and the capacitor's trapezoidal resistance.
double held_inductor_voltage(double v, double i, double rlg, double rsc, double g2c, double vc) {
  if (g2c == 0.0) return v - rsc / rlg * i;
  return v - (rsc / rlg - 1.0 / g2c) * i - vc;
}

// The accepted values of branch b of the other list (a source, an ideal
// branch or an arrester, model-driven or not): its current and section
// voltages from the pass, its history moved to the instant reached.
void accept_branch(int i, int b, double E, double G, bool chat, bool interpolate, bool stepstart, bool resolution,
                   bool hold) {
  NSTORB = THISBR(b, i);
  const bool computed = is_computed_source(b, i);
  double e = 0.0;
  if (SOURCE(b, i)) {
    // A computed source evaluated at the end of an advancing interval
    // keeps, as its previous value, its value at the accepted instant.
    if (computed && !stepstart && !resolution && EXTRAP(i))
      EBRD(b, i) = interpolate ? EBRD(b, i) + G * (EBR(b, i) - EBRD(b, i)) : EBR(b, i);
    e = BRANCH_SOURCE_VOLTAGE(b, i, resolution, computed, interpolate, false, stepstart, E);
  }
  if (IDEALBR(b, i)) return;

  const double v = NODEV(IEF(b, i)) - NODEV(IET(b, i)) + e;
  const double h = BRANCH_HIST_CURRENT(b, i, resolution, interpolate, stepstart, E);
  const double ib = GEQ(b, i) * v + h + PORTEXTRA(b, i);
  const bool held = hold && INDUCTOR(b, i) && !DEFRDBR(b, i);
  if (chat)
    CBRWORK(b) = ib;
  else if (!held)
    CBR(b, i) = interpolate ? CBR(b, i) + G * (ib - CBR(b, i)) : ib;

  if (!DEFRDBR(b, i)) {
    if (!resolution) CCBR(b, i) = CCBRD(b, i) + G * (CCBR(b, i) - CCBRD(b, i));
    if (INDUCTOR(b, i)) {
      const double w =
          held ? held_inductor_voltage(v, CBR(b, i), RLG(b, i), RSC(b, i), CAPACITR(b, i) ? G2C(b, i) : 0.0, V20L(b, i))
               : CCC(b, i) * RCL(b, i) + RLG(b, i) * v - CCL(b, i) * RSC(b, i);
      V12L(b, i) = interpolate ? V12L(b, i) + G * (w - V12L(b, i)) : w;
      if (!resolution) CCL(b, i) = CCLD(b, i) + G * (CCL(b, i) - CCLD(b, i));
    }
    if (CAPACITR(b, i)) {
      const double w = CCL(b, i) * RCL(b, i) + RCG(b, i) * v - CCC(b, i) * RSL(b, i);
      if (!hold) V20L(b, i) = interpolate ? V20L(b, i) + G * (w - V20L(b, i)) : w;
      if (!resolution) CCC(b, i) = CCCD(b, i) + G * (CCC(b, i) - CCCD(b, i));
    }
  }

  if (IORV(b, i) == swkind::ARRESTER) arrester_energy(i, b);
}

// The accepted values of the plain R-L-C branches of subsystem i with the
// parts Parts (no source, not ideal, their history the solution's own) in a
// re-solution or at the step start: the current GEQ v plus that history,
// and the section voltages, with the states held where hold says so.
template <int Parts, bool Interpolate>
void resolve_plain(int i, double G, bool resolution, bool stepstart, bool hold) {
  constexpr bool hasl = Parts == brparts::L || Parts == brparts::LC;
  constexpr bool hasc = Parts == brparts::C || Parts == brparts::LC;
  const auto ief = column(IEF, i), iet = column(IET, i);
  const auto brchg = column(BRCHG);
  const double* vsol = &VSOLG(1);
  const auto geq = column(GEQ, i), cbr = column(CBR, i);
  const auto ccbr = column(CCBR, i), ccbrd = column(CCBRD, i), ccl = column(CCL, i), ccld = column(CCLD, i);
  const auto ccc = column(CCC, i), cccd = column(CCCD, i), v12l = column(V12L, i), v20l = column(V20L, i);
  const auto rlg = column(RLG, i), rcg = column(RCG, i), rcl = column(RCL, i), rsc = column(RSC, i),
             rsl = column(RSL, i), g2c = column(G2C, i);
  for_plain(Parts, i, [&](int b) {
    const double v = vsol[ief[b]] - vsol[iet[b]] + 0.0;
    const double h = stepstart ? (brchg[b] ? ccbr[b] : ccbrd[b]) : ccbr[b];
    const double ib = geq[b] * v + h;
    const bool held = hasl && hold;
    if (!held) cbr[b] = Interpolate ? cbr[b] + G * (ib - cbr[b]) : ib;
    if (!resolution) ccbr[b] = ccbrd[b] + G * (ccbr[b] - ccbrd[b]);
    // Section voltages of a series R-L-C branch from the branch voltage
    // and the section history currents of the pass.
    if (hasl) {
      const double w = held ? held_inductor_voltage(v, cbr[b], rlg[b], rsc[b], hasc ? g2c[b] : 0.0, v20l[b])
                            : ccc[b] * rcl[b] + rlg[b] * v - ccl[b] * rsc[b];
      v12l[b] = Interpolate ? v12l[b] + G * (w - v12l[b]) : w;
      if (!resolution) ccl[b] = ccld[b] + G * (ccl[b] - ccld[b]);
    }
    if (hasc) {
      const double w = ccl[b] * rcl[b] + rcg[b] * v - ccc[b] * rsl[b];
      if (!hold) v20l[b] = Interpolate ? v20l[b] + G * (w - v20l[b]) : w;
      if (!resolution) ccc[b] = cccd[b] + G * (ccc[b] - cccd[b]);
    }
  });
}

// The advancing pass over the plain branches with the parts Parts (no
// re-solution, not at the step start, nothing held): the arithmetic of the
// pass above, each branch on its own and without a branch in the
// code, so that the compiler runs several branches at once. With Chat the
// chatter counts move as there (a marked subsystem's are cleared by the
// caller); the first branch that reaches the count is looked for only in a
// run where one did.
template <int Parts, bool Chat, bool Interpolate>
int advance_plain(int i, double G) {
  constexpr bool hasl = Parts == brparts::L || Parts == brparts::LC;
  constexpr bool hasc = Parts == brparts::C || Parts == brparts::LC;
  // Branch b at index k = b - 1 of each array.
  const int *ief = &IEF(1, i), *iet = &IET(1, i);
  // The pass's voltages with ground at index 0.
  const double* vsol = &VSOLG(1);
  double *cbr = &CBR(1, i), *ccbr = &CCBR(1, i), *ccl = &CCL(1, i), *ccc = &CCC(1, i);
  double *v12l = &V12L(1, i), *v20l = &V20L(1, i);
  const double *geq = &GEQ(1, i), *ccbrd = &CCBRD(1, i), *ccld = &CCLD(1, i), *cccd = &CCCD(1, i);
  const double *rlg = &RLG(1, i), *rcg = &RCG(1, i), *rcl = &RCL(1, i), *rsc = &RSC(1, i), *rsl = &RSL(1, i);
  int* count = &CHATCNT_BR(1, i);
  const double level = CHATLEVEL(i);
  int first = no_chatter(i);
  const int* run = &PLAINRUN(1, Parts, i);
  const int nr = NPLAINRUN(Parts, i);
  for (int r = 0; r < nr; ++r) {
    const int b0 = run[2 * r], b1 = run[2 * r + 1];
    int hit = 0;
    KAVEL_IVDEP
    for (int k = b0 - 1; k < b1; ++k) {
      const double v = vsol[ief[k]] - vsol[iet[k]] + 0.0;
      const double ib = geq[k] * v + ccbr[k];
      if (Chat) {
        const int c = chatter_count(count[k], cbr[k], ib, level);
        count[k] = c;
        hit |= (c >= kChatterCount) | (c <= -kChatterCount);
      }
      cbr[k] = Interpolate ? cbr[k] + G * (ib - cbr[k]) : ib;
      ccbr[k] = ccbrd[k] + G * (ccbr[k] - ccbrd[k]);
      if (hasl) {
        const double w = ccc[k] * rcl[k] + rlg[k] * v - ccl[k] * rsc[k];
        v12l[k] = Interpolate ? v12l[k] + G * (w - v12l[k]) : w;
        ccl[k] = ccld[k] + G * (ccl[k] - ccld[k]);
      }
      if (hasc) {
        const double w = ccl[k] * rcl[k] + rcg[k] * v - ccc[k] * rsl[k];
        v20l[k] = Interpolate ? v20l[k] + G * (w - v20l[k]) : w;
        ccc[k] = cccd[k] + G * (ccc[k] - cccd[k]);
      }
    }
    if (Chat && hit != 0 && b0 < first)
      for (int b = b0; b <= b1 && b < first; ++b)
        if (std::abs(count[b - 1]) >= kChatterCount) first = b;
  }
  return first;
}

template <int Parts>
int plain_branches(int i, double G, bool chat, bool interpolate, bool resolution, bool stepstart, bool hold,
                   bool marked) {
  // The chatter test runs only at the step end, in an advancing pass.
  if (chat && !marked) {
    if (interpolate) return advance_plain<Parts, true, true>(i, G);
    return advance_plain<Parts, true, false>(i, G);
  }
  if (!resolution && !stepstart) {
    if (interpolate)
      advance_plain<Parts, false, true>(i, G);
    else
      advance_plain<Parts, false, false>(i, G);
    // A subsystem the node test has just marked holds its counts at zero.
    if (chat) {
      const auto count = column(CHATCNT_BR, i);
      for_plain(Parts, i, [&](int b) { count[b] = 0; });
    }
    return no_chatter(i);
  }
  if (interpolate)
    resolve_plain<Parts, true>(i, G, resolution, stepstart, hold);
  else
    resolve_plain<Parts, false>(i, G, resolution, stepstart, hold);
  return no_chatter(i);
}

KAVEL_VECTOR_CLONES_FLAT int accept_plain_branches(int i, double G, bool chat, bool interpolate, bool stepstart,
                                                   bool resolution, bool hold, bool marked) {
  int first = plain_branches<brparts::L>(i, G, chat, interpolate, resolution, stepstart, hold, marked);
  first = std::min(first, plain_branches<brparts::C>(i, G, chat, interpolate, resolution, stepstart, hold, marked));
  first = std::min(first, plain_branches<brparts::LC>(i, G, chat, interpolate, resolution, stepstart, hold, marked));
  return std::min(first, plain_branches<brparts::R>(i, G, chat, interpolate, resolution, stepstart, hold, marked));
}

// The accepted currents of the model-driven branches of subsystem i with
// no source (not ideal, no arrester): GEQ v plus the model's history at
// the instant of the pass, each branch on its own and without a branch in
// the code; their history and section values are the model's. With Chat
// the chatter counts move as for the plain branches.
template <PassAt At, bool Chat, bool Interpolate>
int advance_models(int i, double E, double G) {
  // Branch b at index k = b - 1 of each array.
  const int *ief = &IEF(1, i), *iet = &IET(1, i);
  const double* vsol = &VSOLG(1);
  double* cbr = &CBR(1, i);
  const double *geq = &GEQ(1, i), *ccbr = &CCBR(1, i), *ccbrd = &CCBRD(1, i), *extra = &PORTEXTRA(1, i);
  const int* changed = &BRCHG(1).v;
  int* count = &CHATCNT_BR(1, i);
  const double level = CHATLEVEL(i);
  int first = no_chatter(i);
  for_model_runs(i, [&](int b0, int b1) {
    int hit = 0;
    KAVEL_IVDEP
    for (int k = b0 - 1; k < b1; ++k) {
      const double v = vsol[ief[k]] - vsol[iet[k]] + 0.0;
      const double ib = geq[k] * v + model_hist_current<At, Interpolate>(ccbr[k], ccbrd[k], changed[k], E) + extra[k];
      if (Chat) {
        const int c = chatter_count(count[k], cbr[k], ib, level);
        count[k] = c;
        hit |= (c >= kChatterCount) | (c <= -kChatterCount);
      }
      cbr[k] = Interpolate ? cbr[k] + G * (ib - cbr[k]) : ib;
    }
    if (Chat && hit != 0 && b0 < first)
      for (int b = b0; b <= b1 && b < first; ++b)
        if (std::abs(count[b - 1]) >= kChatterCount) first = b;
  });
  return first;
}

KAVEL_VECTOR_CLONES_FLAT int accept_model_branches(int i, double E, double G, bool chat, bool interpolate,
                                                   bool stepstart, bool resolution, bool marked) {
  int first = no_chatter(i);
  if (NMODELRUN(i) == 0) return first;
  with_pass(stepstart, resolution, interpolate, [&]<PassAt At, bool Interpolate>() {
    if (chat && !marked) {
      first = advance_models<At, true, Interpolate>(i, E, G);
      return;
    }
    advance_models<At, false, Interpolate>(i, E, G);
    // A subsystem the node test has just marked holds its counts at zero.
    if (chat) {
      int* count = &CHATCNT_BR(1, i);
      for_model_runs(i, [&](int b0, int b1) { std::fill(count + b0 - 1, count + b1, 0); });
    }
  });
  return first;
}

// The chatter counts of the other branches (their currents of the pass in
// CBRWORK, the ideal ones' too), then their currents accepted.
int other_branch_chatter(int i, double G, bool interpolate, bool marked) {
  const auto other = column(OTHERBR, i), count = column(CHATCNT_BR, i);
  const auto cbr = column(CBR, i), cbrwork = column(CBRWORK);
  const auto idealbr = column(IDEALBR, i);
  const double level = CHATLEVEL(i);
  int first = no_chatter(i);
  const int no = NOTHERBR(i);
  for (int k = 1; k <= no; ++k) {
    const int b = other[k];
    const int c = marked ? 0 : chatter_count(count[b], cbr[b], cbrwork[b], level);
    count[b] = c;
    if (std::abs(c) >= kChatterCount && b < first) first = b;
    if (!interpolate)
      cbr[b] = cbrwork[b];
    else if (!idealbr[b])
      cbr[b] += G * (cbrwork[b] - cbr[b]);
  }
  return first;
}

// Branch `first` reached the chatter count: it marks the subsystem, which
// holds its count and those of the branches after it at zero, and it is
// reported once in the run.
void branch_chatter_found(int i, int first) {
  RETRI(i) = true;
  const auto count = column(CHATCNT_BR, i);
  for (int b = first; b <= NBRANCH(i); ++b) count[b] = 0;
  if ((SCREENPLOT_ON || LINKED) && CHATPRT_BR(first, i)) {
    CHATPRT_BR(first, i) = false;
    chatter_line(2, i, first);
  }
}

}  // namespace

void INCALCVI(int i, double E, double G, bool stepend, bool interpolate, bool stepstart, bool resolution) {
  const int n = NBUS(i);
  const bool chat = stepend && DETCHAT(i);
  if (chat) CHATTER(i, 1);
  // A re-solution at a switching inside the step keeps the states where
  // they were interpolated to: the currents of inductive branches, the
  // capacitor section voltages and the transformer winding currents.
  const bool hold = resolution && !stepstart && hold_kept(i);

  const auto vnode = column(VNODE, i), vsol = column(VSOL);
  std::copy_n(&VSOL(1), n, &VSOLG(2));
  if (interpolate) {
    const auto histnode = column(HISTNODE, i), histnoded = column(HISTNODED, i);
    for (int j = 1; j <= n; ++j) {
      vnode[j] += G * (vsol[j] - vnode[j]);
      if (!resolution) histnode[j] = histnoded[j] + G * (histnode[j] - histnoded[j]);
    }
  } else {
    for (int j = 1; j <= n; ++j) vnode[j] = vsol[j];
  }

  // A subsystem the node test has just marked holds its branch counts.
  const bool marked = chat && RETRI(i);
  int first = accept_plain_branches(i, G, chat, interpolate, stepstart, resolution, hold, marked);
  first = std::min(first, accept_model_branches(i, E, G, chat, interpolate, stepstart, resolution, marked));

  const auto other = column(OTHERBR, i);
  const int no = NOTHERBR(i);
  for (int k = 1; k <= no; ++k) accept_branch(i, other[k], E, G, chat, interpolate, stepstart, resolution, hold);

  // The chatter test of the branch currents takes the ideal branches'
  // currents of this pass too, which only the current balance gives; they
  // must be there before it, not those of the last subsystem solved.
  int ideal = -1;
  if (chat) {
    if (IDEALSS(i)) ideal = ideal_currents(i);
    first = std::min(first, other_branch_chatter(i, G, interpolate, marked));
    if (first < no_chatter(i)) branch_chatter_found(i, first);
  }

  if (NXFMR_SS(i) > 0 && NXFMR > 0) transformers(i, G, interpolate, stepstart, resolution, hold);

  if (ideal >= 0) {
    accept_ideal_currents(i, G, resolution, ideal);
  } else {
    double unused = 0.0;
    IDLCUR(i, G, 0, unused, stepend, resolution);
  }
}

void ACCEPT_HELD(int i) {
  const int n = NBUS(i);
  std::copy_n(&VSOL(1), n, &VSOLG(2));
  std::copy_n(&VSOL(1), n, &VNODE(1, i));
  const double* vsol = &VSOLG(1);
  // A branch's current where it holds no state; an inductor's section
  // voltage from its held current; a capacitor keeps its voltage, its
  // current that of the half step from it.
  auto accept = [&](int b, double e) {
    const double v = vsol[IEF(b, i)] - vsol[IET(b, i)] + e;
    const bool cap = CAPACITR(b, i);
    if (INDUCTOR(b, i)) {
      V12L(b, i) = held_inductor_voltage(v, CBR(b, i), RLG(b, i), RSC(b, i), cap ? G2C(b, i) : 0.0, V20L(b, i));
      return;
    }
    CBR(b, i) = GEQ(b, i) * v + (cap ? -RCG(b, i) * G2C(b, i) * V20L(b, i) : CCBR(b, i));
  };
  for (int parts : {brparts::L, brparts::C, brparts::LC, brparts::R})
    for_plain(parts, i, [&](int b) { accept(b, 0.0); });
  // A model's branch is the model's: its current stays the step's. One
  // that its model holds has the history under which it carries that
  // current at the voltages accepted, where the next step starts from.
  auto model = [&](int b) {
    if (!MODEL_BRANCH_HELD_NOW(i, b)) return;
    const double v = vsol[IEF(b, i)] - vsol[IET(b, i)] + HELD_SOURCE_VOLTAGE(b, i);
    CCBR(b, i) = CCBRD(b, i) = CBR(b, i) - GEQ(b, i) * v - PORTEXTRA(b, i);
  };
  for_model_runs(i, [&](int b0, int b1) {
    for (int b = b0; b <= b1; ++b) model(b);
  });
  const auto other = column(OTHERBR, i);
  const int no = NOTHERBR(i);
  for (int k = 1; k <= no; ++k) {
    const int b = other[k];
    if (IDEALBR(b, i)) continue;
    if (DEFRDBR(b, i)) {
      model(b);
      continue;
    }
    accept(b, HELD_SOURCE_VOLTAGE(b, i));
  }
  double unused = 0.0;
  IDLCUR(i, 1.0, 0, unused, false, true);
}

void IDLCUR(int i, double G, int b, double& cur, bool chatter, bool resolution) {
  if (!IDEALSS(i)) return;
  const int k0 = ideal_currents(i);
  if (chatter && DETCHAT(i)) CHATTER(i, 3);
  if (b >= 1) {
    cur = CBRWORK(b);
    return;
  }
  accept_ideal_currents(i, G, resolution, k0);
}

KAVEL_VECTOR_CLONES void CHATTER(int i, int mode) {
  if (mode == 3) return;
  const bool nodes = mode == 1;
  const bool print = (mode == 1 || mode == 2) && (SCREENPLOT_ON || LINKED);
  const int n = nodes ? NBUS(i) : NBRANCH(i);
  const double level = CHATLEVEL(i);
  const auto count = nodes ? column(CHATCNT_ND, i) : column(CHATCNT_BR, i);
  const auto old = nodes ? column(VNODE, i) : column(CBR, i);
  const auto now = nodes ? column(VSOL) : column(CBRWORK);
  // While the matrix has just changed the counts are held at zero.
  int j = 1;
  if (!RETRI(i)) {
    // Every count moves, all at once; most often none reaches the count.
    int hit = 0;
    KAVEL_IVDEP
    for (int k = 1; k <= n; ++k) {
      const int c = chatter_count(count[k], old[k], now[k], level);
      count[k] = c;
      hit |= (c >= kChatterCount) | (c <= -kChatterCount);
    }
    if (hit == 0) return;
    // The first entry that reached it is reported and marks the subsystem,
    // which holds its count and those after it.
    while (std::abs(count[j]) < kChatterCount) ++j;
    RETRI(i) = true;
    if (print) {
      Logical& unprinted = nodes ? CHATPRT_ND(j, i) : CHATPRT_BR(j, i);
      if (unprinted) {
        unprinted = false;
        chatter_line(mode, i, j);
      }
    }
  }
  for (; j <= n; ++j) count[j] = 0;
}

void SET_SSFLAGS(int i, int interp, int remchat) {
  INTERP(i) = interp == 1;
  REMCHAT(i) = remchat == 1;
}
