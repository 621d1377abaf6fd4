// Nodal current injections, the right-hand side with the ideal-branch
// constraints, the forward and back substitutions, and the trapezoidal
// history of the branches.
//
// The pass flags choose where in the step a value is taken:
//   stepstart   at the start of the step (a re-solution at the step's start);
//   resolution  interpolated at fraction E inside the step (re-solution at an
//               instant already reached);
//   otherwise   at the end of an interval that starts at E, extrapolated by E
//               beyond the step's end values when interpolate is set.
#pragma once

#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"

// Record code of a sinusoidal source whose voltage the solution evaluates
// at any instant.
constexpr int kComputedSourceCode = 101;

// Branch b of subsystem i is a computed source: its component record
// starts with the computed-source code.
inline bool is_computed_source(int b, int i) {
  const int k = THISBR(b, i);
  return k >= 1 && STORI(k) == kComputedSourceCode;
}

// CINJ(1..NBUS(i)): line injections less node history, branch history and
// source terms, Norton currents.
void INJECT_SUBSYS_CURRENTS(int i, double E, bool interpolate, bool resolution, bool stepstart);

// RHS and VSOL(1..NBUS(i)): the ideal-branch constraints imposed on CINJ,
// then the substitutions with the factors of the subsystem. Rewrites
// IDLPAIR and IDLWORK.
void FORMRHS(int i, double E, bool interpolate, bool resolution, bool stepstart);

// History current of branch b at the instant of the pass.
double BRANCH_HIST_CURRENT(int b, int i, bool resolution, bool interpolate, bool stepstart, double E);

// Source voltage of branch b at the instant of the pass; computed is the
// branch's computed-source flag (NSTORB set from THISBR by the caller);
// evaluate asks that a computed source be evaluated anew.
double BRANCH_SOURCE_VOLTAGE(int b, int i, bool resolution, bool computed, bool interpolate, bool evaluate,
                             bool stepstart, double E);

// History terms of subsystem i for the interval that starts at the latest
// accepted solution: the transformer step first, then every inductive and
// capacitive branch whose history the solution forms itself.
void BRHIST(int i);

// The history of subsystem i at a switching instant inside the step, after
// a first solution of the switched network: every state of the solution
// (inductor currents, capacitor section voltages, transformer winding
// currents) is held at its accepted value, and the history is made the one
// that keeps it there with the branch and winding voltages of VSOL, so
// that a second solution gives the algebraic values of the switched network
// at the instant. Keeps VSOL in VHOLD and the sum of the moves of the held
// currents in that first solution in HOLDJUMP, by which the second solution
// is judged. E and interpolate are the pass's, for the source voltages.
void HOLD_HIST(int i, double E, bool interpolate);
