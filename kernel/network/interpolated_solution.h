// The accepted state of a subsystem at the instant a solution pass reaches:
// node voltages, branch currents, history terms and transformer winding
// currents taken from the pass, or interpolated linearly between the latest
// accepted point and the pass when the pass is cut short (a switching
// instant, the end of the step, half an interval against chatter). Also the
// currents of ideal branches, which the node voltages cannot give, and the
// chatter counts of the end of each step.
#pragma once

// Accepts the solution of the pass (VSOL) for subsystem i. With interpolate
// every accepted value moves only the fraction G of the way from the latest
// accepted point to the pass; history terms are interpolated only when the
// pass advanced (not under resolution). E, stepstart and resolution tell
// where the pass took its injections; stepend asks for the chatter tests.
void INCALCVI(int i, double E, double G, bool stepend, bool interpolate, bool stepstart, bool resolution);

// Accepts the solution of subsystem i with every state held (HELD_HIST) at
// the instant reached: its node voltages, the currents of the branches
// that hold no state (those of capacitors from their held voltages) and
// the inductor sections' voltages; inductor currents, capacitor voltages,
// winding currents and the currents of model-driven branches stay.
void ACCEPT_HELD(int i);

// Currents of the ideal branches of subsystem i in the pass, by current
// balance at the free ends of the ideal-branch graph. b >= 1: cur := the
// current of ideal branch b, nothing else is kept. b < 1: CBR (and the
// solution-formed CCBR) of every ideal branch move the fraction G towards
// the pass. A loop of ideal branches other than two in parallel stops the
// run.
void IDLCUR(int i, double G, int b, double& cur, bool chatter, bool resolution);

// Alternation counts of subsystem i: mode 1 the node voltages (VNODE old,
// VSOL new), mode 2 the branch currents (CBR old, CBRWORK new), mode 3
// nothing, any other mode as mode 2 without a console line. Six reversals
// in a row mark the subsystem (RETRI) and report the node or branch once
// per run when the console plot is on or the run is linked.
void CHATTER(int i, int mode);

// INTERPOLATE and REMOVE_CHATTER of subsystem i (1 = on).
void SET_SSFLAGS(int i, int interp, int remchat);
