// Frequency-dependent phase-domain (FRE-PHASE) lines: the characteristic
// admittance Yc fitted column by column (the poles of a column shared by
// its rows) and the propagation function H split into delay groups, each
// with its own travel time and poles shared by all its N x N elements.
// Every pole becomes the constants of a recursive convolution for the
// run's time step.
//
// Records after the keyword record of a line constants file, one value per
// record (list-directed; a text record is read whole and not used):
//   options;
//   text, text, N, text;
//   per column t: NP, then per pole its real part, its imaginary part and
//     the real and imaginary parts of the residues of rows 1..N;
//   the constant matrix D, column by column;
//   text, text, NG, text, the NG group delays (s), text;
//   per group: its pole count, then per pole its real and imaginary part;
//   text; per group g, element (a, b) (b fastest) and pole of g: the real
//     and imaginary part of the residue.
// A pole read as x + jy stands for the term r / (s - x - jy); poles of
// magnitude 1e15 or more are folded into the constant terms.
#pragma once

#include "models/lines/line_section.h"

// Entered from the section reader with the line counted and the unit just
// after the keyword record; reads the line's fits, stores its constants
// and enters its end conductances into the network.
void FREPHASE_SETUP(LineBlock& b);

// The phase-domain stage of TLINE_HIST: every phase-domain line's history
// currents from its end voltages at the last solved instant, added into
// CCNODE at its ends (already cleared there).
void TLINE_HIST_PH();
