// The generic transformer: the trapezoidal companion model of an existing
// transformer entry from the winding data a transformer variant prepared.
// Runs at time zero of a run from data, on an entry the "TRANSFORMERS:"
// section created with its windings, nodes and subsystem.
#pragma once

// What the variant prepared (the mode argument of TRANSFORMER).
namespace xmode {
enum : int {
  GAMMA = 1,  // XFMR_PUMAT: resistances and inverse inductances (1/H), no magnetising branch
  L = 2,      // XFMR_PUMAT: resistances (ohm) and inductances (H)
  UMEC = 3,   // XFMR_UMECDAT and XFMR_UMECREC: the magnetic circuit of a saturable entry
};
}

// Fills XFMR_LMAT, XFMR_RMAT, XFMR_GMAT and XFMR_HMAT of entry k from the
// packed winding matrix XFMR_PUMAT (for r <= c, row 2r-1 of column c is
// R(r,c), row 2r the inductance or inverse inductance), or in the UMEC mode
// from the magnetic circuit, whose data it first copies into the entry (its
// B-H curve conditioned when switched on). The subsystem's conductance
// matrix gets the change from the entry's previous XFMR_GMAT, so that it
// ends as if only this call had been made; its pattern is not touched. A
// singular winding matrix stops the run ("TRANSFORMER"); any other mode
// leaves the entry without conductance.
void TRANSFORMER(int k, int mode);
