// Branches whose resistance a model changes during the run (compensators,
// saturable transformers, machines): their time-zero set-up, the change of
// their conductance and the correction of their history current.
// Resistances in ohms, capacitances in microfarads.
#pragma once

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"

// Time zero only: a resistance R in series with a capacitance Cap (0 for a
// plain resistor); R <= 0 leaves the branch to its model (DEFRDBR, GEQ 0).
// Whatever the page gave the branch, the stored matrix then holds this
// conductance (MODEL_BRANCH_G). Enters the branch in the harmonic registry.
void VARR_INIT(int i, int b, double R, double Cap);

// New resistance of the branch (R <= 0: none), in the stored matrix too
// and marked for re-triangularisation as by MODEL_BRANCH_G; the model
// supplies its history current from now on.
void VARR_SET(int i, int b, double R);

// History correction after a conductance change, from the accepted node
// voltages.
void VARR_HIST(int i, int b);

// New conductance g of branch b of a model. A switch branch brings GEQ into
// every factorisation itself; any other branch sits in the stored matrix,
// which is moved by the difference (in the branch form at time zero, with
// the summed diagonal after it). Marks the rows for re-triangularisation
// only when the conductance changes by more than 1e-32; returns whether
// it did. A relinearised change renews a non-linear branch's companion,
// whose history current the model matches to it (MARK_RELINEARISED).
bool MODEL_BRANCH_G(int i, int b, double g, bool relinearised = false);

// A model whose branch b of subsystem i carries a state of its own (the
// current of an inductance behind it, say) says at every step, in its run
// half, how the branch is held where the step's end is solved again with
// every state held (after a magnetising branch's knee): its history
// current there is a CBR + gv (v(IEF) - v(IET)) + c, with the branch's
// current and voltages at the step's end (as a backward Euler half step
// from them). The model then takes its state from the branch's accepted
// current, or, where its state took the step's end voltages into the
// step, finishes the step with those it ended with (STEP_END_VOLTAGE):
// those of the solution again are where the next step starts. A model
// branch that says nothing in a step is held there as its interface (as
// MODEL_INTERFACE_HELD, from the current it carried as the step started),
// unless its companion carries no current source, when it is held at it;
// its model takes its state from the voltages of that solution as from
// any other.
inline void MODEL_BRANCH_HELD(int i, int b, double a, double gv, double c) {
  HELDA(b, i) = a;
  HELDV(b, i) = gv;
  HELDC(b, i) = c;
  HELDSTEP(b, i) = ISTEP;
}
// A model whose branch b is its interface (a conductance g and the current
// the model predicts) holds it where the step's end is solved again at the
// current the step ended with, gone on by half the step's change: the
// network's inductors there go on over half a step at the rate their
// voltages give, and a model left at its end current absorbs none of that,
// so that the solution puts the difference on the voltages (beside a
// permanent-magnet machine a phase below its knee, next to a saturated
// one, stood 8 % of the peak off the stiff solution for one sample). Said
// in the run half, where CBR is still the last step's end current.
inline void MODEL_INTERFACE_HELD(int i, int b, double g) { MODEL_BRANCH_HELD(i, b, 1.5, -g, -0.5 * CBR(b, i)); }
// A model whose network takes its own response at its terminals (the
// conductance g its branch b holds and the difference the model says)
// holds it as a backward Euler half step from the step's end moves its
// current: the current the step ended with gone on by half the step's
// change, and its response acting on the voltage's distance from the
// mean of the step's start (vstart, the branch's voltage there) and end,
// the voltage that change took. From the step's end instead, a knee's
// exit beside a permanent-magnet machine left a sample 5.4 % of the peak
// off the stiff solution at 100 us.
inline void MODEL_RESPONSE_HELD(int i, int b, double g, double vstart) {
  MODEL_BRANCH_HELD(i, b, 1.5, -0.5 * g, -0.5 * CBR(b, i) - 0.5 * g * vstart);
}
// A model whose Norton injection h (added to CNORTON at node p and taken
// from node q, 0 for ground: a current from q to p through the model,
// beside the conductance g between them that the matrix holds for it)
// carries a state of its own says at every step, in its run half, how it
// is held where the step's end is solved again with every state held:
// its injection there is a h + gv (v(p) - v(q)) + c, with the voltages the
// step ended with, the model's conductances staying in the matrix. Where
// the model takes its own response at its terminals (its port's extra
// current, MODEL_PORT_COMPENSATION), h is taken less that current as the
// step ended, the current the model drew then, as a branch's is. The
// model then takes its state from the voltages the step ended with
// (STEP_END_VOLTAGE) and goes on from those of the solution again. The
// injections at a bus where no model says how it is held (but a bank's
// node sources, which their bank holds) are held as their interface, the
// current they drew gone on by half the step's change; beyond as many
// statements as the subsystem has nodes an injection is held at the one
// it gave the step.
void MODEL_NORTON_HELD(int i, int p, int q, double g, double a, double gv, double c, double h);

// The current a model drew from node n of subsystem i (to ground) as the
// last step ended: the conductance glast it stood on then at the voltage
// the step ended with, less the injection hlast it gave that step, with
// the extra current of its own response at n as that end was first solved
// (PORT_STEP_END_EXTRA_AT). A model holding its injection as its interface
// goes on from it by half the step's change (c = half this current, a =
// 3/2 and gv = -g/2 in MODEL_NORTON_HELD).
double NORTON_STEP_END_CURRENT(int i, int n, double hlast, double glast);

// Whether the model of branch b said so for the present step.
inline bool MODEL_BRANCH_HELD_NOW(int i, int b) { return HELDSTEP(b, i) == ISTEP; }

// Adds y to the entry (r, c) of subsystem i's nodal matrix (nodes from 1; a
// caller keeps its additions symmetric) through the stored matrix, in
// the branch form of time zero or with the summed diagonal after it, and
// marks the rows. A model whose conductance lies between nodes that no
// branch joins stamps or places (MODEL_NODE_PLACE) every entry it will
// move while the matrix's pattern is still open, at a run's first step; an
// entry outside the pattern later stops the run. Relinearised as for
// MODEL_BRANCH_G.
void MODEL_NODE_G(int i, int r, int c, double y, bool relinearised = false);

// Adds the conductance y from the voltage of the node pair (p2, q2) to the
// current leaving p1 and entering q1 (node 0 is ground): the four nodal
// entries of a coupling between two ports, through MODEL_NODE_G.
void MODEL_PORT_G(int i, int p1, int q1, int p2, int q2, double y, bool relinearised = false);

// Enters the entry (r, c) of subsystem i's nodal matrix in its pattern
// without moving a value or marking a row: a model whose conductance
// between nodes that no branch joins starts off (an injection switch, a
// characteristic switched off) places every entry it may move later at a
// run's first step, while the pattern is still open. An entry outside the
// pattern after that stops the run as in MODEL_NODE_G.
void MODEL_NODE_PLACE(int i, int r, int c);

// The four entries of a coupling between two ports, as MODEL_PORT_G moves
// them, placed by MODEL_NODE_PLACE.
void MODEL_PORT_PLACE(int i, int p1, int q1, int p2, int q2);
