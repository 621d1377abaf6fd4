/*
 * Writes snapshot records one at a time and reads them back from IUNIT, ending the run at the
 * first record that cannot be written, read or accepted. On the writing side a record is built in
 * rec_ and passed through line(), which tests both the write and the flush. On the reading side a
 * SnapReadFail travels with each call and decides the text, the routine and the closing of the
 * file when the run stops. LAST_LINE is shared with the stop's report, so it is set before the
 * stop wherever the offending record can be fetched. Checked reads note the unit's position first,
 * because a bad value is traced to its line by seeking back and reading again.
 */
#include "snapshot/snapshot_format.h"

#include <cmath>
#include <span>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "kernel/base/fatal_stop.h"

void SnapWriter::line(std::string_view rec) {
  if (UNIT_WRITE_RECORD(unit_, rec) && UNIT_FLUSH(unit_)) return;
  ffmt::console(fail_text_);
  SAY_WHY_NOT_WRITTEN(unit_);
  ERRSTOP(routine_, stopkind::GENERAL);
}

void SnapWriter::put_real(double v, bool exponent_form) {
  if (exponent_form)
    ffmt::put_E(rec_, v, 23, 16);
  else
    ffmt::put_G(rec_, v, 23, 16);
}

// The field is written first and then judged by its first character. With w = 5 and no separator,
// 1234 gives a leading blank and stays, while 12345 fills the field, would run into its neighbour,
// and is rewritten as a blank and 12345. A separated field may be full, since values() has already
// put a blank before it.
void SnapWriter::put_int(std::string& out, long long v, int w, bool separated) {
  const std::size_t at = out.size();
  ffmt::put_I(out, v, w);
  const bool fits = out[at] != '*' && (separated || out[at] == ' ');
  if (fits) return;
  out.resize(at);
  if (!separated) out.push_back(' ');
  ffmt::put_I(out, v, 0);
}

void SnapWriter::pair(const Complex& z, bool text_slot) {
  // Seventeen significant digits tell any two finite doubles apart; sixteen do not always.
  const int w = text_slot ? 24 : 23, d = text_slot ? 17 : 16;
  rec_.assign(" (", 2);
  ffmt::put_G(rec_, z.real(), w, d);
  rec_.push_back(',');
  ffmt::put_G(rec_, z.imag(), w, d);
  rec_.push_back(')');
  line(rec_);
}

void SnapWriter::two_real(const Complex& z) {
  rec_.clear();
  // A negative value fills all 23 columns (sign, "0.", 16 digits, four for the exponent), so the
  // two fields can touch and snap_read_two_real must cut at column 23.
  ffmt::put_E(rec_, z.real(), 23, 16);
  ffmt::put_E(rec_, z.imag(), 23, 16);
  line(rec_);
}

void SnapWriter::name(const Text200& t) {
  rec_.assign(1, ' ');
  rec_.append(t.data(), t.size());
  line(rec_);
}

