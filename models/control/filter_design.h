// Analog filter design: the coefficients of a continuous Butterworth or
// Chebyshev (equal ripple in the pass band) transfer function of order up
// to 10 as a low-pass, high-pass, band-pass or band-stop, from the poles of
// a normalised low-pass prototype (cut-off 1 rad/s) and a frequency
// transformation. Coefficient arrays hold 11 reals in ascending powers of
// s (element 0 the constant term); the design writes all 11.
//
// The band forms take a prototype of half the order, and their numerator
// carries the product of the prototype's poles: for an odd prototype order
// (N = 2, 6, 10) that product is negative, so the band-pass gain at W0 and
// the band-stop gain away from it are -g0.
#pragma once

#include <complex>

// FC = sqrt(FL FH), Q = FC / (FH - FL) of a band from FL to FH. Stops
// under "FILN15" when FL is not above 0 or not below FH.
void FILN15(double FL, double FH, double& FC, double& Q);

// NUM(s) / DEN(s) of order N (1 to 10): KIND 1 Butterworth, 2 Chebyshev
// of pass-band ripple RIPPLE dB (above 0, at most 10 log10 2); BAND 1
// low-pass and 2 high-pass with their -3 dB point at W0 (rad/s), 3
// band-pass and 4 band-stop centred on W0 with a -3 dB bandwidth of W0 / Q
// (even N only). Any other BAND leaves both arrays zero. Stops under
// "CHLPFN" on settings it cannot design from; an odd band order prints
// its warning and ends the run with catalogue message 401.
void CHLPFN(int N, double RIPPLE, double W0, double Q, int KIND, int BAND, double (&DEN)[11], double (&NUM)[11]);

// The real parts of the coefficients of (s - p1) ... (s - pNP), ascending.
void POLY_ROOTS(const std::complex<double>* P, int NP, double (&C)[11]);
// The real parts of the coefficients of the product over k of
// (Ck + Bk s + Ak s^2), ascending.
void POLY_QUADS(const std::complex<double>* A, const std::complex<double>* B, const std::complex<double>* C, int NP,
                double (&OUT)[11]);
// In place: BAND 1, s -> s / W (coefficient m divided by W^m); BAND 2,
// s -> W / s multiplied through by s^NP; any other BAND, no change.
void POLY_SCALE(int NP, double W, int BAND, double (&NUM)[11], double (&DEN)[11]);
