// What the run loop does to the shared state between the case's walks:
// the pointer resets around the dynamics and output walks, and the
// time-zero preparation of the subsystem matrices. Kept apart from the run
// loop itself so that whatever steps a network without the whole loop (the
// network tests, the benchmarks) uses these same routines.
#pragma once

// The pointer resets: RESET_STEP at the start of every step (every case
// and storage pointer, the branch pointers and the Norton terms the models
// add afresh); RESET_POINTERS between the dynamics and the output walk
// (the walk pointers only, so that the output side meets the same modules,
// channels, nodes and branches while the storage pointers run on).
void RESET_STEP();
void RESET_POINTERS();

// Time zero: each diagonal entry of a subsystem's conductance matrix
// becomes the full column sum, its old value kept in GDIAG0.
void INIT_DIAG_SUMS();

// Whether the stored matrices hold each node's summed conductance on their
// diagonal (after INIT_DIAG_SUMS, or as a snapshot restores them) or still
// the branch form in which the readers and the time-zero set-ups enter
// them. The run loop clears it at the start of a run from data.
extern bool SSG_SUMMED;
