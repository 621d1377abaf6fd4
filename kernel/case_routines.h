// The case routines the run loop calls. They are resolved at link time:
// the program links the compiled case, tests and the example link their own.
#pragma once

void DSDYN_BEGIN();  // time-zero set-up of the dynamics side
void DSOUT_BEGIN();  // time-zero set-up of the output side
void DSDYN();        // per-step dynamics, before the network solution
void DSOUT();        // per-step output, after the network solution
