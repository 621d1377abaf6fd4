#include "models/transformers/transformer_section.h"

#include <cstdio>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/fatal_stop.h"
#include "kernel/fortran_format.h"

void DSMINT(int /*inode*/) {
  RDCMNT();
  while (SECTION_KEY == "TRANSFORMERS:") {
    // A transformer that is read over would leave its windings out of the
    // network: the run ends instead.
    if (DATALINE_NEXT()) {
      const std::string line = ffmt::free_record("ERROR: DSMINT: Transformers cannot be simulated yet");
      std::fwrite(line.data(), 1, line.size(), stdout);
      std::fputc('\n', stdout);
      ERRSTOP("DSMINT", stopkind::DATA_FILE);
    }
    RDCMNT();
  }
}
