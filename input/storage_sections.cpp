#include "input/storage_sections.h"

#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"

namespace {

// Constant-initialised, so that a case may register before any
// constructor runs.
ControlMeaning g_control_meaning = nullptr;

// An index record: the index is checked against the array before its
// value is stored. A bad index is shown with its line, its file and the
// dimension it passes, which a long section would leave to be searched for.
template <class T>
void check_index(std::string_view name, std::string_view array, const Array<T, 1>& a, int index,
                 std::string_view out_of_bounds) {
  if (index >= 1 && index <= a.extent(1)) return;
  ffmt::console(out_of_bounds);
  std::string why(array);
  why.append(" entry ").append(ffmt::I(index, 0)).append(" is outside 1 to ").append(ffmt::I(a.extent(1), 0));
  why.append(", the ").append(array).append(" dimension");
  ffmt::console(why);
  ERRSTOP(name, stopkind::DATA_FILE);
}

// The models' storage takes finite reals only.
template <class T>
void store_indexed(std::string_view name, std::string_view array, Array<T, 1>& a, std::string_view out_of_bounds) {
  int index = 0;
  T value{};
  CHECK_READ(READ_FINITE(IUNIT, {index, value}), name, stopkind::DATA_FILE);
  check_index(name, array, a, index, out_of_bounds);
  a(index) = value;
}

// "line 78 of case.map": where a record of the file being read starts.
std::string line_of(long long line) {
  std::string at("line ");
  at.append(ffmt::I(line, 0)).append(" of ").append(READ_LINE_FILE.trimmed());
  return at;
}

// The "CXMAP:" records that follow the "CX:" records, read ahead of a stop
// so that the control of a value that cannot be read can be named: as far
// as they read plainly, after the CXMAP entries this call has filled.
void read_cxmap_ahead(int used) {
  std::string_view rec;
  for (;;) {
    if (UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) return;
    const Text72 key = GET_KEYWORD(rec);
    if (key == "CXMAP:") break;
    if (ISKEYLINE(key.view()) && !(key == "CX:")) return;
  }
  for (;;) {
    int n = 0;
    if (PEEK_LIST(IUNIT, {n}) != ReadStatus::OK || n <= 0 || n > CXMAP.extent(1) - used) return;
    if (READ_LIST(IUNIT, {n, ListItem(CXMAP.data() + used, n)}) != ReadStatus::OK) return;
    used += n;
  }
}

// An operator control: any value, the case's checks say what it does with
// one that has no meaning. A line that holds more values than the CX
// number and its value is run as read, but said: the rest is mostly a
// slip, a decimal comma ("0,62" reads as 0 and 62). A value that is not a
// number stops the run, naming the control and what it takes.
void read_control(std::string_view name, int used) {
  const long long line = UNIT_TELL(IUNIT).line + 1;
  int index = 0;
  double value = 0.0;
  ListRest rest;
  const ReadStatus st = READ_LIST(IUNIT, {index, value}, rest);
  if (st == ReadStatus::READ_ERROR && index >= 1 && index <= CX.extent(1)) {
    std::string why("CX ");
    why.append(ffmt::I(index, 0)).append(" on ").append(line_of(line)).append(": ");
    why.append(rest.refused).append(" is not a number");
    if (g_control_meaning != nullptr) {
      read_cxmap_ahead(used);
      const std::string meaning = g_control_meaning(index);
      if (!meaning.empty()) why.append("; CX ").append(ffmt::I(index, 0)).append(" is ").append(meaning);
    }
    ffmt::console("Error while reading data");
    ffmt::console(why);
    ERRSTOP(name, stopkind::DATA_FILE);
  }
  CHECK_READ(st, name, stopkind::DATA_FILE);
  check_index(name, "CX", CX, index, "CX Dimension out of bounds in MAP file");
  CX(index) = value;
  if (!rest.values) return;
  std::string w("WARNING: ");
  w.append(line_of(UNIT_TELL(IUNIT).line)).append(" holds more values than are read: CX ");
  w.append(ffmt::I(index, 0)).append(" = ");
  ffmt::put_printf(w, "%.15g", value);
  w.append("; the rest of the line is not read");
  const std::size_t first = rest.text.find_first_not_of(" \t");
  if (first != std::string_view::npos && rest.text[first] == ',')
    w.append(" (a comma separates values, as a blank does)");
  if (LINKED) NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, w);
  ffmt::console(w);
}

}  // namespace

