#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "snapshot/snapshot.h"

// No snapshot section can be written yet: a snapshot the user asked for
// that silently does not exist would be lost work, so this is the failed
// write's own stop.
void WRITESNP() {
  ffmt::console("Error occurred while writing snap file");
  ERRSTOP("WRITESNP", stopkind::GENERAL);
}
