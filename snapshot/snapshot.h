// Snapshots: the complete state of a run written to a file and read back
// to start a later run from it, and the names of those files.
//
// A snapshot file repeats the case's map-file sections ("DIMENSIONS:",
// "PARAMETERS:", "SUBSYSDIM:", then the storage and map blocks) and holds
// the state of every subsystem's network, the transformers, the lines and
// the harmonic registry after them. It is read strictly by position: the
// writer and the reader visit the same values in the same order, and every
// line that begins with "!" is a comment to the reader.
#pragma once

#include <string_view>

#include "input/line_protocol.h"
#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

// Reads the start snapshot named by CASEFILE in place of the case data.
// Its failures are fatal stops.
void READSNP();
// Writes the state of the present step to a snapshot file: a planned one
// (SNAP_NOW false, NEXT_SNAP_TIME moves on by SNAP_INTERVAL) or one the
// front end asked for (SNAP_NOW true, the plan is left alone). The file is
// written under a scratch name and takes its own name only when complete;
// a failed write stops the run and leaves an earlier file of that name.
void WRITESNP();
// mode 1: open the start snapshot named by CASEFILE for reading on the
// next unit; mode 3: name, count and open the next output snapshot for
// writing; mode 0: list the snapshot files written in the run.
void SNAPFILE(int mode);
// True when a snapshot name names no file of its own (NAMES_NO_FILE of
// its base: up to its first "." or blank, at most 28 characters), said on
// the console as the dialogue says it; the name is then refused. SNAPFILE
// stops the run on such a name; the file a name gives is its base and
// ".snp" (or "_NN.snp"), and a name that loses more than ".snp" to the
// cut is said once.
bool SNAP_NAME_REFUSED(std::string_view name);

// Sections of the file's first part. The writers take the unit (WRITELINE,
// WRITESSYSDIM) or write to IUNIT; each stops the run with its own message
// when a write fails. The readers read IUNIT in the same order.
void WRITELINE(int unit);     // the separator line
void WRITESSYSDIM(int unit);  // the "SUBSYSDIM:" block
void WRITESTORS();            // storage, run-time constants, output channels
void WRITEMAP();              // node and subsystem maps, controls, channel lists
void READSTORS();
void READMAP();
// Where the node map, the subsystem map and the control map of the
// snapshot READMAP read begin (each 14 entries a line), for a later check
// to name a line of them.
struct SnapMapLines {
  UnitPosition node, subs, cxmap;
};
const SnapMapLines& SNAP_MAP_LINES();
// The line of slot i of a real store READSTORS read (STOF, STOR, STORF,
// RTCF: eight a line).
UnitPosition SNAP_STORE_LINE(const Array<double, 1>& a, int i);
// On a snapshot start: reads the "MAP_UPDATE:" line and takes the output
// channels, PRINT_STEP and PRINT_DIMENSIONS over from the map file it
// names, after checking that the case's structure still matches.
void UPDATE_MAP();

extern Text34 SNAPFILE_NAME;    // base name of planned snapshots
extern Text34 RTSNAPFILE_NAME;  // base name of snapshots the front end asks for
// True exactly while a snapshot the front end asked for is being written.
extern bool SNAP_NOW;
// Snapshots written in this run: planned, and asked for by the front end.
extern int NSNAP, NSNAP_MAN;
// Output channels of the start snapshot, kept before a map update changes NPGBS.
extern int NPGBS_SNAP;
