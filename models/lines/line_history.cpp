#include "models/lines/line_history.h"

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/mfdtd_line.h"
#include "models/lines/phase_domain_line.h"

namespace {

// Clears CCNODE at both ends of every conductor of the lines of one family,
// whose conductors are numbered on from line to line.
inline void clear_family(int nlines, Array<int, 1>& ncond, Array<int, 1>& ss1, Array<int, 1>& ss2, Array<int, 1>& node1,
                         Array<int, 1>& node2) {
  if (nlines < 1) return;
  const auto nc = column(ncond), s1 = column(ss1), s2 = column(ss2), n1 = column(node1), n2 = column(node2);
  int o = 0;
  for (int k = 1; k <= nlines; ++k) {
    const int n = nc[k];
    // An end without a subsystem has no entries; one at ground has none
    // either.
    if (s1[k] >= 1) {
      const auto cc = column(CCNODE, s1[k]);
      for (int c = 1; c <= n; ++c)
        if (n1[o + c] >= 1) cc[n1[o + c]] = 0.0;
    }
    if (s2[k] >= 1) {
      const auto cc = column(CCNODE, s2[k]);
      for (int c = 1; c <= n; ++c)
        if (n2[o + c] >= 1) cc[n2[o + c]] = 0.0;
    }
    o += n;
  }
}

// The per-mode arrays of the travelling-wave and FRE-DEP lines, each taken
// once per step rather than looked up again at every access.
struct ModeArrays {
  Column<int> kind = column(TLINE_DIR, 1), line = column(TLINE_DIR, 2), before = column(TLINE_DIR, 3);
  Column<int> ncond = column(TL_NCOND), ss1 = column(TL_SS1), ss2 = column(TL_SS2), inflength = column(TL_INFLENGTH),
              fdflag = column(TL_FDFLAG);
  Column<int> ndelay = column(TL_NDELAY), bufpos = column(TL_BUFPOS), napole = column(TL_NAPOLE),
              nspole = column(TL_NSPOLE), node1 = column(TL_NODE1), node2 = column(TL_NODE2);
  Column<double> fdelay = column(TL_FDELAY), gend = column(TL_GEND);
  Column<double> a1 = column(TL_MPAIR1, 1), a2 = column(TL_MPAIR1, 2), b1 = column(TL_MPAIR2, 1),
                 b2 = column(TL_MPAIR2, 2);
  Column<double> trav1 = column(TL_TRAV1), trav2 = column(TL_TRAV2);
  Column<double> hist1 = column(TL_HIST1), hist2 = column(TL_HIST2), filt1 = column(TL_FILT1), filt2 = column(TL_FILT2);
  Column<double> ti = column(TL_TI);
};

// One mode of a Bergeron line at buffer base b: the quantities it sends
// from each end into the delay, the delayed ones interpolated at the
// travel time, split by the loss filter into a smoothed part and the rest,
// and the history currents relaxed towards their new values; then its
// buffer position moves on. vm1 and vm2 are the mode's end voltages at the
// last solved instant, s the line's loss-filter factor and r the mode's
// relaxation weight. Each of the mode's values is read once, where it is
// first needed, so that few are held at a time.
inline void bergeron_mode(const ModeArrays& a, double s, double r, int m, int b, double vm1, double vm2) {
  const int L = a.ndelay[m];
  const int p = a.bufpos[m];
  const int w = p - 1 < 1 ? L : p - 1;
  const double c1 = a.a1[m];
  double h2 = a.hist2[m], h1 = a.hist1[m];

  const double g = a.gend[m];
  const double h = 2.0 * c1 - 1.0;
  const double o2 = a.trav2[b + w], o1 = a.trav1[b + w];
  a.trav2[b + w] = g * (1.0 + h) * vm2 - h * h2;
  a.trav1[b + w] = g * (1.0 + h) * vm1 - h * h1;
  // With a delay of one step the newest word is the one just written.
  const double F = a.fdelay[m];
  const double n2 = a.trav2[b + p], n1 = a.trav1[b + p];
  const double d2 = n2 + F * (o2 - n2), d1 = n1 + F * (o1 - n1);

  double f2 = a.filt2[m], f1 = a.filt1[m];
  f2 += s * (d2 - f2);
  f1 += s * (d1 - f1);
  a.filt2[m] = f2;
  a.filt1[m] = f1;
  const double e2 = d2 - f2, e1 = d1 - f1;

  const double c2 = a.a2[m];
  const double d1c = a.b1[m], d2c = a.b2[m];
  h2 += r * (d2c * e2 + d1c * e1 + c2 * f2 + c1 * f1 - h2);
  h1 += r * (d2c * e1 + d1c * e2 + c2 * f1 + c1 * f2 - h1);
  a.hist2[m] = h2;
  a.hist1[m] = h1;
  a.bufpos[m] = p + 1 > L ? 1 : p + 1;
}

// One mode of a FRE-DEP line at buffer base b, its propagation poles from
// ap + 1 on and its surge poles from sp + 1 on. The forward wave that left
// each end one travel time ago (twice the voltage less the wave that had
// arrived there) passes the propagation function to become the wave
// arriving at the other end; the surge-impedance poles add the voltage the
// end currents left behind. With INFLENGTH no wave arrives.
void fredep_mode(int m, int b, int ap, int sp, double vm1, double vm2, bool inflength) {
  const int L = TL_NDELAY(m);
  const double F = TL_FDELAY(m);
  const int p = TL_BUFPOS(m);
  const int w = p - 1 < 1 ? L : p - 1;

  const double o3 = TL_TRAV3(b + w), o4 = TL_TRAV4(b + w);
  TL_TRAV3(b + w) = vm1;
  TL_TRAV4(b + w) = vm2;
  double a1 = 0.0, a2 = 0.0;
  if (!inflength) {
    const double z3 = TL_TRAV3(b + p), z4 = TL_TRAV4(b + p);
    const double y1 = TL_TRAV1(b + p), y2 = TL_TRAV2(b + p);
    const double f1 = 2.0 * (z3 + F * (o3 - z3)) - (y1 + F * (TL_MPAIR1(m, 1) - y1));
    const double f2 = 2.0 * (z4 + F * (o4 - z4)) - (y2 + F * (TL_MPAIR2(m, 1) - y2));
    a1 = TL_ACONST(m) * f2;
    a2 = TL_ACONST(m) * f1;
    const double f1old = TL_MPAIR1(m, 2), f2old = TL_MPAIR2(m, 2);
    for (int q = ap + 1; q <= ap + TL_NAPOLE(m); ++q) {
      const Complex alpha = TL_APOLE3(q), mu = TL_APOLE4(q), rho = TL_APOLE5(q);
      TL_APOLE1(q) = alpha * TL_APOLE1(q) + mu * f2 + rho * f2old;
      TL_APOLE2(q) = alpha * TL_APOLE2(q) + mu * f1 + rho * f1old;
      a1 += TL_APOLE1(q).real();
      a2 += TL_APOLE2(q).real();
    }
    TL_MPAIR1(m, 1) = y1;
    TL_MPAIR2(m, 1) = y2;
    TL_TRAV1(b + p) = a1;
    TL_TRAV2(b + p) = a2;
    TL_MPAIR1(m, 2) = f1;
    TL_MPAIR2(m, 2) = f2;
  }

  // u is minus the current that entered the line at the last solved instant.
  const double g = TL_GEND(m);
  const double u1 = TL_HIST1(m) - g * vm1, u2 = TL_HIST2(m) - g * vm2;
  for (int q = sp + 1; q <= sp + TL_NSPOLE(m); ++q) {
    const Complex A = TL_SPOLE1(q), B = TL_SPOLE2(q);
    TL_SPOLE3(q) = (TL_SPOLE3(q) - u1) * A * B;
    TL_SPOLE4(q) = (TL_SPOLE4(q) - u2) * A * B;
    a1 += (TL_SPOLE3(q) * A).real();
    a2 += (TL_SPOLE4(q) * A).real();
  }
  TL_HIST1(m) = g * a1;
  TL_HIST2(m) = g * a2;
}

// Mode i's voltages at the two ends of a line of n conductors whose
// entries follow o and whose transformation terms follow t: the
// conductors' end voltages weighted by the mode's terms, in conductor
// order.
struct ModeVoltages {
  double vm1, vm2;
};
inline ModeVoltages mode_voltages(const ModeArrays& a, Column<double> v1, Column<double> v2, int n, int o, int t,
                                  int i) {
  double vm1 = 0.0, vm2 = 0.0;
  for (int c = 1; c <= n; ++c) {
    const double ti = a.ti[t + (c - 1) * n + i];
    vm1 += ti * v1[a.node1[o + c]];
    vm2 += ti * v2[a.node2[o + c]];
  }
  return {vm1, vm2};
}

// The travelling-wave and FRE-DEP lines: each mode's history currents from
// what its ends sent one travel time ago, turned into the phase currents
// injected at both ends. Each kind of line steps its modes in a loop of its
// own; only the FRE-DEP lines keep count of the poles, for a Bergeron mode
// has none.
void modal_lines() {
  if (NTLINE < 1) return;
  const ModeArrays a;
  const int rows = NTLINE_TOTAL;
  int t = 0;   // transformation terms of the lines before
  int b = 0;   // buffer words of the modes before
  int ap = 0;  // propagation poles of the modes before
  int sp = 0;  // surge poles of the modes before
  for (int row = 1; row <= rows; ++row) {
    if (a.kind[row] > 1) continue;
    const int k = a.line[row], o = a.before[row];
    const int n = a.ncond[k];
    if (n < 1) continue;
    const bool inflength = (a.inflength[k] & 1) != 0;
    const bool fredep = a.fdflag[k] == 1;
    const int s1 = a.ss1[k], s2 = a.ss2[k];
    const auto v1 = column(VNODE, s1), v2 = column(VNODE, s2);
    const auto cc1 = column(CCNODE, s1), cc2 = column(CCNODE, s2);
    if (fredep) {
      for (int i = 1; i <= n; ++i) {
        const int m = o + i;
        const ModeVoltages vm = mode_voltages(a, v1, v2, n, o, t, i);
        fredep_mode(m, b, ap, sp, vm.vm1, vm.vm2, inflength);
        const int L = a.ndelay[m];
        a.bufpos[m] = a.bufpos[m] + 1 > L ? 1 : a.bufpos[m] + 1;
        b += L;
        ap += a.napole[m];
        sp += a.nspole[m];
      }
    } else if (inflength) {
      // An infinitely long line sends nothing back: its ends are its end
      // conductances alone.
      for (int m = o + 1; m <= o + n; ++m) {
        a.hist2[m] = 0.0;
        a.hist1[m] = 0.0;
        const int L = a.ndelay[m];
        a.bufpos[m] = a.bufpos[m] + 1 > L ? 1 : a.bufpos[m] + 1;
        b += L;
      }
    } else {
      // The loss-filter factor and the relaxation weights of the first mode
      // and of the others.
      const double s = TL_BERG1(k), r1 = TL_BERG2(1, k), r2 = TL_BERG2(2, k);
      for (int i = 1; i <= n; ++i) {
        const int m = o + i;
        const ModeVoltages vm = mode_voltages(a, v1, v2, n, o, t, i);
        bergeron_mode(a, s, i == 1 ? r1 : r2, m, b, vm.vm1, vm.vm2);
        b += a.ndelay[m];
      }
    }

    // The line's own stretch of each array, its conductor or mode i at
    // i - 1, and row i of its transformation at tr + (i - 1) n.
    const double* h1 = &a.hist1[o + 1];
    const double* h2 = &a.hist2[o + 1];
    const int* nd1 = &a.node1[o + 1];
    const int* nd2 = &a.node2[o + 1];
    const double* tr = &a.ti[t + 1];
    double* vend1 = &TL_VEND(1, 1, row);
    double* vend2 = &TL_VEND(1, 2, row);
    for (int i = 0; i < n; ++i, tr += n) {
      double i1 = 0.0, i2 = 0.0;
      for (int j = 0; j < n; ++j) {
        i1 += tr[j] * h1[j];
        i2 += tr[j] * h2[j];
      }
      cc1[nd1[i]] += i1;
      cc2[nd2[i]] += i2;
      vend1[i] = -i1;
      vend2[i] = -i2;
    }
    // What a FRE-DEP line's ends held at the end of the step.
    if (fredep)
      for (int i = 1; i <= n; ++i) {
        a.filt1[o + i] = a.hist1[o + i];
        a.filt2[o + i] = a.hist2[o + i];
        TL_VPH1(o + i) = v1[a.node1[o + i]];
        TL_VPH2(o + i) = v2[a.node2[o + i]];
      }
    t += n * n;
  }
}

}  // namespace