namespace {

// The record at which the last read stopped, as the last line read, for
// the stop's report.
void last_record_as_last_line() {
  std::string_view rec;
  // Reading the record again after the backspace leaves the unit behind it; if either step fails,
  // LAST_LINE keeps its earlier text.
  if (UNIT_BACKSPACE(IUNIT) && UNIT_READ_RECORD(IUNIT, rec) == ReadStatus::OK) LAST_LINE.assign(rec);
}

[[noreturn]] void stop_reading(const SnapReadFail& f, std::string_view text) {
  ffmt::console(text);
  if (f.close_first) CLOSEFILE();
  ERRSTOP(f.routine, stopkind::DATA_FILE);
}

// The list-directed read of the items, its failures reported as f says.
void read_items(const SnapReadFail& f, std::span<const ListItem> items) {
  const ReadStatus st = READ_LIST(IUNIT, items);
  if (st == ReadStatus::OK) return;
  if (st == ReadStatus::END_OF_FILE) snap_read_eof(f);
  last_record_as_last_line();
  snap_read_error(f);
}

bool finite(const Complex& z) { return std::isfinite(z.real()) && std::isfinite(z.imag()); }

// A real as the console writes it, without its leading blanks.
std::string real_text(double v) {
  std::string s = ffmt::list(v);
  s.erase(0, s.find_first_not_of(' '));
  return s;
}

[[noreturn]] void refuse_not_finite(const SnapReadFail& f, const UnitPosition& at, double v) {
  snap_refuse_at(f, at, real_text(v) + " is not a finite number");
}

// Element k of item i of a read that began at `at` is not a finite number
// (v): the items up to it are read again from there, which leaves the unit
// after the line that holds it, and the run stops naming that line.
[[noreturn]] void refuse_element(const SnapReadFail& f, const UnitPosition& at, std::span<const ListItem> items,
                                 std::size_t i, int k, double v) {
  // With i = 1 and k = 9 the second read takes all of item 0 and ten elements of item 1, so it
  // ends on the line holding the bad value. The backspace then puts the unit at that line's start.
  // If a step fails, the position stays default-constructed, as snap_key_line returns it for no
  // line.
  std::vector<ListItem> upto(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(i));
  upto.push_back(items[i].leading(k + 1));
  UnitPosition line;
  if (UNIT_SEEK(IUNIT, at) && READ_LIST(IUNIT, upto) == ReadStatus::OK && UNIT_BACKSPACE(IUNIT))
    line = UNIT_TELL(IUNIT);
  refuse_not_finite(f, line, v);
}

// Every real of a read that began at `at` is a finite number, or the run
// stops at the first that is not.
void check_finite(const SnapReadFail& f, const UnitPosition& at, std::span<const ListItem> items) {
  // Items and elements are visited in the order they were read, so the value reported is the first
  // bad one in the file. Kinds other than REAL and COMPLEX are passed over.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ListItem& it = items[i];
    if (it.kind() == ListItem::Kind::REAL) {
      for (int k = 0; k < it.count(); ++k) {
        const double v = *reinterpret_cast<const double*>(it.at(k));
        if (!std::isfinite(v)) refuse_element(f, at, items, i, k, v);
      }
    } else if (it.kind() == ListItem::Kind::COMPLEX) {
      for (int k = 0; k < it.count(); ++k) {
        const Complex z = *reinterpret_cast<const Complex*>(it.at(k));
        if (!finite(z)) refuse_element(f, at, items, i, k, std::isfinite(z.real()) ? z.imag() : z.real());
      }
    }
  }
}

}  // namespace

void snap_read_eof(const SnapReadFail& f) { stop_reading(f, f.eof_text); }

void snap_check_count(const SnapReadFail& f, int n, int limit) {
  if (n >= 0 && n <= limit) return;
  ffmt::console(f.error_text);
  ffmt::console("Count", n, "is outside 0 to", limit);
  if (f.close_first) CLOSEFILE();
  ERRSTOP(f.routine, stopkind::DATA_FILE);
}
void snap_refuse(const SnapReadFail& f, std::string_view why) {
  ffmt::console(f.error_text);
  ffmt::console(why);
  if (f.close_first) CLOSEFILE();
  ERRSTOP(f.routine, stopkind::DATA_FILE);
}

void snap_check_index(const SnapReadFail& f, std::string_view what, int v, int lo, int hi) {
  if (v >= lo && v <= hi) return;
  // For example, "Winding node of transformer 3" with v = 12 and the range 0 to 9 reads "Winding
  // node of transformer 3 12 is outside 0 to 9".
  snap_refuse(f, std::string(what) + " " + ffmt::I(v, 0) + " is outside " + ffmt::I(lo, 0) + " to " + ffmt::I(hi, 0));
}

void snap_refuse_at(const SnapReadFail& f, const UnitPosition& at, std::string_view why) {
  std::string_view rec;
  // When the line cannot be fetched, the reason is still printed, only without a line number;
  // snap_refuse does not return.
  if (at.offset < 0 || !UNIT_SEEK(IUNIT, at) || UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) snap_refuse(f, why);
  LAST_LINE.assign(rec);
  snap_refuse(f, "Line " + ffmt::I(at.line + 1, 0) + ": " + std::string(why));
}

