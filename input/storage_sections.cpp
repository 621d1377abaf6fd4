#include "input/storage_sections.h"

#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_peek.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/output_channels.h"

namespace {

// An index record: the index is checked against the array before its
// value is stored. A bad index is shown with its line, its file and the
// dimension it passes, which a long section would leave to be searched for.
// The models' storage takes finite reals only; an operator control may be
// anything, the case's checks say what it does with it.
template <class T>
void store_indexed(std::string_view name, std::string_view array, Array<T, 1>& a, std::string_view out_of_bounds) {
  int index = 0;
  T value{};
  const bool control = array == "CX";
  CHECK_READ(control ? READ_LIST(IUNIT, {index, value}) : READ_FINITE(IUNIT, {index, value}), name,
             stopkind::DATA_FILE);
  if (index < 1 || index > a.extent(1)) {
    ffmt::console(out_of_bounds);
    std::string why(array);
    why.append(" entry ").append(ffmt::I(index, 0)).append(" is outside 1 to ").append(ffmt::I(a.extent(1), 0));
    why.append(", the ").append(array).append(" dimension");
    ffmt::console(why);
    ERRSTOP(name, stopkind::DATA_FILE);
  }
  a(index) = value;
}

}  // namespace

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
      if (record) store_indexed(name, "CX", CX, "CX Dimension out of bounds in MAP file");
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
