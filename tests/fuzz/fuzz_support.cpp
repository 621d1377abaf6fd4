/*
 * Cuts one fuzz input into the files that the readers then open by name, and resets the engine's
 * global reading state, which would otherwise carry over into the next input.
 */
#include "tests/fuzz/fuzz_support.h"

#include <fstream>
#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/run_state.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"

void write_case_files(std::string_view input) {
  static const char* const kNames[] = {"main", "a", "b"};
  std::string parts[3];
  int k = 0;
  std::size_t at = 0;
  while (at <= input.size() && k < 3) {
    std::size_t end = input.find('\n', at);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(at, end - at);
    // The carriage return is dropped for the comparison only; the file keeps it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == "%%") {
      ++k;
    } else {
      parts[k].append(input.substr(at, end - at));
      // An unterminated last line stays so: "x\n%%\ny" gives "x\n" in main and "y" in a.
      if (end < input.size()) parts[k].push_back('\n');
    }
    at = end + 1;
  }
  // Truncating all three keeps an earlier input's text from being read again.
  for (int f = 0; f < 3; ++f) {
    std::ofstream out(kNames[f], std::ios::binary | std::ios::trunc);
    out.write(parts[f].data(), static_cast<std::streamsize>(parts[f].size()));
  }
}

void reset_reading() {
  CLOSE_ALL_UNITS();
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  IUNIT = 49;
  SECTION_KEY = "";
  LAST_LINE = "";
  FILENAME = "";
  MAPFILE_NAME = "";
  ECHO_DATA = false;
  START_MODE = "DATA";
  IRUN = 1;
  NRUNS = 1;
  SNAP_IIISNP = 0;
  // FUZZ_CASE_READER zeroes these counts itself between its two runs, where the arrays must
  // survive.
  NXFMR = 0;
  NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
}
