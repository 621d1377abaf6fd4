#include "models/control/file_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr int kRowValues = 11;
constexpr int kTableOutputs = 10;
constexpr int kTablePoints = 10;
constexpr double kMinRate = 1.0e-6;  // Hz
constexpr double kNarrow = 1.0e-20;

constexpr std::string_view kNotEnough = "ERROR: Not enough data in the file: ";
constexpr std::string_view kReading = "ERROR: Reading data from the file: ";
constexpr std::string_view kAscending = "ERROR: Data in the file should be in ascending order: ";

// The file's name into the current file name: NAME, after "../" for a
// name relative to the case's folder, cut at its first blank.
// Built in place: the components do it on every call.
void build_name(std::string_view NAME, int RELFLAG) {
  Text72 full;
  std::size_t at = 0;
  if (RELFLAG == 0) {
    std::memcpy(full.data(), "../", 3);
    at = 3;
  }
  std::memcpy(full.data() + at, NAME.data(), std::min(NAME.size(), Text72::size() - at));
  FILENAME = GET_KEYWORD(full.view());
}

// A file problem: the text with the file's name as the component's
// message, then the stop.
[[noreturn]] void file_error(std::string_view name, std::string_view text) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, std::string(text) + std::string(FILENAME.view()));
  ERRSTOP(name, stopkind::GENERAL);
}

// Opens the current file name for reading on the next unit of the stack;
// its number. The file is not read inside the one below it, as a page's
// included file is: several components may read one file at once, so the
// stack's check against a file naming itself does not apply.
int open_unit() {
  ++IUNIT;
  if (!UNIT_OPEN(IUNIT, FILENAME.view(), openmode::READ)) {
    ffmt::console("KAVEL: Error while opening file for read: ", FILENAME);
    ERRSTOP("OPENFILE", stopkind::GENERAL);
  }
  return IUNIT;
}

// Closes a unit the component opened, wherever it lies on the stack.
void close_unit(int& unit) {
  if (unit == 0) return;
  UNIT_CLOSE(unit);
  --IUNIT;
  unit = 0;
}

// One row of n values into row; false at the end of the file. A malformed
// number stops the run, and so does a row the file ends inside: it cannot
// be told what its missing values are. (The scratch row starts as NaNs,
// which the reader never gives: a value read is a number.)
bool read_row(std::string_view name, int unit, int n, double* row) {
  double r[kRowValues];
  std::fill(r, r + n, std::numeric_limits<double>::quiet_NaN());
  const ReadStatus st = READ_FINITE(unit, {ListItem(r, n)});
  if (st == ReadStatus::END_OF_FILE) {
    if (std::any_of(r, r + n, [](double v) { return !std::isnan(v); })) file_error(name, kNotEnough);
    return false;
  }
  if (st != ReadStatus::OK) file_error(name, kReading);
  std::copy(r, r + n, row);
  return true;
}

void skip_header(std::string_view name, int unit) {
  std::string_view rec;
  const ReadStatus st = UNIT_READ_RECORD(unit, rec);
  if (st == ReadStatus::END_OF_FILE) file_error(name, kNotEnough);
  if (st != ReadStatus::OK) file_error(name, kReading);
}

// ---- FILEREAD ------------------------------------------------------------

struct Series {
  std::string_view name;
  int n, mode, eofact;
  int& unit;
  int& rows;
  double& dt;
  double& next;
  double* a;
  double* b;
  double* c;
};

// The time column must rise from row to row: a segment of no length
// would never be left.
void time_step(const Series& s) {
  if (s.mode != 0) return;
  s.dt = s.b[0] - s.a[0];
  if (!(s.dt > 0.0)) file_error(s.name, kAscending);
}

// The time column counts from its first row, which plays at TIME 0: a
// first row at another time moves the whole series by it, as the file's
// times would not lead one to expect.
[[gnu::cold]] void first_row_time(double t0) {
  std::string t = "FILEREAD: the first row of ";
  t += FILENAME.view().substr(0, FILENAME.view().find_last_not_of(' ') + 1);
  ffmt::put_printf(t, " is at %.6g s in its time column and plays at TIME 0: the series runs ", t0);
  ffmt::put_printf(t, "%.6g s ", std::fabs(t0));
  t += t0 > 0.0 ? "early" : "late";
  MODEL_WARNING(t);
}

// Reopens the file and passes over the header and `rows` rows; false when
// the file ends after the first row (the outputs then hold row B).
bool reposition(const Series& s, int rows) {
  s.unit = open_unit();
  skip_header(s.name, s.unit);
  double scratch[kRowValues];
  for (int k = 1; k <= rows; ++k)
    if (!read_row(s.name, s.unit, s.n, scratch)) {
      if (k == 1) file_error(s.name, kNotEnough);
      return false;
    }
  return true;
}

