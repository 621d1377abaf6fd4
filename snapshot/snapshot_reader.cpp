#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "snapshot/snapshot.h"
#include "snapshot/snapshot_state.h"

// No snapshot section can be read back yet: a run must not go on from
// arrays that were never restored, so the start stops here, loudly.
void READSNP() {
  ffmt::console("KAVEL: Error while reading snap file:");
  ERRSTOP("READSNP", stopkind::GENERAL);
}

void UPDATE_MAP() {}
void SNAP_READ_SUBSYSTEM(int) {}
void SNAP_READ_MODELS() {}
