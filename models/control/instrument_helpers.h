// Numerical helpers of the instrument transformers: the factor of their
// magnetizing characteristic, the mean voltage of a series R-L element over
// a step, an in-place matrix inversion with diagonal pivoting, the
// time-zero reading of the older one-routine forms' data lines and the
// set-up checks they share. None keeps state or touches the storage arrays.
#pragma once

#include <initializer_list>
#include <string_view>

#include "input/list_read.h"

// The core's characteristic is H = B * MAG_CURVE(B): a0, plus a1 |B|^(k1-1)
// above |B| = 0.0025, plus a2 |B|^(k2-1) above |B| = 0.2 (integer powers).
double MAG_CURVE(double B, double a0, double a1, double a2, int k1, int k2);
// Its derivative in B (a0 is constant), the same terms left out.
double MAG_CURVE_SLOPE(double B, double a1, double a2, int k1, int k2);

// The mean voltage over the step DELT across a series R-L element whose
// current went from i_prev to i_now (trapezoidal rule).
double RL_STEP_VOLT(double i_now, double i_prev, double R, double L);

// Replaces the leading n x n block of A (stored by columns, leading
// dimension lda) by its inverse, by Gauss-Jordan elimination pivoting on
// the largest remaining diagonal element. A zero pivot prints
// " DIAGONAL VALUE IS ZERO *****" between empty lines and returns false at
// once, A partly transformed.
[[nodiscard]] bool PIVOT_INVERT(int lda, double* A, int n);

// The older forms' data at time zero: the next data line of the current
// data file (IUNIT), read free-format into the items. A key line where a
// data line should stand, an end of file or a read error stops the run
// under the routine's name.
void READ_MODEL_LINE(std::string_view name, std::initializer_list<ListItem> items);

// A set-up check: when ok is false, the text as a non-standard message of
// the component (COMPID) and the fatal stop under the routine's name.
void MODEL_CHECK(bool ok, std::string_view name, std::string_view text);
// The same refusal, unconditional.
[[noreturn]] void MODEL_REJECT(std::string_view name, std::string_view text);
