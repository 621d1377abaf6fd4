// A three-phase model whose own response to its terminal voltages differs
// from the conductance per phase the nodal matrix holds for it (a salient
// machine: its q axis answers through another reactance than its d axis,
// and which phase that is turns with its rotor). The matrix keeps the
// constant conductance; every solution of the subsystem is then taken to
// the one the model's own response gives, through the terminals' Thevenin
// impedance (three columns of the inverse, worked out again after every
// factorisation), without a factorisation of its own.
#pragma once

#include "kernel/network/network_arrays.h"

// Said by the model at every step, in its run half: its terminals node[3]
// of subsystem i (its phase branches br[3] from them to ground, or 0 in a
// node form), dy the 3 x 3 conductance (S, row by row) by which its
// response to a voltage change differs from the matrix's, and the
// terminal voltages (kV) its history takes at the step's start and end:
// its response is taken from the voltages between those, at the instant
// a pass solves. Where the step's end is solved again with every state
// held, from the voltages the step ended with, or with `held_about_mean`
// (a model held by MODEL_RESPONSE_HELD) from the mean of those and
// vstart. Several such models in one subsystem are solved together.
void MODEL_PORT_COMPENSATION(int i, const int* node, const int* br, const double* dy, const double* vstart,
                             const double* vend, bool held_about_mean = false);

// Whether each of the branches br[3] of subsystem i runs from a terminal
// (a node) to ground, the form the service takes; node receives their
// terminals.
bool PORT_BRANCHES_TO_GROUND(int i, const int* br, int* node);

// After a subsystem's substitution (rhs solved into VSOL): the solution
// the models' own responses give, their extra terminal currents kept in
// their branches' PORTEXTRA for the branch currents of the pass.
void PORT_COMPENSATE(int i, double E, bool resolution);

// The extra current (kA) that the models' own responses of the last pass
// of subsystem i take out of node x: what the matrix and the injections do
// not carry, which an ideal branch at x carries in their place.
double PORT_EXTRA_AT(int i, int x);
// That of node p less that of node q (0: ground), for an injection from q
// into p.
inline double PORT_EXTRA_BETWEEN(int i, int p, int q) {
  return PORT_EXTRA_AT(i, p) - (q != 0 ? PORT_EXTRA_AT(i, q) : 0.0);
}

// The same as the last step's end was solved, before any solution of that
// end again with every state held: in a model's run half, the share of
// the current its terminal x carried then that its injection does not
// hold (its port said for that step or this one).
double PORT_STEP_END_EXTRA_AT(int i, int x);

// The same for a change dv of subsystem i's voltages that a substitution
// gave (RHS made zero but for the change's injections): each model's
// response taken on the change itself.
void PORT_COMPENSATE_CHANGE(int i, Column<double> dv);

// Around the solution of a re-solve of the step's end with every state
// held: the models' responses are then taken from the voltages the step
// ended with.
void PORT_HELD_PASS(bool on);

// Whether subsystem i has had such a model in the run.
bool PORT_COMPENSATED(int i);

// Forgets every model's terminals: a run's arrays are made afresh.
void PORT_COMPENSATION_RESET();
