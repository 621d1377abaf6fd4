#include "kernel/link/run_parameters.h"

#include <algorithm>
#include <climits>
#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/link_routines.h"
#include "kernel/link/probe_tables.h"
#include "kernel/run/console_dialogue.h"
#include "kernel/run/output_files.h"
#include "snapshot/snapshot.h"

namespace {

std::string num(long long v) { return ffmt::I(v, 0); }

// Without its run parameters the engine has nothing to run.
[[noreturn]] void setup_lost() {
  LINK_FAILED = true;
  ffmt::console("Link to the front end lost before the run parameters were complete");
  ERRSTOP("RUNINFO_LINK", stopkind::GENERAL);
}

void set_defaults() {
  START_MODE = "DATA";
  CASEFILE = "datafile";
  FINTIM = 0.5;
  NPGBS = 10;
  RELABEL_TIME = false;
  OUTFILE_ON = false;
  OUTFILE_NAME = "out";
  SNAPFILE_ON = false;
  NEXT_SNAP_TIME = NEVER_TIME;
  SNAP_INTERVAL = NEVER_TIME;
  SNAP_INCR = false;
  SNAPFILE_NAME = "snap.snp";
  RTSNAPFILE_NAME = "runtime.snp";
  SCREENPLOT_ON = false;
  MULTIRUN = false;
  NRUNS = 1;
  MRUNFILE_NAME = "mrun";
}

// A file name that names no file of its own (said as the dialogue says
// it) cannot be asked for again as the dialogue asks: the run stops there,
// before anything is written under it.
void refuse_nameless(bool refused) {
  if (refused) ERRSTOP("RUNINFO_LINK", stopkind::GENERAL);
}

// Each set-up message reads all its fields first and acts only when they
// were all there: a truncated message fails the link and changes nothing.
void data_file() {
  Text34 name;
  LINK_GETS(0, name);
  if (!LINK_ALIVE()) return;
  CASEFILE = name;
  START_MODE = "DATA";
  RELABEL_TIME = false;
  MAPUPD_NAME = CASEFILE;
}

void start_snapshot() {
  Text34 name;
  LINK_GETS(0, name);
  const int relabel = LINK_NEXTI(0);
  const double finish = LINK_NEXTR(0);
  if (!LINK_ALIVE()) return;
  refuse_nameless(SNAP_NAME_REFUSED(name.view()));
  CASEFILE = name;
  FINTIM = finish;
  START_MODE = "SNAP";
  RELABEL_TIME = relabel == 1;
}

void output_file() {
  Text34 name;
  LINK_GETS(0, name);
  if (!LINK_ALIVE()) return;
  refuse_nameless(OUTPUT_NAME_REFUSED(name.view()));
  OUTFILE_NAME = name;
  OUTFILE_ON = true;
}

void no_snapshot() {
  NEXT_SNAP_TIME = NEVER_TIME;
  SNAP_INTERVAL = NEVER_TIME;
  SNAPFILE_ON = false;
  SNAP_INCR = false;
}

// A first time T of 0 means the first step (DELT is still 0 before any case
// is read); a negative T puts the snapshot beyond the finish time. A count
// code below 1 asks for one snapshot, 1 for one at every multiple of T into
// the same file, 2 for the same into numbered files.
void snapshots() {
  Text34 name;
  LINK_GETS(0, name);
  const double t = LINK_NEXTR(0);
  const int n = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  refuse_nameless(SNAP_NAME_REFUSED(name.view()));
  SNAPFILE_NAME = name;
  if (t > 0.0) {
    NEXT_SNAP_TIME = t;
  } else if (t < 0.0) {
    NEXT_SNAP_TIME = FINTIM + 1.0e12;
  } else {
    NEXT_SNAP_TIME = DELT;
  }
  SNAPFILE_ON = true;
  if (n >= 1) {
    SNAP_INTERVAL = NEXT_SNAP_TIME;
    SNAP_INCR = n == 2;
  } else {
    SNAP_INTERVAL = FINTIM + 1.0e12;
    SNAP_INCR = false;
  }
}

void runs() {
  const int n = LINK_NEXTI(0);
  Text34 name;
  LINK_GETS(0, name);
  if (!LINK_ALIVE()) return;
  NRUNS = n;
  MRUNFILE_NAME = name;
  MULTIRUN = NRUNS > 1;
}

// A list of single numbers or of pairs, of which the first `keep` entries
// are stored through put; the rest is read and dropped. Returns the count
// of entries dropped for want of room.
template <class Put>
int read_list(int width, int keep, Put put) {
  const int m = LINK_NEXTI(0);
  int dropped = 0;
  for (int i = 1; i <= m && LINK_ALIVE(); ++i) {
    const int a = LINK_NEXTI(0);
    const int b = width == 2 ? LINK_NEXTI(0) : 0;
    if (i <= keep) {
      put(i, a, b);
    } else {
      ++dropped;
    }
  }
  return dropped;
}

}  // namespace

