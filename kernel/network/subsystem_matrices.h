// Per-subsystem conductance matrix, triangular factors and their patterns.
// Users ask an accessor for a subsystem's matrix and get a two-dimensional
// view; whether the matrices are slices of one NODES x NODES x SUBSYS array
// or sized per subsystem by "SUBSYSDIM:" (USE_SUBSYSDIM) is hidden there.
#pragma once

#include "kernel/base/array.h"

// One matrix per subsystem, sized by "SUBSYSDIM:"; else slices of one
// NODES x NODES x SUBSYS array. Set by the "PARAMETERS:" reader.
extern bool USE_SUBSYSDIM;

extern Array<int, 1> SSDIM;  // SUBSYS: matrix size per subsystem ("SUBSYSDIM:")

void SSINDEX_ALLOC(int count, int& status);
void SSMAT_ALLOC(int count, const Array<int, 1>& sizes, int& status);
void SSMAT_FREE(int& status);
void SSMAT_FREEALL(int& status);

// Views of subsystem s; s must lie in 1..subsystems and the matrices must
// exist. No copy and no allocation: the solver calls these every step.
// The pattern views keep each pattern's hull: no entry outside it has ever
// been set true since the matrices were given their start values, and
// nothing but the pattern's writers wrote the conductance matrix outside
// its pattern (so it holds 0.0 there).
MatView<double> SSMAT_TRI(int s);
MatView<double> SSMAT_G(int s);
MatView<ByteLogical> SSMAT_GPAT(int s);
MatView<ByteLogical> SSMAT_TRIPAT(int s);
// Per row r (element r - 1) of subsystem s's factor matrix: the value its
// entries outside the factor pattern's hull stand for, so that the
// factorisation writes only the hull. 0.0 at the start values; the
// factorisation keeps it.
double* SSMAT_TRIREST(int s);

// Order of subsystem s's matrices as they stand: 0 when they do not exist
// (no "SUBSYSDIM:" section read yet, or s outside the subsystems). Readers
// check node numbers against it before they write a matrix.
int SSMAT_SIZE(int s);
