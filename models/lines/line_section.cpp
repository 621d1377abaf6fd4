#include "models/lines/line_section.h"

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

namespace {

bool in_line_section() { return SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:"; }

}  // namespace

void DSLINT(int /*inode*/, int /*isubs*/) {
  RDCMNT();
  while (in_line_section()) {
    // A line that is read over would leave its subsystems uncoupled: the
    // run ends instead.
    if (DATALINE_NEXT()) {
      ffmt::console("ERROR: DSLINT: Transmission lines cannot be simulated yet");
      ERRSTOP("DSLINT", stopkind::DATA_FILE);
    }
    RDCMNT();
  }
}
