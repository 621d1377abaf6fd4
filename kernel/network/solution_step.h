// The network solution of one time step: every subsystem in turn is brought
// from the start of the step to its end by passes. A pass solves a full
// interval; its result is accepted at the interval's end or interpolated
// back to a switching instant found inside it, where the switch events are
// executed, the matrix re-triangularised and the network solved again
// before the next pass goes on. The step's values are then kept as the
// next step's previous values.
#pragma once

// Solves every subsystem for the step ISTEP, after the case's dynamics
// routine has written the step's branch, node and switch data. Leaves TSOLVE
// at TIME.
void NETSOLVE();

// Keeps the step's values of subsystem i (line injections, branch sources,
// history and conductances, Norton terms, transformer winding currents) as
// the next step's previous values.
void FINISHUP(int i);

// The run's report of the steps that kept a saturable transformer's last
// solution unsettled (NUNSETTLED): one warning per subsystem that had any.
void SETTLE_REPORT();
