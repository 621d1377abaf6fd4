#include "models/lines/phase_domain_line.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_end_conductance.h"

namespace {

constexpr double kInfinite = 1.0e15;

void bad(const LineBlock& b) { TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR); }

// A record read whole and not used.
void text(const LineBlock& b) {
  Text200 rec;
  const ReadStatus st = UNIT_READ_TEXT(IUNIT, rec);
  if (st != ReadStatus::OK) TLINE_BAD_RECORD(b, st);
}

int count(const LineBlock& b) {
  int n = 0;
  TLINE_READ(b, {n});
  return std::max(n, 0);
}

double real(const LineBlock& b) {
  double x = 0.0;
  TLINE_READ(b, {x});
  return x;
}

// A real part and an imaginary part, each a record of its own.
Complex cplx(const LineBlock& b) {
  const double re = real(b);
  return {re, real(b)};
}

// A pole as read, stored negated for the term r / (s + p). One the run
// keeps as a pole (not one of 1e15 or more, folded into a constant) must
// lie in the left half-plane: `fit` and `number` name its function.
Complex pole(const LineBlock& b, std::string_view fit, int number) {
  const double re = real(b);
  const long long record = TLINE_RECORD();
  const Complex s(re, real(b));
  if (std::abs(s) < kInfinite) TLINE_CHECK_POLE(b, fit, number, s, record);
  return -s;
}

// The recursive-convolution constants of a pole p for the run's step:
// alpha, and mu', rho' (those of a unit residue).
struct PoleTerms {
  Complex alpha, mu, rho;
};
PoleTerms pole_terms(Complex p) {
  const Complex alpha = std::exp(-p * DELT);
  const Complex q = (1.0 - alpha) / (p * DELT);
  return {alpha, (1.0 - q) / p, (q - alpha) / p};
}

// The buffer words and propagation states of the phase-domain lines before
// line l.
long long words_before(int l) {
  long long w = 0;
  for (int k = 1; k < l; ++k) w += static_cast<long long>(TLPH_NCOND(k)) * (TLPH_MAXDELAY(k) + 1);
  return w;
}
long long states_before(int l) {
  long long x = 0;
  for (int k = 1; k < l; ++k)
    for (int g = 1; g <= TLPH_NG(k); ++g) x += static_cast<long long>(TLPH_GNP(g, k)) * TLPH_NCOND(k);
  return x;
}

// The characteristic admittance: the fit read column by column, poles of
// 1e15 or more folded into D (the finite ones kept first, in their order),
// then the end conductance and the history coefficients.
void admittance(const LineBlock& b, int l, int n) {
  for (int t = 1; t <= n; ++t) {
    const int np = count(b);
    TLINE_ROOM(b, dim::MAXPOLES_PH, "tline phase poles (MAXPOLES-PH)", 0, np);
    TLPH_YCNP(t, l) = np;
    for (int w = 1; w <= np; ++w) {
      TLPH_WYCPOLE(t, w) = pole(b, "characteristic admittance, column", t);
      for (int i = 1; i <= n; ++i) TLPH_WYCRES(i, t, w) = cplx(b);
    }
  }
  for (int t = 1; t <= n; ++t)
    for (int i = 1; i <= n; ++i) TLPH_WD(i, t) = real(b);

  long long terms = 0;
  for (int t = 1; t <= n; ++t) {
    int finite = 0;
    for (int w = 1; w <= TLPH_YCNP(t, l); ++w) {
      const Complex p = TLPH_WYCPOLE(t, w);
      if (std::abs(p) >= kInfinite) {
        for (int i = 1; i <= n; ++i) TLPH_WD(i, t) += (TLPH_WYCRES(i, t, w) / p).real();
        continue;
      }
      ++finite;
      TLPH_WYCPOLE(t, finite) = p;
      for (int i = 1; i <= n; ++i) TLPH_WYCRES(i, t, finite) = TLPH_WYCRES(i, t, w);
    }
    TLPH_YCNP(t, l) = finite;
    terms += static_cast<long long>(finite) * n;
  }
  TLINE_ROOM(b, dim::YCSERC_PH, "tline admittance terms (YCSERC-PH)", NTLPH_YCSERC, terms);

  for (int t = 1; t <= n; ++t) {
    for (int w = 1; w <= TLPH_YCNP(t, l); ++w) {
      const PoleTerms c = pole_terms(TLPH_WYCPOLE(t, w));
      TLPH_YCALPHA(w, t, l) = c.alpha;
      TLPH_WMU(t, w) = c.mu;
      TLPH_WRHO(t, w) = c.rho;
    }
    for (int i = 1; i <= n; ++i) {
      double g = TLPH_WD(i, t);
      for (int w = 1; w <= TLPH_YCNP(t, l); ++w) g += (TLPH_WYCRES(i, t, w) * TLPH_WMU(t, w)).real();
      if (!std::isfinite(g)) bad(b);
      TLPH_GYC(i, t, l) = g;
      TL_GWORK(i, t) = g;
    }
  }
  for (int t = 1; t <= n; ++t)
    for (int i = 1; i <= n; ++i)
      for (int w = 1; w <= TLPH_YCNP(t, l); ++w)
        TLPH_YCSERC(++NTLPH_YCSERC) = TLPH_WYCRES(i, t, w) * (TLPH_WRHO(t, w) + TLPH_YCALPHA(w, t, l) * TLPH_WMU(t, w));
}

