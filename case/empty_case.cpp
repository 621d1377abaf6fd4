// The case frame linked into the program until the compiled case exists:
// a network read from the data files runs with no components of its own.
#include "kernel/base/fortran_format.h"
#include "kernel/run/case_routines.h"

// Says so at the start of every run, so that output channels that stay at
// zero are not taken for results.
void DSDYN_BEGIN() {
  ffmt::console("NOTE: no case is linked into this program: the network of the data files");
  ffmt::console("runs without components, and every output channel stays at zero.");
}
void DSOUT_BEGIN() {}
void DSDYN() {}
void DSOUT() {}
