// The recorder's anti-aliasing filter: a sixth-order Butterworth low-pass
// of unit gain at zero frequency, cut off at fc, in discrete form by the
// trapezoidal rule at the time step. Everything lives in STOR at the
// running pointer NEXC:
//   coefficient block, 42 slots from k0:  STOR(k0 + 6(i-1) + j) = Phi(i, j),
//                                         STOR(k0 + 36 + i)     = Gamma(i)
//   channel block, 7 slots per channel:   the six states, then the
//                                         channel's input of the last step
#pragma once

// Takes the coefficient block (NEXC advances by 42) and returns its base
// in k0. The coefficients are computed in the time-zero step of a run from
// data only; every other call leaves the block as it is, so a run started
// from a snapshot goes on with the snapshot's block.
void REC_FILTER_INIT(double fc, int& k0);
// Advances one channel by one step with the block at k0: takes the
// channel's 7 slots (NEXC advances by 7) and returns the filtered value.
double REC_FILTER(double x, double fc, int k0);
