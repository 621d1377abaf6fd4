// Meters the front end asked for with its run parameters: RMS voltages at
// nodes and three-phase buses, and RMS current, real and reactive power of
// sets of branches, transformer windings and line conductors meeting at a
// bus. Evaluated at the end of every linked time step, smoothed so that
// the values shown are steady.
#pragma once

// Updates PROBE_VAL and PROBE_BRVAL from the solved step. On the first step
// of every run it first checks the meter tables against the case
// (PROBE_CHECK).
void PROBE_UPDATE();

// Checks every meter's subsystem, nodes, branches, transformer windings and
// line conductors against the case that was read. A meter with a subsystem
// or node that does not exist is switched off (it reads 0.0); a list entry
// that does not exist is emptied. Each gets a warning.
void PROBE_CHECK();
