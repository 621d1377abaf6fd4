// Time and run state of the present run.
#pragma once

#include "kernel/base/fixed_text.h"

extern double TIME;        // s, the solved instant
extern double DELT;        // s, time step (restored from DELT_RUN before every step)
extern double DELT_RUN;    // s, the run's time step
extern double FINTIM;      // s, finish time
extern double PRINT_STEP;  // s, output interval
extern double TSOLVE;      // s, start of the interval being solved
extern int ISTEP, NSTEPS, NSTEP_LAST, SNAP_IIISNP;
extern int IRUN, NRUNS;
extern bool TIMEZERO, FIRSTSTEP, LASTSTEP, LINKED;
extern bool MULTIRUN, FIRSTRUN, LASTRUN;
extern bool DISPLAY_TICK;
extern bool OUTFILE_ON, SNAPFILE_ON, SNAP_INCR, SCREENPLOT_ON, RELABEL_TIME;
// A time, in seconds, that no run reaches: the planned snapshot time and
// interval when no snapshot is planned.
constexpr double NEVER_TIME = 1.0e6;
extern double NEXT_SNAP_TIME;  // s, next planned snapshot (NEVER_TIME: none)
extern double SNAP_INTERVAL;   // s
// The planned snapshot is taken at the run's finish time: the per-run
// set-up sets NEXT_SNAP_TIME := FINTIM once the finish time is known.
extern bool SNAP_AT_FINISH;
extern double ENGINE_VERSION;
extern FixedText<4> START_MODE;  // "DATA" or "SNAP"
extern Text34 MRUNFILE_NAME;     // name of the multiple-run output

// Work a model leaves running behind the step (files written by a thread of
// their own) is finished by a routine the model registers once: the run
// loop calls each when its steps end, however they end, before the front
// end hears that the run ended. At most four; one registered again is
// registered once.
void REGISTER_RUN_END(void (*finish)());
void RUN_END_FINISH();
