#include <cstdio>

#include "kernel/fatal_stop.h"
#include "kernel/fortran_format.h"
#include "snapshot/snapshot.h"

// No snapshot section can be written yet: a snapshot the user asked for
// that silently does not exist would be lost work, so this is the failed
// write's own stop.
void WRITESNP() {
  std::puts(ffmt::free_record("Error occurred while writing snap file").c_str());
  std::fflush(stdout);
  ERRSTOP("WRITESNP", stopkind::GENERAL);
}