// Each group's delay in whole steps and a fraction; under one step the line
// warns and runs at one step, under half a step the run stops. With
// INFLENGTH every group is one step, without a message.
void group_delays(const LineBlock& b, int l, int ng) {
  int most = 0;
  for (int g = 1; g <= ng; ++g) {
    double s = TLPH_WTAU(g) / DELT;
    if ((TLPH_INFLENGTH(l) & 1) != 0) s = 1.0;
    if (std::isnan(s)) bad(b);
    if (s < 1.0) TLINE_SHORT_DELAY(b, "Time step too large for the tline/cable ", s);
    int n = NINT(b.interpolate ? std::trunc(s) : s);
    double f = b.interpolate ? s - std::trunc(s) : 0.0;
    if (n < 1) {
      n = 1;
      f = 0.0;
    }
    TLPH_GNDELAY(l, g) = n;
    TLPH_GFDELAY(l, g) = f;
    most = std::max(most, n);
  }
  TLPH_BUFPOS(l) = 0;
  TLPH_MAXDELAY(l) = most;
  for (int g = 1; g <= ng; ++g) TLPH_RDPOS(g, l) = 2;
}

// The propagation function: the group poles (finite ones first), the
// residues of every element, whose infinite poles add to the element's
// constant, and the recursive-convolution constants of the rest.
void propagation(const LineBlock& b, int l, int n) {
  text(b);
  text(b);
  const int ng = count(b);
  // Groups share the conductors' bound in the per-line arrays.
  TLINE_ROOM(b, dim::MAXMODES_PH, "tline phase groups (MAXMODES-PH)", 0, ng);
  TLPH_NG(l) = ng;
  text(b);
  for (int g = 1; g <= ng; ++g) TLPH_WTAU(g) = real(b);
  text(b);
  long long finite_terms = 0, states = 0;
  for (int g = 1; g <= ng; ++g) {
    const int np = count(b);
    TLINE_ROOM(b, dim::MAXPOLES_PH, "tline phase poles (MAXPOLES-PH)", 0, np);
    TLPH_GNP(g, l) = np;
    int finite = 0;
    for (int w = 1; w <= np; ++w) {
      TLPH_WHPOLE(g, w) = pole(b, "propagation function, delay group", g);
      if (std::abs(TLPH_WHPOLE(g, w)) < kInfinite) ++finite;
    }
    finite_terms += static_cast<long long>(finite) * n * n;
    states += static_cast<long long>(finite) * n;
  }
  const long long elements = static_cast<long long>(ng) * n * n;
  TLINE_ROOM(b, dim::PROP_PH, "tline propagation terms (PROP-PH)", NTLPH_PROP, elements);
  TLINE_ROOM(b, dim::HSERC_PH, "tline propagation residues (HSERC-PH)", NTLPH_HSERC, finite_terms);
  TLINE_ROOM(b, dim::XHK_PH, "tline propagation states (XHK-PH)", states_before(l), states);

  text(b);
  const int hs0 = NTLPH_HSERC;
  int e = NTLPH_PROP;
  for (int g = 1; g <= ng; ++g)
    for (int el = 1; el <= n * n; ++el) {
      ++e;
      for (int w = 1; w <= TLPH_GNP(g, l); ++w) {
        const Complex r = cplx(b), p = TLPH_WHPOLE(g, w);
        if (std::abs(p) >= kInfinite)
          TLPH_PROP(e) += (r / p).real();
        else
          TLPH_HSERC(++NTLPH_HSERC) = r;
      }
    }
  // Every element shares its group's poles, so each folds the same ones:
  // the group keeps its finite poles, in their order.
  for (int g = 1; g <= ng; ++g) {
    int finite = 0;
    for (int w = 1; w <= TLPH_GNP(g, l); ++w)
      if (std::abs(TLPH_WHPOLE(g, w)) < kInfinite) TLPH_WHPOLE(g, ++finite) = TLPH_WHPOLE(g, w);
    TLPH_GNP(g, l) = finite;
  }

  group_delays(b, l, ng);
  TLINE_ROOM(b, dim::TRAVWAVES_PH, "tline phase travelling wave buffers (TRAVWAVES-PH)", words_before(l),
             static_cast<long long>(n) * (TLPH_MAXDELAY(l) + 1));

  int k = hs0;
  for (int g = 1; g <= ng; ++g)
    for (int el = 1; el <= n * n; ++el) {
      const int pr = ++NTLPH_PROP;
      for (int w = 1; w <= TLPH_GNP(g, l); ++w) {
        const PoleTerms c = pole_terms(TLPH_WHPOLE(g, w));
        TLPH_HALPHA(w, g, l) = c.alpha;
        const Complex h = TLPH_HSERC(++k);
        TLPH_PROP(pr) += (h * c.mu).real();
        TLPH_HSERC(k) = h * (c.rho + c.alpha * c.mu);
      }
      if (!std::isfinite(TLPH_PROP(pr))) bad(b);
    }
}

}  // namespace

