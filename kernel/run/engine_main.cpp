#include "kernel/run/engine_main.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "input/alloc_arrays.h"
#include "input/case_reader.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/base/utilities.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/run_parameters.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/run/console_dialogue.h"
#include "kernel/run/output_files.h"
#include "kernel/run/run_loop.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "snapshot/snapshot.h"

DateTime RUN_START_DT, RUN_STOP_DT;
Duration RUN_ELAPSED, RUN_CPU;

namespace {

// The file-unit stack is empty below the map or snapshot file.
constexpr int kBelowMap = 49;
// More steps than this could not be counted to the end of a run.
constexpr double kMaxSteps = 2.0e9;

// One record of the message unit.
void message_unit(const std::string& record) { (void)UNIT_WRITE_RECORD(IUNIT_MSG, record); }

// "<head>" run "<mid>" runs, the two numbers in five columns.
std::string run_line(const char* head, int run, const char* mid, int runs, const char* tail) {
  std::string s(head);
  ffmt::put_I(s, run, 5);
  s += mid;
  ffmt::put_I(s, runs, 5);
  s += tail;
  return s;
}

// Planned snapshots of the run when each goes to a file of its own; the
// count saturates, so an interval of nothing is simply too many.
long long snapshot_count() {
  const double n = NSTEPS * DELT / SNAP_INTERVAL;
  if (!(n < 2.0e9)) return 2000000000LL;
  return static_cast<long long>(n);
}

void read_date_time(DateTime& t) { DATE_TIME(t.year, t.month, t.day, t.hour, t.minute, t.second); }

// How far the present run has come from the snapshot it starts from, for
// the note a fatal stop adds: a run that stops soon after the start was
// led there by the snapshot's values, which the stop's own report does not
// say. NONE: a run from data, or no run under way.
enum class FromSnapshot { NONE, READING, READ };
FromSnapshot g_from_snapshot = FromSnapshot::NONE;
// s, the time of the snapshot's state.
double g_snapshot_time = 0.0;

// Steps after the snapshot's step within which a stop is taken to come
// from the snapshot's values. The compiled case's fault snapshot, changed
// one value at a time (every integer and real: 36502 copies), stopped
// after its reader had taken it in 186 copies (or in the map file of its
// map update): 3 before the first step, 115 in step 1, 59 in steps 2 to 5
// (52 of them a value of a line's travelling-wave buffer, which reaches
// the solution at the step its place in the buffer gives), 8 in steps 8
// and 9, and one in step 65 (a switch list naming a branch that is no
// switch). 20 is over twice the 9 of the rest, for lines longer than the
// case's, and leaves out a stop as late as the last, by which the run's
// own course could as well have led there.
constexpr int kNotedSteps = 20;

// Whatever ends the engine (a fatal stop among it) leaves no run under
// way for a later stop of the same process to name.
struct SnapshotRunEnds {
  ~SnapshotRunEnds() { g_from_snapshot = FromSnapshot::NONE; }
};

void snapshot_note(const StopShown& shown) {
  const FromSnapshot at = g_from_snapshot;
  g_from_snapshot = FromSnapshot::NONE;
  if (at == FromSnapshot::NONE) return;
  const std::string_view name = CASEFILE.trimmed();
  double t = TIME;
  int steps = 0;
  if (at == FromSnapshot::READING) {
    // The snapshot's own lines are refused by its reader, which names it;
    // a file it names (the map file of its map update) is read on a unit
    // above it, and a stop there may have named only that file.
    if (IUNIT <= kBelowMap + 1 || shown.data_file == name || shown.map_file == name) return;
  } else {
    // Until the run loop sets the time of its first step, TIME is the
    // snapshot's: the set-up and the checks before the first step count
    // no step. The steps end at NSTEP_LAST, and what the loop does after
    // them (the files closed) is no longer the snapshot's doing.
    t = g_snapshot_time;
    const double gone = (TIME - t) / DELT;
    if (!(gone < kNotedSteps + 0.5)) return;
    steps = NINT(gone);
    if (steps > 0 && ISTEP > NSTEP_LAST) return;
  }
  std::string when = ffmt::G(t, 24, 16);
  when.erase(0, when.find_first_not_of(' '));
  when.erase(when.find_last_not_of(' ') + 1);
  std::string line = "The run started from snapshot " + std::string(name) + " at " + when + " s, ";
  if (steps == 0)
    line += "before its first step";
  else
    line += ffmt::I(steps, 0) + (steps == 1 ? " step before" : " steps before");
  ffmt::console(line, ": the snapshot's values led to this stop");
}
const AtProgramStart kSnapshotNamedAtStop([] { REGISTER_STOP_NOTE(snapshot_note); });

}  // namespace

