// Set-up of a travelling-wave (Bergeron) line: N decoupled lossy modes,
// each with its travel time, surge impedance and series resistance (a
// quarter of the mode's total resistance enters each end), tied to the
// conductors by a constant real transformation Ti.
//
// Line record (list-directed):
//   file form:     N, three integers not used, F1, F2, l, t1, t2
//   section form:  N, one integer not used, SS1, SS2, F1, F2, l, t1, t2
// F1, F2 (Hz): the loss filter's low and high frequency (F1 = F2: no
// filter; F1 < F2 needs F2 above 0, F1 at 0 or below stands for 1 Hz);
// l: the length in the unit of the per-length values; t1, t2 (ms):
// relaxation time constants of the first mode and of the others.
// Option records follow, then one record per mode i:
//   file form:     two integers not used, T, Zc, r, r2, Ti(i,1) .. Ti(i,N)
//   section form:  a1, a2 (end nodes of conductor i), T, Zc, r, r2, Ti(i,1) .. Ti(i,N)
// T (ms): travel time; Zc (ohm): surge impedance; r, r2: series resistance
// per length and a second per-length value. A row of Ti left all zero
// gives the line the default transformation.
#pragma once

#include "models/lines/line_section.h"

// Entered from the section reader with the line counted and the unit just
// after its line record (the model keyword record); reads the line's data,
// stores its constants and enters its end conductances into the network.
void BERGERON_SETUP(LineBlock& b);
