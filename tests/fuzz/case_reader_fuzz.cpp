#include <fstream>
#include <string>

#include "input/case_reader.h"
#include "input/input_state.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

// The dimensions of a first run, each given by one byte of the input (its
// value modulo 64): room for small cases only, so that the arrays stay
// small whatever the case asks for. Transformers and lines have theirs, so
// that their sections are read too.
constexpr const char* kDims[] = {"NODES",    "SUBSYS",   "BRANCHES", "SUBSYSPAGE", "NNODES",     "NPAGES",
                                 "PGBS",     "CX",       "CXMAP",    "STOL",       "STOI",       "STOF",
                                 "STOC",     "VARS",     "CONS",     "TX",         "TXRX",       "WINDINGS",
                                 "TRAFOS",   "MAXMODES", "TLINES",   "TRAVWAVES",  "TRANSFORMS", "NUMMODES"};
constexpr std::size_t kNDims = sizeof kDims / sizeof kDims[0];

// The head of a first run's map file: its dimensions and time step.
std::string head(const uint8_t* dims) {
  std::string h = "DIMENSIONS:\n";
  for (std::size_t k = 0; k < kNDims; ++k) h += std::string(" ") + kDims[k] + " = " + std::to_string(dims[k] % 64) + "\n";
  return h + "PARAMETERS:\n TIME_STEP = 50e-6\n";
}

void read_case(const char* map) {
  reset_reading();
  CASEFILE = map;
  READDATA();
}

}  // namespace

int FUZZ_CASE_READER(const uint8_t* data, std::size_t size) {
  if (size < 1 + kNDims) return 0;
  const bool later_run = (data[0] & 1) != 0;
  const std::string first = head(data + 1);
  const std::string_view input = bytes_of(data + 1 + kNDims, size - 1 - kNDims);
  try {
    if (later_run) {
      // The arrays of a first run, then the input's own map as the next
      // run of a multiple run reads it.
      {
        std::ofstream f("first.map", std::ios::binary | std::ios::trunc);
        f << first << "ENDCASE:\n";
      }
      read_case("first.map");
      write_case_files(input);
      IUNIT = 49;
      IRUN = NRUNS = 2;
      NXFMR = 0;
      NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
      CASEFILE = "main";
      READDATA();
    } else {
      write_case_files(first + std::string(input));
      read_case("main");
    }
  } catch (const FatalStop&) {
  }
  reset_reading();
  return 0;
}
