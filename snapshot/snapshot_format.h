// The line forms of a snapshot file and the checked writes and reads that
// every section of it goes through. The file is read back by position:
// each writer below has its reading counterpart, and the two must visit
// the same values in the same order.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "input/list_read.h"
#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"
#include "kernel/base/fortran_format.h"

// ---- Writing --------------------------------------------------------------

// The records of one section of a snapshot on a unit. Every record is
// handed to the file at once, so that a failed write (a full disc, a file
// size limit) is caught at the record that failed: the section's failure
// text is printed and the run stops under the section's routine name.
class SnapWriter {
 public:
  SnapWriter(int unit, std::string_view fail_text, std::string_view routine)
      : unit_(unit), fail_text_(fail_text), routine_(routine) {}

  // One record as it stands.
  void line(std::string_view rec);
  // One free-form record of the items (it begins with a blank).
  template <class... T>
  void free(const T&... items) {
    line(ffmt::free_record(items...));
  }

  // x(1..n) in G23.16 (E23.16 for reals_e), `per` values a line, one blank
  // between two values of a line; an array of no values is one empty line.
  template <class F>
  void reals(int n, F x, int per = 8) {
    values(n, per, [&](int i) { put_real(x(i), false); });
  }
  template <class F>
  void reals_e(int n, F x, int per = 20) {
    values(n, per, [&](int i) { put_real(x(i), true); });
  }
  // v(1..n) in I8, `per` values a line, one blank between them.
  template <class F>
  void ints(int n, F v, int per) {
    values(n, per, [&](int i) { put_int(v(i), 8, true); });
  }
  // v(1..n) in I5, 14 a line with no blank between them.
  template <class F>
  void ints5(int n, F v) {
    values(
        n, 14, [&](int i) { put_int(v(i), 5, false); }, false);
  }
  // v(1..n) as free-form logicals, several to a line.
  template <class F>
  void logicals(int n, F v) {
    values(
        n, kLogicalsPerLine, [&](int i) { ffmt::put_list(rec_, static_cast<bool>(v(i))); }, false);
  }
  // v(1..n) as free-form integers, several to a line.
  template <class F>
  void free_ints(int n, F v) {
    values(
        n, kIntsPerLine, [&](int i) { ffmt::put_list(rec_, static_cast<int>(v(i))); }, false);
  }
  // The pair form: " (" re "," im ")", each in G23.16, or in G24.17 for a
  // 16-byte text slot, whose bytes must all come back.
  void pair(const Complex& z, bool text_slot = false);
  // The two-real form: re and im in adjacent E23.16 fields.
  void two_real(const Complex& z);
  // The name form: one blank, then the 200-character text.
  void name(const Text200& t);

  // An integer in a field of w columns; one that does not fit (in an
  // unseparated list: one that fills it) is written whole, after a blank
  // where the field has no separator of its own, never as asterisks.
  static void put_int(std::string& out, long long v, int w, bool separated);

  // Values a line of logicals and of free-form integers: a reader names the
  // line of a value by them.
  static constexpr int kLogicalsPerLine = 36;
  static constexpr int kIntsPerLine = 6;

 private:
  template <class P>
  void values(int n, int per, P put, bool blank_between = true) {
    rec_.clear();
    for (int i = 1; i <= n; ++i) {
      if (blank_between && !rec_.empty()) rec_.push_back(' ');
      put(i);
      if (i % per == 0 || i == n) {
        line(rec_);
        rec_.clear();
      }
    }
    if (n <= 0) line("");
  }
  void put_real(double v, bool exponent_form);
  void put_int(long long v, int w, bool separated) { put_int(rec_, v, w, separated); }

  int unit_;
  std::string fail_text_;
  std::string routine_;
  std::string rec_;
};

// ---- Reading --------------------------------------------------------------

