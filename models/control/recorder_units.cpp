/*
 * Opens, writes, closes and deletes recorder files, returning success as a bool.
 */
#include "models/control/recorder_units.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "input/line_protocol.h"
#include "kernel/base/utilities.h"

bool REC_UNIT_OPEN(int unit, std::string_view name, int status) {
  const std::string path(TRIMMED(name));
  if (path.empty()) {
    // No system call has run yet, so errno is set by hand for callers that print it.
    errno = ENOENT;
    return false;
  }
  if (status == recopen::OLD && ::access(path.c_str(), F_OK) != 0) return false;
  return UNIT_OPEN(unit, path, openmode::EITHER);
}

bool REC_FILE_DELETE(std::string_view name) {
  const std::string path(TRIMMED(name));
  return path.empty() || ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool REC_UNIT_CLOSE(int unit, std::string_view name, bool keep) {
  const bool flushed = !UNIT_IS_OPEN(unit) || UNIT_FLUSH(unit);
  UNIT_CLOSE(unit);
  // The deletion stands first, so it is tried even when the flush failed.
  return keep ? flushed : REC_FILE_DELETE(name) && flushed;
}

bool REC_WRITE_LINE(int unit, std::string& line) {
  line.push_back('\r');
  return UNIT_WRITE_RECORD(unit, line);
}
