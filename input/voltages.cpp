#include "input/voltages.h"

#include "input/branches.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/network_arrays.h"

void RDVOLTS(int inode) {
  RDCMNT();
  while (SECTION_KEY == "VOLTAGES:") {
    int k = 0;
    double v = 0.0;
    // A start voltage that is no number would carry into every value of the run.
    CHECK_READ(READ_FINITE(IUNIT, {k, v}), "RDVOLTS", stopkind::DATA_FILE);
    if (k < 1) {
      // Ground and negative numbers have no voltage to set: the record is
      // dropped with a warning.
      NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "RDVOLTS: Invalid node #");
      ffmt::console("WARNING: RDVOLTS: Invalid node # on data line:");
      ffmt::console(LAST_LINE.view().substr(0, 50));
      ffmt::console("in data file ", FILENAME.view().substr(0, 12), "...Data ignored");
    } else {
      int g = 0;
      KAVEL_NODE(inode, k, g);
      const int ss = SSNUM(inode, k);
      // A page node mapped to ground keeps ground's voltage.
      if (g > 0) VNODE(g, ss) = v;
    }
    RDCMNT();
  }
}
