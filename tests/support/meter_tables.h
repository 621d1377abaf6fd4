// The front end's meter tables released and their counters back at their
// process-start values, so that the next set of meter sizes is taken.
#pragma once

#include "kernel/link/frontend_state.h"
#include "kernel/link/probe_tables.h"

inline void release_meter_tables() {
  PROBE_VAL.release();
  PROBE_KIND.release();
  PROBE_NODES.release();
  PROBE_SSLIST.release();
  PROBE_LIST1.release();
  PROBE_LIST2.release();
  PROBE_LIST3.release();
  PROBE_BRVAL.release();
  NPROBE_NODE = NPROBE_BR = 0;
  NPROBE_ENTRIES = 0;
  NEXT_PROBE_LIST = 1;
  PROBE_SLOTS.fill(0);
}
