// The companion matrices of a transformer entry of the "TRANSFORMERS:"
// section, formed once at input time, and their stamps in the subsystem's
// conductance matrix.
//
// The reader opens an entry with XFMR_BEGIN_ENTRY, hands over each winding
// line w (the values in XFMR_ROWBUF) with XFMR_STORE_ROW once the winding's
// nodes are set, and closes it with XFMR_FORM, which leaves in the entry
//   XFMR_GMAT  G = (R + 2 L/dt)^-1, A (I + R A)^-1 or A, with A = Gamma dt/2,
//   XFMR_HMAT  I - 2 G R,
// and adds G between the winding nodes to SSG. The work matrices hold R
// (XFMR_WORK) and R + 2 L/dt or A (XFMR_WORK2) in between.
#pragma once

#include "kernel/base/array.h"

// Forms of an entry: how its winding lines give the winding matrices.
namespace xform {
enum : int {
  RL = 1,         // R and L pairs up to the diagonal
  RGAMMA = 2,     // R and inverse-inductance pairs up to the diagonal
  GAMMA = 3,      // inverse inductances up to the diagonal, no resistance
  SATURABLE = 4,  // turns and leakage permeance; Gamma from the magnetic circuit
};
}

// A fatal catalogue message about the transformer data (4, 24 to 29), with
// the data line read last as the offending line.
[[noreturn]] void XFMR_DATA_ERROR(int number, int i1 = 0, int i2 = 0);

// Empties the reader's work storage and transformer t's four matrices.
void XFMR_BEGIN_ENTRY(int t);

// Winding line w of entry t: row w of its matrices up to the diagonal,
// mirrored, from XFMR_ROWBUF (R and L or Gamma pairs, or the Gammas alone).
void XFMR_STORE_ROW(int t, int w, int form);

// Entry t, its lines stored in one of the forms given by resistance and
// inductance or inverse inductance: a warning, on the console and to the
// front end, when the inductance (or inverse inductance) matrix is not
// positive semi-definite, as that of no real set of windings is: such
// windings give out energy and the run may grow without bound. Negative
// self or mutual values alone are no fault.
void XFMR_CHECK_WINDINGS(int t, int form);

// Entry t of subsystem ss, its lines stored: G and H into the entry and G
// into SSG and its pattern. A singular winding matrix stops the run with the
// catalogue's invalid-data message for ss.
void XFMR_FORM(int t, int form, int ss);

// Entry t repeats entry t - 1 on its own nodes: the same four matrices,
// stamped between the new nodes.
void XFMR_REPEAT_MATRICES(int t);

// Adds conductance matrix g (leading XFMR_NWDG(t) block) of transformer t
// between its winding nodes to SSG of its subsystem, in the branch form the
// network solution reads (diagonal: to ground, off the diagonal: between two
// nodes); mark also marks the node pairs in the fill pattern.
void XFMR_STAMP(int t, const Array<double, 2>& g, bool mark);

// Inverts the leading n x n block of x in place (Gauss-Jordan, pivots on the
// diagonal in order, no exchanges). False, x partly reduced, at a pivot
// whose magnitude is below tiny.
[[nodiscard]] bool XFMR_INVERT(Array<double, 2>& x, int n, double tiny);
