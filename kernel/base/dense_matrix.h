// Small dense matrices for the models with coupled windings, phase
// quantities and filters. Matrices are plain runs of reals stored column by
// column (first index fastest), passed with their dimensions; integer work
// vectors hold 1-based row and column numbers. Nothing is allocated.
#pragma once

// Cm (n x m) := s * A (n x k) * B (k x m). Cm must not share storage with
// A or B.
void MAT_MULT(const double* A, const double* B, int n, int k, int m, double* Cm, double s);

// Ainv (n x n) := the inverse of A, which is left unchanged; W holds n * n
// reals of work (nn, its size, is not read), L and M n integers each.
// Returns false, with Ainv partly reduced, when A is singular.
[[nodiscard]] bool MAT_INVERT(const double* A, double* Ainv, int n, int nn, double* W, int* L, int* M);

// Inverts the n x n matrix A in place by Gauss-Jordan elimination with full
// pivoting; D := its determinant; L and M receive the pivot rows and
// columns (nn, the size of A, is not read). A zero pivot makes D = 0.0 and
// returns false at once, A partly reduced.
[[nodiscard]] bool MAT_GJINV(double* A, int nn, int n, double& D, int* L, int* M);

// The eigenvalues of the symmetric n x n matrix A (both halves given) by
// cyclic Jacobi rotations, left on its diagonal; the rest of A is
// overwritten.
void SYM_EIGENVALUES(double* A, int n);