void RUNINFO_LINK() {
  set_defaults();
  for (;;) {
    if (!LINK_RECV(0, true)) {
      if (!LINK_ALIVE()) setup_lost();
      continue;
    }
    const int code = LINK_NEXTI(0);
    switch (code) {
      case CFG_DATA_FILE:
        data_file();
        break;
      case CFG_START_SNAPSHOT:
        start_snapshot();
        break;
      case CFG_OUTPUT_OFF:
        OUTFILE_ON = false;
        break;
      case CFG_OUTPUT_FILE:
        output_file();
        break;
      case CFG_NO_SNAPSHOT:
        no_snapshot();
        break;
      case CFG_SNAPSHOTS:
        snapshots();
        break;
      case CFG_RUNS:
        runs();
        break;
      case CFG_PROBE_SIZES:
        PROBE_SETUP();
        break;
      case CFG_PROBE_ENTRY:
        PROBE_ENTRY();
        break;
      case CFG_PROBE_LISTS:
        PROBE_LISTS();
        break;
      default:
        // Unknown set-up messages are passed over, fields unread.
        break;
    }
    if (!LINK_ALIVE()) setup_lost();
    if (code == CFG_END) break;
  }

  // The start file is only tried here; the case reader reports it again
  // when the run needs it.
  if (START_MODE == "DATA") {
    if (!START_FILE_EXISTS()) MSGOUT(3, 3, CASEFILE);
  } else {
    SNAP_OK();
  }
}

void PROBE_SETUP() {
  int size[5];
  for (int& s : size) s = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  // The tables are sized once per process; a second set of sizes would
  // leave the entries already received pointing into other rows.
  if (PROBE_VAL.allocated()) {
    ENGINE_WARNING("Meter sizes sent again are ignored; the first ones stay.");
    return;
  }
  for (int& s : size) s = std::max(s, 0);
  // Counted as allocated: a size of 0 still takes one place. The branch
  // meters are bounded first, so that the product cannot overflow.
  const auto room = [&](int k) { return static_cast<long long>(std::max(size[k], 1)); };
  if (size[0] > MAX_PROBE_METERS || size[1] > MAX_PROBE_METERS ||
      room(1) * 3 * (room(2) + room(3) + room(4)) > MAX_PROBE_LIST_ENTRIES) {
    ENGINE_WARNING("Meter sizes " + num(size[0]) + ", " + num(size[1]) + ", " + num(size[2]) + ", " + num(size[3]) +
                   ", " + num(size[4]) + " refused: more than " + num(MAX_PROBE_METERS) + " meters or " +
                   num(MAX_PROBE_LIST_ENTRIES) + " list entries.");
    return;
  }
  ALLOCGRP18(size[0], size[1], size[2], size[3], size[4]);
  PROBE_VAL.fill(0.0);
  PROBE_BRVAL.fill(0.0);
  PROBE_KIND.fill(0);
  PROBE_NODES.fill(0);
  PROBE_SSLIST.fill(0);
  PROBE_LIST1.fill(0);
  PROBE_LIST2.fill(0);
  PROBE_LIST3.fill(0);
}

