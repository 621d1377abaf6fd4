// Interpolated switching signals on the real store STOR: a zero-crossing
// detector that tells whether its input crossed zero in the step, which
// way and how long before the end of the step, and the signals built on it.
// Results are pairs: [0] the direction or state, [1] the time since the
// event (s). Per-step routines without a set-up half: each keeps its state
// at the running pointers, advances them by the same counts on every call
// and must be called on every step, time zero included.
//
//   routine                   slots, in the order taken
//   KAVEL_ZCD, ZCD_DIR, IZCD1  STOR 1: the input of the last call
//   KAVEL_SONON, SONON3        one detector; STORF 2: state, turn-off time
//   KAVEL_BINON, BINON3        two detectors (turn-on first); STORF 1: state
//   XOR_PHASE                  STOR 1: the sign; then two detectors
//   CROSS_ANGLE                STORF 2: start time, last angle; STORI 4:
//                              armed, armed by X1, armed by X2, enable
//                              latch; then two detectors
#pragma once

// Direction (+1.0 rising, -1.0 falling, 0.0 none) and time since the
// crossing; a change of at most 1e-30 puts it half a step back. Nothing is
// reported on the time-zero step.
void KAVEL_ZCD(double X, double (&OUT)[2]);
// The direction alone, as an integer.
int ZCD_DIR(double X);

// On (state 1.0) from an upward crossing of XREF by X for TON seconds;
// ENABLE 0 starts nothing. OUT[1] the time of the crossing.
void KAVEL_SONON(double X, double XREF, double TON, int ENABLE, double (&OUT)[2]);

// On at an upward crossing of XONREF by XON, off at an upward crossing of
// XOFFREF by XOFF (off wins in a step with both); ENABLE 0 keeps it off.
void KAVEL_BINON(double XON, double XONREF, double XOFF, double XOFFREF, int ENABLE, double (&OUT)[2]);

// The exclusive-or of X1 > 0 and X2 > 0, signed +1 when X1 switched first
// and -1 when X2 did.
void XOR_PHASE(double X1, double X2, double& Y);

// The angle (degrees at F Hz) from a falling crossing of X1 to a rising
// crossing of X2 (negative the other way round), measured once per enable
// (ENABLE >= 1); DONE is 1 in the step a measurement completes. ANGLE holds
// the last measured angle.
void CROSS_ANGLE(double X1, double X2, double& ANGLE, int ENABLE, double F, int& DONE);

// Older entry points: each works as its replacement and prints two lines
// naming it on every call.
int IZCD1(double X, double& T);
double SONON3(double X, double TON, int ENABLE, double& T);
double BINON3(double XON, double XOFF, int ENABLE, double& T);
