// The magnetic circuit (UMEC) of a saturable transformer: wound limbs
// (branch w carries winding w), leakage paths (branches n+1 .. 2n, n the
// windings), yokes and, on some cores, outer limbs and air paths, joined at
// as many magnetic nodes as there are windings. Six core types:
//
//   type  windings  branches  after the leakage paths
//   0     6         15        13, 14, 15 yokes
//   1     6         17        13, 14 yokes; 15, 16, 17 air paths
//   2     6         19        13, 14 yokes; 15, 17 outer limbs; 16, 18, 19 air paths
//   3     2         5         5 yoke
//   4     3         7         7 yoke
//   5     4         9         9 yoke
//
// On the three-phase cores windings 2p-1 and 2p belong to phase p. The
// inverse-inductance matrix of the windings is Gamma = (N S N)^-1, N the
// turns and S the limb block of the branch permeances reduced to the limbs
// (each winding's MMF driving its limb).
#pragma once

#include "kernel/base/array.h"

// Vectors and matrices of the circuit: 23 slots (core branches) each way.
using UmecVector = Array<double, 1>;  // 23
using UmecMatrix = Array<double, 2>;  // 23 x 23

// Windings and core branches of core type `type` (0 .. 5); false for any
// other type.
bool UMEC_CORE(int type, int& windings, int& branches);

// The magnetic nodes branch b (1 .. branches) of core type `type` joins:
// a and c, each +m for +1 in row m of the incidence matrix, -m for -1, 0
// for none.
void UMEC_BRANCH_NODES(int type, int b, int& a, int& c);

// The inverse-inductance matrix (1/H) of transformer k's unsaturated
// magnetic circuit into the leading XFMR_NWDG(k) block of d. Core data that
// do not fit the core type (type, windings, branches, a turns value or a
// relative length of 0, a B-H curve whose points do not rise) or a singular
// circuit stop the run ("XFMR_SETUP").
void XFMR_SETUP(int k, Array<double, 2>& d);

// The circuit of core type `type` with branch permeances P (nb), turns N
// (n): M (n x n) = Gamma DELT/2, and Vout (n) = 0.001 (N S N)^-1 N W with
// W = VA + VB DELT/(2 N) 1000 (VA limb fluxes, VB winding voltages in kV;
// zero at set-up). False when the circuit is singular.
[[nodiscard]] bool UMEC_GAMMA(const UmecVector& P, const UmecVector& N, const UmecVector& VB, const UmecVector& VA,
                              int n, int nb, UmecMatrix& M, UmecVector& Vout, int type);

// Q (n x p) := A (n x m) B (m x p), summed in the order of m.
void UMEC_MATMUL(int n, int m, int p, const UmecMatrix& A, const UmecMatrix& B, UmecMatrix& Q);
