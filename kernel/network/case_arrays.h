// The case code's maps, pointers and storage, its operator controls and
// the wireless links between its pages.
#pragma once

#include "kernel/base/array.h"

extern Array<int, 1> NBRCH;     // SUBSYS: running branch pointer of the case code
extern Array<int, 1> NODE;      // NNODES: page node map ("MAP:")
extern Array<int, 1> NODESS;    // NNODES: per-node subsystems of the NEW map layout
extern Array<int, 1> SUBS;      // SUBSYSPAGE: page subsystem map ("SUBS:")
extern Array<int, 2> TXFR;      // NPAGES x 4: NSTOL, NSTOI, NSTOF, NSTOC at module entry
extern Array<double, 1> STOF;   // pointer NSTOF
extern Array<int, 1> STOI;      // pointer NSTOI
extern Array<Logical, 1> STOL;  // pointer NSTOL
extern Array<Complex, 1> STOC;  // pointer NSTOC
extern Array<double, 1> CX;     // operator-control values ("CX:")
extern Array<int, 1> CXMAP;     // module control slot to CX index ("CXMAP:")
extern Array<double, 1> VAR;    // older signal array
extern Array<double, 1> CON;    // older constant array
extern Array<double, 1> TX;     // wireless transmitter values
extern Array<int, 1> TXRX;      // wireless link table ("RADIOLINKS:")

extern int NSTOF, NSTOI, NSTOL, NSTOC;
// Running ends of VAR, of the page node map NODE and of the page subsystem
// map SUBS; NTXFR counts the module routines entered in the present walk
// (the row of TXFR the routine being entered uses).
extern int NVAR, NNODE, NSUBS, NTXFR;
// Output channels (PGB), control-map entries (CXMAP) and transformer
// numbers claimed so far in the walk, and the instance number of the next
// case module (the first half of its components' COMPID).
extern int NPGB, NCX, NTRAFO, NPAGE;
