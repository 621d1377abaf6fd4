#include "kernel/run/console_dialogue.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/run_state.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"

namespace {

constexpr int kMaxRuns = 10000;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The answers taken so far in this run's dialogue.
int answers_read = 0;

// The console input ended with a question open (an answers file shorter
// than the dialogue, or Ctrl-D): no later answer can come, so the run ends
// here, saying so, rather than counting the missing answers as wrong ones.
[[noreturn]] void answers_ended() {
  ffmt::console("The console input ended with no answer to the question above (" + ffmt::I(answers_read, 0) +
                (answers_read == 1 ? " answer" : " answers") + " read before it)");
  ERRSTOP("DIALOG", stopkind::GENERAL);
}

// An answer taken, the status of its read: whether it could be read; the
// run ends when there was none.
bool answered(ReadStatus st) {
  if (st == ReadStatus::END_OF_FILE) answers_ended();
  ++answers_read;
  return st == ReadStatus::OK;
}

// The next answer's line.
bool next_answer(std::string_view& rec) { return answered(UNIT_READ_RECORD(IUNIT_IN, rec)); }

// A choice: an optionally signed integer in the first six columns, blanks
// around it allowed; a blank field is 0. False for anything else.
bool read_choice(int& v) {
  std::string_view rec;
  if (!next_answer(rec)) return false;
  std::string_view f = rec.substr(0, std::min<std::size_t>(rec.size(), 6));
  while (!f.empty() && is_blank(f.front())) f.remove_prefix(1);
  while (!f.empty() && is_blank(f.back())) f.remove_suffix(1);
  if (f.empty()) {
    v = 0;
    return true;
  }
  const bool negative = f.front() == '-';
  if (f.front() == '+' || f.front() == '-') f.remove_prefix(1);
  if (f.empty()) return false;
  int n = 0;
  for (char c : f) {
    if (c < '0' || c > '9') return false;
    n = 10 * n + (c - '0');
  }
  v = negative ? -n : n;
  return true;
}

// A name: the first 34 characters of the line.
bool read_name(Text34& name) {
  std::string_view rec;
  if (!next_answer(rec)) return false;
  name.assign(rec);
  return true;
}

// A time in free format; a value that is not a finite number is no time.
bool read_time(double& t) { return answered(READ_LIST(IUNIT_IN, {t})) && std::isfinite(t); }

// An invalid answer: counted and answered; true when it was the third of
// the run, which starts the dialogue again. The fourth ends the run.
bool refused() {
  BADRESPONSE();
  if (INVALID_ANSWERS != 3) return false;
  OUTMSG(108);
  return true;
}

void set_defaults() {
  START_MODE = "DATA";
  CASEFILE = "datafile";
  FINTIM = 0.5;
  OUTFILE_NAME = "out";
  NPGBS = 10;
  RELABEL_TIME = false;
  OUTFILE_ON = false;
  SNAPFILE_NAME = "snap";
  SCREENPLOT_ON = false;
  MULTIRUN = false;
  NRUNS = 1;
  MRUNFILE_NAME = "mrun";
}

void no_snapshots() {
  SNAPFILE_ON = false;
  SNAP_INCR = false;
  SNAP_AT_FINISH = false;
  NEXT_SNAP_TIME = NEVER_TIME;
  SNAP_INTERVAL = NEVER_TIME;
}

// The planned snapshots; false when the dialogue starts again.
bool ask_snapshots() {
  for (;;) {
    // A question asked again starts from no snapshot, so that an answer of
    // 0 after an invalid file name leaves none planned.
    no_snapshots();
    OUTMSG(302);
    int kind = 0;
    if (!read_choice(kind)) {
      if (refused()) return false;
      continue;
    }
    if (kind == 0) return true;

    SNAPFILE_ON = true;
    double t = SNAP_INTERVAL;
    for (;;) {
      OUTMSG(303);
      if (read_time(t)) break;
      if (refused()) return false;
    }
    SNAP_INTERVAL = t;
    if (t <= 0.0) {
      ffmt::console("Warning: Invalid snap time.");
      ffmt::console("Snap will be taken at the end of the run");
      // The finish time is known only when the run starts; until then the
      // present one stands in. One snapshot, so no interval follows it.
      SNAP_AT_FINISH = true;
      NEXT_SNAP_TIME = FINTIM;
    } else {
      NEXT_SNAP_TIME = SNAP_INTERVAL;
    }
    if (kind == -1)
      SNAP_INCR = false;
    else if (kind == -2)
      SNAP_INCR = true;
    else
      SNAP_INTERVAL = NEVER_TIME;
    if (SNAP_AT_FINISH) SNAP_INTERVAL = NEVER_TIME;

    OUTMSG(304);
    Text34 name;
    if (read_name(name) && !SNAP_NAME_REFUSED(name.view())) {
      SNAPFILE_NAME = name;
      return true;
    }
    if (refused()) return false;
  }
}

bool ask_map_file() {
  for (;;) {
    OUTMSG(305);
    ffmt::console("(case_name.map)");
    Text34 name;
    if (!read_name(name)) name = "";
    CASEFILE = name;
    LAST_LINE = CASEFILE;
    MAPNAME_FROM_DATA();
    if (START_FILE_EXISTS()) {
      MAPUPD_NAME = CASEFILE;
      return true;
    }
    ++INVALID_ANSWERS;
    OUTMSG(103, 0, 0, 0, 0.0, 0.0, LAST_LINE.view());
    if (INVALID_ANSWERS == 3) {
      OUTMSG(108);
      return false;
    }
    if (INVALID_ANSWERS > 3) OUTMSG(402);
  }
}

// A choice of 0 or 1; false when the dialogue starts again.
bool ask_yes_no(int message, bool& answer) {
  for (;;) {
    OUTMSG(message);
    int a = 0;
    if (read_choice(a) && (a == 0 || a == 1)) {
      answer = a == 1;
      return true;
    }
    if (refused()) return false;
  }
}

bool ask_runs() {
  for (;;) {
    OUTMSG(310);
    int n = 0;
    if (read_choice(n) && n >= 1 && n <= kMaxRuns) {
      NRUNS = n;
      MULTIRUN = n >= 2;
      return true;
    }
    if (refused()) return false;
  }
}

bool ask_output_file() {
  for (;;) {
    OUTMSG(307);
    int a = 0;
    const bool read = read_choice(a);
    if (read && a == 0) {
      OUTFILE_ON = false;
      return true;
    }
    if (read && a == 1) break;
    if (refused()) return false;
  }
  // A name refused is asked for again, not the question before it, so that
  // the answers after it (an answers file's lines) stay on their questions.
  for (;;) {
    OUTMSG(308);
    Text34 name;
    // The files are named by the name up to its first blank or ".": a
    // name that names no file by it would name hidden files ".inf",
    // "_01.out" and so on, so it is refused as no name.
    if (read_name(name) && !OUTPUT_NAME_REFUSED(name.view())) {
      OUTFILE_ON = true;
      OUTFILE_NAME = name;
      return true;
    }
    if (refused()) return false;
  }
}

// The start snapshot and the finish time counted from it.
bool ask_start_snapshot() {
  for (;;) {
    OUTMSG(317);
    Text34 name;
    if (read_name(name) && !SNAP_NAME_REFUSED(name.view())) {
      CASEFILE = name;
      break;
    }
    if (refused()) return false;
  }
  SNAP_OK();
  for (;;) {
    OUTMSG(318, 0, 0, 0, TIME);
    ffmt::console("How long do you want to run the case?");
    double t = FINTIM;
    if (read_time(t) && t >= DELT) {
      FINTIM = t;
      return true;
    }
    if (refused()) return false;
  }
}

// One pass of the dialogue from its first question; false when it has to
// start again.
bool dialogue_pass() {
  set_defaults();
  no_snapshots();

  OUTMSG(301);
  int a = 0;
  if (!read_choice(a)) {
    refused();
    return false;
  }
  START_MODE = a == 1 ? "SNAP" : "DATA";

  if (!ask_snapshots()) return false;

  const bool data_start = START_MODE == "DATA";
  if (data_start) {
    RELABEL_TIME = false;
    if (!ask_map_file()) return false;
  } else if (!ask_yes_no(306, RELABEL_TIME)) {
    return false;
  }

  if (!ask_runs()) return false;
  if (!ask_output_file()) return false;
  if (NRUNS > 1) OUTMSG(316);
  if (!ask_yes_no(309, SCREENPLOT_ON)) return false;

  return data_start || ask_start_snapshot();
}

}  // namespace

