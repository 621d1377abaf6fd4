// Output-channel files, the console plot and the progress line.
//
// At every output sample the run loop writes one row per value file: the
// time and up to ten channels of PGB. The value files lie on the unit stack
// from IOUTUNIT + 1 on while they are open; the description file (".inf")
// is written and closed when they are opened.
#pragma once

#include <string_view>

#include "kernel/base/fixed_text.h"

extern Text34 OUTFILE_NAME;  // base name of the output-channel files ("out")
extern int IOUTUNIT;         // unit below the first value file; 0 while none is open

// The console plot has printed its head lines (once per process).
extern bool PLOT_HEAD_DONE;
// The progress line's mark: the run it belongs to (0 before the first) and
// the step at which the next tenth of that run is reported.
extern int PROGRESS_RUN;
extern long PROGRESS_NEXT_MARK;

// The value files' rows are written behind the step: the step puts each
// row into a ring of OUTPUT_RING_ROWS rows, waiting for room when the writer
// is a whole ring behind, and each file is written out whenever its buffer
// reaches OUTPUT_CHUNK_BYTES. A write that fails is found when its chunk
// goes out, and stops the run at the step's next row.
inline constexpr unsigned long OUTPUT_RING_ROWS = 4096;
inline constexpr unsigned long OUTPUT_CHUNK_BYTES = 64 * 1024;

// Modes of OUTPUTFILE.
namespace outmode {
enum : int { REPORT = 0, OPEN = 1, CLOSE = 2, ROW = 3 };
}

// REPORT lists the value-file names of the run IRUN on the console; OPEN
// writes the description file and opens the value files with their title
// line; ROW limits PGB in place and writes one row to every value file
// (only the limiting when no file is open); CLOSE writes out and closes the
// value files. Runs before the last of a multiple run write the NMPGB
// channels listed in MPGBS, the last run all NPGBS channels. Failed writes
// end the run.
void OUTPUTFILE(int mode);

// True when an output name names no file of its own (NAMES_NO_FILE of its
// base: up to its first blank or ".", at most 20 characters), which is
// then said on the console as the dialogue says it: the name is refused.
// OPEN stops the run on a base that names no file, and says once, at the
// first opening under a name, what the name lost to the cut.
bool OUTPUT_NAME_REFUSED(std::string_view name);

// A row's channel values that the files cannot hold (no number, or beyond
// +-9.9999999999999E+98) are written as the limit, as the files' form
// has it, and counted per channel the files hold: at the run's end this
// reports each such channel once (its name, the count, the first time) as
// an engine warning, and starts the counts again.
void OUTPUT_LIMIT_REPORT();

// One line of the console plot of the first ten channels between
// SCREEN_PMIN and SCREEN_PMAX; the head lines come with the first call of
// the process.
void SCREENPLOT();

// The console's progress line each time another tenth of the run's steps
// has passed; nothing in a linked run.
void PROGRESS(bool linked);
