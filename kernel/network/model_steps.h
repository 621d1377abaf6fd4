// The model routines the network solution calls inside the time step. The
// network names them here and the models implement them, so that the
// solution depends on no model's header: the models are resolved at link
// time, as the case routines are.
#pragma once

#include <cstdlib>
#include <string_view>

#include "models/transformers/transformer_arrays.h"

// ---- Transformers (models/transformers) ---------------------------------
// Moves HISTNODE of subsystem ss into HISTNODED and clears it, then adds the
// history and saturation currents of every transformer of the subsystem at
// its winding nodes.
void DSMDYN(int ss);
// At a switching instant inside the step: the history of every winding of
// the transformers of subsystem ss becomes the one under which the winding
// keeps its accepted current XFMR_IW at the winding voltages of VSOL; the
// change goes into HISTNODE. Returns the sum of the changes, which is how
// far the solution of VSOL moved the winding currents.
double XFMR_HOLD(int ss);
// Subsystem ss solved again with every state held (HELD_HIST): CINJ moved
// from each linear transformer's winding history to the one of a backward
// Euler half step that starts from its accepted winding currents.
void XFMR_HELD(int ss);
// Whether subsystem ss holds a saturable transformer (whose chatter the
// step's end solved again with every state held damps).
bool XFMR_SATURABLE_IN(int ss);
// Whether a saturable core of subsystem ss kinked in the present step (its
// segments changed, predicted or found so).
bool XFMR_KINKED(int ss);
// After subsystem ss's step end was solved again with every state held:
// each saturable core's limb fluxes stay the step end's, and the next step
// integrates from the voltages of that solution.
void XFMR_RENEWED(int ss);
// The solution of subsystem ss was cut at half an interval and its values
// interpolated there, before the histories of the half: each saturable
// transformer carries its core's fluxes there to second order.
void XFMR_HALVED(int ss);
// After a solution of subsystem ss over an interval from the step's start
// (VSOL): whether a saturable transformer's core reached there other
// segments of its curve than its companion stands on. With relinearise,
// each such companion (its matrix entries marked as a renewed
// linearisation, its winding and node histories) is moved to where the
// way from its point to the one reached first leaves its segments, for
// the interval to be factorised and solved again.
bool XFMR_SETTLE(int ss, bool relinearise);
// More transformers name a subsystem than it counts: the two console lines
// and the fatal stop under the routine name of whichever step found it.
[[noreturn]] void XFMR_MISALIGNED(std::string_view name);
// Calls f(t) for each transformer t of subsystem ss in table order; a
// transformer beyond the NXFMR_SS(ss) the subsystem counts stops as
// XFMR_MISALIGNED does, under the routine name given.
template <class F>
void FOR_SUBSYSTEM_XFMRS(int ss, std::string_view name, F&& f) {
  int count = 0;
  for (int t = 1; t <= NXFMR; ++t) {
    if (std::abs(XFMR_SS(t)) != ss) continue;
    if (++count > NXFMR_SS(ss)) XFMR_MISALIGNED(name);
    f(t);
  }
}

// ---- Saturable magnetising branches (models/transformers) --------------
// A run's first step begins: no magnetising branch is registered.
void SAT_RUN_START();
// Whether a magnetising branch of subsystem ss was linearised for this
// step and the step is not yet solved.
bool SAT_PENDING(int ss);
// After a solution of an interval of subsystem ss (VSOL): whether some
// magnetising branch's flux reached there lies where the characteristic's
// current leaves its companion's. With relinearise, each such branch's
// companion, matrix entries (marked as a renewed linearisation) and current
// source are moved to the point reached, for the interval to be factorised
// and solved again.
bool SAT_SETTLE(int ss, bool relinearise);
// The solution of an interval of subsystem ss (VSOL) was taken back to the
// share G of the interval: each magnetising branch's flux there.
void SAT_CUT(int ss, double G);
// The solution of subsystem ss goes on from the share E of the step, its
// node voltages there: each magnetising branch's companion is made for the
// interval from there (its matrix entries marked as a renewed
// linearisation), to be settled as the first.
void SAT_RESTART(int ss, double E);
// A switch of subsystem ss changes the network at the share E of the step
// (VNODE the solution cut there): each magnetising branch's companion is
// linearised again about its flux there, at the characteristic's slope,
// carrying the current the characteristic gives there at those voltages,
// so that the solution of the switched network at the instant finds the
// branch with that current. The slope in force may stand far above the
// characteristic's (its floor, below the knee: a tenth of half the air
// core's), and the change of voltage a switching puts across the branch (a
// bank switched in) would otherwise draw a current it does not have.
void SAT_SWITCHED(int ss, double E);
// The step of subsystem ss is solved (VSOL its last interval's solution,
// VNODE the step's end): its magnetising branches' companions are spent,
// and a branch whose solution went on from inside the step stores the
// flux of the step's end.
void SAT_SOLVED(int ss);
// After FINISHUP of subsystem ss: whether a magnetising branch's
// characteristic kinked inside the step (its slope at the step's end more
// than a fifth above or below its slope at the step's start). Past such a
// knee the trapezoidal rule splits the step's change of flux between the
// branch and the network as a straight line over the step would, and the
// voltages alternate about that split from then on. With `alternating`
// (the step's end found the voltages alternating) every branch of a
// subsystem solved for in the step is taken as kinked.
bool SAT_KINKED(int ss, bool alternating);
// The current sources the magnetising banks' node forms of subsystem ss
// add to CNORTON at node n for the present step (from its solution on),
// or, with `before`, those of the step before, which CNORTOND holds as
// the step starts.
double SAT_NODE_SOURCES(int ss, int n, bool before);
// Whether branch b of subsystem ss is a magnetising bank's, held by its
// bank where the step's end is solved again (SAT_HELD).
bool SAT_BANK_BRANCH(int ss, int b);
// The step's end of subsystem ss solved again with every state held: CINJ
// moved, for each kinked branch, from its companion's current source to
// the one of a backward Euler half step from its flux at the step's end.
void SAT_HELD(int ss);
// After that solution (VSOL): adds into RHS, for each kinked branch, the
// move of its current over the backward Euler half step (its held current
// less the characteristic's at its flux there), the injection by which the
// solution moves with the step's length; returns the least rated peak
// voltage of those branches (0 if none).
double SAT_HELD_CHANGE(int ss);
// The voltages of that solution accepted (VNODE): each kinked branch goes
// on from its flux at the step's end with them.
void SAT_RENEWED(int ss);

// ---- Transmission lines (models/lines) ----------------------------------
// The history current sources with which the lines couple the networks at
// their ends, taken before any subsystem is solved: sets the line
// injections CCNODE at every line end node of every subsystem (cleared,
// then each line's history currents added; other nodes keep theirs); on the
// first step of a run also copies CCNODE into CCNODED for every node.
// Called only when a line exists.
void TLINE_HIST();
// Completes the line end currents from the solved end voltages. Called once
// per step after all subsystems are solved, also when no line exists.
void TLINE_INDEX();

// ---- Sources and power electronics (models/sources) ---------------------
// Evaluates the sinusoidal source record that starts at STORI(NSTORB) at the
// end of the interval being solved, TSOLVE + DELT (at its starting phase in
// the time-zero step), and writes the value into EBR of its branch.
void PVSRC_VALUE();
