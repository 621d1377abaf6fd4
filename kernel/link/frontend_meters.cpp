#include "kernel/link/frontend_meters.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/probe_tables.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"

namespace {

// pi / (3 sqrt 2): the mean spread between the highest and lowest of three
// balanced phase voltages of peak V is 3 sqrt 3 V / pi, which this turns
// into the RMS line-to-line voltage sqrt 3 V / sqrt 2.
constexpr double K3 = 0.740480489693;
// pi / (3 sqrt 6): the same spread of three phase currents of peak I into
// the RMS phase current I / sqrt 2.
constexpr double K3I = 0.427516610054;
constexpr double INV_SQRT3 = 0.57735026919;
// Smoothing rate, per second.
constexpr double RATE = 50.0;

bool g_checked = false;

std::string num(long long v) { return ffmt::I(v, 0); }

void warn(const std::string& text) { NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, text); }

int lowest(std::initializer_list<int> v) { return *std::min_element(v.begin(), v.end()); }

// Subsystems the meters may name: those in use, as far as every array the
// update reads holds them.
int subsystems() {
  return lowest(
      {NSUBSYS, VNODE.extent(2), NBUS.extent(1), NBRANCH.extent(1), IEF.extent(2), IET.extent(2), CBR.extent(2)});
}

bool node_exists(int n, int s) { return n <= 0 || (n <= NBUS(s) && n <= VNODE.extent(1)); }

bool branch_exists(int k, int s) {
  return k >= 1 && k <= lowest({NBRANCH(s), IEF.extent(1), IET.extent(1), CBR.extent(1)});
}

bool winding_exists(int t, int w) {
  if (t < 1 ||
      t > lowest({NXFMR, XFMR_NWDG.extent(1), XFMR_NODE1.extent(2), XFMR_NODE2.extent(2), XFMR_IWTOT.extent(2)}))
    return false;
  return w >= 1 && w <= lowest({XFMR_NWDG(t), XFMR_NODE1.extent(1), XFMR_NODE2.extent(1), XFMR_IWTOT.extent(1)});
}

// The end subsystems, end node lists and conductor count of one line kind.
struct LineFamily {
  int count;
  const Array<int, 1>* ss1;
  const Array<int, 1>* ss2;
  const Array<int, 1>* node1;
  const Array<int, 1>* node2;
  const Array<int, 1>* ncond;
};

bool family_of(int kind, LineFamily& f) {
  switch (kind) {
    case 0:
    case 1:
      f = {NTLINE, &TL_SS1, &TL_SS2, &TL_NODE1, &TL_NODE2, &TL_NCOND};
      return true;
    case 2:
      f = {NTLINE_PH, &TLPH_SS1, &TLPH_SS2, &TLPH_NODE1, &TLPH_NODE2, &TLPH_NCOND};
      return true;
    case 3:
      f = {NTLINE_MFDTD, &TLMF_SS1, &TLMF_SS2, &TLMF_NODE1, &TLMF_NODE2, &TLMF_NCOND};
      return true;
    default:
      return false;
  }
}

bool conductor_exists(int a, int q) {
  const int lines = NTLINE + NTLINE_PH + NTLINE_MFDTD;
  if (a < 1 || a > lowest({lines, TLINE_DIR.extent(1), TL_VEND.extent(3)})) return false;
  if (q < 1 || q > TL_VEND.extent(1)) return false;
  LineFamily f{};
  if (!family_of(TLINE_DIR(a, 1), f)) return false;
  const int idx = TLINE_DIR(a, 2);
  const int off = TLINE_DIR(a, 3);
  if (idx < 1 || idx > lowest({f.count, f.ss1->extent(1), f.ss2->extent(1), f.ncond->extent(1)})) return false;
  if (q > (*f.ncond)(idx) || off < 0) return false;
  return static_cast<long long>(off) + q <= lowest({f.node1->extent(1), f.node2->extent(1)});
}

// RMS of a signal by its squares: the positive root R' of
// (1 + b) R'^2 - R R' - b x^2 = 0, with coefficient c4 = 4 b (1 + b) and
// denominator den = 2 (1 + b).
double rms_step(double r, double x, double c4, double den) { return (r + std::sqrt(r * r + c4 * x * x)) / den; }

