// Run parameters of a linked run, taken from the front end's set-up
// messages before the first run, and the tables of the meters it wants the
// engine to keep (evaluated every step by PROBE_UPDATE).
#pragma once

// The file names of the run parameters (OUTFILE_NAME, MRUNFILE_NAME,
// MAPUPD_NAME) belong to the output files, the run state and the readers;
// the set-up messages fill them as the console dialogue does.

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

// Bounds on the meter sizes of CFG_PROBE_SIZES, far beyond the meters of
// any case: the tables take memory, and the meter update time at every
// step, in proportion to them. Sizes beyond them are refused whole.
constexpr int MAX_PROBE_METERS = 100000;                   // node meters; branch meters
constexpr long long MAX_PROBE_LIST_ENTRIES = 1LL << 20;  // branch meters x 3 x (L1 + L2 + L3)

// The three meter-table messages; each reads the rest of its message.
void PROBE_SETUP();
void PROBE_ENTRY();
void PROBE_LISTS();
