// TEST SUPPORT ONLY. The data lines a one-routine machine form reads at
// its time-zero step, written to a file of the test's scratch directory
// and opened as the current unit, as the case data file would be.
#pragma once

#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "tests/support/scratch_dir.h"

inline void open_data(const std::string& text, const std::string& name = "machine.dat") {
  ScratchDir::write(name, text);
  IUNIT = 49;
  FILENAME = name;
  OPENFILE();
}

inline void close_data() {
  CLOSE_ALL_UNITS();
  IUNIT = 49;
}