// Reads rows until the next sample lies beyond TIME; false when the call
// ends at the end of the file with the outputs held at row B.
bool advance(const Series& s) {
  while (s.next <= TIME) {
    std::copy(s.b, s.b + s.n, s.c);
    if (read_row(s.name, s.unit, s.n, s.b)) {
      ++s.rows;
      std::copy(s.c, s.c + s.n, s.a);
      time_step(s);
      s.next += s.dt;
      continue;
    }
    switch (s.eofact) {
      case 0:
        return false;
      case 1:
        // The series starts again one interval after its last row.
        if (!UNIT_REWIND(s.unit)) file_error(s.name, kReading);
        std::copy(s.b, s.b + s.n, s.a);
        skip_header(s.name, s.unit);
        if (!read_row(s.name, s.unit, s.n, s.b)) file_error(s.name, kNotEnough);
        s.next += s.dt;
        s.rows = 1;
        break;
      case 2:
        std::copy(s.c, s.c + s.n, s.b);
        return true;
      default:
        file_error(s.name, kReading);
    }
  }
  return true;
}

}  // namespace

void FILEREAD(std::string_view NAME, int RELFLAG, int N, int MODE, int EOFACT, double FS, double* OUT) {
  constexpr std::string_view name = "FILEREAD";
  build_name(NAME, RELFLAG);
  if (N < 1 || N > kRowValues) file_error(name, "ERROR: Number of values per row must be from 1 to 11: ");
  const int k = TAKE_STORI(3);
  const int f = TAKE_STORF(35);
  int& reopen = STORI(k + 2);
  const Series s{name,          N,        MODE,         EOFACT,        STORI(k),
                 STORI(k + 1),  STORF(f), STORF(f + 1), &STORF(f + 2), &STORF(f + 13),
                 &STORF(f + 24)};
  bool held = false;
  if (reopen != 0) {
    held = !reposition(s, 2);
    reopen = 0;
    s.rows = 2;
  } else if (FIRSTSTEP) {
    if (TIMEZERO) {
      s.unit = open_unit();
      skip_header(name, s.unit);
      if (!read_row(name, s.unit, N, s.a)) file_error(name, kNotEnough);
      std::copy(s.a, s.a + N, s.c);
      if (!read_row(name, s.unit, N, s.b)) file_error(name, kNotEnough);
      if (MODE == 1) {
        if (!(FS > kMinRate)) file_error(name, "ERROR: Sampling Frequency too small");
        s.dt = 1.0 / FS;
      } else {
        time_step(s);
        if (s.a[0] != 0.0) first_row_time(s.a[0]);
      }
      s.next = s.dt;
      // Read at time zero; the file is opened again on the next step.
      close_unit(s.unit);
      reopen = 1;
      s.rows = 2;
    } else {
      held = !reposition(s, s.rows);
    }
  }
  if (!held && !TIMEZERO) held = !advance(s);
  if (held) {
    std::copy(s.b, s.b + N, OUT);
  } else {
    const double g = TIMEZERO ? 0.0 : 1.0 - (s.next - TIME) / s.dt;
    for (int j = 0; j < N; ++j) OUT[j] = s.b[j] * g + s.a[j] * (1.0 - g);
  }
  if (LASTSTEP) close_unit(s.unit);
}

// ---- XYTABLE -------------------------------------------------------------

namespace {

struct Table {
  std::string_view name;
  int n;
  int unit;
  int& pointer;
  int rows;
  double* p;
  double* q;
};

// Passes over the leading comment lines (each kept as the line read last)
// and leaves the unit before the first data line.
void skip_comments(std::string_view name, int unit) {
  for (;;) {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(unit, rec);
    if (st == ReadStatus::END_OF_FILE) file_error(name, kNotEnough);
    if (st != ReadStatus::OK) file_error(name, kReading);
    const Text72 line(rec);
    const Text72 token = GET_KEYWORD(line.view());
    const char c = token.view()[0];
    if (c == ' ' || c == '!' || c == '/') {
      LAST_LINE = line;
      continue;
    }
    if (!UNIT_BACKSPACE(unit)) file_error(name, kReading);
    return;
  }
}

// The data rows of the file, checked for a rising x.
int count_rows(std::string_view name, int unit) {
  int rows = 0;
  double last = 0.0;
  for (;;) {
    double x = 0.0;
    const ReadStatus st = READ_FINITE(unit, {x});
    if (st == ReadStatus::END_OF_FILE) break;
    if (st != ReadStatus::OK) file_error(name, kReading);
    if (rows > 0 && !(x > last)) file_error(name, kAscending);
    last = x;
    ++rows;
  }
  if (rows == 0) file_error(name, kNotEnough);
  return rows;
}

void table_row(const Table& t, double* row) {
  if (!read_row(t.name, t.unit, t.n + 1, row)) file_error(t.name, kNotEnough);
}

void first_row(const Table& t) {
  table_row(t, t.p);
  t.pointer = 1;
  std::copy(t.p, t.p + t.n + 1, t.q);
}

// Rows forward until X lies at or below the current row's x or the table
// ends.
void search_forward(const Table& t, double X) {
  while (X > t.p[0] && t.pointer < t.rows) {
    std::copy(t.p, t.p + t.n + 1, t.q);
    table_row(t, t.p);
    ++t.pointer;
  }
}

}  // namespace