void DIALOG() {
  answers_read = 0;
  while (!dialogue_pass()) {
  }
}

bool START_FILE_EXISTS() {
  const bool ok = UNIT_OPEN(IUNIT, CASEFILE.view(), openmode::READ);
  UNIT_CLOSE(IUNIT);
  return ok;
}

void MAPNAME_FROM_DATA() {
  const std::string_view name = CASEFILE.view();
  for (std::size_t i = 0; i < 31; ++i) {
    const std::string_view ext = name.substr(i, 4);
    if (ext != ".dat" && ext != ".dta") continue;
    ffmt::console("Warning: ", name.substr(0, i + 4), " has been interpreted as");
    std::memcpy(CASEFILE.data() + i, ".map", 4);
    ffmt::console("     >>> ", CASEFILE.view().substr(0, i + 4), " <<<");
    return;
  }
}

bool SNAP_OK() {
  SNAPFILE(1);
  return SNAP_HEAD_OK();
}

bool SNAP_HEAD_OK() {
  RDCMNT();
  const Text72 token = GET_KEYWORD(LAST_LINE.view());
  if (token[0] != '4') {
    ffmt::console("ERROR: KAVEL: Incompatible snap-shot file");
    if (token == "******") ffmt::console("Seems like a MIRVO V2 snap-shot file");
    if (token[0] == '3') ffmt::console("Seems like a MIRVO V3 snap-shot file");
    ERRSTOP("SNAP_OK", stopkind::DATA_FILE);
  }

  double version = 0.0, t = 0.0, dt = 0.0;
  const ReadStatus st = READ_LIST(IUNIT, {version, t, dt});
  if (st == ReadStatus::END_OF_FILE) {
    ffmt::console("KAVEL: Unexpected End_Of_File");
    CLOSEFILE();
    ERRSTOP("SNAP_OK", stopkind::DATA_FILE);
  }
  // A time step that is not positive could not step the run on.
  if (st != ReadStatus::OK || !std::isfinite(t) || !std::isfinite(dt) || !(dt > 0.0)) {
    ffmt::console("KAVEL: Error while reading snap file:");
    CLOSEFILE();
    ERRSTOP("SNAP_OK", stopkind::DATA_FILE);
  }
  if (!(std::fabs(version - ENGINE_VERSION) <= 1e-6)) {
    CLOSEFILE();
    OUTMSG(107, 0, 0, 0, 0.0, 0.0, CASEFILE.view());
    ERRSTOP("SNAP_OK", stopkind::DATA_FILE);
  }
  TIME = t;
  DELT = dt;
  // The planned snapshot time counts from the start snapshot.
  if (SNAPFILE_ON) NEXT_SNAP_TIME += TIME;
  CLOSEFILE();
  return true;
}
