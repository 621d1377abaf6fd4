#include "models/lines/bergeron_setup.h"

#include <cmath>
#include <string>

#include "input/branches.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_end_conductance.h"

namespace {

constexpr double kPi = 3.141592653589793;

// The default transformation: the ground mode (1, ..., 1) and N - 1 aerial
// modes, each column scaled to unit length.
void default_transformation(int t0, int n) {
  for (int j = 1; j <= n; ++j) {
    double sq = 0.0;
    for (int i = 1; i <= n; ++i) {
      double v = 1.0;
      if (j >= 2) {
        if (j <= i)
          v = -1.0 / (n - j + 1);
        else if (j == i + 1)
          v = 1.0;
        else
          v = 0.0;
      }
      TL_TI(t0 + (i - 1) * n + j) = v;
      sq += v * v;
    }
    const double norm = std::sqrt(sq);
    if (norm > 1.0e-30)
      for (int i = 1; i <= n; ++i) TL_TI(t0 + (i - 1) * n + j) /= norm;
  }
}

// A first time constant of 0 is taken as 1 ms, where the second's 0 is
// none: the line's first mode then reaches its new history only over 1 ms,
// which spreads a lossless line's fronts over 1 ms (its end voltages stood
// up to 95 % of their peak off the travelling waves' after a DC source's
// step), with no word of it.
void zero_relaxation_time(const LineBlock& b) {
  ENGINE_WARNING("WARNING: DSLINT: line " + TLINE_LABEL(b) +
                 " gives its first mode a relaxation time T1 of 0, which is taken as 1 ms: its history reaches each"
                 " new value only over 1 ms; a T1 of 1.0E-9 ms leaves it unrelaxed, as a T2 of 0 leaves its other"
                 " modes");
}

}  // namespace

