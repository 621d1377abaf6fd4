// Synchronous machine saturation: the direct-axis magnetizing flux is a
// piecewise-linear function of the magnetizing current imd = id + ifd + ikd,
// built from an open-circuit characteristic of up to ten points. Segment s
// (1 .. n) covers Xs(s) <= |imd| < Xs(s + 1); the last one runs on with
// the slope of the one before.
//
// In the block: n in B(91); Xs(i), Ys(i), slope(i) in B(100 + i),
// B(120 + i), B(140 + i); the inverse d-axis winding matrix of segment s in
// B(175 + 6s) .. B(180 + 6s), its (1,1), (1,2), (1,3), (2,2), (2,3), (3,3)
// values, rows and columns ordered armature, field, damper.
#pragma once

#include <span>

// Prepares the curve for a machine of magnetizing reactance xmd (pu):
// from the given abscissas (field or magnetizing current, pu) and
// ordinates (open-circuit voltage, pu; ratios to the air-gap line when the
// first is 1.0) to n points on the peak scale whose second point lies on
// the air-gap line. An abscissa below -0.001 ends the curve. A curve that
// cannot be scaled or has a vertical or flat segment stops the run.
// xs, ys and slope are written for i = 1 .. n (elements 0 .. n - 1).
int SM_SAT_CURVE(double xmd, std::span<const double, 10> x, std::span<const double, 10> y, std::span<double, 10> xs,
                 std::span<double, 10> ys, std::span<double, 10> slope);

// n, the curve's points in the block: a count the set-up writes from 0 to
// 10; any other value in the store stops the run.
int SM_SAT_POINTS();

// The inverse d-axis winding matrix of every segment, from Xl, Xfd, Xkd and
// Xkf of the block (time zero). A singular matrix stops the run.
void SM_SAT_MATRICES();

// Segment of the magnetizing current x (by its magnitude).
void SM_SAT_SEGMENT(double x, int& s);

// psi := flux of magnetizing current x in segment s (sign of x) plus the
// leakage flux Xl * a of armature current a.
void SM_SAT_VALUE(double a, double x, int s, double& psi);

// inv := the six values of the inverse of the symmetric winding matrix
// [[xl + m, m, m], [m, m + xkf + x1, m + xkf], [m, m + xkf, m + xkf + x2]]
// of one axis (armature, then the two rotor windings), formed from its
// cofactors. False, inv untouched, when the matrix is singular.
bool SM_WINDING_INVERSE(double xl, double m, double xkf, double x1, double x2, double* inv);

// The same for the q axis (xkq12 the dampers' mutual leakage): with one
// damper the inverse of [[xl + xmq, xmq], [xmq, xkq1 + xmq]] in inv[0],
// inv[1], inv[3] and 0.0 in the other three.
bool SM_Q_INVERSE(bool two, double xl, double xmq, double xkq12, double xkq1, double xkq2, double* inv);
