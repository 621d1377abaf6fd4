/*
 * Prints one notice and returns zero, whatever the command line holds.
 */
#include "kernel/process_entry.h"

#include <cstdio>

int KAVEL_MAIN(int /*argc*/, char** /*argv*/) {
  std::puts(" KAVEL: the engine's main routine is not built yet.");
  return 0;
}
