// The "BRANCHES:" section of a page data file, and the node numbering that
// every reader of network elements uses.
//
// A page numbers its nodes 1, 2, 3 ... (0 is ground); the page node map NODE
// turns page node k of the page whose base index is inode into the
// subsystem-local node NODE(inode + k), and the map gives the node's
// subsystem: NODE(inode - 1) for the whole page in the "OLD" layout,
// NODESS(k) in the "NEW" layout. inode 0 means no page map: node numbers
// are taken as they stand.
#pragma once

#include <string_view>

#include "kernel/base/fixed_text.h"

// A branch line as the reader keeps it.
using BranchRecord = FixedText<255>;

// Subsystem-local number of page node k. Stops on a negative node and on a
// node the page map does not hold.
int NODENUM(int inode, int k);
// g := NODENUM(inode, k); stops when g is above the allocated nodes; for a
// page node of a page map raises NBUS of its subsystem to at least g.
void KAVEL_NODE(int inode, int k, int& g);
// Subsystem of page node k (k >= 1); 1 when there is no map file.
int SSNUM(int inode, int k);
// Returns only when ss is a subsystem in use.
void CHECKSSN(int ss);
// Returns only when node g fits the matrices of subsystem ss (which may be
// smaller than the node dimension, or not there yet); stops in the named
// routine otherwise, before anything is written for the node.
void CHECK_MATRIX_NODE(std::string_view name, int g, int ss);

// Clears branch (ibr, ss), reads the type code and the values of the record
// (the type code is blanked out of it), sets the branch's flags and its R,
// L and C entries. Returns the two nodes again and the values of "R", "L",
// "C" (microfarads), "E", "i" and "v", 0.0 for letters not given. A value
// that cannot be read or is no finite number stops the run.
void BRPARM(BranchRecord& record, int ss, int ibr, int& k1, int& k2, double& rval, double& lval, double& cval,
            double& eval, double& ival, double& vval);

// Reads a "BRANCHES:" section of the page whose node map starts at inode:
// numbers every branch in its subsystem, sets up its trapezoidal companion
// model and adds its conductance to the subsystem's matrix. Entered with
// the key "BRANCHES:"; returns with the next section's key.
void RDBRS(int inode);
