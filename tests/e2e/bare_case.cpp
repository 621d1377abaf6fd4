// The case of the kavel_bare program: no components of its own. The engine
// alone runs the network its data files give, so that tests of the process
// entry and the link can start a whole program on any small case.
#include "kernel/run/case_routines.h"

void DSDYN_BEGIN() {}
void DSOUT_BEGIN() {}
void DSDYN() {}
void DSOUT() {}
