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
// branches' to-nodes (30 a line). A position the block did not reach
// names no line.
struct SnapSubsystemLines {
  UnitPosition xfmr_count, rows, gm, iet;
  int lines_per_row = 1;
};
const SnapSubsystemLines& SNAP_SUBSYSTEM_LINES(int k);
// The line that holds branch j's entry of the real branch array a (one of
// CBR .. BRANCH_C) in subsystem k's block.
UnitPosition SNAP_BRANCH_LINE(int k, const Array<double, 2>& a, int j);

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
// The branches whose current the companion the file holds does not give
// (a model changed the companion after the step's last solution), after the
// carried state: one logical a branch, subsystem by subsystem. A file that
// ends before them (an older snapshot) names none and has none known.
void SNAP_WRITE_APART(SnapWriter& w);
void SNAP_READ_APART();
bool SNAP_APART_KNOWN();
bool SNAP_CURRENT_APART(int k, int j);
// How far branch j of subsystem k's current CBR lies from the
// GEQ (V(IEF) - V(IET)) + CCBR that its last solution gave it, as a share
// of the magnitudes that make them (infinite when they are no number); less
// than zero for a branch the relation is not kept for: a source (its
// voltage enters it), an ideal branch (no conductance), a branch with an
// inductor or a capacitor of its own that no model drives (the solution may
// hold its sections' states at the step's end). The current the relation
// gives is SNAP_CURRENT_WANT.
double SNAP_CURRENT_MISS(int k, int j);
double SNAP_CURRENT_WANT(int k, int j);
// The lines of the model part that hold entry (i, j) of transformer t's
// matrix a (XFMR_HMAT, XFMR_GMAT, XFMR_LMAT or XFMR_RMAT) and entry (i, j)
// of the end conductances of line directory row r.
UnitPosition SNAP_XFMR_LINE(int t, const Array<double, 3>& a, int i, int j);
UnitPosition SNAP_TMAT_LINE(int r, int i, int j);
// The line of entry e of a travelling-wave lines' real array (TL_VPH1 ..
// TL_FDELAY, column 1; TL_MPAIR1 and TL_MPAIR2, column 1 or 2; TL_BERG1;
// TL_BERG2, its row as the column).
UnitPosition SNAP_MODAL_LINE(const void* array, int column, int e);

// After the whole file is read: every value it holds twice, or that follows
// from its other values, agrees with them to the rounding of its digits.
// The state it holds (histories, the models' storage) is taken as it
// stands. A mismatch stops the run naming its line.
void SNAP_CHECK_DERIVED();
