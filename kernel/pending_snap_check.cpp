#include "kernel/pending_snap_check.h"

#include <cstdio>

#include "kernel/fatal_stop.h"
#include "kernel/fortran_format.h"

// No snapshot can be read yet, so none can be found usable: a run from a
// snapshot stops here, loudly, before anything is read.
bool SNAP_OK() {
  std::puts(ffmt::free_record("KAVEL: Error while reading snap file:").c_str());
  std::fflush(stdout);
  ERRSTOP("SNAP_OK", stopkind::DATA_FILE);
}
