// The line protocol every case, page, snapshot and table reader stands on,
// and the stack of file units it reads from.
//
// Files are opened on numbered units: OPENFILE takes the unit above IUNIT,
// CLOSEFILE closes IUNIT and steps back, and every read uses IUNIT. RDCMNT
// reads the next line of IUNIT, skips comments, acts on the ENDPAGE,
// ENDCASE, ENDFILE, INCLUDE and MAP: lines, returns key lines in
// SECTION_KEY and backs the unit up over a data line, so that the caller
// reads it itself with READ_LIST (input/list_read.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fixed_text.h"

// Result of a read on a unit (a record or a list of values); a routine that
// returns one has its result looked at.
// clang-format off
enum class [[nodiscard]] ReadStatus : int { OK = 0, END_OF_FILE = -1, READ_ERROR = 1 };
// clang-format on

// Ways of opening a unit; the numbers are the modes of OPENFILE1.
namespace openmode {
enum : int {
  EITHER = 0,  // an existing file or a new one; the first write replaces what follows
  READ = 1,    // an existing file, for reading
  NEW = 2,     // a file that must not exist yet, for writing
};
}

// Deepest nesting of files read one inside another (a page named by a
// "MAP:" line, an INCLUDE file, a file a reader opens itself), counted
// above the first file of the chain. Far beyond any real case; it keeps a
// chain of files that name one another from using up the process's files.
constexpr int MAX_FILE_DEPTH = 32;

// Most files one reading of a case may open for reading: its first file
// (opened with no file open below it) and every page, included file,
// line-constants file and table file opened above it while it is open.
// The pre-scan's walk and the reading proper are two readings. The largest
// cases open a few hundred files in one reading, and over ten times that
// is still read in well under a second; files that include one another
// several times over (each including the next twice doubles the work at
// every level) are stopped here long before their reading takes minutes.
constexpr int MAX_READ_OPENINGS = 4096;

// Longest record of any file read, in characters without the line end.
// Far beyond any real record; a longer one (a file without line ends, a
// device that never ends a line) stops the run with its file and line
// instead of growing the read buffer without end.
constexpr std::size_t MAX_RECORD_LENGTH = std::size_t{1} << 20;

// ---- The units ----------------------------------------------------------
// Unit 5 is the console input and unit 6 the console output from the
// start; every other unit holds the file opened on it, if any. A record is
// one line without its line end (a CR before the LF is dropped too).

// Opens the named file (used as given, trailing blanks dropped) on the unit
// in one of the modes above, closing what the unit held before. False when
// the file cannot be opened, errno then saying why; the unit is then
// closed. For reading, the run stops instead, naming the file, when the
// name is that of neither a regular file nor a folder (a device, a pipe, a
// socket: it may never end, or hold the open), and when the reading it
// belongs to has opened MAX_READ_OPENINGS files already.
[[nodiscard]] bool UNIT_OPEN(int unit, std::string_view name, int mode);
// Closes the unit; a unit with nothing open is no error.
void UNIT_CLOSE(int unit);
bool UNIT_IS_OPEN(int unit);
// Closes the file of every unit (writes pending on them go out first). The
// console units stay as they are; IUNIT is not touched.
void CLOSE_ALL_UNITS();