Duration ELAPSED_TIME(const DateTime& start, const DateTime& stop) {
  Duration d;
  d.seconds = stop.second - start.second;
  d.minutes = stop.minute - start.minute;
  d.hours = stop.hour - start.hour;
  if (d.seconds < 0) {
    d.seconds += 60;
    d.minutes -= 1;
  }
  if (d.minutes < 0) {
    d.minutes += 60;
    d.hours -= 1;
  }
  if (d.hours < 0) d.hours += 24;
  return d;
}

void RUN_START_REPORT(DateTime& start, bool linkFlag) {
  read_date_time(start);
  if (linkFlag) {
    MSGOUT(1, 2, ENGINE_VERSION);
    MSGOUT(5, 83, start.month, start.day, start.year);
    MSGOUT(5, 84, start.hour, start.minute, start.second);
  } else {
    OUTMSG(231, 0, 0, 0, ENGINE_VERSION);
    OUTMSG(232, start.year, start.month, start.day);
    OUTMSG(233, start.hour, start.minute, start.second);
  }
}

void RUN_SETUP() {
  IOUTUNIT = 0;
  // The progress line marks every run afresh, also a later engine run of
  // the same process that counts its runs from 1 again.
  PROGRESS_RUN = 0;
  NBUTTONS = 0;
  FIRSTRUN = IRUN == 1;
  LASTRUN = IRUN == NRUNS;
  DELT_RUN = DELT;
  if (PRINT_STEP < DELT) PRINT_STEP = DELT;
  NSNAP = 0;
  NSNAP_MAN = 0;
  SNAP_NOW = false;

  // The finish time given for a snapshot start counts from the snapshot;
  // later runs of a multiple run keep the finish time made absolute.
  const int S = SNAP_IIISNP;
  if (S > 0 && FIRSTRUN) FINTIM += S * DELT;
  const double steps = FINTIM / DELT;
  if (!(steps <= kMaxSteps)) {
    ffmt::console("ERROR: Finish time", FINTIM, " is too many time steps of", DELT);
    ERRSTOP("RUN_SETUP", stopkind::GENERAL);
  }
  NSTEPS = static_cast<int>(std::lround(steps));
  if (S > 0) NSTEPS -= S + 1;
  // A snapshot asked for at a time of 0 or less is taken at the finish.
  if (SNAP_AT_FINISH) NEXT_SNAP_TIME = FINTIM;

  for (int k = 1; k <= NSUBSYS; ++k) {
    // The first step triangularises the whole matrix (NTRIANG 0: there are
    // no factors yet). A run from a snapshot keeps the row from which the
    // matrix had changed when the snapshot was taken: rebuilding the
    // factors the file does not hold is no change of the network, and
    // taken as one it would re-solve and halve the first step where the
    // uninterrupted run did neither.
    NTRIANG(k) = 0;
    if (S == 0 || MXINV(k) < 1 || MXINV(k) > NBUS(k) + 1) MXINV(k) = 1;
    MXLIN(k) = 0;
    NUNSETTLED(k) = NRESOLVED(k) = 0;
    // A run from a snapshot goes on with the chatter counts it holds.
    for (int n = 1; n <= NBUS(k); ++n) {
      if (S == 0) CHATCNT_ND(n, k) = 0;
      CHATPRT_ND(n, k) = true;
    }
    for (int b = 1; b <= NBRANCH(k); ++b) {
      if (S == 0) CHATCNT_BR(b, k) = 0;
      CHATPRT_BR(b, k) = true;
    }
  }

  if (FIRSTRUN) {
    if (OUTFILE_ON && NPGBS <= 0) OUTFILE_ON = false;
    if (SNAP_INCR && snapshot_count() > 10) ffmt::console("Warning: Too many snapshots");
  }
}

