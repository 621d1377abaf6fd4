// The set-up warning of a model integrated explicitly whose data put its
// update outside the range in which it stays bounded at the run's step:
// such a model would grow without limit, finite for a long time, where the
// solution's non-finite guard never sees it. Called once, at set-up, or
// by a run half whose inputs come from signals, the first time in the run
// they carry it out of that range (FIRST_IN_RUN).
#pragma once

#include <string_view>

// One warning of the component (COMPID): on the console and, in a linked
// run, to the front end as well, e.g.
//   "FILTER2ND: W DELT = 1.165 at the step 0.0001 s is outside its stable
//    range W DELT < 1.16091 (the explicit update's limit at the damping
//    0.707); left so, its state grows without bound"
// (one line). quantity names the value; relation is ">" or "<"; why says
// what the bound is; outcome, when the model mends the value itself, says
// how in place of "left so, its state grows without bound".
void STABILITY_WARNING(std::string_view model, std::string_view quantity, double value, std::string_view relation,
                       double bound, std::string_view why, std::string_view outcome = {});

// A warning of the component whose whole text the model composes (one
// line, the model's name first), sent the same way.
void MODEL_WARNING(std::string_view text);

// For what a run half says once in a run: true at the first call of the run
// for the model whose state begins at `state` (its first slot in a storage
// array), false at every later one. Asked only when there is something to
// say, so that a model beyond its range at every step costs a look-up, not
// a message. Up to 1024 models a run are told; any beyond them are not.
bool FIRST_IN_RUN(const double* state);
// A run's first step begins: no model has been told anything in it, and
// no condition is timed.
void FIRST_IN_RUN_START();

// When a condition of the model whose key is `state` (one of its slots, in
// a storage or a branch array) began to stand, for a model that keeps no
// state of its own but must say how long something has lasted: `begins`,
// or the first call of the run for the key, keeps the start of the present
// step as that instant, and every call gives the instant kept. Up to 1024
// conditions a run are timed; any beyond them begin afresh at every step.
double STANDING_SINCE(const double* state, bool begins);
