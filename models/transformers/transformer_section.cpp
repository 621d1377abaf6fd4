#include "models/transformers/transformer_section.h"

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

void DSMINT(int /*inode*/) {
  RDCMNT();
  while (SECTION_KEY == "TRANSFORMERS:") {
    // A transformer that is read over would leave its windings out of the
    // network: the run ends instead.
    if (DATALINE_NEXT()) {
      ffmt::console("ERROR: DSMINT: Transformers cannot be simulated yet");
      ERRSTOP("DSMINT", stopkind::DATA_FILE);
    }
    RDCMNT();
  }
}
