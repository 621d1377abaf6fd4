// The case routines of the program: the main page's, which walk the other
// modules. Kept apart from the case library so that tests can drive the
// modules through a case of their own.
#include "kernel/run/case_routines.h"

#include "case/case_modules.h"

void DSDYN_BEGIN() { MAIN_DSDYN_BEGIN(); }
void DSOUT_BEGIN() { MAIN_DSOUT_BEGIN(); }
void DSDYN() { MAIN_DSDYN(); }
void DSOUT() { MAIN_DSOUT(); }
