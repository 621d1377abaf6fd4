// The "PARAMETERS:" section of the map and snapshot files: the options it
// sets that reach beyond the reader, its reader and its writer. The times it
// sets (DELT, PRINT_STEP, FINTIM, TIME, SNAP_IIISNP) are run state
// (kernel/base/run_state.h); the network-solution options are per subsystem
// (GSHORT, CHATLEVEL, SOLMETHOD, INTERP, REMCHAT, DETCHAT, EXTRAP in
// kernel/network/network_arrays.h) and are set alike for every subsystem in
// use; USE_SUBSYSDIM is the subsystem matrices' own
// (kernel/network/subsystem_matrices.h).
#pragma once

#include "kernel/base/fixed_text.h"

extern bool PRINT_DIMENSIONS;  // print the dimension table at the first step
extern bool PRINT_PARAMETERS;  // echo the section as read
extern bool ECHO_DATA;         // echo every line read

extern Text72 TITLE;                     // case title ("**Untitled**" until given)
extern double SCREEN_PMAX, SCREEN_PMIN;  // limits of the console plot

// Reads the section; entered with SECTION_KEY "PARAMETERS:" (the key line
// just read), returns with the key of the next section. Checks the times
// against each other at the end.
void RDPARM();

// Writes the section to a unit the caller has open, in the form RDPARM
// reads back (no finish time: a snapshot's run takes it from its own run
// parameters).
void WRITEPARM(int unit);
