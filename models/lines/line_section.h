// The "TLINES:" and "GLOBAL_TLINES:" sections of a page data file, and the
// services that the set-up of each line kind shares with the section
// reader: the line being read, its option records, the travel-time rule
// and the reports of a bad record.
//
// A line block comes in one of two forms. File form: the block opens with
// the record "MIRVO Line Constants", then the conductor count, the sending
// and receiving ends (subsystem and N nodes each), the "TLINE-INPUT-DATA"
// record (the line's name) and the "TLINE-OUTPUT-DATA" record naming the
// line constants file (".tlo" for a line, ".clo" for a cable), from which
// the model data are read. Section form: the model keyword record and the
// model data stand in the section itself.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

// The line being read, as the section reader hands it to its kind's set-up.
struct LineBlock {
  int kind = 0;        // 0 Bergeron, 1 FRE-DEP, 2 FRE-PHASE, 3 MFDTD
  int index = 0;       // in the kind's per-line arrays
  int row = 0;         // of TLINE_DIR
  int first = 0;       // the kind's conductor entries used before this line
  int ncond = 0;       // N
  int first_term = 0;  // Bergeron and FRE-DEP: transformation terms of the lines before
  int ss1 = 0, ss2 = 0;
  int inode = 0, isubs = 0;  // the page's bases in NODE and SUBS (0 in "GLOBAL_TLINES:")
  bool file_form = false;
  // A line constants file stands open above the page data file, whose name
  // FILENAME gets back when the file is closed.
  bool constants_open = false;
  Text72 page_file;
  bool interpolate = true;  // off with the option NOINT
  // A key line ended the line's records (read by the options): the section
  // reader takes it as the key after the line instead of reading on.
  bool key_read = false;
  Text200 quoted;  // an apostrophe, the constants file's name up to its dot, an apostrophe
  int quoted_len = 0;
  std::string_view name() const { return quoted.view().substr(0, static_cast<std::size_t>(quoted_len)); }
};

// Reads one line section: sets up every line in it and enters it into the
// network matrices of its two end subsystems. Entered with the key
// "TLINES:" (inode and isubs the page's bases in the node map and in SUBS)
// or "GLOBAL_TLINES:" (both 0: node and subsystem numbers stand as
// written); returns with the next other key in SECTION_KEY. A data error
// ends the run.
void DSLINT(int inode, int isubs);

// Under the key "TLINES:" maps the page-local subsystems ss1 and ss2 through
// SUBS from isubs on and checks them; a zero subsystem stops the run.
// Under any other key it leaves them as they are.
void DSLINTSSN(int isubs, int& ss1, int& ss2);

// Option records after a line's first data record: "NOINT" (columns 1-5)
// turns interpolation of the travel times off, "INFLENGTH" (columns 1-9)
// sets inflength to -1; the first other record ends them and is read again
// as data.
void TLINE_OPTIONS(LineBlock& b, int& inflength);

// A travel time of s steps, below one: the four-line warning opened by
// `head` and the line as TLINE_LABEL names it; from half a step on the line goes on
// (the caller makes it one step), below that the run stops.
void TLINE_SHORT_DELAY(const LineBlock& b, std::string_view head, double s);
// The line as its messages name it: the quoted name of its constants file,
// or (read from a section) "# " and its number among the lines of its kind.
std::string TLINE_LABEL(const LineBlock& b);

// Travel time t (ms) of the mode at entry m, position pos in its line, in
// whole steps and a fraction (TL_NDELAY, TL_FDELAY), counted in NTL_TRAV.
// Under half a step the run stops; under one step the mode runs at one step
// with a warning; with the INFLENGTH bit in inflength it runs at one step.
void TLINE_TRAVEL_TIME(const LineBlock& b, int m, int pos, double t, int inflength);

// The line constants file and the page data file disagree on the number
// of conductors: the report, then the stop of a bad record.
[[noreturn]] void TLINE_CONNECTION_REPORT(const LineBlock& b);

// Section form: resolves the end nodes a1 and a2 of the line's conductor at
// entry m of the modal family into TL_NODE1 and TL_NODE2; a node beyond its
// subsystem's nodes, a grounded end or, under a page map, a node the map
// puts in another subsystem than its end's stops the run.
void TLINE_SECTION_NODES(const LineBlock& b, int m, int a1, int a2);

// The checks of a Bergeron or FRE-DEP line's conductor count N and end
// subsystems, each a fatal catalogue message (31, 32, 33).
void TLINE_MODAL_CHECKS(const LineBlock& b, int n);

// Stops unless the line's N modes and N x N transformation terms fit after
// those of the lines before.
void TLINE_MODAL_ROOM(const LineBlock& b, int n);

// RDCMNT before a record of the line that must be a data line: a key line
// there means the line's records ran out (message 37).
void TLINE_NEXT_DATA(const LineBlock& b);

// Reads the items from the next records of the current unit; a record
// that cannot be read, or holds a real that is no finite number, stops the
// run as a bad record of the line.
void TLINE_READ(const LineBlock& b, std::span<const ListItem> items);
inline void TLINE_READ(const LineBlock& b, std::initializer_list<ListItem> items) {
  TLINE_READ(b, std::span<const ListItem>(items.begin(), items.size()));
}

// In file form prints the label and the quoted line name (nothing while the
// name is not known yet).
void TLINE_NAME_LINE(const LineBlock& b, std::string_view label);

// The record just read could not be read: end of file (catalogue message
// 4) or a read error or bad values (message 37), after the name line.
[[noreturn]] void TLINE_BAD_RECORD(const LineBlock& b, ReadStatus st);

// The number of the file's line that the current unit read last (the
// record of the value just read), for a report of that value.
long long TLINE_RECORD();

// A pole of a fitted rational function of the line (the surge impedance,
// characteristic admittance or propagation function, or the series
// impedance of an MFDTD line), `pole` its place in the s-plane, read from
// the file's line `record`. A pole that is not in the left half-plane, on
// the imaginary axis or at zero included, stops the run: the line's
// response to it would grow without bound or never decay (a passive line
// has no such pole), and its recursive convolution cannot hold one at zero.
// The report names the line, the function (`fit` and its number), the pole
// and the file's line. Set-up only.
void TLINE_CHECK_POLE(const LineBlock& b, std::string_view fit, int number, Complex pole, long long record);

// A fatal catalogue message of the line readers, with the last line read
// as the offending line.
[[noreturn]] void TLINE_FATAL(int number, int i1 = 0, int i2 = 0, int i3 = 0);

// Stops when `more` further entries of an array sized by dimension key nd
// do not fit after the `used` ones.
void TLINE_ROOM(const LineBlock& b, int nd, std::string_view what, long long used, long long more);
