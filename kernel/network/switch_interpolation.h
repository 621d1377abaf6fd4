// The switching-instant search: after every solution pass, find where
// inside the interval just solved a pending switch branch crosses its
// threshold, by linear interpolation between the latest accepted point
// (VNODE, CBR) and the new solution (VSOL and the pass currents).
#pragma once

// F := the earliest event fraction of the interval (at least 1e-4, kNoEvent
// for none); X := the latest event fraction within 1e-4 after it, so that
// near-simultaneous events are executed together (kNoEvent when none or
// beyond 1.0). Writes SWEVENT of every pending switch branch, the direction of an
// arrester's segment change into its EON and that of a piecewise-linear
// branch into its record.
void INTERPOL(int i, double E, double& F, double& X, bool stepstart, bool resolution);

// Fraction at which a quantity going from a (old) to b (new) reaches c,
// limited to 0 .. 1; 1.0 when a and b lie within 1e-10 of each other.
double INTERP_FRAC(double a, double b, double c);

// Correction of a fraction f for the crossing of two interpolated
// quantities a and b with the level thr, with gain s; at least 1e-4.
void INTERP_ADJ(double& f, double s, double a0, double a1, double b0, double b1, double thr);
