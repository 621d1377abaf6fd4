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

// The substitution through subsystem i's factors: the currents rhs (which
// it overwrites) into the node voltages vsol, both 1 .. NBUS(i).
void SUBSTITUTE(int i, Column<double> rhs, Column<double> vsol);

// The node voltages v (1 .. NBUS(i)) the currents in RHS (which it
// overwrites) give with every source of the subsystem at zero, its ideal
// branches' too: a response of the network as factorised.
void RESPONSE(int i, Column<double> v);

// History current of branch b at the instant of the pass.
double BRANCH_HIST_CURRENT(int b, int i, bool resolution, bool interpolate, bool stepstart, double E);

// Where a pass takes its values, by its flags: at the start of the step,
// inside the step (a re-solution), or at the end of its interval.
enum class PassAt { STEPSTART, INSIDE, END };

// The history current of a model-driven branch as BRANCH_HIST_CURRENT
// gives it, from its values now (CCBR) and before (CCBRD) and whether its
// conductance changed in this step (the bits of BRCHG), with the pass's
// place and interpolate flag fixed, so that a loop over such branches
// needs no branch in the code.
template <PassAt At, bool Interpolate>
inline double model_hist_current(double now, double before, int changed, double E) {
  if constexpr (At == PassAt::STEPSTART) return (changed & 1) != 0 ? now : before;
  if constexpr (At == PassAt::INSIDE) return Interpolate ? before + E * (now - before) : before;
  return Interpolate ? now + E * (now - before) : now;
}

// Calls f.template operator()<At, Interpolate>() for the pass flags, so
// that a pass runs the loop made for them (a generic lambda
// []<PassAt At, bool Interpolate>() { ... }).
template <class F>
inline void with_pass(bool stepstart, bool resolution, bool interpolate, F&& f) {
  if (stepstart) {
    if (interpolate)
      f.template operator()<PassAt::STEPSTART, true>();
    else
      f.template operator()<PassAt::STEPSTART, false>();
  } else if (resolution) {
    if (interpolate)
      f.template operator()<PassAt::INSIDE, true>();
    else
      f.template operator()<PassAt::INSIDE, false>();
  } else if (interpolate) {
    f.template operator()<PassAt::END, true>();
  } else {
    f.template operator()<PassAt::END, false>();
  }
}

// Source voltage of branch b at the instant of the pass; computed is the
// branch's computed-source flag (NSTORB set from THISBR by the caller);
// evaluate asks that a computed source be evaluated anew.
double BRANCH_SOURCE_VOLTAGE(int b, int i, bool resolution, bool computed, bool interpolate, bool evaluate,
                             bool stepstart, double E);

// The source voltage of branch b of subsystem i where the step's end is
// solved again with every state held (0 for a branch without a source):
// the step end's, not evaluated again.
double HELD_SOURCE_VOLTAGE(int b, int i);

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

// Subsystem i solved again at the instant reached with every state held
// there: CINJ, as a pass at the step's start forms it after FINISHUP, is
// moved from the trapezoidal history of every inductive and capacitive
// branch and transformer winding to the history of a backward Euler half
// step from the instant (an inductor's section its held current and no
// voltage's term, a capacitor's its held voltage and no current's term,
// a model's branch as its model said, MODEL_BRANCH_HELD).
void HELD_HIST(int i);
