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

// Transformers, lines, line directory and end conductances, harmonic
// registry, as they stand after the last subsystem.
void SNAP_WRITE_MODELS(SnapWriter& w);
void SNAP_READ_MODELS();
