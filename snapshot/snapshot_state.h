// The state part of a snapshot file, after its "MAP_UPDATE:" block: the
// network of every subsystem, then the transformers, the lines of every
// kind with their directory, and the harmonic registry.
#pragma once

#include <vector>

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
// count, the first line of the node vectors, the first row of the sparsity
// matrix (each row lines_per_row lines), the first conductance (one a line)
// and the first line of the branches' to-nodes (30 a line). A position the
// block did not reach names no line.
struct SnapSubsystemLines {
  UnitPosition xfmr_count, nodes, rows, gm, iet;
  int lines_per_row = 1;
};
const SnapSubsystemLines& SNAP_SUBSYSTEM_LINES(int k);
// The line that holds node j's entry of the node vector a (one of VNODE ..
// CCNODED) in subsystem k's block.
UnitPosition SNAP_NODE_LINE(int k, const Array<double, 2>& a, int j);
// The line that holds branch j's entry of the real branch array a (one of
// CBR .. BRANCH_C) in subsystem k's block.
UnitPosition SNAP_BRANCH_LINE(int k, const Array<double, 2>& a, int j);

// Transformers, lines, line directory and end conductances, harmonic
// registry, as they stand after the last subsystem.
void SNAP_WRITE_MODELS(SnapWriter& w);
void SNAP_READ_MODELS();

// The layout of the file's end, the fourth value of its head line: a file
// of this layout ends with the carried state, the branches apart, the
// voltages of the renewed step ends and the subsystems a switching held,
// and one that ends before any of them was cut. A file of the layout
// before it (kSnapLayoutRenewed) ends with the first three, one of the
// layout before that (kSnapLayoutApart) with the first two; a head of
// three values is that of a file written before the layout was marked,
// which may end before either.
constexpr int kSnapLayout = 3;
constexpr int kSnapLayoutRenewed = 2;
constexpr int kSnapLayoutApart = 1;

