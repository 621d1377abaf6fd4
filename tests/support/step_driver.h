// TEST SUPPORT ONLY. The run loop's steps around the network solution
// alone, so that tests and benchmarks can step a network held in the shared
// arrays through time without a case read from files. It calls, in the run
// loop's order, the run loop's own resets and time-zero diagonal sums:
//
//   drive_run_start(n)   a run from data of steps 0 .. n: step counters and
//                        flags of the time-zero step, the storage-pointer
//                        reset, DSDYN_BEGIN, DSOUT_BEGIN;
//   drive_step()         one step: storage pointers and the per-step Norton
//                        injections reset, TIME and TSOLVE, DSDYN, at time
//                        zero the diagonal sums of the conductance matrices,
//                        NETSOLVE, DSOUT; then the next step's counters and
//                        flags; with solve false the network is not
//                        solved (the case sets what it reads itself);
//   drive_run(n)         both, for every step of the run, and the run's
//                        end: the work left behind the step finished;
//   drive_case_run(n)    after a case read from files (READDATA) for a run
//                        from data: the per-run set-up of its network (the
//                        run's time step, every subsystem factorised afresh
//                        from its first row), then drive_run_start(n).
//
// Nothing else of the run loop is done here: no output files, no link, no
// storage-pointer checks, no snapshots: RUNLOOP does all of that.
#pragma once

void drive_run_start(int nsteps);
void drive_step(bool solve = true);
void drive_run(int nsteps);
void drive_case_run(int nsteps);
