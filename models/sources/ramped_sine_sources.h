// Sinusoidal series sources on existing network branches, written into
// their EBR every step from time zero: ESYS1, a three-phase equivalent
// system whose number signs select options, and EBR3P2 and EBR1P2, three-
// and single-phase sources with a linear start ramp whose angle integrates
// a possibly varying angular frequency (RUNNING_ANGLE). Peak kV, rad/s,
// radians, seconds.
#pragma once

// Three-phase source on branches bra, brb, brc of subsystem |ss|, phase b
// 120 degrees behind a and c 120 degrees ahead. A negative branch number
// inverts that branch's voltage; a negative ss gives the line-to-line
// amplitude sqrt(3) v, 30 degrees ahead; a negative w ramps the amplitude
// up over the first three cycles at |w|. 1 STOR.
void ESYS1(int ss, int bra, int brb, int brc, double v, double w, double phi);
// Three-phase source rising linearly from 0 to v over tr seconds.
// 1 STOR, 2 STORF.
void EBR3P2(int ss, int bra, int brb, int brc, double v, double w, double phi, double tr);
// One branch, a sine (dc 0) or the constant v (dc non-zero), with the same
// ramp. 1 STOR, 2 STORF.
void EBR1P2(int ss, int br, double v, double w, double phi, double tr, int dc);

// The angle reached at TIME by integrating w (rad/s) since the last call,
// kept in 0 .. 2 pi; 0 at time zero. 2 STORF.
double RUNNING_ANGLE(double w);
// y0 up to x0, y1 from x1 on, the straight line between them in between.
double INTERP2(double x, double x0, double y0, double x1, double y1);
