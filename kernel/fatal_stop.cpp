#include "kernel/fatal_stop.h"

#include <cstdio>
#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/subsystem_matrices.h"
#include "kernel/fixed_text.h"
#include "kernel/fortran_format.h"
#include "kernel/run_state.h"

void ERRSTOP(std::string_view name, int kind) {
  const std::string rule(57, '=');
  auto line = [](std::string_view t) {
    std::fputs(ffmt::free_record(t).c_str(), stdout);
    std::fputc('\n', stdout);
  };
  line(rule);
  if (kind == 1 || kind == 2) {
    line("Following is the last read data line:");
    line(LAST_LINE.view());
  }
  if (kind == 1 || kind == 3) line(ffmt::free_record("Data file name: ", Text34(FILENAME.view()), "..."));
  if (kind == 2 || kind == 3) line(ffmt::free_record("Map/snap file name: ", MAPFILE_NAME));
  line(ffmt::free_record("ERROR: Abnormal termination of KAVEL by ", Text12(name)));
  line(rule);
  line("");
  std::fflush(stdout);
  // Without the front end the run ends here: release what the run holds
  // and leave through the abort point of the process entry.
  DEALLOCALL();
  int st = 0;
  SSMAT_FREEALL(st);
  throw FatalStop{0};
}
