// Run parameters of a linked run, taken from the front end's set-up
// messages before the first run, and the tables of the meters it wants the
// engine to keep (evaluated every step by PROBE_UPDATE).
#pragma once

#include "kernel/fixed_text.h"

// File names of the run parameters, 34 characters, blank-padded. The
// console dialogue fills them as the set-up messages do.
extern Text34 OUTFILE_NAME;   // base name of the output-channel files
extern Text34 MRUNFILE_NAME;  // multiple-run name
extern Text34 MAPUPD_NAME;    // the map file the run was started with, as snapshots record it

// Set-up messages, front end to engine; the first item is the code.
enum : int {
  CFG_DATA_FILE = 10,       // text map file
  CFG_START_SNAPSHOT = 11,  // text snapshot, int relabel, real finish time
  CFG_OUTPUT_OFF = 12,
  CFG_OUTPUT_FILE = 13,  // text base name
  CFG_NO_SNAPSHOT = 14,
  CFG_SNAPSHOTS = 15,    // text name, real first time, int count code
  CFG_RUNS = 16,         // int number of runs, text multiple-run name
  CFG_PROBE_SIZES = 17,  // five ints
  CFG_PROBE_ENTRY = 18,  // int subsystem, int node count c, c ints
  CFG_END = 19,
  CFG_PROBE_LISTS = 20,  // node meter, then per conductor three counted lists
};

// Sets every run parameter to its default, then obeys the set-up messages
// until CFG_END and checks that the start file can be read. A link that
// fails before CFG_END stops the process (there is nothing to run).
void RUNINFO_LINK();

// The three meter-table messages; each reads the rest of its message.
void PROBE_SETUP();
void PROBE_ENTRY();
void PROBE_LISTS();