void PROBE_ENTRY() {
  const int ss = LINK_NEXTI(0);
  const int c = LINK_NEXTI(0);
  // The k-th node goes to slot (k - 1) mod 3 + 1; slots not written keep
  // what the entry before left there.
  for (int k = 1; k <= c && LINK_ALIVE(); ++k) PROBE_SLOTS((k - 1) % 3 + 1) = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  if (NPROBE_ENTRIES < INT_MAX) ++NPROBE_ENTRIES;
  const int i = NPROBE_ENTRIES;
  if (!PROBE_KIND.allocated()) {
    ENGINE_WARNING("Node meter " + num(i) + " came before the meter sizes and is dropped.");
    return;
  }
  const int n = PROBE_KIND.extent(1);
  if (i > n) {
    ENGINE_WARNING("Node meter " + num(i) + " is beyond the " + num(n) + " of the meter sizes and is dropped.");
    return;
  }
  PROBE_KIND(i, 1) = ss;
  PROBE_KIND(i, 2) = c;
  for (int k = 1; k <= 3; ++k) PROBE_NODES(i, k) = PROBE_SLOTS(k);
}

void PROBE_LISTS() {
  const int r = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  const int j = NEXT_PROBE_LIST;
  const bool tables = PROBE_SSLIST.allocated();
  const int n = tables ? PROBE_KIND.extent(1) : 0;
  const bool keep = tables && j <= PROBE_SSLIST.extent(1);
  if (keep) PROBE_SSLIST(j) = r;
  // The node meter tells how many conductors follow. Of one the engine
  // does not hold (never sent, dropped, or all the tables refused) the
  // front end still sent as many as it has: the message is read to its end,
  // so that the next one is read from its start.
  const bool known = r >= 1 && r <= n;
  const int c = known ? PROBE_KIND(r, 2) : 0;
  const int l1 = keep ? PROBE_LIST1.extent(3) : 0;
  const int l2 = keep ? PROBE_LIST2.extent(3) : 0;
  const int l3 = keep ? PROBE_LIST3.extent(3) : 0;
  int dropped = 0;
  for (int d = 1; LINK_ALIVE() && (known ? d <= c : LINK_MORE(0)); ++d) {
    const bool here = d <= 3;
    dropped += read_list(1, here ? l1 : 0, [&](int i, int a, int) { PROBE_LIST1(j, d, i) = a; });
    dropped += read_list(2, here ? l2 : 0, [&](int i, int a, int b) {
      PROBE_LIST2(j, d, i, 1) = a;
      PROBE_LIST2(j, d, i, 2) = b;
    });
    dropped += read_list(2, here ? l3 : 0, [&](int i, int a, int b) {
      PROBE_LIST3(j, d, i, 1) = a;
      PROBE_LIST3(j, d, i, 2) = b;
    });
  }
  if (!LINK_ALIVE()) return;
  if (NEXT_PROBE_LIST < INT_MAX) ++NEXT_PROBE_LIST;
  if (!tables) {
    ENGINE_WARNING("Branch meter " + num(j) + " came before the meter sizes and is dropped.");
    return;
  }
  if (!keep) {
    ENGINE_WARNING("Branch meter " + num(j) + " is beyond the " + num(PROBE_SSLIST.extent(1)) +
                   " of the meter sizes and is dropped.");
    return;
  }
  if (r < 1 || r > n)
    ENGINE_WARNING("Branch meter " + num(j) + " names node meter " + num(r) + ", which does not exist.");
  if (dropped > 0)
    ENGINE_WARNING("Branch meter " + num(j) + ": " + num(dropped) +
                   " list entries beyond the meter sizes are dropped.");
}
