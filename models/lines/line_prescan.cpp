#include "models/lines/line_prescan.h"

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/array.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "models/lines/line_section.h"
#include "models/lines/mfdtd_line.h"

namespace {

constexpr int kIntMax = std::numeric_limits<int>::max();

// Maxima and totals of the scan that the line counters do not keep; they
// run on from section to section of the case.
struct Totals {
  int maxmodes = 0;     // conductors of any line
  int maxpoles = 0;     // poles of any FRE-DEP fit
  int maxmodes_ph = 0;  // conductors or delay groups of a FRE-PHASE line
  int maxpoles_ph = 0;  // poles of a FRE-PHASE admittance column or delay group
  int prop_ph = 0, hserc_ph = 0, ycserc_ph = 0, xhk_ph = 0, travwaves_ph = 0;
  int maxmodes_mf = 0;  // conductors of an MFDTD line
};
Totals g_tot;

// Counts that data could make huge stop at the largest integer: the
// allocation then refuses them instead of a count wrapping round.
void add(int& total, long long x) {
  const long long s = static_cast<long long>(total) + (x > 0 ? x : 0);
  total = s < kIntMax ? static_cast<int>(s) : kIntMax;
}
void raise(int& most, int x) {
  if (x > most) most = x;
}

bool in_line_section() { return SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:"; }

bool starts_with_any(const Text200& rec, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words)
    if (rec.view().substr(0, w.size()) == w) return true;
  return false;
}

// The line being scanned.
struct Scan {
  Text200 rec;      // the last record read as text
  Text200 outname;  // the line constants file named by the block
  Text200 inname;   // the block's input-data text, the line's name in messages
  bool file_form = false;
  bool opened = false;  // the constants file stands open above the page
  Text72 page_file;
  int n = 0;  // conductors, as the block or the section-form line record gives them
  bool interpolate = true;
  bool inflength = false;
  bool key_read = false;  // a key line ended the line's records
};

[[noreturn]] void scan_failed(const Scan& l, ReadStatus st) {
  if (l.file_form) ffmt::console("TLine Name:", l.outname.trimmed());
  TLINE_FATAL(st == ReadStatus::END_OF_FILE ? 4 : 37);
}

void check(const Scan& l, ReadStatus st) {
  if (st != ReadStatus::OK) scan_failed(l, st);
}

// The record just read is read again; a unit that cannot step back would
// give the next record instead, which is a read error of the section.
void step_back(const Scan& l) {
  if (!UNIT_BACKSPACE(IUNIT)) scan_failed(l, ReadStatus::READ_ERROR);
}

void text(Scan& l) { check(l, UNIT_READ_TEXT(IUNIT, l.rec)); }
void texts(Scan& l, long long count) {
  for (long long k = 0; k < count; ++k) text(l);
}

// RDCMNT before a record that must be a data line: a key line there means
// the line's records ran out.
void next_data(const Scan& l) {
  if (!l.key_read) RDCMNT();
  if (l.key_read || !DATALINE_NEXT()) scan_failed(l, ReadStatus::READ_ERROR);
}

// The option records; the record that ends them is read again as data.
void options(Scan& l) {
  for (;;) {
    RDCMNT();
    if (!DATALINE_NEXT()) {
      l.key_read = true;
      return;
    }
    text(l);
    if (starts_with_any(l.rec, {"NOINT", "noint", "NoInt", "Noint"})) {
      l.interpolate = false;
    } else if (starts_with_any(l.rec, {"INFLENGTH", "inflength", "InfLength", "Inflength"})) {
      l.inflength = true;
    } else {
      step_back(l);
      return;
    }
  }
}

// A delay of `steps` time steps in whole steps: truncated with
// interpolation, rounded without; at least one, one with INFLENGTH.
int delay_steps(const Scan& l, double steps) {
  if (!(steps >= 1.0) || l.inflength) return 1;
  return NINT(l.interpolate ? std::trunc(steps) : steps);
}

// The values one array of reals may hold.
constexpr long long kArrayValues = static_cast<long long>(kMaxArrayBytes / sizeof(double));

// The wave buffers of the lines scanned so far, `values` with this mode's
// (or delay group's) delay, must fit one array: a travel time too long for
// the time step stops here, naming the line, the mode, the travel time and
// the record (the allocation could only name the dimension and the map
// file).
void check_delay(long long values, std::string_view buffers, int line, std::string_view mode, int k, double travel,
                 std::string_view unit, double steps) {
  if (values <= kArrayValues) return;
  std::string s = "ERROR: DSLINTDIM: The travel time of " + std::string(mode) + " " + ffmt::I(k, 0) + " of line # " +
                  ffmt::I(line, 0) + ", ";
  ffmt::put_printf(s, "%.6g", travel);
  s.append(" ").append(unit).append(", is ");
  ffmt::put_printf(s, "%.6g", steps);
  s.append(" time steps of TIME_STEP = ");
  ffmt::put_printf(s, "%.6g", DELT);
  s.append(" s:");
  ffmt::console(s);
  ffmt::console("the lines' travelling wave buffers (" + std::string(buffers) + ") would need more than the " +
                ffmt::I(kArrayValues, 0) + " values one array may hold");
  ERRSTOP("DSLINTDIM", stopkind::DATA_FILE);
}

void bergeron(Scan& l) {
  ++NTLINE;
  step_back(l);
  int n = 0, i = 0;
  double x = 0.0;
  // The line record as the set-up reads it; its end of file is left to the set-up.
  const ReadStatus st = READ_LIST(IUNIT, {n, i, i, i, x, x, x, x, x});
  if (st == ReadStatus::READ_ERROR) scan_failed(l, st);
  if (!l.file_form) l.n = n;
  options(l);
  // Every mode record is read whole, as the set-up reads it, so that a
  // record that runs over several lines is counted once.
  const int ti = l.n > 0 ? l.n : 0;
  for (int k = 1; k <= l.n; ++k) {
    next_data(l);
    double t = 0.0;
    check(l, READ_LIST(IUNIT, {i, i, t, x, x, x, ListItem(&x, ti, 0)}));
    const double steps = 0.001 * t / DELT;
    const int delay = delay_steps(l, steps);
    check_delay(static_cast<long long>(NTL_TRAV) + delay, "TRAVWAVES", NTLINE, "mode", k, t, "ms", steps);
    add(NTL_TRAV, delay);
    add(NTL_TRANS, l.n);
    add(NTL_MODES, 1);
  }
}

void fre_dep(Scan& l) {
  ++NTLINE;
  step_back(l);
  FixedText<8> keyword;
  int n = 0, i = 0, ss1 = 0, ss2 = 0;
  if (l.file_form) {
    check(l, READ_LIST(IUNIT, {keyword, i, i, i, i}));
  } else {
    check(l, READ_LIST(IUNIT, {keyword, n, i, ss1, ss2}));
    if (ss1 < 0) TLINE_FATAL(32, NTLINE);
    if (ss2 < 0) TLINE_FATAL(33, NTLINE);
    l.n = n;
  }
  options(l);
  for (int m = 1; m <= l.n; ++m) {
    next_data(l);
    double t = 0.0, x = 0.0;
    check(l, READ_LIST(IUNIT, {i, i, t}));
    const double steps = 0.001 * t / DELT;
    const int delay = delay_steps(l, steps);
    check_delay(static_cast<long long>(NTL_TRAV) + delay, "TRAVWAVES", NTLINE, "mode", m, t, "ms", steps);
    add(NTL_TRAV, delay);
    // The surge-impedance fit, the propagation fit and the N fits of the
    // mode's row of the transformation.
    for (int fit = 1; fit <= 2 + l.n; ++fit) {
      next_data(l);
      int nz = 0, np = 0;
      if (l.file_form)
        check(l, READ_LIST(IUNIT, {np, x, x}));
      else
        check(l, READ_LIST(IUNIT, {nz, np, x}));
      nz = nz > 0 ? nz : 0;
      np = np > 0 ? np : 0;
      raise(g_tot.maxpoles, np);
      const long long groups = (np + 5) / 6;
      texts(l, l.file_form ? 4 * groups : (nz + 5) / 6 + groups);
      if (fit == 1) add(NTL_SURGEPOLES, np);
      if (fit == 2) add(NTL_ATTPOLES, np);
    }
    add(NTL_TRANS, l.n);
    add(NTL_MODES, 1);
  }
}

void fre_phase(Scan& l) {
  ++NTLINE_PH;
  options(l);
  if (l.key_read) scan_failed(l, ReadStatus::READ_ERROR);
  int n = 0, ng = 0;
  texts(l, 2);
  check(l, READ_LIST(IUNIT, {n}));
  n = n > 0 ? n : 0;
  add(ND(dim::NUMMODES_PH), n);
  raise(g_tot.maxmodes_ph, n);
  text(l);
  // The characteristic admittance, column by column.
  for (int c = 1; c <= n; ++c) {
    int np = 0;
    check(l, READ_LIST(IUNIT, {np}));
    raise(g_tot.maxpoles_ph, np);
    for (int w = 1; w <= np; ++w) {
      texts(l, 2 + 2LL * n);
      add(g_tot.ycserc_ph, n);
    }
  }
  // The constant matrix, then the delay groups.
  texts(l, static_cast<long long>(n) * n + 2);
  check(l, READ_LIST(IUNIT, {ng}));
  ng = ng > 0 ? ng : 0;
  // The delay groups share the conductors' bound in the per-line arrays.
  raise(g_tot.maxmodes_ph, ng);
  text(l);
  int most = 0;
  for (int g = 1; g <= ng; ++g) {
    double tau = 0.0;
    check(l, READ_LIST(IUNIT, {tau}));
    const int delay = delay_steps(l, tau / DELT);
    const long long values = g_tot.travwaves_ph + n + static_cast<long long>(n) * delay;
    if (values > kArrayValues) {
      // The travel time's record, read as a value, is the line shown.
      step_back(l);
      text(l);
      LAST_LINE = l.rec.view().substr(0, Text72::size());
    }
    check_delay(values, "TRAVWAVES-PH", NTLINE_PH, "delay group", g, tau, "s", tau / DELT);
    raise(most, delay);
  }
  text(l);
  std::vector<int> npg;
  for (int g = 1; g <= ng; ++g) {
    int np = 0;
    check(l, READ_LIST(IUNIT, {np}));
    np = np > 0 ? np : 0;
    npg.push_back(np);
    raise(g_tot.maxpoles_ph, np);
    texts(l, 2LL * np);
    add(g_tot.xhk_ph, static_cast<long long>(np) * n);
  }
  text(l);
  for (int np : npg) {
    texts(l, 2LL * n * n * np);
    add(g_tot.hserc_ph, static_cast<long long>(n) * n * np);
  }
  add(g_tot.prop_ph, static_cast<long long>(ng) * n * n);
  add(g_tot.travwaves_ph, static_cast<long long>(n) + static_cast<long long>(n) * most);
}

void mfdtd(Scan& l) {
  ++NTLINE_MFDTD;
  int n = 0, np = 0;
  check(l, READ_LIST_FROM(l.rec.view().substr(6, 2), {n}));
  check(l, READ_LIST_FROM(l.rec.view().substr(9, 2), {np}));
  add(ND(dim::NUMMODES_MFDTD), n);
  raise(ND(dim::MAXPOLES_MFDTD), np);
  raise(g_tot.maxmodes_mf, n);
  options(l);
  if (l.key_read) scan_failed(l, ReadStatus::READ_ERROR);
  double v = 0.0, len = 0.0, x = 0.0;
  check(l, READ_LIST_FROM(l.rec.view(), {v}));
  check(l, READ_LIST(IUNIT, {x}));
  check(l, READ_LIST(IUNIT, {len}));
  // A velocity of 0 or less gives no segment to count points by, and would
  // ask for as many as an integer holds: the set-up's report and stop come
  // here instead. A velocity or length that is no finite number counts
  // nothing; the set-up refuses the record.
  if (std::isfinite(v) && !(v * DELT > 0.0)) {
    MFDTD_VELOCITY_REPORT(l.inname.view());
    ERRSTOP("DSLINTDIM", stopkind::GENERAL);
  }
  const double points = len / (v * DELT);
  raise(ND(dim::MAXINC_MFDTD), points >= 0.0 && std::isfinite(points) ? NINT(std::trunc(points) + 1.0) : 1);
}

// Records 2 to 6 of a file-form block; the line constants file it names
// is opened and its first record read, the model keyword record. Without
// one, record 6 itself is the model keyword record, as the section reader
// takes it.
void file_head(Scan& l) {
  l.file_form = true;
  RDCMNT();
  int n = 0, i = 0;
  check(l, READ_LIST(IUNIT, {n, i}));
  const Text72 kept = LAST_LINE;
  for (int r = 3; r <= 6; ++r) {
    RDCMNT();
    text(l);
    if (r == 5 && l.rec.view().substr(0, 16) == "TLINE-INPUT-DATA") l.inname = l.rec.view().substr(18);
  }
  if (l.rec.view().substr(0, 17) == "TLINE-OUTPUT-DATA") {
    l.outname = l.rec.view().substr(18);
    l.page_file = FILENAME;
    FILENAME = l.outname.view().substr(0, Text72::size());
    OPENFILE1(openmode::READ);
    l.opened = true;
    RDCMNT();
    text(l);
  }
  if (n < 0) {
    LAST_LINE = kept;
    ffmt::console("Line Name:", l.outname.trimmed());
    TLINE_FATAL(31, NDA(dim::MAXMODES), NTLINE + 1);
  }
  l.n = n;
}

// Writes the totals so far into the requested dimensions.
void store() {
  ND(dim::TLINES) = NTLINE;
  ND(dim::MAXMODES) = g_tot.maxmodes;
  ND(dim::MAXPOLES) = g_tot.maxpoles;
  ND(dim::TRAVWAVES) = NTL_TRAV;
  ND(dim::TRANSFORMS) = NTL_TRANS;
  ND(dim::TRANSPOLES) = NTL_TRANSPOLES;
  ND(dim::ATTPOLES) = NTL_ATTPOLES;
  ND(dim::SURGEPOLES) = NTL_SURGEPOLES;
  ND(dim::NUMMODES) = NTL_MODES;
  ND(dim::TLINES_PH) = NTLINE_PH;
  ND(dim::MAXMODES_PH) = g_tot.maxmodes_ph;
  ND(dim::TRAVWAVES_PH) = g_tot.travwaves_ph;
  ND(dim::PROP_PH) = g_tot.prop_ph;
  ND(dim::HSERC_PH) = g_tot.hserc_ph;
  ND(dim::YCSERC_PH) = g_tot.ycserc_ph;
  ND(dim::XHK_PH) = g_tot.xhk_ph;
  ND(dim::MAXPOLES_PH) = g_tot.maxpoles_ph;
  ND(dim::TLINES_MFDTD) = NTLINE_MFDTD;
  ND(dim::MAXMODES_MFDTD) = g_tot.maxmodes_mf;
  int total = NTLINE;
  add(total, NTLINE_PH);
  add(total, NTLINE_MFDTD);
  ND(dim::TLINES_TOTAL) = total;
}

// The key line that ended the section is the caller's to read again; a
// data line that RDCMNT has already backed over (after a page's end) is
// not backed over twice.
void give_back_key() {
  if (DATALINE_NEXT()) return;
  if (UNIT_BACKSPACE(IUNIT)) return;
  ffmt::console("Error while reading data");
  ERRSTOP("DSLINTDIM", stopkind::DATA_FILE);
}

}  // namespace

