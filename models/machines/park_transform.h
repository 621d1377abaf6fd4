// Machine reference-frame transforms: three phase values (a, b, c) to the
// direct-axis, quadrature-axis and zero-sequence components (d, q, 0) at
// rotor angle theta (rad), and back. Amplitude-keeping: a balanced set of
// peak 1 gives d = 1. The q component carries the positive sine.
#pragma once

// Array form: mode 1 or more reads abc and writes dq0; mode 0 or less
// reads dq0 and writes abc. Six trigonometric evaluations.
void PARK_XFORM(double (&abc)[3], double (&dq0)[3], double& theta, int& mode);

// Scalar form: mode 0 or more is the forward transform, below 0 the
// inverse (note mode 0 differs from the array form). The third cosine and
// sine are minus the sums of the first two: four evaluations.
void PARK_XFORM_S(double& a, double& b, double& c, double& d, double& q, double& zero, double& theta, int& mode);

// The scalar form's two transforms at theta as matrices, row by row:
// dq0 = f abc and abc = b dq0, for a model that takes them to many
// vectors at one angle. Four evaluations.
void PARK_MATRICES(double theta, double (&f)[9], double (&b)[9]);
