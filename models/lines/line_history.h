// The per-step calls of the transmission lines on the network solution,
// TLINE_HIST (the history current sources at the line ends) and TLINE_INDEX
// (the line end currents), declared with the network solution's other model
// calls; and the offset of a transformation term's poles, which no line
// kind of this build asks for (its transformations have no poles).
#pragma once

#include "kernel/network/model_steps.h"

// Where the poles of transformation term (r, c) of an N x N transformation
// begin when the terms' poles follow one another from base + 1, their
// counts TL_NTPOLE(base + 1) .. TL_NTPOLE(base + N N) taken column after
// column: base plus the poles of the terms before (r, c). A term outside
// 1..N counts all N x N terms; N <= 0 gives base.
int TPOLE_OFFSET(int n, int base, int r, int c);