// What the solution carries from step to step, after the models: the
// chatter counts of every node and branch, the cut at half an interval
// each subsystem has pending, each transformer's run of smooth steps and
// its limb fluxes' curvature. The reader takes a file that ends before
// them (an older snapshot) as counts of zero and every run of smooth steps
// broken; a file of the layout that holds them (`held`) and ends before
// them is refused.
void SNAP_WRITE_CARRIED(SnapWriter& w);
void SNAP_READ_CARRIED(bool held);
// The branches whose state the file does not give by its companion and its
// nodes' voltages (a model changed the companion after the step's last
// solution; a capacitor's voltage was held where its nodes' moved on),
// after the carried state: one logical a branch, subsystem by subsystem.
// Only a branch a model drives or a capacitor's without an inductor can be
// one (SNAP_MAY_BE_APART): the reader refuses any other named. A file that
// ends before them (an older snapshot) names none and has none known; one
// of the layout that holds them (`held`) is refused. The capacitors are
// known only in a file of the layout marked (SNAP_CAPACITORS_KNOWN).
void SNAP_WRITE_APART(SnapWriter& w);
void SNAP_READ_APART(bool held);
// The voltages each subsystem's last step ended with where its end was
// then solved again with every state held (RENEWED, VSTEPEND), after the
// branches apart: a logical a subsystem, and for each renewed one its node
// voltages. A file that ends before them (of an older layout) has no step
// end renewed; one of the layout that holds them (`held`) is refused.
void SNAP_WRITE_RENEWED(SnapWriter& w);
void SNAP_READ_RENEWED(bool held);
// Whether a switching inside each subsystem's last step held its states
// at its instant (SWHELD), after the renewed step ends: a logical a
// subsystem. A file that ends before them (of an older layout) says
// nothing of them (SNAP_HELD_KNOWN); one of the layout that holds them
// (`held`) is refused.
void SNAP_WRITE_HELD(SnapWriter& w);
void SNAP_READ_HELD(bool held);
bool SNAP_HELD_KNOWN();
// The line of branch j of subsystem k's flag among the branches apart.
UnitPosition SNAP_APART_LINE(int k, int j);
// A branch the solution steps by its own parts with a capacitor and no
// inductor (no switch, no model, not ideal, no source).
bool SNAP_PLAIN_CAPACITOR(int k, int j);
// The currents that the elements at each node of subsystem k carry away
// from it at the step's end, as the file holds them: a solved step leaves
// them balanced. Taken at the voltages the step ended with where its end
// was solved again with every state held (RENEWED), each element with the
// current it had there. residual(j) and magnitude(j) are node j's sum and
// the sum of its terms' magnitudes (from 1), largest the subsystem's
// largest branch current; left_out(j) where the file does not give the
// currents the solution took there (a model's Norton current, a saturable
// core's winding, an inductor a switching held, a current the renewal
// did not keep) or that a step end solved again on a file that cannot
// say so moved (a model's branch apart).
struct SnapNodeBalance {
  std::vector<double> residual, magnitude;
  std::vector<char> left_out;
  double largest = 0.0;
};
SnapNodeBalance SNAP_NODE_BALANCE(int k);
// Whether the values of subsystem k show that a switching inside its last
// step held its states: every plain inductor's current apart from the
// step's solution, or, without inductors, a capacitor's voltage apart
// from its nodes'. In a file that says which subsystems a switching held,
// only those.
bool SNAP_SUBSYSTEM_HELD(int k);
// A plain branch with an inductor (no switch, no model, not ideal, no
// source), and how far its current lies from the GEQ (V(IEF) - V(IET)) +
// CCBR of the step's solution at the voltages the step ended with, as for
// SNAP_CURRENT_MISS (less than zero for any other branch).
bool SNAP_PLAIN_INDUCTOR(int k, int j);
double SNAP_INDUCTOR_MISS(int k, int j, double floor);
double SNAP_INDUCTOR_WANT(int k, int j);
// Whether the file holds the renewed step ends' section ("RENEWED:"), and
// the lines of subsystem k's flags there and in "HELD:".
bool SNAP_RENEWED_KNOWN();
UnitPosition SNAP_RENEWED_LINE(int k);
UnitPosition SNAP_HELD_LINE(int k);
bool SNAP_APART_KNOWN();
bool SNAP_CAPACITORS_KNOWN();
bool SNAP_BRANCH_APART(int k, int j);
bool SNAP_MAY_BE_APART(int k, int j);
// How far branch j of subsystem k's current CBR lies from the
// GEQ (V(IEF) - V(IET)) + CCBR that its last solution gave it, as a share
// of the magnitudes that make them and `floor` (infinite when they are no
// number); less than zero for a branch the relation is not kept for: a
// source (its voltage enters it), an ideal branch (no conductance), a
// branch with an inductor that no model drives (the solution may hold its
// current at the step's end). The current the relation gives is
// SNAP_CURRENT_WANT.
double SNAP_CURRENT_MISS(int k, int j, double floor);
double SNAP_CURRENT_WANT(int k, int j);
// How far a branch with an inductor or a capacitor that no model drives
// (no switch, no source, not ideal) lies from V(IEF) - V(IET) = R CBR +
// V12L + V20L, as a share of the magnitudes of its terms; less than zero
// for any other branch. The section the relation names (the inductor's
// V12L where there is one, else the capacitor's V20L) and the value the
// others give it: SNAP_SECTION_NAMED, SNAP_SECTION_WANT.
double SNAP_SECTION_MISS(int k, int j);
Array<double, 2>& SNAP_SECTION_NAMED(int k, int j);
double SNAP_SECTION_WANT(int k, int j);
// The lines of the model part that hold entry (i, j) of transformer t's
// matrix a (XFMR_HMAT, XFMR_GMAT, XFMR_LMAT or XFMR_RMAT) and entry (i, j)
// of the end conductances of line directory row r.
UnitPosition SNAP_XFMR_LINE(int t, const Array<double, 3>& a, int i, int j);
// The line that holds winding w's entry of transformer t's winding array a
// (XFMR_IW .. XFMR_SATW_OLD).
UnitPosition SNAP_XFMR_WINDING_LINE(int t, const Array<double, 2>& a, int w);
UnitPosition SNAP_TMAT_LINE(int r, int i, int j);
// The line of entry e of a travelling-wave lines' real array (TL_VPH1 ..
// TL_FDELAY and TL_TI, column 1; TL_MPAIR1 and TL_MPAIR2, column 1 or 2;
// TL_BERG1; TL_BERG2, its row as the column).
UnitPosition SNAP_MODAL_LINE(const void* array, int column, int e);

// After the whole file is read: every value it holds twice, or that follows
// from its other values, agrees with them to the rounding of its digits.
// The state it holds (histories, the models' storage) is taken as it
// stands. A mismatch stops the run naming its line.
void SNAP_CHECK_DERIVED();