void FREPHASE_SETUP(LineBlock& b) {
  const int l = b.index;
  TLINE_OPTIONS(b, TLPH_INFLENGTH(l));
  if (b.key_read) bad(b);
  text(b);
  text(b);
  const int n = count(b);
  if (n != TLPH_NCOND(l)) TLINE_CONNECTION_REPORT(b);
  TLINE_ROOM(b, dim::MAXMODES_PH, "tline phase mode space (MAXMODES-PH)", 0, n);
  text(b);

  admittance(b, l, n);
  propagation(b, l, n);

  TLINE_ENDG(b);
}

void TLINE_HIST_PH() {
  long long w = 0;  // buffer words of the lines before
  int xh = 0, pr = 0, hs = 0, yc = 0;
  for (int row = 1; row <= NTLINE_TOTAL; ++row) {
    if (TLINE_DIR(row, 1) != 2) continue;
    const int k = TLINE_DIR(row, 2), o = TLINE_DIR(row, 3);
    const int n = TLPH_NCOND(k), ng = TLPH_NG(k), s1 = TLPH_SS1(k), s2 = TLPH_SS2(k);
    const int words = TLPH_MAXDELAY(k) + 1;
    auto v1 = [&](int j) { return VNODE(TLPH_NODE1(o + j), s1); };
    auto v2 = [&](int j) { return VNODE(TLPH_NODE2(o + j), s2); };
    // Word q of conductor i's stretch of a buffer.
    auto at = [&](int i, int q) { return static_cast<int>(w + static_cast<long long>(i - 1) * words + q); };

    const int P = TLPH_BUFPOS(k) + 1 > words ? 1 : TLPH_BUFPOS(k) + 1;
    TLPH_BUFPOS(k) = P;
    for (int g = 1; g <= ng; ++g) {
      TLPH_RDPOSOLD(g, k) = TLPH_RDPOS(g, k);
      const int r = P - TLPH_GNDELAY(k, g) + 1;
      TLPH_RDPOS(g, k) = r < 1 ? r + words : r;
    }

    // The wave each end sends: the current that entered the line at the
    // solved instant plus the wave that arrived there.
    for (int i = 1; i <= n; ++i) {
      double c1 = -TLPH_HIST1(i, k), c2 = -TLPH_HIST2(i, k);
      for (int j = 1; j <= n; ++j) {
        c1 += TLPH_GYC(i, j, k) * v1(j);
        c2 += TLPH_GYC(i, j, k) * v2(j);
      }
      TLPH_HIST1(i, k) = TLPH_HIST2(i, k) = 0.0;
      TLPH_TRAV1(at(i, P)) = TLPH_INC1(i, k) + c1;
      TLPH_TRAV2(at(i, P)) = TLPH_INC2(i, k) + c2;
      TLPH_INC1(i, k) = TLPH_INC2(i, k) = 0.0;
    }

    // The waves arriving at each end: the far end's, delayed per group and
    // passed through the group's fit.
    for (int g = 1; g <= ng; ++g) {
      const int R = TLPH_RDPOS(g, k), R0 = TLPH_RDPOSOLD(g, k), np = TLPH_GNP(g, k);
      const double F = TLPH_GFDELAY(k, g);
      for (int i = 1; i <= n; ++i) {
        const double n2 = TLPH_TRAV2(at(i, R)), n1 = TLPH_TRAV1(at(i, R));
        const double d1 = n2 + F * (TLPH_TRAV2(at(i, R0)) - n2);
        const double d2 = n1 + F * (TLPH_TRAV1(at(i, R0)) - n1);
        for (int q = 1; q <= np; ++q) {
          TLPH_XHK1(xh + q) = TLPH_HALPHA(q, g, k) * TLPH_XHK1(xh + q) + TLPH_DPREV1(i, g, k);
          TLPH_XHK2(xh + q) = TLPH_HALPHA(q, g, k) * TLPH_XHK2(xh + q) + TLPH_DPREV2(i, g, k);
        }
        TLPH_DPREV1(i, g, k) = d1;
        TLPH_DPREV2(i, g, k) = d2;
        for (int j = 1; j <= n; ++j) {
          const double c = TLPH_PROP(++pr);
          double inc1 = c * d1, inc2 = c * d2;
          for (int q = 1; q <= np; ++q) {
            const Complex z = TLPH_HSERC(++hs);
            inc1 += (z * TLPH_XHK1(xh + q)).real();
            inc2 += (z * TLPH_XHK2(xh + q)).real();
          }
          TLPH_INC1(j, k) += inc1;
          TLPH_INC2(j, k) += inc2;
        }
        xh += np;
      }
    }
    if ((TLPH_INFLENGTH(k) & 1) != 0)
      for (int i = 1; i <= n; ++i) TLPH_INC1(i, k) = TLPH_INC2(i, k) = 0.0;

    // The admittance's poles: states driven by each end's voltages.
    for (int i = 1; i <= n; ++i) {
      const double x1 = v1(i), x2 = v2(i);
      for (int q = 1; q <= TLPH_YCNP(i, k); ++q) {
        TLPH_YS1(q, i, k) = TLPH_YCALPHA(q, i, k) * TLPH_YS1(q, i, k) + x1;
        TLPH_YS2(q, i, k) = TLPH_YCALPHA(q, i, k) * TLPH_YS2(q, i, k) + x2;
      }
    }
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= n; ++j)
        for (int q = 1; q <= TLPH_YCNP(i, k); ++q) {
          const Complex z = TLPH_YCSERC(++yc);
          TLPH_HIST1(j, k) -= (z * TLPH_YS1(q, i, k)).real();
          TLPH_HIST2(j, k) -= (z * TLPH_YS2(q, i, k)).real();
        }

    for (int i = 1; i <= n; ++i) {
      TLPH_HIST1(i, k) += 2.0 * TLPH_INC1(i, k);
      TLPH_HIST2(i, k) += 2.0 * TLPH_INC2(i, k);
      CCNODE(TLPH_NODE1(o + i), s1) += TLPH_HIST1(i, k);
      CCNODE(TLPH_NODE2(o + i), s2) += TLPH_HIST2(i, k);
      TL_VEND(i, 1, row) = -TLPH_HIST1(i, k);
      TL_VEND(i, 2, row) = -TLPH_HIST2(i, k);
    }
    w += static_cast<long long>(n) * words;
  }
}
