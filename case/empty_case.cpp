// The case frame linked into the program until the compiled case exists:
// a network read from the data files runs with no components of its own.
#include "kernel/run/case_routines.h"

void DSDYN_BEGIN() {}
void DSOUT_BEGIN() {}
void DSDYN() {}
void DSOUT() {}
