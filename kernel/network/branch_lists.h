// The branches of a subsystem sorted by what the solution passes do with
// them, so that each pass runs tight loops over the branches it concerns
// instead of asking every branch what it is. The lists hold branch numbers
// in increasing order. They are checked at every factorisation and at
// the start of a step, and remade when a switching or the case's models
// have changed what a branch is (a source given to a branch, a model
// taking over its history).
#pragma once

#include "kernel/base/vector_loops.h"
#include "kernel/network/network_arrays.h"

// Remakes the lists of subsystem i from the branch flags:
//   PLAINRUN(., k, i) the plain R-L-C branches (no source, not ideal, their
//                     history formed by the solution, no arrester energy to
//                     count; a switch branch is one when it is nothing else)
//                     with the parts k (brparts::), as runs of consecutive
//                     branches;
//   MODELRUN(., i)    the model-driven branches (no source, not ideal, no
//                     arrester), as runs of consecutive branches: their
//                     history is the model's, whatever parts they have;
//   OTHERBR           every other branch;
//   HISTBR            every branch whose history the solution forms from
//                     its inductive or capacitive part;
// and keeps each branch's kind in KINDBR.
void BRANCH_LISTS(int i);

// Remakes the lists of subsystem i when the kind of any branch differs
// from the one they were made for.
void BRANCH_LISTS_CHECK(int i);

// Calls f(first, last) for each run of subsystem i's model-driven
// branches, in increasing order.
template <class F>
inline void for_model_runs(int i, F&& f) {
  const int* run = &MODELRUN(1, i);
  const int nr = NMODELRUN(i);
  for (int r = 0; r < nr; ++r) f(run[2 * r], run[2 * r + 1]);
}

// Calls f(b) for subsystem i's plain branches b with the parts k, in
// increasing order. A run's branches are taken by their number, not read
// from a list, so that the arrays are walked straight through; f(b) must
// write only branch b's entries.
template <class F>
inline void for_plain(int k, int i, F&& f) {
  const int* run = &PLAINRUN(1, k, i);
  const int nr = NPLAINRUN(k, i);
  for (int r = 0; r < nr; ++r) {
    const int last = run[2 * r + 1];
    KAVEL_IVDEP
    for (int b = run[2 * r]; b <= last; ++b) f(b);
  }
}
