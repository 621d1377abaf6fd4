#include "models/lines/line_prescan.h"

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

namespace {

bool in_line_section() { return SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:"; }

[[noreturn]] void read_error() {
  ffmt::console("Error while reading data");
  ERRSTOP("DSLINTDIM", stopkind::DATA_FILE);
}

}  // namespace

void DSLINTDIM() {
  RDCMNT();
  while (in_line_section()) {
    if (DATALINE_NEXT()) {
      std::string_view rec;
      if (UNIT_READ_RECORD(IUNIT, rec) != ReadStatus::OK) read_error();
    }
    RDCMNT();
  }
  // The key line that ended the section is the caller's to read.
  if (!DATALINE_NEXT() && !UNIT_BACKSPACE(IUNIT)) read_error();
}