// The next record of the unit. The text stays valid until the next
// operation on that unit. END_OF_FILE at the end, READ_ERROR when nothing
// readable is open on the unit or the system read fails. A record longer
// than MAX_RECORD_LENGTH stops the run, naming the file and the line.
ReadStatus UNIT_READ_RECORD(int unit, std::string_view& rec);
// The next record as a fixed text (cut or blank-padded).
template <std::size_t N>
ReadStatus UNIT_READ_TEXT(int unit, FixedText<N>& t) {
  std::string_view rec;
  const ReadStatus st = UNIT_READ_RECORD(unit, rec);
  if (st == ReadStatus::OK) t.assign(rec);
  return st;
}
// Steps back over one record, so that the next read reads it again; at the
// start of the file it does nothing. False when the unit has nothing open
// or cannot be positioned (a console or pipe, further back than one record).
[[nodiscard]] bool UNIT_BACKSPACE(int unit);
// Back to the first record. False as for UNIT_BACKSPACE.
[[nodiscard]] bool UNIT_REWIND(int unit);
// Where the next record of a unit starts, for UNIT_SEEK to come back to
// after reading on; offset -1 when nothing readable is open on the unit.
struct UnitPosition {
  long long offset = -1;
  long long line = 0;  // records before it
};
UnitPosition UNIT_TELL(int unit);
// Back to a position UNIT_TELL gave, so that the next read reads the
// record that stood there. False as for UNIT_BACKSPACE.
[[nodiscard]] bool UNIT_SEEK(int unit, const UnitPosition& at);
// Writes one record (the text and a line end). The first write after
// opening or positioning ends the file there, so nothing old stays after
// what is written. False when the unit is not open for writing or the
// system write fails.
[[nodiscard]] bool UNIT_WRITE_RECORD(int unit, std::string_view rec);
// Writes out what the unit holds in its buffer. False when the write fails.
[[nodiscard]] bool UNIT_FLUSH(int unit);
// The file named in the messages about a unit's file: one written under
// a scratch name is named as the file it becomes.
void UNIT_NAME_AS(int unit, std::string_view name);
// The file and the system's reason of the last write on the unit that
// failed (UNIT_WRITE_RECORD, UNIT_FLUSH), said after the line that says a
// write failed, as a failed open's reason follows its line:
// "KAVEL: <file>: <reason>". Nothing for a unit that was never opened.
void SAY_WHY_NOT_WRITTEN(int unit);
// The same for a file written outside the units, with the errno of its
// failed write.
void SAY_WHY_NOT_WRITTEN(std::string_view file, int why);
// A unit writes out the records it holds once they come to this many bytes.
constexpr std::size_t UNIT_WRITE_CHUNK = 64 * 1024;
// The descriptor of a unit's file, for a writer on another thread that
// appends records to the file itself, and the unit's records not yet
// written out, moved to the end of pending for that writer to write first.
// The unit stays open, written by nothing else, until that writer has
// finished. -1 when the unit holds no file open for writing.
int UNIT_WRITE_FD(int unit, std::string& pending);
// The descriptor of a unit's file given up by the unit, for a writer on
// another thread that writes the rest of the file and closes it: the
// unit's records not yet written out are moved to the end of pending, and
// the unit is closed without closing the descriptor. -1, the unit as it
// was, when the unit holds no file open for writing of its own, or one
// handed to a writer already.
int UNIT_RELEASE_FD(int unit, std::string& pending);
// Writes all of bytes to a descriptor, again after an interrupted or a
// partial write. False when the system write fails.
[[nodiscard]] bool FD_WRITE_ALL(int fd, std::string_view bytes);
// A writer that holds unit descriptors (see UNIT_WRITE_FD) registers two
// routines: CLOSE_ALL_UNITS calls 'finish' before it closes any unit, to
// have it finish all its writing; 'release' is called with the descriptor
// of a unit handed to a writer whenever that unit is closed (or another
// file opened on it), to have the writer that holds it finish writing to
// it first. At most four.
void REGISTER_UNIT_WRITER(void (*finish)(), void (*release)(int fd));

// ---- The file-unit stack ------------------------------------------------
// Raises IUNIT and opens FILENAME there for reading; stops the run when it
// cannot be opened. A file opened for reading above another one is nested
// in it: the run stops, with IUNIT left as it was, when the file is open
// already lower on the stack (a page or included file that names itself
// or a file that reads it) or the nesting is deeper than MAX_FILE_DEPTH.
void OPENFILE();
// Raises IUNIT and opens FILENAME there: mode 1 for reading (checked as
// OPENFILE checks it), mode 2 a new file for writing, any other mode an
// existing or new file; stops the run when it cannot be opened.
void OPENFILE1(int mode);
// Closes unit IUNIT and lowers IUNIT.
void CLOSEFILE();

// ---- Lines --------------------------------------------------------------
// Reads lines of unit IUNIT up to the next key line or data line (see the
// file comment); stops the run at the end of the file or a read error.
void RDCMNT();
// True when the last RDCMNT stopped at a data line (the unit stands before
// it, the key is unchanged); false when it read a key line, an ENDCASE,
// ENDFILE or INCLUDE line, which is not read again.
bool DATALINE_NEXT();
// Skips the rest of the current section: on return the next key line has
// been read and its key stands in SECTION_KEY.
void NEXTKEY();
// Positions the current file just after the key line of the section named
// in SECTION_KEY; stops the run when the page ends first.
void GOTOSECTION();
// Skips comment and blank lines of the unit (first token beginning "!" or
// blank) and leaves it at the first other line.
void SKIPCMNT(int unit);
// Returns when a read went well; otherwise writes "Unexpected End_Of_File"
// at the end of the file or error_text on a read error, and stops the run
// in the named routine with the given kind.
void CHECK_READ(ReadStatus st, std::string_view routine, stopkind::Kind kind,
                std::string_view error_text = "Error while reading data");
// Two free-format integers from a record.
[[nodiscard]] ReadStatus RD2INT(std::string_view rec, int& i1, int& i2);

// ---- Line texts ---------------------------------------------------------
// The first token of a line: leading blanks, tabs, quotes and "#" are
// passed over; it ends at a blank, tab, "=" or quote, or at column 72.
Text72 GET_KEYWORD(std::string_view line);
// The text after the first "=" of the line, up to column 72.
Text72 GET_VALUE(std::string_view line);
// True when the token begins with "{" or "}" or holds a colon.
bool ISKEYLINE(std::string_view token);
// The second token of the line (the page file's name on a "MAP:" line).
Text72 GET_MAPNAME(std::string_view line);
// The file name on an "INCLUDE" line: one free-format text after the
// first "E"; blank when there is none.
Text72 GET_INCNAME(std::string_view line);
// The text between the first quote of the line and the next quote; on
// failure a message is written and name is left as it was.
void GET_FNAME(std::string_view line, Text72& name);