// Current that leaves node n of subsystem s through conductor d of branch
// meter j: its branches, transformer windings and line conductor ends.
double conductor_current(int j, int d, int n, int s) {
  double sum = 0.0;
  const int l1 = PROBE_LIST1.extent(3);
  for (int i = 1; i <= l1; ++i) {
    const int k = PROBE_LIST1(j, d, i);
    if (k == 0) continue;
    if (IEF(k, s) == n) {
      sum += CBR(k, s);
    } else if (IET(k, s) == n) {
      sum -= CBR(k, s);
    }
  }
  const int l2 = PROBE_LIST2.extent(3);
  for (int i = 1; i <= l2; ++i) {
    const int t = PROBE_LIST2(j, d, i, 1);
    const int w = PROBE_LIST2(j, d, i, 2);
    if (t == 0 || w == 0) continue;
    if (XFMR_NODE1(w, t) == n) {
      sum += XFMR_IWTOT(w, t);
    } else if (XFMR_NODE2(w, t) == n) {
      sum -= XFMR_IWTOT(w, t);
    }
  }
  const int l3 = PROBE_LIST3.extent(3);
  for (int i = 1; i <= l3; ++i) {
    const int a = PROBE_LIST3(j, d, i, 1);
    const int q = PROBE_LIST3(j, d, i, 2);
    if (a == 0 || q == 0) continue;
    LineFamily f{};
    if (!family_of(TLINE_DIR(a, 1), f)) continue;
    const int idx = TLINE_DIR(a, 2);
    const int c = TLINE_DIR(a, 3) + q;
    if (s == (*f.ss1)(idx) && n == (*f.node1)(c)) {
      sum += TL_VEND(q, 1, a);
    } else if (s == (*f.ss2)(idx) && n == (*f.node2)(c)) {
      sum += TL_VEND(q, 2, a);
    }
  }
  return sum;
}

void check_node_meter(int i, int nss) {
  const int c = PROBE_KIND(i, 2);
  if (c < 1 || c > 3) return;
  const int s = PROBE_KIND(i, 1);
  if (s < 1 || s > nss) {
    warn("Front-end meter " + num(i) + ": subsystem " + num(s) + " does not exist; the meter is switched off.");
    PROBE_KIND(i, 2) = 0;
    return;
  }
  for (int k = 1; k <= c; ++k) {
    const int n = PROBE_NODES(i, k);
    if (node_exists(n, s)) continue;
    warn("Front-end meter " + num(i) + ": node " + num(n) + " is not in subsystem " + num(s) +
         "; the meter is switched off.");
    PROBE_KIND(i, 2) = 0;
    return;
  }
}

void check_branch_meter(int j) {
  const int r = PROBE_SSLIST(j);
  if (r < 1 || r > PROBE_KIND.extent(1)) return;
  const int c = PROBE_KIND(r, 2);
  if (c != 1 && c != 3) return;
  const int s = PROBE_KIND(r, 1);
  const std::string who = "Front-end branch meter " + num(j) + ": ";
  for (int d = 1; d <= c; ++d) {
    for (int i = 1; i <= PROBE_LIST1.extent(3); ++i) {
      int& k = PROBE_LIST1(j, d, i);
      if (k == 0 || branch_exists(k, s)) continue;
      warn(who + "branch " + num(k) + " is not in subsystem " + num(s) + "; it is left out.");
      k = 0;
    }
    for (int i = 1; i <= PROBE_LIST2.extent(3); ++i) {
      int& t = PROBE_LIST2(j, d, i, 1);
      int& w = PROBE_LIST2(j, d, i, 2);
      if (t == 0 || w == 0 || winding_exists(t, w)) continue;
      warn(who + "winding " + num(w) + " of transformer " + num(t) + " does not exist; it is left out.");
      t = w = 0;
    }
    for (int i = 1; i <= PROBE_LIST3.extent(3); ++i) {
      int& a = PROBE_LIST3(j, d, i, 1);
      int& q = PROBE_LIST3(j, d, i, 2);
      if (a == 0 || q == 0 || conductor_exists(a, q)) continue;
      warn(who + "conductor " + num(q) + " of line " + num(a) + " does not exist; it is left out.");
      a = q = 0;
    }
  }
}

}  // namespace

void PROBE_CHECK() {
  g_checked = true;
  const int nss = subsystems();
  // Every row a branch meter can name, also rows beyond the node meters in
  // use (a table sized 0 still has one row).
  for (int i = 1; i <= PROBE_KIND.extent(1); ++i) check_node_meter(i, nss);
  const int nb = std::min(NPROBE_BR, PROBE_SSLIST.extent(1));
  for (int j = 1; j <= nb; ++j) check_branch_meter(j);
}

