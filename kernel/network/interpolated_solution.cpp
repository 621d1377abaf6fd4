#include "kernel/network/interpolated_solution.h"

#include <cmath>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// Alternations in a row that make a node or branch chatter.
constexpr int kChatterCount = 6;
// Saturation values kept per transformer.
constexpr int kSatValues = 23;

double vsol(int n) { return n != 0 ? VSOL(n) : 0.0; }

// Surge arrester energy: the product of the mean current and the mean
// voltage over the time since the last update, while the arrester's model
// has energy counting on; the time stamp moves in any case.
void arrester_energy(int i, int b) {
  if (NSTORB < 1) return;
  const int k = STORI(NSTORB + 1);
  const int m = static_cast<int>(std::lround(STOR(k + 1)));
  const double t = std::fmin(STOR(k + 2), TSOLVE);
  if (std::lround(STOR(k + 3)) == 1) {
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
void transformers(int i, double G, bool interpolate, bool stepstart, bool resolution) {
  int count = 0;
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != i) continue;
    if (++count > NXFMR_SS(i)) XFMR_MISALIGNED("INCALCVI");
    const int nw = XFMR_NWDG(t);
    const bool sat = XFMR_SATFLAG(t) == 1;
    for (int w = 1; w <= nw; ++w) {
      double iw = stepstart ? XFMR_IHIST_OLD(w, t) : XFMR_IHIST(w, t);
      for (int k = 1; k <= nw; ++k) iw += XFMR_GMAT(w, k, t) * (vsol(XFMR_NODE1(k, t)) - vsol(XFMR_NODE2(k, t)));
      if (!interpolate) {
        XFMR_IW(w, t) = iw;
        continue;
      }
      XFMR_IW(w, t) += G * (iw - XFMR_IW(w, t));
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
  }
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
// Norton conductance and the non-ideal switch branches carry away, less
// the ideal branches already resolved there.
double balance_at(int i, int x, int resolved_from, int k0, const MatView<double>& g) {
  const int n = NBUS(i);
  const double vx = VSOL(x);
  double c = CINJ(x) - vx * (g(x, x) + GNORTON(x, i));
  for (int y = 1; y <= n; ++y)
    if (y != x) c += VSOL(y) * g(x, y);
  const int ns = NSWITCH(i);
  for (int k = 1; k <= ns; ++k) {
    const int s = SWLIST(k, i);
    if (IDEALBR(s, i)) continue;
    const int p = IEF(s, i), q = IET(s, i);
    if (p == x)
      c -= GEQ(s, i) * (vx - vsol(q));
    else if (q == x)
      c -= GEQ(s, i) * (vx - vsol(p));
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

}  // namespace

void INCALCVI(int i, double E, double G, bool stepend, bool interpolate, bool stepstart, bool resolution) {
  const int n = NBUS(i);
  const bool chat = stepend && DETCHAT(i);
  if (chat) CHATTER(i, 1);

  if (interpolate) {
    for (int j = 1; j <= n; ++j) {
      VNODE(j, i) += G * (VSOL(j) - VNODE(j, i));
      if (!resolution) HISTNODE(j, i) = HISTNODED(j, i) + G * (HISTNODE(j, i) - HISTNODED(j, i));
    }
  } else {
    for (int j = 1; j <= n; ++j) VNODE(j, i) = VSOL(j);
  }

  const int nb = NBRANCH(i);
  const bool extrap = EXTRAP(i);
  for (int b = 1; b <= nb; ++b) {
    NSTORB = THISBR(b, i);
    const bool computed = is_computed_source(b, i);
    double e = 0.0;
    if (SOURCE(b, i)) {
      // A computed source evaluated at the end of an advancing interval
      // keeps, as its previous value, its value at the accepted instant.
      if (computed && !stepstart && !resolution && extrap)
        EBRD(b, i) = interpolate ? EBRD(b, i) + G * (EBR(b, i) - EBRD(b, i)) : EBR(b, i);
      e = BRANCH_SOURCE_VOLTAGE(b, i, resolution, computed, interpolate, false, stepstart, E);
    }
    if (IDEALBR(b, i)) continue;

    const double v = vsol(IEF(b, i)) - vsol(IET(b, i)) + e;
    const double h = BRANCH_HIST_CURRENT(b, i, resolution, interpolate, stepstart, E);
    const double ib = GEQ(b, i) * v + h;
    if (chat)
      CBRWORK(b) = ib;
    else
      CBR(b, i) = interpolate ? CBR(b, i) + G * (ib - CBR(b, i)) : ib;

    if (!DEFRDBR(b, i)) {
      if (!resolution) CCBR(b, i) = CCBRD(b, i) + G * (CCBR(b, i) - CCBRD(b, i));
      // Section voltages of a series R-L-C branch from the branch voltage
      // and the section history currents of the pass.
      if (INDUCTOR(b, i)) {
        const double w = CCC(b, i) * RCL(b, i) + RLG(b, i) * v - CCL(b, i) * RSC(b, i);
        V12L(b, i) = interpolate ? V12L(b, i) + G * (w - V12L(b, i)) : w;
        if (!resolution) CCL(b, i) = CCLD(b, i) + G * (CCL(b, i) - CCLD(b, i));
      }
      if (CAPACITR(b, i)) {
        const double w = CCL(b, i) * RCL(b, i) + RCG(b, i) * v - CCC(b, i) * RSL(b, i);
        V20L(b, i) = interpolate ? V20L(b, i) + G * (w - V20L(b, i)) : w;
        if (!resolution) CCC(b, i) = CCCD(b, i) + G * (CCC(b, i) - CCCD(b, i));
      }
    }

    if (IORV(b, i) == 5) arrester_energy(i, b);
  }

  if (chat) {
    CHATTER(i, 2);
    if (!interpolate) {
      for (int b = 1; b <= nb; ++b) CBR(b, i) = CBRWORK(b);
    } else {
      for (int b = 1; b <= nb; ++b)
        if (!IDEALBR(b, i)) CBR(b, i) += G * (CBRWORK(b) - CBR(b, i));
    }
  }

  if (NXFMR_SS(i) > 0 && NXFMR > 0) transformers(i, G, interpolate, stepstart, resolution);

  double unused = 0.0;
  IDLCUR(i, G, 0, unused, stepend, resolution);
}

void IDLCUR(int i, double G, int b, double& cur, bool chatter, bool resolution) {
  if (!IDEALSS(i)) return;
  const MatView<double> g = SSMAT_G(i);

  const int nb = NBRANCH(i);
  int k0 = 0;
  for (int t = 1; t <= nb; ++t) {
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

  if (chatter && DETCHAT(i)) CHATTER(i, 3);

  if (b >= 1) {
    cur = CBRWORK(b);
    return;
  }
  for (int e = 1; e <= k0; ++e) {
    const int t = IDLLOOP(e);
    CBR(t, i) += G * (CBRWORK(t) - CBR(t, i));
    if (!DEFRDBR(t, i) && !resolution) CCBR(t, i) = CCBRD(t, i) + G * (CCBR(t, i) - CCBRD(t, i));
  }
}

void CHATTER(int i, int mode) {
  if (mode == 3) return;
  const bool nodes = mode == 1;
  const bool print = (mode == 1 || mode == 2) && (SCREENPLOT_ON || LINKED);
  const int n = nodes ? NBUS(i) : NBRANCH(i);
  const double level = CHATLEVEL(i);
  for (int j = 1; j <= n; ++j) {
    int& count = nodes ? CHATCNT_ND(j, i) : CHATCNT_BR(j, i);
    // While the matrix has just changed the counts are held at zero.
    if (RETRI(i)) {
      count = 0;
      continue;
    }
    const double o = nodes ? VNODE(j, i) : CBR(j, i);
    const double x = nodes ? VSOL(j) : CBRWORK(j);
    const double mid = 0.5 * (o + x);
    const bool significant = std::fabs(x - mid) > level;
    int c = count;
    if (x < mid)
      c = c < 0 ? -1 : (significant ? -(c + 1) : -1);
    else
      c = c < 0 ? (significant ? 1 - c : 1) : 1;
    if (std::abs(c) >= kChatterCount) {
      RETRI(i) = true;
      c = 0;
      if (print) {
        Logical& unprinted = nodes ? CHATPRT_ND(j, i) : CHATPRT_BR(j, i);
        if (unprinted) {
          unprinted = false;
          chatter_line(mode, i, j);
        }
      }
    }
    count = c;
  }
}

void SET_SSFLAGS(int i, int interp, int remchat) {
  INTERP(i) = interp == 1;
  REMCHAT(i) = remchat == 1;
}
