/*
 * Forwards four case routines to callables held in one function-local static; an empty callable
 * makes its routine do nothing, and a reset empties all four.
 */
#include "tests/support/standin_case.h"

#include "kernel/run/case_routines.h"

StandinCase& standin_case() {
  static StandinCase c;
  return c;
}

void reset_standin_case() { standin_case() = StandinCase{}; }

void DSDYN_BEGIN() {
  if (standin_case().dsdyn_begin) standin_case().dsdyn_begin();
}
void DSOUT_BEGIN() {
  if (standin_case().dsout_begin) standin_case().dsout_begin();
}
void DSDYN() {
  if (standin_case().dsdyn) standin_case().dsdyn();
}
void DSOUT() {
  if (standin_case().dsout) standin_case().dsout();
}
