// Three-phase phase-locked loops: each tracks the angle and frequency of a
// voltage set VA = V sin(theta), VB = V sin(theta - 120 deg), VC = V
// sin(theta + 120 deg), which it follows with zero error at angle theta.
// THETA is the loop's angle in radians in [0, 2 pi), ERRDEG its phase
// error in degrees and FREQ its frequency in Hz; F0 is the nominal
// frequency (Hz), VBASE the voltage that scales the set to per unit (1.0
// is used when VBASE is not above 1e-20), OFFSET an angle (rad) added to
// the tracked one and TSYNC the time (s) up to which the angle jumps to the
// measured phase at every step. Per-step routines, called on every step:
//
//   routine            slots
//   PLL3_ASIN          STOR 3: angle, integral of the error, gain 1/VBASE
//   PLL3_ATAN_WIDE     the same
//   PLL3_ATAN          the same
//   PLL3_TRACK_SETUP   RTCF 2: gain, 2 pi F0
//   PLL3_TRACK         RTCF 2 read back; STORF 2: angle, integral
#pragma once

// The error from an arc sine of the quadrature component; the frequency
// kept within 0.8 and 1.2 times F0, the integral not winding further
// towards a limit the frequency is held at.
void PLL3_ASIN(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double& FREQ,
               double& THETA, double& ERRDEG);

// The error from a two-argument arc tangent; the frequency kept within 0.5
// and 1.5 times F0 (WIDE) or 0.8 and 1.2 times F0. The wide loop takes the
// error as 0 while both components are small (below 1.0 and 1e-6).
void PLL3_ATAN_WIDE(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double OFFSET,
                    double TSYNC, double& THETA, double& ERRDEG, double& FREQ);
void PLL3_ATAN(double VA, double VB, double VC, double KP, double KI, double VBASE, double F0, double OFFSET,
               double TSYNC, double& THETA, double& ERRDEG, double& FREQ);

// As PLL3_ATAN with VBASE and F0 stored at time zero and the frequency kept
// within LO and UP times F0. An UP not above 1.0 or a LO outside (0, 1) is
// reported on every call and replaced by 1.2 or 0.8. THETA is the angle the
// step worked with; the loop advances it on the next call.
void PLL3_TRACK_SETUP(double VBASE, double F0);
void PLL3_TRACK(double VA, double VB, double VC, double KP, double KI, double OFFSET, double TSYNC, double UP,
                double LO, double& THETA, double& ERRDEG, double& FREQ);

// Six angles 60 degrees apart, each the one before minus 60 degrees taken
// into [0, 360): A[0] in radians is turned into degrees in place (DEG not
// 0), or kept in radians (DEG 0).
void ANGLES6(int DEG, double (&A)[6]);