void ENGINE_MAIN(bool& /*protocolFlag*/, bool& linkFlag, std::string_view /*host*/, uint16_t /*port*/) {
  BUILD_STAMP(BUILD_TEXT);
  ENGINE_VERSION = 4.4;
  LAST_LINE = "";
  READ_LINE_FILE = "";
  FIRSTRUN = true;
  IUNIT = kBelowMap;
  INVALID_ANSWERS = 0;
  NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;

  if (linkFlag) {
    LINKED = true;
    RUNINFO_LINK();
    RUN_START_REPORT(RUN_START_DT, linkFlag);
  } else {
    LINKED = false;
    RUN_START_REPORT(RUN_START_DT, linkFlag);
    DIALOG();
  }

  ffmt::console("****");
  ffmt::console("* KAVEL for MIRVO Torv: ", BUILD_TEXT);
  ffmt::console("****");

  bool aborted = false;
  const SnapshotRunEnds run_ends;
  for (IRUN = 1; IRUN <= NRUNS; ++IRUN) {
    IUNIT = kBelowMap;
    SNAP_IIISNP = 0;
    INVALID_ANSWERS = 0;
    // The readers count what they read from these: each run reads its case
    // afresh, so it counts from nothing again.
    NXFMR = 0;
    NTLINE = NTLINE_PH = NTLINE_MFDTD = 0;
    if (MULTIRUN) message_unit(run_line("=> KAVEL Run # ", IRUN, " of ", NRUNS, " Started..."));

    if (START_MODE == "DATA") {
      g_from_snapshot = FromSnapshot::NONE;
      READDATA();
    } else {
      g_from_snapshot = FromSnapshot::READING;
      READSNP();
      g_from_snapshot = FromSnapshot::READ;
      g_snapshot_time = TIME;
    }
    RUN_SETUP();
    if (FIRSTRUN && SNAP_INCR) {
      const long long n = snapshot_count();
      if (n > 10) OUTMSG(MULTIRUN ? 229 : 230, static_cast<int>(n));
    }

    RUNLOOP(linkFlag, aborted);
    g_from_snapshot = FromSnapshot::NONE;

    if (MULTIRUN && !linkFlag) message_unit(run_line("=> Completed run # ", IRUN, " of ", NRUNS, ""));
    if (LASTRUN)
      for (int k = 1; k <= NSUBSYS; ++k) OUTMSG(203, k, NTRIANG(k));
    if (aborted) break;
  }

  if (aborted && MULTIRUN) {
    const std::string rule(51, '*');
    ffmt::console(" ");
    ffmt::console(rule);
    ffmt::console("WARNING: MIRVO aborted KAVEL on run", IRUN, " of", NRUNS);
    ffmt::console("KAVEL did not close Multiple-run output file(s).");
    ffmt::console("This may cause file system error on next run.");
    ffmt::console(rule);
    ffmt::console(" ");
  }

  RUN_FINISH_REPORT(linkFlag, RUN_START_DT);
  std::fflush(stdout);
  DEALLOCALL();
  // Matrices that were never made (no run read its case) are no fault at
  // the end: the release has nothing else to report.
  int status = 0;
  SSMAT_FREEALL(status);
}

void RUN_FINISH_REPORT(bool linkFlag, const DateTime& start) {
  LAST_LINE = "";
  CPU_TIME(RUN_CPU.hours, RUN_CPU.minutes, RUN_CPU.seconds, RUN_CPU.milliseconds);
  read_date_time(RUN_STOP_DT);
  RUN_ELAPSED = ELAPSED_TIME(start, RUN_STOP_DT);

  LAST_LINE = CASEFILE;
  OUTMSG(234, 0, 0, 0, 0.0, 0.0, LAST_LINE.view());

  // Each run's own value files, as that run named them.
  if (OUTFILE_ON) {
    const int last = IRUN < NRUNS ? IRUN : NRUNS;
    for (int r = 1; r <= last; ++r) {
      LASTRUN = r == NRUNS;
      if (LASTRUN || NMPGB > 0) {
        IRUN = r;
        OUTPUTFILE(outmode::REPORT);
      }
    }
    IRUN = last > 0 ? last + 1 : 1;
  }
  SNAPFILE(0);
  if (NRUNS > 1) {
    LAST_LINE = MRUNFILE_NAME;
    OUTMSG(237, 0, 0, 0, 0.0, 0.0, LAST_LINE.view());
  }

  if (linkFlag) {
    MSGOUT(5, 85, RUN_STOP_DT.hour, RUN_STOP_DT.minute, RUN_STOP_DT.second);
    MSGOUT(5, 87, RUN_ELAPSED.hours, RUN_ELAPSED.minutes, RUN_ELAPSED.seconds);
    MSGOUT(5, 86, RUN_CPU.hours, RUN_CPU.minutes, RUN_CPU.seconds, RUN_CPU.milliseconds);
  } else {
    LAST_LINE = "";
    OUTMSG(238, start.year, start.month, start.day);
    OUTMSG(239, start.hour, start.minute, start.second);
    OUTMSG(240, RUN_STOP_DT.hour, RUN_STOP_DT.minute, RUN_STOP_DT.second);
  }
}

int CURRENT_RUN() { return IRUN; }
int NUMBER_OF_RUNS() { return NRUNS; }

void END_RUN_REQUEST() {
  NONSTD_MESSAGE(0, 0, nonstd::WARNING, "WARNING: Run ended on user request.");
  NONSTD_MESSAGE(0, 0, nonstd::CLOSE, "Continuing with next run (if applicable).");
  NSTEP_LAST = ISTEP + 1;
}

void KAVEL_STOP() {
  NONSTD_MESSAGE(0, 0, nonstd::ERROR, "ERROR: KAVEL is Terminated by a User-Written Routine");
  NONSTD_MESSAGE(0, 0, nonstd::ADD, "This message is generated by a call to KAVEL_STOP in your");
  NONSTD_MESSAGE(0, 0, nonstd::ADD, "code. You should communicate any diagnostic messages before");
  NONSTD_MESSAGE(0, 0, nonstd::CLOSE, "calling this routine.");
  ERRSTOP("KAVEL_STOP", stopkind::GENERAL);
}
