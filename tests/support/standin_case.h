// A stand-in for the compiled case, linked into every test and benchmark
// program. By default it does nothing; a test installs what its case does
// at time zero and every step.
#pragma once

#include <functional>

struct StandinCase {
  std::function<void()> dsdyn_begin;
  std::function<void()> dsout_begin;
  std::function<void()> dsdyn;
  std::function<void()> dsout;
};

// The routines of the present test's case; reset() empties them.
StandinCase& standin_case();
void reset_standin_case();
