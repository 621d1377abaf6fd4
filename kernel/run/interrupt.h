// A run interrupted from the keyboard (Ctrl-C, SIGINT): the signal only
// sets a flag, which the run loop looks at once a step, between steps; the
// run then ends through the abort point as a fatal stop does, so that the
// value files hold every row up to the last step and no file is cut
// mid-row, and says so. A second Ctrl-C ends the process at once.
#pragma once

#include <atomic>

// Set by the signal, from whichever thread the signal lands on.
extern std::atomic<bool> INTERRUPT_REQUESTED;
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler may only touch a lock-free flag");

inline bool INTERRUPTED() { return INTERRUPT_REQUESTED.load(std::memory_order_relaxed); }

// Catches the next SIGINT into the flag (once: the one after it has the
// system's default effect). A process started with SIGINT ignored (in the
// background of a shell) keeps ignoring it.
void CATCH_INTERRUPT();

// Says that the run was interrupted and after which step, tells a front
// end that the run was aborted, and leaves for the abort point with the
// status INTERRUPTED. Never returns.
[[noreturn]] void INTERRUPT_STOP();

// Ends the process as the interrupt would have: by SIGINT with its default
// effect, so that a shell waiting for it learns that it was interrupted
// (status 130) and stops a script too. Returns only where the signal could
// not end the process.
void END_BY_INTERRUPT();
