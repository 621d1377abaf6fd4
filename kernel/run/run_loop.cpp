#include "kernel/run/run_loop.h"

#include <algorithm>
#include <cmath>

#include "input/dimension_reader.h"
#include "input/input_state.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_meters.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/solution_step.h"
#include "kernel/network/step_resets.h"
#include "kernel/network/storage_checks.h"
#include "kernel/run/case_routines.h"
#include "kernel/run/interrupt.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"

namespace {

// Steps per output sample of an output interval: the nearest whole number,
// halves away from zero.
int steps_per_sample(double printStep) { return NINT(printStep / DELT); }

}  // namespace

bool IS_DISPLAY_STEP(int n) {
  const int k = ISTEP - SNAP_IIISNP;
  const int m = NSTEPS > n ? NSTEPS / n : 1;
  return k % m == 0 || LASTSTEP;
}

bool PLOT_STEP_DUE(double printStep, double& keptPrintStep, int& counter, int& stepsPerSample) {
  if (std::fabs(printStep - keptPrintStep) > 0.0) {
    stepsPerSample = steps_per_sample(printStep);
    keptPrintStep = printStep;
  }
  if (counter + 1 < stepsPerSample) {
    counter += 1;
    return false;
  }
  counter = 0;
  return true;
}

void TIMESTEP() {
  RESET_STEP();
  DISPLAY_TICK = IS_DISPLAY_STEP(111);
  DSDYN();
  LASTRUN = IRUN == NRUNS;
  if (NSUBSYS > 0) {
    if (TIMEZERO) INIT_DIAG_SUMS();
    NETSOLVE();
  }
  // Runs before the last of a multiple run write files only for the
  // channels the map file listed for them.
  if (OUTFILE_ON && (LASTRUN || NMPGB > 0) && IOUTUNIT == 0) OUTPUTFILE(outmode::OPEN);
  RESET_POINTERS();
  DSOUT();
  if (FIRSTSTEP) CHKSTOR();
  CHKNEXC();
  CHKNRTC();
  if (LINKED) PROBE_UPDATE();
}

void RUNLOOP(bool linked, bool& runAborted) {
  int D = steps_per_sample(PRINT_STEP);
  double keptPrintStep = PRINT_STEP;
  FIRSTSTEP = true;
  LASTSTEP = false;
  runAborted = false;

  const bool fromData = START_MODE == "DATA";
  int counter = 0;
  SSG_SUMMED = !fromData;
  if (fromData) {
    TIMEZERO = true;
    // The time-zero step is an output sample.
    counter = D - 1;
  } else {
    TIMEZERO = false;
  }
  ISTEP = SNAP_IIISNP > 0 ? SNAP_IIISNP + 1 : 0;
  NSTEP_LAST = ISTEP + NSTEPS;

  // The front end grants steps; on the console the credit is never looked at.
  int credit = NSTEPS + 1;
  if (linked) {
    credit = 0;
    SEND_RUN_START(NSTEPS / std::max(D, 1));
  }

  // A snapshot brings its storage and pointers with it: they must agree
  // with what this program's case takes per step before it steps on.
  if (!fromData) {
    POINTERS_OF_SNAPSHOT(CASEFILE.trimmed());
    CHKNEXC();
    CHKNRTC();
  }
  if (TIMEZERO) {
    RESET_STEP();
    NHARM = 0;
    DSDYN_BEGIN();
    RESET_POINTERS();
    DSOUT_BEGIN();
    CHKNRTC();
  }

  CATCH_INTERRUPT();
  while (ISTEP <= NSTEP_LAST) {
    // Between steps: every row put so far is whole.
    if (INTERRUPTED()) INTERRUPT_STOP();
    const bool due = PLOT_STEP_DUE(PRINT_STEP, keptPrintStep, counter, D);
    if (linked) {
      RESTORE_BUTTONS();
      if (due || FIRSTSTEP) {
        RUNTIME_MESSAGES(credit, runAborted);
        if (runAborted) break;
      }
      // The front end's channels as the snapshot left them, labelled with
      // the snapshot's own step.
      if (FIRSTSTEP && !TIMEZERO && NPGBS == NPGBS_SNAP) {
        ISTEP -= 1;
        SEND_MONITORED();
        ISTEP += 1;
      }
    }

    DELT = DELT_RUN;
    TIME = ISTEP * DELT;
    TSOLVE = (ISTEP - 1) * DELT;
    TIMESTEP();

    if (PRINT_DIMENSIONS && FIRSTSTEP) WRDIM(IUNIT_MSG);
    if (linked) {
      if (due) {
        SEND_PROGRESS();
        SEND_MONITORED();
      } else if (FIRSTSTEP && !TIMEZERO && NPGBS != NPGBS_SNAP) {
        SEND_MONITORED();
      }
    }
    if (due) PROGRESS(linked);
    // The window takes its lower edge and leaves its upper one to the next
    // step, so a snapshot time half-way between two steps is taken once.
    const double ahead = NEXT_SNAP_TIME - TIME;
    if (LASTRUN && SNAPFILE_ON && -0.5 * DELT <= ahead && ahead < 0.5 * DELT) WRITESNP();
    if (LASTRUN && due && SCREENPLOT_ON && !linked) SCREENPLOT();
    if (OUTFILE_ON && due && IOUTUNIT != 0) OUTPUTFILE(outmode::ROW);

    ISTEP += 1;
    credit = std::max(credit - 1, 0);
    TIMEZERO = false;
    FIRSTSTEP = false;
    if (ISTEP == NSTEP_LAST) LASTSTEP = true;
  }

  // Files still being written behind the step are whole before anyone
  // hears that the run ended.
  RUN_END_FINISH();
  SETTLE_REPORT();
  // Values the output files could not hold are told before the run's end.
  OUTPUT_LIMIT_REPORT();

  // A run that ran to its end hands the front end its final values and
  // stays, still answering requests, until the front end lets it go.
  if (linked && !runAborted) {
    // The loop has counted one step past the last: the values sent from
    // here on (the time channel among them) are those of the last step and
    // carry its number.
    ISTEP -= 1;
    SEND_VALUE_LISTS();
    SEND_MONITORED();
    SEND_RUN_END();
    bool stop = false;
    do {
      credit = 0;
      RUNTIME_MESSAGES(credit, stop);
    } while (!stop);
    ISTEP += 1;
    // A front end that vanished instead of letting go has no further run.
    if (LINK_FAILED) runAborted = true;
  }

  if (OUTFILE_ON && IOUTUNIT != 0) OUTPUTFILE(outmode::CLOSE);
}
