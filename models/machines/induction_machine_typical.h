// Induction-machine library services on a machine block S(k) =
// STOR(NEXC + k) of another layout than the two machine forms, and on
// argument arrays: typical data by rating class, saturation curves turned
// into factor form (y / x over the unsaturated slope) with a monotonicity
// warning, ten-point curve look-up with a geometric continuation, and the
// inverse winding matrix and current derivatives of a machine with one
// stator and two rotor circuits. None moves a storage pointer.
//
// Slots used: S(24) minus the rating on entry to INDUCMC_TYPDATA (then the
// stator resistance), S(27), S(28), S(29) reactances, S(4), S(5), S(6),
// S(58), S(59) further parameters (S(58) divided by S(60)), S(61..80) the
// magnetising curve and S(81..100) the second curve as (x, y) pairs, a
// negative x ending a curve.
#pragma once

// Typical data of the small (rating up to 10), medium (up to 500) or large
// class, from S(24) = -rating; a positive S(24) gives the small class.
void INDUCMC_TYPDATA();

// The magnetising curve S(61..80) from a characteristic into factor form,
// the chord slopes less S(27), unless its second y is already 1.
void INDUCMC_MAGFAC();
void INDUCMC_MAGFAC_A(double a, double (&x)[10], double (&y)[10]);

// The curve whose second point is S(e), S(e + 1) into factor form (x
// scaled by s1 / S(28) * sqrt 2 for e = 63, s1 / (S(29) + S(27)) for e =
// 83), unless its first y is already 1; a curve whose x falls or whose
// factor rises warns and is kept.
void INDUCMC_SATFAC(int e);
void INDUCMC_SATFAC_A(double p, double (&x)[10], double (&y)[10]);

// Value and incremental slope (of x y) of the ten-point curve whose first
// point is S(k - 2), S(k - 1) (RTCF(NRTCF + k - 2) .. for the second form);
// beyond its last point the value continues geometrically through the
// last two. The curve needs at least two points.
void INDUCMC_CURVE(double x, double& value, double& slope, int k);
void INDUCMC_CURVE_RTC(double x, double& value, double& slope, int k);

// The inverse winding matrix of the axis group at k (S(k + 1) magnetising,
// S(k + 2) mutual leakage, S(k + 3), S(k + 4) rotor leakages, S(54) stator
// leakage) into S(k + 13 .. k + 18), upper triangle by rows; circuits 2
// leaves the third row and column zero.
void INDUCMC_INV3(int k, int circuits);

// Current derivatives of the d and q axes from the stored inverses at kd
// and kq, which are each raised by 13.
void INDUCMC_DIDT(const double (&id)[3], double (&dd)[3], const double (&iq)[3], double (&dq)[3], int& kd, int& kq);
