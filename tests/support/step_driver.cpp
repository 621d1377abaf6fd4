#include "tests/support/step_driver.h"

#include "input/dimensions.h"
#include "kernel/case_routines.h"
#include "kernel/network_arrays.h"
#include "kernel/run_state.h"
#include "kernel/solution_step.h"
#include "kernel/storage_arrays.h"
#include "tests/support/network_fixture.h"

namespace {

// What the run loop resets at the start of every step: the storage
// pointers and the Norton terms that the models add afresh each step.
void reset_step() {
  NEXC = 0;
  NSTORL = NSTORI = NSTORF = NSTORC = 1;
  NSTORB = 1;
  NRTCL = NRTCI = NRTCF = NRTCC = 1;
  for (int k = 1; k <= NSUBSYS; ++k)
    for (int m = 1; m <= NNORTON(k); ++m) {
      const int n = NORTONBUS(m, k);
      GNORTON(n, k) = 0.0;
      CNORTON(n, k) = 0.0;
    }
}

}  // namespace

void drive_run_start(int nsteps) {
  NSTEPS = nsteps;
  ISTEP = 0;
  NSTEP_LAST = nsteps;
  TIMEZERO = FIRSTSTEP = true;
  LASTSTEP = false;
  DELT = DELT_RUN;
  reset_step();
  DSDYN_BEGIN();
  DSOUT_BEGIN();
}

void drive_step() {
  DELT = DELT_RUN;
  TIME = ISTEP * DELT;
  TSOLVE = (ISTEP - 1) * DELT;
  reset_step();
  DSDYN();
  if (NSUBSYS > 0) {
    if (TIMEZERO) net_time_zero_diagonal();
    NETSOLVE();
  }
  DSOUT();
  ISTEP += 1;
  TIMEZERO = false;
  FIRSTSTEP = false;
  if (ISTEP == NSTEP_LAST) LASTSTEP = true;
}

void drive_run(int nsteps) {
  drive_run_start(nsteps);
  while (ISTEP <= NSTEP_LAST) drive_step();
}
