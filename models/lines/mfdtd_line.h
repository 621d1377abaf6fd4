// Multi-mode finite-difference (MFDTD) lines: an N-conductor line cut into
// equal segments, no shorter than a wave travels in one step, each
// segment's series branch a trapezoidal companion of its R and L per metre
// plus a frequency-dependent part given as poles with residue matrices,
// each point's shunt branch one of its G and C per metre.
//
// Records of the line constants file: the keyword record "MFDTD" with N in
// columns 7-8 (and NP in columns 10-11, for the size pre-scan); options (NOINT has no effect); the largest propagation
// velocity (m/s); the length (m); the upper triangles of R, L, G and C (per
// metre) row by row, one value per record; the number of poles NP; per pole
// the pole as a complex value "(re, im)" and the upper triangle of its
// residue matrix, one complex value per record.
#pragma once

#include <string_view>

#include "kernel/base/fixed_text.h"
#include "models/lines/line_section.h"

// Entered from the section reader with the line counted, the keyword
// record in `keyword` and the unit just after it; reads the line's data,
// chooses its segments, stores the segment matrices and enters its end
// conductances into the network. A line whose fastest modal velocity (from
// its L and C) crosses more than one segment in a step, the largest
// velocity entered being too low, is warned about: its update runs away.
void MFDTD_SETUP(LineBlock& b, const Text200& keyword);

// The console report of a largest velocity of 0 or less, naming the line
// by the first 20 characters of its name; the caller stops the run. The
// size pre-scan, which meets the velocity first, reports it the same way.
void MFDTD_VELOCITY_REPORT(std::string_view name);

// The MFDTD stage of TLINE_HIST: every MFDTD line advanced along its
// length by one step from its end voltages at the last solved instant, its
// ends' history currents added into CCNODE (already cleared there).
void TLINE_HIST_MFDTD();
