/*
 * Turns the first Ctrl-C into an orderly end of the run. CATCH_INTERRUPT installs a handler that
 * does nothing but set a flag. INTERRUPT_STOP reports the last finished step and leaves with a
 * status on which KAVEL_MAIN, its output flushed, calls END_BY_INTERRUPT.
 */
#include "kernel/run/interrupt.h"

#include <pthread.h>

#include <csignal>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/run/process_entry.h"

std::atomic<bool> INTERRUPT_REQUESTED{false};

namespace {

extern "C" void on_interrupt(int /*signal*/) { INTERRUPT_REQUESTED.store(true, std::memory_order_relaxed); }

}  // namespace

void CATCH_INTERRUPT() {
  struct sigaction now {};
  // The null new action only reads the present one, so an ignored SIGINT is noticed before
  // anything is replaced.
  if (::sigaction(SIGINT, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) return;
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  // Reads and writes under way go on; the next Ctrl-C is the system's.
  sa.sa_flags = SA_RESTART | SA_RESETHAND;
  (void)::sigaction(SIGINT, &sa, nullptr);
}

void INTERRUPT_STOP() {
  std::string line("KAVEL: Run interrupted (Ctrl-C)");
  if (MULTIRUN) line += " on run " + ffmt::I(IRUN, 0) + " of " + ffmt::I(NRUNS, 0);
  if (FIRSTSTEP) {
    line += " before its first step";
  } else {
    // The loop is between steps: the last one done is the one before.
    std::string t;
    // ISTEP 101 with DELT 0.00005 gives 100 steps, shown as 0.005000 once the padding blanks are
    // cut.
    ffmt::put_F(t, static_cast<double>(ISTEP - 1) * DELT, 30, DELT < 1.0e-6 ? 9 : 6);
    line += " after the step at " + t.substr(t.find_first_not_of(' ')) + " s";
    line += "; the output files hold every row up to it";
  }
  const std::string rule(57, '=');
  ffmt::console(rule);
  ffmt::console(line);
  ffmt::console(rule);
  ffmt::console("");
  TELL_RUN_ABORTED();
  RETURN_TO_ABORT_POINT(exitstatus::INTERRUPTED);
}

void END_BY_INTERRUPT() {
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  (void)::sigaction(SIGINT, &sa, nullptr);
  // A blocked SIGINT would only stay pending when raised, and the process would go on.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGINT);
  (void)::pthread_sigmask(SIG_UNBLOCK, &mask, nullptr);
  (void)std::raise(SIGINT);
}
