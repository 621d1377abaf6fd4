// The state part of a snapshot file, after its "MAP_UPDATE:" block: the
// network of every subsystem, then the transformers, the lines of every
// kind with their directory, and the harmonic registry.
#pragma once

#include "snapshot/snapshot_format.h"

// How the state part of the file fails to read: the snapshot is closed and
// the run stops in the reader.
inline constexpr SnapReadFail kReadSnpFail{"KAVEL: Unexpected End_Of_File",
                                           "KAVEL: Error while reading snap file:", "READSNP", true};

// The block of subsystem k: counts, Norton buses, node vectors, the
// structure of its factors, its conductance matrix and pattern, its
// branches and its pending switch events.
void SNAP_WRITE_SUBSYSTEM(SnapWriter& w, int k);
void SNAP_READ_SUBSYSTEM(int k);
// Where the transformer count of subsystem k stands in the file the blocks
// were read from, for a refusal to name its line.
UnitPosition SNAP_XFMR_COUNT_AT(int k);
// Where the lines of subsystem k's block stand in the file being read, for
// a check after the block to name the line it refuses: the transformer
// count, the first row of the sparsity matrix (each row lines_per_row
// lines), the first conductance (one a line) and the first line of the
// branches' GEQ (8 a line) and to-nodes (30 a line). A position the block
// did not reach names no line.
struct SnapSubsystemLines {
  UnitPosition xfmr_count, rows, gm, geq, iet;
  int lines_per_row = 1;
};
const SnapSubsystemLines& SNAP_SUBSYSTEM_LINES(int k);

// Transformers, lines, line directory and end conductances, harmonic
// registry, as they stand after the last subsystem.
void SNAP_WRITE_MODELS(SnapWriter& w);
void SNAP_READ_MODELS();

// What the solution carries from step to step, after the models: the
// chatter counts of every node and branch, the cut at half an interval
// each subsystem has pending, each transformer's run of smooth steps and
// its limb fluxes' curvature. The reader takes a file that ends before
// them (an older snapshot) as counts of zero and every run of smooth steps
// broken.
void SNAP_WRITE_CARRIED(SnapWriter& w);
void SNAP_READ_CARRIED();

// After the whole file is read: every value it holds twice, or that follows
// from its other values, agrees with them to the rounding of its digits.
// The state it holds (histories, the models' storage) is taken as it
// stands. A mismatch stops the run naming its line.
void SNAP_CHECK_DERIVED();