void snap_read_error(const SnapReadFail& f) { stop_reading(f, f.error_text); }

// This moves the unit away from where reading stood, so it suits only a caller about to stop. The
// position is taken before each record is read and so marks the start of the matching line.
UnitPosition snap_key_line(std::string_view key) {
  if (!UNIT_REWIND(IUNIT)) return {};
  for (;;) {
    const UnitPosition at = UNIT_TELL(IUNIT);
    std::string_view rec;
    if (UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) return {};
    if (GET_KEYWORD(rec) == key) return at;
  }
}

UnitPosition snap_records_after(const UnitPosition& at, long long skip) {
  std::string_view rec;
  if (at.offset < 0 || !UNIT_SEEK(IUNIT, at)) return {};
  for (long long i = 0; i < skip; ++i)
    if (UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) return {};
  return UNIT_TELL(IUNIT);
}

void snap_read(const SnapReadFail& f, std::initializer_list<ListItem> items) {
  const std::span<const ListItem> all(items.begin(), items.size());
  // The position must be taken before the read, as check_finite needs it to find the line. The
  // items are already stored when they are checked.
  const UnitPosition at = UNIT_TELL(IUNIT);
  read_items(f, all);
  check_finite(f, at, all);
}

void snap_read_text_slots(const SnapReadFail& f, ListItem slots) { read_items(f, {&slots, 1}); }

void snap_peek(const SnapReadFail& f, std::initializer_list<ListItem> items) {
  const ReadStatus st = PEEK_LIST(IUNIT, items);
  if (st == ReadStatus::OK) return;
  if (st == ReadStatus::END_OF_FILE) snap_read_eof(f);
  std::string_view rec;
  // The peek steps back, so the record is fetched by reading forward, without the backspace that
  // read_items needs.
  if (UNIT_READ_RECORD(IUNIT, rec) == ReadStatus::OK) LAST_LINE.assign(rec);
  snap_read_error(f);
}

std::string_view snap_record(const SnapReadFail& f) {
  std::string_view rec;
  const ReadStatus st = UNIT_READ_RECORD(IUNIT, rec);
  if (st == ReadStatus::END_OF_FILE) snap_read_eof(f);
  if (st != ReadStatus::OK) snap_read_error(f);
  LAST_LINE.assign(rec);
  return rec;
}

void snap_pass_label(const SnapReadFail& f, int count) {
  if (count > 0) {
    RDCMNT();
    return;
  }
  for (;;) {
    const std::string_view rec = snap_record(f);
    const std::size_t k = rec.find_first_not_of(" \t");
    // Blank records are skipped only until the label, so empty data lines after it remain for the
    // next read.
    if (k == std::string_view::npos) continue;
    if (rec[k] == '!') return;
    snap_read_error(f);
  }
}

void snap_read_name(const SnapReadFail& f, Text200& t) {
  const std::string_view rec = snap_record(f);
  // Just one blank is dropped, the one the writer added: a name that itself starts with a blank
  // keeps it.
  t.assign(!rec.empty() && rec[0] == ' ' ? rec.substr(1) : rec);
}

void snap_read_two_real(const SnapReadFail& f, Complex& z) {
  const UnitPosition at = UNIT_TELL(IUNIT);
  const std::string_view rec = snap_record(f);
  constexpr std::size_t kField = 23;
  double re = 0.0, im = 0.0;
  // A record of 23 characters or fewer has no second field and is refused before substr is asked
  // for one.
  if (rec.size() <= kField || READ_LIST_FROM(rec.substr(0, kField), {re}) != ReadStatus::OK ||
      READ_LIST_FROM(rec.substr(kField, kField), {im}) != ReadStatus::OK)
    snap_read_error(f);
  z = Complex(re, im);
  if (!finite(z)) refuse_not_finite(f, at, std::isfinite(re) ? im : re);
}