// How a section reports a failed read: the texts for the end of the file
// and for a value that cannot be read, the routine that stops (kind 1),
// and whether the file is closed first.
struct SnapReadFail {
  std::string_view eof_text;
  std::string_view error_text;
  std::string_view routine;
  bool close_first;
};

// One list-directed read from the snapshot unit IUNIT; a failure is
// reported as f says (a read error with its record as the last line read).
// Every real it takes must be a finite number: a run would carry any other
// into every value it touches. One that is not stops the run as a read
// error of f that names its line.
void snap_read(const SnapReadFail& f, std::initializer_list<ListItem> items);
// The 16-byte text slots of STOC, STORC and RTCC, read as snap_read reads
// them but without the check of their reals, which carry a text's bytes.
void snap_read_text_slots(const SnapReadFail& f, ListItem slots);
// The next record whole; the end of the file is reported as f says.
std::string_view snap_record(const SnapReadFail& f);
// Reads the items as snap_read does and steps back, so that the values
// are read again sized by what was found.
void snap_peek(const SnapReadFail& f, std::initializer_list<ListItem> items);
// Passes the label line ahead of data that hold `count` values: with RDCMNT
// when there are any; else record by record, blank lines and then the one
// label line, for the data that follow are empty lines, which RDCMNT would
// pass over too.
void snap_pass_label(const SnapReadFail& f, int count);
// Stops as a read error of f when a count taken from the file lies
// outside 0 .. limit: it is checked before anything is stored with it.
void snap_check_count(const SnapReadFail& f, int n, int limit);
// Stops as a read error of f when a value taken from the file that the run
// later uses as an index (a node, a branch, a subsystem, a store slot) lies
// outside lo .. hi, naming it: nothing is stored with it before it is
// checked, or it is checked before any step uses it.
void snap_check_index(const SnapReadFail& f, std::string_view what, int v, int lo, int hi);
// Stops as a read error of f, saying why.
[[noreturn]] void snap_refuse(const SnapReadFail& f, std::string_view why);
// Stops as a read error of f on the line that begins at `at`: that line
// becomes the last line read, and why is said after its number ("Line 74:
// ..."). A position UNIT_TELL did not give names no line.
[[noreturn]] void snap_refuse_at(const SnapReadFail& f, const UnitPosition& at, std::string_view why);
// The first line of IUNIT whose first word is `key`, for a refusal to
// name a line of the "DIMENSIONS:" or "PARAMETERS:" section; none when no
// line is.
UnitPosition snap_key_line(std::string_view key);
// The position `skip` records after `at` in IUNIT, for a refusal to name a
// line of a block read earlier; none when the file ends before.
UnitPosition snap_records_after(const UnitPosition& at, long long skip);
// Reports f's read error on the last line read (LAST_LINE) and stops.
[[noreturn]] void snap_read_error(const SnapReadFail& f);
// Reports f's end of file and stops.
[[noreturn]] void snap_read_eof(const SnapReadFail& f);

// A line in the name form, whole: its leading blank dropped, inner blanks
// kept; an empty line is a blank name.
void snap_read_name(const SnapReadFail& f, Text200& t);
// A line in the two-real form: the two values taken by their columns.
void snap_read_two_real(const SnapReadFail& f, Complex& z);

// n elements of an array from element `first` on, `stride` elements apart,
// as the items of one read; no element is addressed when n is below 1.
template <class T, int R, class... I>
ListItem slice(Array<T, R>& a, int n, int stride, I... first) {
  return n > 0 ? ListItem(&a(first...), n, stride) : ListItem(static_cast<T*>(nullptr), 0);
}
// The leading n elements of a column: a(1.., rest...).
template <class T, int R, class... I>
ListItem column(Array<T, R>& a, int n, I... rest) {
  return slice(a, n, 1, 1, rest...);
}

// ---- Files ----------------------------------------------------------------

// Renames the finished scratch file of the snapshot just closed to its
// name in FILENAME; 0, or the system's reason (the scratch file removed)
// when it cannot.
int SNAP_COMMIT();
