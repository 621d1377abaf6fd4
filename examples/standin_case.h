// A stand-in for the compiled case that drives the network read from the
// data files: the switches and sources of subsystem 1, and output channels
// over every subsystem (lines couple the others to it). The example program
// links it in place of the empty case; tests and benchmarks hook it into
// their own.
//
// Its operator controls (map file section "CX:"):
//   CX(1)  s        every switch branch of subsystem 1 closes at this instant
//   CX(2)  s        and opens again at this one, when it is positive
//   CX(3)  Hz       frequency of the sinusoidal sources; 0 leaves them as read
//   CX(4)  degrees  phase of the sinusoidal sources at time zero
//   CX(5)           1: the switch branches are breaker poles (optional)
//
// Time zero: each switch branch is set up open, with its own R as the ON
// resistance and 1.0E6 ohm OFF; each other source branch (letter E) becomes
// a computed sine of the E value as its peak, CX(3) > 0. Every step: the
// sources are evaluated, and the switches are operated at the first step
// that reaches the instant, or inside the step at the instant itself when
// the subsystem interpolates. Breaker poles (CX(5) = 1, their ON
// resistances kept as run-time constants) are commanded closed from CX(1)
// and open from CX(2), and open at the next zero of their current: inside
// the step where the subsystem interpolates, else at the first step that
// finds the current past its zero. The output channels take the node
// voltages of every subsystem in node order, subsystem 1 first, then the
// branch currents of every subsystem in branch order, subsystem 1 first,
// then the winding currents of the transformers in transformer and winding
// order; channels beyond them hold 0. Its walks claim the whole of the
// case code's maps and stores that the map file dimensions, as a compiled
// case made for that map file does, so that a run goes on from a snapshot
// of it.
#pragma once

void STANDIN_DSDYN_BEGIN();
void STANDIN_DSOUT_BEGIN();
void STANDIN_DSDYN();
void STANDIN_DSOUT();
