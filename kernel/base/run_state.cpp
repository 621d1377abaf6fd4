/*
 * Holds the run's shared time and state as plain globals, with the values they have before any run
 * is set up, and a small table of finishing routines. REGISTER_RUN_END fills the table and
 * RUN_END_FINISH calls its entries in the order of registration.
 */
#include "kernel/base/run_state.h"

#include <cstdio>
#include <cstdlib>

double TIME = 0.0;
double DELT = 0.0;
double DELT_RUN = 0.0;
double FINTIM = 0.0;
double PRINT_STEP = 0.0;
double TSOLVE = 0.0;
int ISTEP = 0, NSTEPS = 0, NSTEP_LAST = 0, SNAP_IIISNP = 0;
int IRUN = 0, NRUNS = 0;
bool TIMEZERO = false, FIRSTSTEP = false, LASTSTEP = false, LINKED = false;
bool MULTIRUN = false, FIRSTRUN = false, LASTRUN = false;
bool DISPLAY_TICK = false;
bool OUTFILE_ON = false, SNAPFILE_ON = false, SNAP_INCR = false, SCREENPLOT_ON = false, RELABEL_TIME = false;
double NEXT_SNAP_TIME = NEVER_TIME;
double SNAP_INTERVAL = 0.0;
bool SNAP_AT_FINISH = false;
double ENGINE_VERSION = 4.4;
FixedText<4> START_MODE("DATA");
Text34 MRUNFILE_NAME("mrun");

namespace {
constexpr int kMaxRunEnds = 4;
// Plain arrays, set before any constructor runs, so that owners may
// register from static initialisation.
void (*g_run_ends[kMaxRunEnds])() = {};
int g_run_end_count = 0;
}  // namespace

void REGISTER_RUN_END(void (*finish)()) {
  // Repeats are looked for before the limit is tested, so a known routine is accepted again even
  // when the table is full.
  for (int i = 0; i < g_run_end_count; ++i)
    if (g_run_ends[i] == finish) return;
  if (finish == nullptr || g_run_end_count == kMaxRunEnds) {
    std::fprintf(stderr, "Run state: cannot register more than %d run-end routines\n", kMaxRunEnds);
    std::abort();
  }
  g_run_ends[g_run_end_count++] = finish;
}

void RUN_END_FINISH() {
  // The entries stay in the table, so a later call runs the same routines again.
  for (int i = 0; i < g_run_end_count; ++i) g_run_ends[i]();
}
