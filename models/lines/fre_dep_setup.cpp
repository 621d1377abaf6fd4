#include "models/lines/fre_dep_setup.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_end_conductance.h"

namespace {

// The three fits of a mode and how the section form cuts each at a pole
// or zero of 1e15 or more.
enum class Part { SURGE, PROPAGATION, TERM };

constexpr double kInfinite = 1.0e15;
constexpr int kGroup = 6;  // values per group of a fit's records

// A value of the line's data that no simulation can use (an infinite or
// undefined constant) makes its record invalid.
void usable(const LineBlock& b, Complex x) {
  if (!std::isfinite(x.real()) || !std::isfinite(x.imag())) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
}

// Reads `count` values in groups of at most six, each group a read of its
// own from a new record; value i goes to dst(i) while i <= keep, the rest
// are read and dropped. With `lines`, the file's line of each value kept
// (that of its real part) goes there too.
void read_groups(const LineBlock& b, int count, int keep, Array<double, 1>& dst,
                 std::vector<long long>* lines = nullptr) {
  if (lines != nullptr) lines->assign(static_cast<std::size_t>(std::max(std::min(count, keep), 0)), 0);
  for (int i = 1; i <= count; i += kGroup) {
    const int c = std::min(kGroup, count - i + 1);
    double v[kGroup] = {};
    TLINE_READ(b, {ListItem(v, c)});
    const long long record = TLINE_RECORD();
    for (int j = 0; j < c && i + j <= keep; ++j) {
      dst(i + j) = v[j];
      if (lines != nullptr) (*lines)[static_cast<std::size_t>(i + j - 1)] = record;
    }
  }
}

// The same for complex values given as a read of the real parts and a read
// of the imaginary parts per group; sign -1 stores each value negated.
void read_complex_groups(const LineBlock& b, int count, int keep, Array<Complex, 1>& dst, double sign,
                         std::vector<long long>* lines = nullptr) {
  if (lines != nullptr) lines->assign(static_cast<std::size_t>(std::max(std::min(count, keep), 0)), 0);
  for (int i = 1; i <= count; i += kGroup) {
    const int c = std::min(kGroup, count - i + 1);
    double re[kGroup] = {}, im[kGroup] = {};
    TLINE_READ(b, {ListItem(re, c)});
    const long long record = TLINE_RECORD();
    TLINE_READ(b, {ListItem(im, c)});
    for (int j = 0; j < c && i + j <= keep; ++j) {
      dst(i + j) = sign * Complex(re[j], im[j]);
      if (lines != nullptr) (*lines)[static_cast<std::size_t>(i + j - 1)] = record;
    }
  }
}

// More poles or zeros than the work arrays hold: a warning, and the fit
// goes on with the first MAXPOLES of them.
void too_many(const LineBlock& b) {
  TLINE_NAME_LINE(b, "Line/Cable Name :");
  OUTMSG(276, NDA(dim::MAXPOLES), b.index);
}

// Cuts a section-form fit at its first pole, or first zero among the nz
// given, of 1e15 or more: what follows is not part of the usable fit. A
// propagation function keeps fewer zeros than poles.
void limit_fit(Part part, int& nz, int& np) {
  nz = std::min(nz, np);
  for (int i = 1; i <= np; ++i) {
    if (TL_WPOLE(i) >= kInfinite) {
      np = i - 1;
      if (part != Part::PROPAGATION)
        nz = std::min(nz, np);
      else if (np <= nz)
        nz = i - 2;
      return;
    }
    if (i <= nz && TL_WZERO(i) >= kInfinite) {
      np = i;
      if (part != Part::PROPAGATION)
        nz = std::min(nz, i);
      else
        nz = i - 1;
      return;
    }
  }
}

// Reads one fit; leaves its poles (negated, as in k0 + sum r / (s + p)) in
// TL_WCPOLE, its residues in TL_WCRES, and returns its pole count with k0.
// The poles of the surge impedance and the propagation function, mode
// `mode` of the line, must lie in the left half-plane; those of the
// transformation terms are not used.
int read_fit(LineBlock& b, Part part, double& k0, int mode) {
  const int maxp = NDA(dim::MAXPOLES);
  const char* fit = part == Part::SURGE ? "surge impedance of mode" : "propagation function of mode";
  // The file's line of each pole kept, for the report of one the line
  // cannot hold.
  std::vector<long long> lines;
  std::vector<long long>* checked = part == Part::TERM ? nullptr : &lines;
  TLINE_NEXT_DATA(b);
  int nz = 0, np = 0;
  double x = 0.0;
  if (b.file_form) {
    TLINE_READ(b, {np, k0, x});
    np = std::max(np, 0);
    if (np > maxp) too_many(b);
    read_complex_groups(b, np, maxp, TL_WCPOLE, -1.0, checked);
    if (checked != nullptr)
      for (int i = 1; i <= std::min(np, maxp); ++i)
        TLINE_CHECK_POLE(b, fit, mode, -TL_WCPOLE(i), lines[static_cast<std::size_t>(i - 1)]);
    read_complex_groups(b, np, maxp, TL_WCRES, 1.0);
    np = std::min(np, maxp);
  } else {
    double K = 0.0;
    TLINE_READ(b, {nz, np, K});
    nz = std::max(nz, 0);
    np = std::max(np, 0);
    // Zeros beyond the poles are not used: only dropped poles are worth a word.
    if (np > maxp) too_many(b);
    read_groups(b, nz, maxp, TL_WZERO);
    read_groups(b, np, maxp, TL_WPOLE, checked);
    nz = std::min(nz, maxp);
    np = std::min(np, maxp);
    limit_fit(part, nz, np);
    // The poles are given as the p of 1 / (s + p): the s-plane's -p.
    if (checked != nullptr)
      for (int i = 1; i <= np; ++i)
        TLINE_CHECK_POLE(b, fit, mode, Complex(-TL_WPOLE(i), 0.0), lines[static_cast<std::size_t>(i - 1)]);
    const double K_read = K;
    ZPK_RESIDUES(nz, np, K, k0, 1);
    K = K_read;
    for (int i = 1; i <= np; ++i) {
      TL_WCPOLE(i) = TL_WPOLE(i);
      TL_WCRES(i) = TL_WRES(i);
    }
  }
  usable(b, k0);
  // A pole at zero has no recursive convolution (0/0 in its constants).
  for (int i = 1; i <= np; ++i) {
    if (TL_WCPOLE(i) == Complex(0.0, 0.0)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    usable(b, TL_WCPOLE(i));
    usable(b, TL_WCRES(i));
  }
  return np;
}

// The surge impedance: the current held over each step at its end-of-step
// value through each pole's exact step response. A (the step gain) enters
// the end resistance; B carries the state on to the next step.
void surge_fit(LineBlock& b, int m, int mode) {
  double k0 = 0.0;
  const int np = read_fit(b, Part::SURGE, k0, mode);
  TLINE_ROOM(b, dim::SURGEPOLES, "tline surge impedance poles (SURGEPOLES)", NTL_SURGEPOLES, np);
  TL_NSPOLE(m) = np;
  double acc = k0;
  for (int i = 1; i <= np; ++i) {
    const Complex p = TL_WCPOLE(i), r = TL_WCRES(i);
    const Complex alpha = std::exp(-p * DELT);
    const Complex A = r * (1.0 - alpha) / p;
    // A pole without residue adds nothing: its state stays at rest.
    const Complex B = A == Complex(0.0, 0.0) ? Complex(0.0, 0.0) : alpha / A;
    usable(b, A);
    usable(b, B);
    const int q = ++NTL_SURGEPOLES;
    TL_SPOLE1(q) = A;
    TL_SPOLE2(q) = B;
    acc += A.real();
  }
  // The end resistance must be positive for the network to take it.
  if (!(acc > 0.0) || !std::isfinite(acc)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  TL_GEND(m) = 1.0 / acc;
}

// The propagation function: the arriving wave as the ramp-invariant
// convolution of the wave sent, each pole a recursion in alpha, mu, rho.
void propagation_fit(LineBlock& b, int m, int mode) {
  double k0 = 0.0;
  const int np = read_fit(b, Part::PROPAGATION, k0, mode);
  TLINE_ROOM(b, dim::ATTPOLES, "tline propagation function poles (ATTPOLES)", NTL_ATTPOLES, np);
  TL_NAPOLE(m) = np;
  TL_ACONST(m) = k0;
  for (int i = 1; i <= np; ++i) {
    const Complex p = TL_WCPOLE(i), r = TL_WCRES(i);
    const Complex alpha = std::exp(-p * DELT);
    const Complex q = (1.0 - alpha) / (p * DELT);
    const Complex mu = (r / p) * (1.0 - q), rho = (r / p) * (q - alpha);
    usable(b, mu);
    usable(b, rho);
    const int a = ++NTL_ATTPOLES;
    TL_APOLE3(a) = alpha;
    TL_APOLE4(a) = mu;
    TL_APOLE5(a) = rho;
  }
}

}  // namespace

void FREDEP_SETUP(LineBlock& b) {
  const int k = b.index;
  FixedText<8> keyword;
  int n = 0, unused = 0;

  if (!UNIT_BACKSPACE(IUNIT)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  if (b.file_form) {
    TLINE_READ(b, {keyword, n, unused, unused, unused});
    if (n != TL_NCOND(k)) TLINE_CONNECTION_REPORT(b);
  } else {
    TLINE_READ(b, {keyword, n, unused, b.ss1, b.ss2});
    DSLINTSSN(b.isubs, b.ss1, b.ss2);
    b.ncond = n;
  }
  TLINE_MODAL_CHECKS(b, n);
  TL_SS1(k) = b.ss1;
  TL_SS2(k) = b.ss2;
  TL_NCOND(k) = n;

  TLINE_OPTIONS(b, TL_INFLENGTH(k));
  TLINE_MODAL_ROOM(b, n);

  b.first_term = NTL_TRANS;
  for (int i = 1; i <= n; ++i) {
    const int m = ++NTL_MODES;
    const int t = NTL_TRANS;
    TL_MPAIR1(m, 1) = TL_MPAIR1(m, 2) = TL_MPAIR2(m, 1) = TL_MPAIR2(m, 2) = 0.0;
    for (int j = 1; j <= n; ++j) TL_TI(t + j) = 0.0;

    TLINE_NEXT_DATA(b);
    int a1 = 0, a2 = 0;
    double tt = 0.0;
    TLINE_READ(b, {a1, a2, tt});
    if (!b.file_form) TLINE_SECTION_NODES(b, m, a1, a2);
    TLINE_TRAVEL_TIME(b, m, i, tt, TL_INFLENGTH(k));

    surge_fit(b, m, i);
    propagation_fit(b, m, i);
    // Row i of Ti: the constant terms of the N fits; their poles are read
    // and not used.
    for (int j = 1; j <= n; ++j) {
      double k0 = 0.0;
      TL_NTPOLE(t + j) = read_fit(b, Part::TERM, k0, i);
      TL_TI(t + j) = k0;
    }
    NTL_TRANS += n;
  }

  TLINE_ENDG(b);
}

void ZPK_RESIDUES(int nz, int np, double& K, double& k0, int flag) {
  if (flag == 1)
    for (int i = 1; i <= np; ++i) K = i <= nz ? K * TL_WPOLE(i) / TL_WZERO(i) : K * TL_WPOLE(i);
  for (int i = 1; i <= np; ++i) {
    const double pi = TL_WPOLE(i);
    double r = K;
    for (int j = 1; j <= np; ++j) {
      if (j <= nz)
        r = j == i ? r * (TL_WZERO(j) - pi) : r * (TL_WZERO(j) - pi) / (TL_WPOLE(j) - pi);
      else if (j != i)
        r /= TL_WPOLE(j) - pi;
    }
    TL_WRES(i) = r;
  }
  // The constant term: what is left of H(0) after the poles' share of it.
  if (nz < np) {
    k0 = 0.0;
    return;
  }
  k0 = K;
  for (int j = 1; j <= nz; ++j) k0 *= TL_WZERO(j) / TL_WPOLE(j);
  for (int i = 1; i <= np; ++i) k0 -= TL_WRES(i) / TL_WPOLE(i);
}
