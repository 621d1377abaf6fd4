/*
 * Holds the process-wide storage for front-end requests, and a link test that latches LINK_FAILED:
 * a later passing test returns true but does not clear the flag.
 */
#include "kernel/link/frontend_state.h"

#include "kernel/link/link_routines.h"
#include "kernel/link/link_transport.h"

Array<int, 1> MONITORED{MAX_MONITORED};
int NMONITORED = 0;

Array<int, 1> BUTTON_ADDR{MAX_BUTTONS};
Array<double, 1> BUTTON_OLD{MAX_BUTTONS};
int NBUTTONS = 0;

int NEXT_PERCENT_MARK = 0;

int NPROBE_ENTRIES = 0;
int NEXT_PROBE_LIST = 1;
Array<int, 1> PROBE_SLOTS{3};

bool LINK_FAILED = false;

bool LINK_ALIVE() {
  const Exchange* link = LinkObject(0);
  const bool failed = link == nullptr || link->Failed();
  if (failed) LINK_FAILED = true;
  return !failed;
}
