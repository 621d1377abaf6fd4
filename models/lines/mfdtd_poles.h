// The frequency-dependent part of an MFDTD line's series branch: each pole
// Alpha(j, l) with its residue matrix Ai(:, :, j, l) turned into the real
// matrices and per-pole numbers of the segment equations (at set-up) and
// into each segment's pole term (every step); and the in-place inversion
// of a line's matrix.
#pragma once

#include "kernel/base/array.h"

// TLMF_WASUM(a, b) := Re sum over the np poles of line l of Ai(a, b, j, l)
// / Alpha(j, l), for a, b = 1..n.
void MFD_POLESUM(int np, int n, int l);

// With z = Alpha(j, l) dt: Zeta1(a, b, l) := Re sum over j of Ai(a, b, j, l)
// (1 + (1 - e^z)/z) / (z Alpha(j, l)).
void MFD_POLEMAT1(int np, int n, double dt, int l);

// Xhi1(a, b, l) := Re sum over j of Ai(a, b, j, l) (e^z - 1) / (z Alpha(j, l)).
void MFD_POLEMAT2(int np, int n, double dt, int l);

// Zeta2(j, l) := Re(e^z (1 + (1 - e^z)/z) / z) for each pole j.
void MFD_POLEVEC1(int np, double dt, int l);

// Xhi2(j, l) := Re((e^2z - e^z) / z) for each pole j.
void MFD_POLEVEC2(int np, double dt, int l);

// Replaces the leading n x n block of matrix l of a line matrix array
// (MAXMODES-MFDTD x MAXMODES-MFDTD x lines) by its inverse; a singular
// block stops the run ("Singular matrix.").
void MMAT_INV(Array<double, 3>& mats, int n, int l);

// One segment of line k for the step: advances the pole states TLMF_PSI(i, q)
// of the segment with its currents of the last three steps (u1 newest, each
// n long) and leaves the segment's pole term in TLMF_CVEC(1..n). Each pole's
// step factor e^(Alpha(q, k) dt) is read from TLMF_EPOLE(q), which
// MFD_STEP_FACTORS fills once per line and step.
void MFD_POLEMAT3(int np, int n, const double* u1, const double* u2, const double* u3, double dt, int k);

// TLMF_EPOLE(q) := e^(Alpha(q, k) dt) for the np poles of line k.
void MFD_STEP_FACTORS(int np, double dt, int k);
