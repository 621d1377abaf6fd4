// Snapshots: the complete state of a run written to a file and read back
// to start a later run from it, and the names of those files.
#pragma once

#include "kernel/base/fixed_text.h"

// Reads the start snapshot named by CASEFILE in place of the case data.
// Its failures are fatal stops.
void READSNP();
// Writes the state of the present step to a snapshot file: a planned one
// (SNAP_NOW false, NEXT_SNAP_TIME moves on by SNAP_INTERVAL) or one the
// front end asked for (SNAP_NOW true, the plan is left alone).
void WRITESNP();
// mode 1: open the start snapshot named by CASEFILE for reading on the
// next unit; mode 3: name, count and open the next output snapshot for
// writing; mode 0: list the snapshot files written in the run.
void SNAPFILE(int mode);

extern Text34 SNAPFILE_NAME;    // base name of planned snapshots
extern Text34 RTSNAPFILE_NAME;  // base name of snapshots the front end asks for
// True exactly while a snapshot the front end asked for is being written.
extern bool SNAP_NOW;
// Snapshots written in this run: planned, and asked for by the front end.
extern int NSNAP, NSNAP_MAN;
// Output channels of the start snapshot, kept before a map update changes NPGBS.
extern int NPGBS_SNAP;
