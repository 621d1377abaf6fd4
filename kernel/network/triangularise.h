// Triangular factors of a subsystem's nodal conductance matrix, with ideal
// (zero-impedance) branches turned into constraint rows.
//
// After ITRIANG(i) the factors of subsystem i lie in SSMAT_TRI(i): the
// diagonal holds the reciprocal pivots, the lower part the reduced lower
// entries, the upper part the upper entries divided by their row's pivot.
// LFIRST/LLAST/LCOL and UFIRST/ULAST/UCOL list the non-zero lower and upper
// columns of every row in increasing order; the substitutions of the
// right-hand side visit only those.
#pragma once

// Factorises subsystem i from row MXINV(i) on; rows above keep their
// factors. Afterwards MXINV(i) = NBUS(i) + 1. Does nothing when
// MXINV(i) > NBUS(i), except the small-diagonal report of the last step.
void ITRIANG(int i);

// node >= 1: the singularity report for that node; node < 1: the warning
// listing every node of subsystem i flagged with a very small diagonal.
void ITRIANG_MSG(int node, int i);

// Lowers MXINV(i) until no ideal branch straddles the rebuilt block.
void IDLMXINV(int i);

// Lists the ideal branches of subsystem i (IDLLIST, IDLPAIR, NIDL_SS,
// NIDLTOT_SS) and writes their constraint rows into the rebuilt rows.
void IDLSRC(int i);

// Stops the run when a loop of ideal branches carries a source voltage.
void SCTEST(int i);
