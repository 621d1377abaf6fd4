// What the front end has asked of the engine while the process runs: the
// channels it watches, the push buttons pressed during the present step,
// the progress mark, the counters of the meter tables it sent, and whether
// the link to it has failed. Everything here lives for the whole process;
// only the pending buttons are emptied at the start of every run.
#pragma once

#include "kernel/base/array.h"

// Monitored channels: CHANNEL_CODE integers in the order they were added
// (a code may stand more than once), sent at every output sample.
constexpr int MAX_MONITORED = 2112;
extern Array<int, 1> MONITORED;  // MAX_MONITORED
extern int NMONITORED;

// Push buttons pressed since the start of the step: the CX address and the
// value CX held before the press. The per-run set-up sets NBUTTONS to 0.
constexpr int MAX_BUTTONS = 100;
extern Array<int, 1> BUTTON_ADDR;    // MAX_BUTTONS
extern Array<double, 1> BUTTON_OLD;  // MAX_BUTTONS
extern int NBUTTONS;

// Step at or after which the next percentage of the run is due.
extern int NEXT_PERCENT_MARK;

// Meter tables as the set-up messages fill them: node-meter entries
// received so far, the branch meter the next list message fills, and the
// three node slots that one node-meter entry leaves for the next.
extern int NPROBE_ENTRIES;
extern int NEXT_PROBE_LIST;
extern Array<int, 1> PROBE_SLOTS;  // 3

// Set once the link has failed (the front end vanished, a malformed or
// truncated message, a refused key): the run ends as a stop ends it, and
// the process entry ends with a non-zero status without the closing wait.
extern bool LINK_FAILED;

// True while the link object exists and has not failed; otherwise sets
// LINK_FAILED and returns false.
bool LINK_ALIVE();
