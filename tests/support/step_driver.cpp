/*
 * Steps the network solution through shared run-state globals. Starting a run sets the counters
 * and calls the time-zero hooks; each step then derives its times from ISTEP, runs DSDYN, solves,
 * runs DSOUT and advances. DELT_RUN must hold the time step beforehand, because starting and
 * stepping both copy it into DELT.
 */
#include "tests/support/step_driver.h"

#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/solution_step.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/run/case_routines.h"

void drive_run_start(int nsteps) {
  NSTEPS = nsteps;
  ISTEP = 0;
  NSTEP_LAST = nsteps;
  TIMEZERO = FIRSTSTEP = true;
  SSG_SUMMED = false;
  LASTSTEP = false;
  DELT = DELT_RUN;
  RESET_STEP();
  NHARM = 0;
  DSDYN_BEGIN();
  RESET_POINTERS();
  DSOUT_BEGIN();
}

void drive_step(bool solve) {
  DELT = DELT_RUN;
  TIME = ISTEP * DELT;
  TSOLVE = (ISTEP - 1) * DELT;
  RESET_STEP();
  DSDYN();
  if (solve && NSUBSYS > 0) {
    if (TIMEZERO) INIT_DIAG_SUMS();
    NETSOLVE();
  }
  RESET_POINTERS();
  DSOUT();
  ISTEP += 1;
  TIMEZERO = false;
  FIRSTSTEP = false;
  // Raised one step ahead: with nsteps 2, finishing step 1 makes ISTEP 2, so step 2 runs with
  // LASTSTEP true.
  if (ISTEP == NSTEP_LAST) LASTSTEP = true;
}

void drive_run(int nsteps) {
  drive_run_start(nsteps);
  while (ISTEP <= NSTEP_LAST) drive_step();
  RUN_END_FINISH();
}

void drive_case_run(int nsteps) {
  DELT_RUN = DELT;
  for (int k = 1; k <= NSUBSYS; ++k) {
    MXINV(k) = 1;
    NTRIANG(k) = 0;
    RETRI(k) = true;
  }
  drive_run_start(nsteps);
}