void XYTABLE(std::string_view NAME, int RELFLAG, int N, int NEAREST, double X, double* OUT) {
  constexpr std::string_view name = "XYTABLE";
  build_name(NAME, RELFLAG);
  if (N < 1 || N > kTableOutputs) file_error(name, "ERROR: Number of outputs must be from 1 to 10: ");
  const int l = TAKE_STORL(1);
  const int k = TAKE_STORI(3);
  const int f = TAKE_STORF(2 * N + 2);
  Logical& reopen = STORL(l);
  int& unit = STORI(k);
  const bool opening = FIRSTSTEP || reopen;
  if (opening) {
    unit = open_unit();
    skip_comments(name, unit);
    if (FIRSTSTEP) {
      STORI(k + 2) = count_rows(name, unit);
      if (!UNIT_REWIND(unit)) file_error(name, kReading);
      skip_comments(name, unit);
      if (TIMEZERO) reopen = Logical(true);
    } else {
      reopen = Logical(false);
    }
  }
  const Table t{name, N, unit, STORI(k + 1), STORI(k + 2), &STORF(f), &STORF(f + N + 1)};
  if (opening) first_row(t);
  search_forward(t, X);
  // The input went back past the last row pair: search again from the top.
  if (t.pointer > 1 && X < t.q[0]) {
    if (!UNIT_REWIND(unit)) file_error(name, kReading);
    skip_comments(name, unit);
    first_row(t);
    search_forward(t, X);
  }
  double g = 1.0;
  if (t.pointer > 1 && X <= t.p[0]) {
    g = (X - t.q[0]) / (t.p[0] - t.q[0]);
    if (NEAREST != 0) g = NINT(g);
  }
  std::fill(OUT, OUT + kTableOutputs, 0.0);
  for (int j = 1; j <= N; ++j) OUT[j - 1] = t.p[j] * g + t.q[j] * (1.0 - g);
  if (TIMEZERO) {
    close_unit(unit);
    t.pointer = 1;
  }
  if (LASTSTEP) close_unit(unit);
}

void XY_TABLE_T(int N, int M, const double* T) {
  constexpr std::string_view name = "XY_TABLE_T  ";
  MODEL_CHECK(N >= 1 && N <= kTablePoints && M >= 1 && M <= kTableOutputs, name,
              "ERROR: Number of points and outputs must be from 1 to 10");
  const int r = TAKE_RTCF(110);
  for (int k = 0; k < 110; ++k) RTCF(r + k) = T[k];
  // At least x(2) against x(1), as a table of one point is checked too.
  for (int k = 1; k <= std::max(N - 1, 1); ++k)
    MODEL_CHECK(RTCF(r + k) > RTCF(r + k - 1), name, "ERROR: Data in the table should be in ascending order");
}

void XY_TABLE_T_RUN(int N, int M, int NEAREST, double X, double* OUT) {
  const int r = TAKE_RTCF(110);
  const int n = std::clamp(N, 1, kTablePoints), m = std::clamp(M, 1, kTableOutputs);
  std::fill(OUT, OUT + kTableOutputs, 0.0);
  const double* x = &RTCF(r);
  int i = 0;  // the segment x(i) < X <= x(i + 1), 1-based; 0 beyond the ends
  double g = 1.0;
  int at = 1;
  if (X <= x[0]) {
    at = 1;
  } else if (X >= x[n - 1]) {
    at = n;
  } else {
    i = 1;
    while (!(X <= x[i])) ++i;
    g = (X - x[i - 1]) / (x[i] - x[i - 1]);
    if (NEAREST != 0) g = NINT(g);
  }
  for (int j = 1; j <= m; ++j) {
    const double* y = &RTCF(r + 10 * j);
    OUT[j - 1] = i == 0 ? y[at - 1] : g * y[i] + (1.0 - g) * y[i - 1];
  }
}

double PWL_LOOKUP(int N, const double* X, const double* Y, double XQ) {
  if (N < 1) return 0.0;
  if (N == 1) return Y[0];
  const auto on = [&](int i) {  // the segment from point i - 1 to i (0-based)
    const double w = X[i] - X[i - 1];
    if (!(w >= kNarrow)) return Y[i - 1];
    return Y[i - 1] + (XQ - X[i - 1]) * (Y[i] - Y[i - 1]) / w;
  };
  for (int i = 1; i < N; ++i)
    if (XQ <= X[i]) return on(i);
  const double w = X[N - 1] - X[N - 2];
  return w >= kNarrow ? on(N - 1) : Y[N - 1];
}
