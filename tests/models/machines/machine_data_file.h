// TEST SUPPORT ONLY. The data file a machine's data-file form reads at its
// time-zero step: written into the test's scratch directory (a ScratchDir
// must be in force) and opened as the current unit, then closed again.
#pragma once

#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "tests/support/scratch_dir.h"

inline void open_machine_data(const std::string& name, const std::string& text) {
  ScratchDir::write(name, text);
  IUNIT = 49;
  FILENAME = name;
  OPENFILE();
}

inline void close_machine_data() {
  CLOSE_ALL_UNITS();
  IUNIT = 49;
}
