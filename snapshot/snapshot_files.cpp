#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "snapshot/snapshot.h"

void SNAPFILE(int mode) {
  // Nothing has been written while the counts are 0: nothing to list.
  if (mode == 0) return;
  // No snapshot file can be opened yet; a caller would read or write a
  // unit that is not there.
  ffmt::console(mode == 1 ? "KAVEL: Error while reading snap file:" : "Error occurred while writing snap file");
  ERRSTOP("SNAPFILE", stopkind::GENERAL);
}