void DSLINTDIM_START() {
  TLINE_CLEAR_COUNTERS();
  g_tot = Totals{};
}

void DSLINTDIM() {
  RDCMNT();
  bool any = false;
  while (in_line_section()) {
    if (!DATALINE_NEXT()) {
      // Another line section's key: its lines count on.
      RDCMNT();
      continue;
    }
    Scan l;
    text(l);
    if (l.rec.view().substr(0, 20) == "MIRVO Line Constants") file_head(l);

    if (starts_with_any(l.rec, {"FRE-DEP", "Fre-Dep", "fre-dep"}))
      fre_dep(l);
    else if (starts_with_any(l.rec, {"FRE-PHASE", "Fre-Phase", "fre-phase"}))
      fre_phase(l);
    else if (starts_with_any(l.rec, {"MFDTD", "mfdtd"}))
      mfdtd(l);
    else
      bergeron(l);

    if (l.opened) {
      // The page's key cannot stand in the line constants file.
      if (l.key_read) scan_failed(l, ReadStatus::READ_ERROR);
      CLOSEFILE();
      FILENAME = l.page_file;
    }
    raise(g_tot.maxmodes, l.n);
    any = true;
    if (!l.key_read) RDCMNT();
  }
  give_back_key();
  if (any) store();
}
