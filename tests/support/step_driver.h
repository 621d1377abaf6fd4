// TEST SUPPORT ONLY. A minimal stand-in for the run loop around the network
// solution, so that tests and benchmarks can step a network held in the
// shared arrays through time before the run loop exists. It does, in the
// run loop's order, what the run loop does around the solution:
//
//   drive_run_start(n)   a run from data of steps 0 .. n: step counters and
//                        flags of the time-zero step, the storage-pointer
//                        reset, DSDYN_BEGIN, DSOUT_BEGIN;
//   drive_step()         one step: storage pointers and the per-step Norton
//                        injections reset, TIME and TSOLVE, DSDYN, at time
//                        zero the diagonal sums of the conductance matrices,
//                        NETSOLVE, DSOUT; then the next step's counters and
//                        flags;
//   drive_run(n)         both, for every step of the run.
//
// Nothing else of the run loop is done here: no output files, no link, no
// storage-pointer checks, no snapshots. The real run loop replaces it.
#pragma once

void drive_run_start(int nsteps);
void drive_step();
void drive_run(int nsteps);
