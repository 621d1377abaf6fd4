// The file units of the transient recorder and its name files. The
// recorder raises and lowers IUNIT itself, one unit per file, and needs
// two things the case readers never do: reopening its scratch file only
// when it is still there, and closing a file with deletion.
#pragma once

#include <string>
#include <string_view>

// How a recorder file is opened: for reading and writing either way.
namespace recopen {
enum : int {
  UNKNOWN = 0,  // an existing file or a new one
  OLD = 1,      // only an existing file
};
}

// Opens the named file (trailing blanks dropped) on the unit; false when
// it cannot be opened, or with OLD when it does not exist, errno then
// saying why.
bool REC_UNIT_OPEN(int unit, std::string_view name, int status);
// Deletes the named file; a file that is not there counts as deleted.
bool REC_FILE_DELETE(std::string_view name);
// Closes the unit; with keep false the named file is deleted afterwards.
// False when what the unit held could not be written out or the file could
// not be deleted.
bool REC_UNIT_CLOSE(int unit, std::string_view name, bool keep);

// Writes the line as one record ending in CR LF, as every recorder file's
// line does (the CR is appended to the line). False when the write fails.
bool REC_WRITE_LINE(int unit, std::string& line);
