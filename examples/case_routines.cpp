// The case routines of the example program: the stand-in case.
#include "kernel/run/case_routines.h"

#include "examples/standin_case.h"

void DSDYN_BEGIN() { STANDIN_DSDYN_BEGIN(); }
void DSOUT_BEGIN() { STANDIN_DSOUT_BEGIN(); }
void DSDYN() { STANDIN_DSDYN(); }
void DSOUT() { STANDIN_DSOUT(); }