void REGISTER_CONTROL_MEANING(ControlMeaning meaning) { g_control_meaning = meaning; }

void RDSTOX() {
  const std::string_view name = "RDSTOX";
  for (;;) {
    RDCMNT();
    // The key line of the next section holds no record: it may be empty,
    // or its first record may follow comment lines.
    const bool record = DATALINE_NEXT();
    if (SECTION_KEY == "STOL:") {
      if (record) store_indexed(name, "STOL", STOL, "STOL Dimension out of bounds in MAP file");
    } else if (SECTION_KEY == "STOI:") {
      if (record) store_indexed(name, "STOI", STOI, "STOI Dimension out of bounds in MAP file");
    } else if (SECTION_KEY == "STOF:") {
      if (record) store_indexed(name, "STOF", STOF, "STOF Dimension out of bounds in MAP file");
    } else if (SECTION_KEY == "STOC:") {
      if (record) store_indexed(name, "STOC", STOC, "STOC Dimension out of bounds in MAP file");
    } else {
      return;
    }
  }
}

void RDCXMAPPING() {
  const std::string_view name = "RDCXMAPPING";
  // Entries of CXMAP filled by this call.
  int used = 0;
  for (;;) {
    RDCMNT();
    // As in RDSTOX, the key line of the next section holds no record.
    const bool record = DATALINE_NEXT();
    if (SECTION_KEY == "CX:") {
      if (record) read_control(name, used);
    } else if (SECTION_KEY == "CXMAP:") {
      if (!record) continue;
      int n = 0;
      CHECK_READ(PEEK_LIST(IUNIT, {n}), name, stopkind::DATA_FILE);
      if (n <= 0 || n > CXMAP.extent(1) - used) {
        ffmt::console("CXMAP Dimension out of bounds in MAP file");
        ERRSTOP(name, stopkind::GENERAL);
      }
      CHECK_READ(READ_LIST(IUNIT, {n, ListItem(CXMAP.data() + used, n)}), name, stopkind::DATA_FILE);
      used += n;
    } else {
      return;
    }
  }
}

void RDMPGB() {
  const std::string_view name = "RDMPGB";
  RDCMNT();
  if (!(SECTION_KEY == "MPGBS:")) return;
  int n = 0;
  CHECK_READ(PEEK_LIST(IUNIT, {n}), name, stopkind::DATA_FILE);
  if (n > MPGBS.extent(1)) {
    ffmt::console("MPGBS: the list of", n, "channels is longer than the", MPGBS.extent(1), "output channels");
    ffmt::console("in map file ", MAPFILE_NAME.trimmed());
    ERRSTOP(name, stopkind::DATA_FILE);
  }
  const int take = n > 0 ? n : 0;
  CHECK_READ(READ_LIST(IUNIT, {NMPGB, ListItem(take > 0 ? MPGBS.data() : nullptr, take)}), name, stopkind::DATA_FILE);
}

void RDPGBLIST() {
  const std::string_view name = "RDPGBLIST";
  RDCMNT();
  if (!(SECTION_KEY == "PGBList:")) return;
  if (NPGBS <= 0) {
    // No channel takes these lines; skipping them keeps the case reader
    // from meeting the same key on the same line again.
    NEXTKEY();
    return;
  }
  const int n = NPGBS < PGBNAME.extent(1) ? NPGBS : PGBNAME.extent(1);
  // Only the first line has passed the line reader: the others are taken
  // as they stand, comments and blank lines included.
  for (int i = 1; i <= n; ++i) CHECK_READ(UNIT_READ_TEXT(IUNIT, PGBNAME(i)), name, stopkind::DATA_FILE);
}