void TLINE_HIST() {
  // Several lines ending at one node add their injections to a cleared entry.
  clear_family(NTLINE, TL_NCOND, TL_SS1, TL_SS2, TL_NODE1, TL_NODE2);
  clear_family(NTLINE_PH, TLPH_NCOND, TLPH_SS1, TLPH_SS2, TLPH_NODE1, TLPH_NODE2);
  clear_family(NTLINE_MFDTD, TLMF_NCOND, TLMF_SS1, TLMF_SS2, TLMF_NODE1, TLMF_NODE2);

  // Each stage walks the whole line directory: one whose kind has no line
  // is not entered.
  modal_lines();
  if (NTLINE_PH > 0) TLINE_HIST_PH();
  if (NTLINE_MFDTD > 0) TLINE_HIST_MFDTD();

  // The time-zero step has no earlier injections to interpolate from; the
  // first step after a snapshot start has them from the snapshot.
  if (FIRSTSTEP && TIMEZERO)
    for (int s = 1; s <= NSUBSYS; ++s)
      for (int n = 1; n <= NBUS(s); ++n) CCNODED(n, s) = CCNODE(n, s);
}

void TLINE_INDEX() {
  // The current entering each conductor end is its end conductance times
  // the solved end voltages less the history current injected there. Each
  // end current takes its terms in conductor order, held in a register
  // until the last.
  for (int row = 1; row <= NTLINE_TOTAL; ++row) {
    const LineEnds e = TLINE_ENDS(row);
    const int n = e.ncond;
    if (n < 1) continue;
    const auto v1 = column(VNODE, e.ss1), v2 = column(VNODE, e.ss2);
    const int* node1 = &(*e.node1)(e.first + 1);
    const int* node2 = &(*e.node2)(e.first + 1);
    const double* tmat = &TL_TMAT(1, 1, row);
    const std::ptrdiff_t ld = TL_TMAT.extent(1);
    double* vend1 = &TL_VEND(1, 1, row);
    double* vend2 = &TL_VEND(1, 2, row);
    for (int i = 0; i < n; ++i) {
      double s1 = vend1[i], s2 = vend2[i];
      for (int j = 0; j < n; ++j) {
        const double g = tmat[j * ld + i];
        s1 += g * v1[node1[j]];
        s2 += g * v2[node2[j]];
      }
      vend1[i] = s1;
      vend2[i] = s2;
    }
  }
}

int TPOLE_OFFSET(int n, int base, int r, int c) {
  if (n <= 0) return base;
  const bool inside = r >= 1 && r <= n && c >= 1 && c <= n;
  const int before = inside ? (c - 1) * n + r - 1 : n * n;
  int at = base;
  for (int k = 1; k <= before; ++k) at += TL_NTPOLE(base + k);
  return at;
}