void PROBE_UPDATE() {
  if (NPROBE_NODE <= 0 && NPROBE_BR <= 0) return;
  if (FIRSTSTEP || !g_checked) PROBE_CHECK();

  const double m = std::exp(-RATE * DELT);
  const double b = std::min(RATE * DELT, 1.0);
  const double c4 = 4.0 * b * (1.0 + b);
  const double den = 2.0 * (1.0 + b);

  // Node meters first: a single-phase branch meter uses its node meter's
  // value of the same step.
  const int nn = std::min(NPROBE_NODE, PROBE_KIND.extent(1));
  for (int i = 1; i <= nn; ++i) {
    const int s = PROBE_KIND(i, 1);
    const auto v = [s](int n) { return n > 0 ? VNODE(n, s) : 0.0; };
    double& r = PROBE_VAL(i);
    switch (PROBE_KIND(i, 2)) {
      case 1:
        r = rms_step(r, v(PROBE_NODES(i, 1)), c4, den);
        break;
      case 2: {
        // The RMS of the mean magnitude of the two nodes.
        const double u = std::fabs(v(PROBE_NODES(i, 1))) + std::fabs(v(PROBE_NODES(i, 2)));
        r = rms_step(r, 0.5 * u, c4, den);
        break;
      }
      case 3: {
        const double v1 = v(PROBE_NODES(i, 1)), v2 = v(PROBE_NODES(i, 2)), v3 = v(PROBE_NODES(i, 3));
        const double hi = std::max({v1, v2, v3}), lo = std::min({v1, v2, v3});
        r = m * r + (1.0 - m) * K3 * (hi - lo);
        break;
      }
      default:
        r = 0.0;
        break;
    }
  }

  const int nb = std::min(NPROBE_BR, PROBE_SSLIST.extent(1));
  for (int j = 1; j <= nb; ++j) {
    const int r = PROBE_SSLIST(j);
    // A meter naming no node meter is left as it is.
    if (r < 1 || r > PROBE_KIND.extent(1)) continue;
    const int s = PROBE_KIND(r, 1);
    const auto v = [s](int n) { return n > 0 ? VNODE(n, s) : 0.0; };
    switch (PROBE_KIND(r, 2)) {
      case 3: {
        const int k[3] = {PROBE_NODES(r, 1), PROBE_NODES(r, 2), PROBE_NODES(r, 3)};
        double p = 0.0, q = 0.0, hi = -1.0e20, lo = 1.0e20;
        for (int d = 0; d < 3; ++d) {
          const double id = conductor_current(j, d + 1, k[d], s);
          if (k[d] != 0) p += v(k[d]) * id;
          // The voltage between the other two phases, next minus previous,
          // lags this phase's voltage by a quarter period.
          q += INV_SQRT3 * id * (v(k[(d + 1) % 3]) - v(k[(d + 2) % 3]));
          hi = std::max(hi, id);
          lo = std::min(lo, id);
        }
        PROBE_BRVAL(j, 1) = m * PROBE_BRVAL(j, 1) + (1.0 - m) * K3I * (hi - lo);
        PROBE_BRVAL(j, 2) = m * PROBE_BRVAL(j, 2) + (1.0 - m) * p;
        PROBE_BRVAL(j, 3) = m * PROBE_BRVAL(j, 3) + (1.0 - m) * q;
        break;
      }
      case 1: {
        const int n = PROBE_NODES(r, 1);
        const double i = conductor_current(j, 1, n, s);
        const double p = n != 0 ? v(n) * i : 0.0;
        PROBE_BRVAL(j, 1) = rms_step(PROBE_BRVAL(j, 1), i, c4, den);
        PROBE_BRVAL(j, 2) = m * PROBE_BRVAL(j, 2) + (1.0 - m) * p;
        // Reactive power from the apparent power; while the real power is
        // as large as the apparent power in either direction (the meters
        // still settling, or a reversal) it keeps its value.
        const double sa = PROBE_VAL(r) * PROBE_BRVAL(j, 1);
        const double pa = PROBE_BRVAL(j, 2);
        if (std::fabs(pa) < sa) PROBE_BRVAL(j, 3) = std::sqrt(sa * sa - pa * pa);
        break;
      }
      default:
        PROBE_BRVAL(j, 1) = PROBE_BRVAL(j, 2) = PROBE_BRVAL(j, 3) = 0.0;
        break;
    }
  }
}
