// The case routines the run loop calls. They are resolved at link time:
// the program links the compiled case, tests and the example link their own.
//
// Order (RUNLOOP, TIMESTEP): at time zero of a run from data, RESET_STEP,
// the harmonic registry emptied, DSDYN_BEGIN, RESET_POINTERS, DSOUT_BEGIN;
// a run from a snapshot calls neither begin routine. Every step: RESET_STEP,
// DSDYN, the network solution, RESET_POINTERS, DSOUT, then the checks that
// every storage pointer has advanced by the same count as at the first step.
#pragma once

// Time-zero set-up of the dynamics side: every component's checks and
// constants, its network branches and its run-time constants, written in
// the order the per-step routines read them back.
void DSDYN_BEGIN();
// Time-zero set-up of the output side: its run-time constants.
void DSOUT_BEGIN();
// Per-step dynamics, before the network solution: the model routines write
// branch conductances, history and source currents and switch requests.
void DSDYN();
// Per-step output, after the network solution: meters and the output
// channels PGB of the step; values for the front end on display steps
// (DISPLAY_TICK).
void DSOUT();