void BERGERON_SETUP(LineBlock& b) {
  const int k = b.index;
  int n = 0, unused = 0;
  double f1 = 0.0, f2 = -1.0, len = 0.0, t1 = 0.0, t2 = 0.0;
  // The line record, to show as the offending line once the options have
  // been read past it.
  const Text72 line_record = LAST_LINE;

  // The line record is the model keyword record, read again as values. An
  // end of file leaves the values as they stood, which the checks refuse;
  // a unit that cannot step back would give the next record instead. Like
  // every record of the line, it holds finite numbers only.
  if (!UNIT_BACKSPACE(IUNIT)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
  if (b.file_form) {
    const ReadStatus st = READ_FINITE(IUNIT, {n, unused, unused, unused, f1, f2, len, t1, t2});
    if (st == ReadStatus::READ_ERROR) TLINE_BAD_RECORD(b, st);
    if (n != TL_NCOND(k)) TLINE_CONNECTION_REPORT(b);
  } else {
    const ReadStatus st = READ_FINITE(IUNIT, {n, unused, b.ss1, b.ss2, f1, f2, len, t1, t2});
    if (st == ReadStatus::READ_ERROR) TLINE_BAD_RECORD(b, st);
    DSLINTSSN(b.isubs, b.ss1, b.ss2);
    b.ncond = n;
    TL_SS1(k) = b.ss1;
    TL_SS2(k) = b.ss2;
    TL_NCOND(k) = n;
  }
  // A record that ends before F2 leaves it at -1.
  if (!(f2 >= -0.5)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);

  TLINE_OPTIONS(b, TL_INFLENGTH(k));

  TLINE_MODAL_CHECKS(b, n);
  if (!(f1 <= f2)) {
    TLINE_NAME_LINE(b, "Line Name: ");
    TLINE_FATAL(34, k);
  }
  // The filter sits at the geometric mean of its two frequencies, which
  // needs a high frequency above 0 Hz: at 0 Hz its factor is 0 and the
  // smoothed values never leave rest, below 0 Hz the mean is no number.
  if (f1 < f2 && !(f2 > 0.0)) {
    LAST_LINE = line_record;
    TLINE_NAME_LINE(b, "Line Name: ");
    ffmt::console("ERROR: DSLINT: The loss filter frequencies of line #", k, "are not correct:");
    ffmt::console("Flow =", f1, "Hz, Fhigh =", f2, "Hz");
    ffmt::console("Ensure Fhigh is > 0.0, or Flow = Fhigh for a line without the filter!");
    ERRSTOP("DSLINT", stopkind::DATA_FILE);
  }
  // The length scales every mode's resistance: 0 leaves the modes
  // lossless; a negative length would make the resistance negative.
  if (!(len >= 0.0)) {
    LAST_LINE = line_record;
    TLINE_NAME_LINE(b, "Line Name: ");
    ffmt::console("ERROR: DSLINT: The length of line #", k, "is not correct:", len);
    ffmt::console("Ensure the line length is >= 0.0 and finite!");
    ERRSTOP("DSLINT", stopkind::DATA_FILE);
  }
  TLINE_MODAL_ROOM(b, n);

  // Loss filter at the geometric mean of its two frequencies.
  if (f1 >= f2) {
    TL_BERG1(k) = 1.0;
  } else {
    const double fl = f1 <= 0.0 ? 1.0 : f1;
    const double fc = std::pow(10.0, (std::log10(fl) + std::log10(f2)) / 2.0);
    TL_BERG1(k) = 1.0 - std::exp(-2.0 * kPi * fc * DELT);
  }

  const int t0 = NTL_TRANS;
  b.first_term = t0;
  bool default_ti = false;
  for (int i = 1; i <= n; ++i) {
    const int m = ++NTL_MODES;
    const int t = NTL_TRANS;
    for (int j = 1; j <= n; ++j) TL_TI(t + j) = 0.0;

    int a1 = 0, a2 = 0;
    double tt = 0.0, zc = 0.0, r = 0.0, r2 = 0.0;
    TLINE_NEXT_DATA(b);
    TLINE_READ(b, {a1, a2, tt, zc, r, r2, ListItem(&TL_TI(t + 1), n)});
    if (!b.file_form) TLINE_SECTION_NODES(b, m, a1, a2);
    // A surge impedance of 0 or below is no travelling wave: the loss terms
    // alone would give the end conductance, and the history would feed the
    // waves back with a gain of magnitude one or more.
    if (!(zc > 0.0)) {
      TLINE_NAME_LINE(b, "Line Name: ");
      ffmt::console("ERROR: DSLINT: The surge impedance of mode", i, "of line #", k, "is not correct:", zc);
      ffmt::console("Ensure the surge impedance is > 0.0!");
      ERRSTOP("DSLINT", stopkind::DATA_FILE);
    }

    TLINE_TRAVEL_TIME(b, m, i, tt, TL_INFLENGTH(k));

    // A quarter of the mode's resistance at each end; the rest enters the
    // history through h.
    const double rq = r * len / 4.0, rq2 = r2 * len / 4.0;
    if (!(zc + rq > 0.0) || !(zc + rq2 > 0.0)) TLINE_BAD_RECORD(b, ReadStatus::READ_ERROR);
    TL_GEND(m) = 1.0 / (zc + rq);
    const double h = (zc - rq) / (zc + rq);
    const double h2 = (zc - rq2) / (zc + rq2);
    TL_MPAIR1(m, 1) = (1.0 + h) / 2.0;
    TL_MPAIR1(m, 2) = (1.0 - h) / 2.0;
    TL_MPAIR2(m, 1) = (1.0 + h2) / 2.0;
    TL_MPAIR2(m, 2) = (1.0 - h2) / 2.0;

    double sum = 0.0;
    for (int j = 1; j <= n; ++j) {
      sum += std::fabs(TL_TI(t + j));
      TL_NTPOLE(t + j) = 0;
    }
    if (sum < 1.0e-6) default_ti = true;

    if (i == 1) {
      TL_BERG2(1, k) = t1 > 1.0e-10 ? 1.0 - std::exp(-1000.0 * DELT / t1) : 1.0 - std::exp(-1000.0 * DELT);
      if (!(t1 > 1.0e-10)) zero_relaxation_time(b);
    } else if (i == n) {
      TL_BERG2(2, k) = t2 > 1.0e-10 ? 1.0 - std::exp(-1000.0 * DELT / t2) : 1.0;
    }
    TL_NAPOLE(m) = 0;
    TL_NSPOLE(m) = 0;
    NTL_TRANS += n;
  }
  if (default_ti) default_transformation(t0, n);

  TLINE_ENDG(b);
}
