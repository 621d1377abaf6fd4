#include "input/line_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/list_read.h"
#include "input/parameters.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

namespace {

// ---- One unit -------------------------------------------------------------

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The unit whose page end a section search must see rather than close and
// read on into the file below it (0: none).
int g_search_unit = 0;
constexpr std::size_t kReadChunk = 64 * 1024;
// Units above this are refused: no reader comes near it, and the table of
// units is indexed by the number.
constexpr int kMaxUnit = 1 << 16;

// A file connected to a unit. Reading keeps a window of the file in buf:
// bytes [base, base + len) of the file, the next record at pos. The start
// of the record read last is kept in the window, so stepping back over it
// costs nothing. Writing collects records in wbuf.
struct FileUnit {
  int fd = -1;
  bool owned = false;  // the unit closes fd
  bool readable = false;
  bool writable = false;
  bool seekable = false;
  bool regular = false;
  bool to_stdout = false;  // the console output unit
  int depth = 0;           // files this one is nested in, above the first of the chain
  std::string name;        // as opened, for messages
  int write_error = 0;     // errno of the last write that failed
  dev_t dev = 0;           // the file itself, told apart from other names for it
  ino_t ino = 0;

  std::unique_ptr<char[]> buf;
  std::size_t cap = 0;
  long long base = 0;
  std::size_t len = 0;
  std::size_t pos = 0;
  std::size_t scanned = 0;   // [pos, scanned) holds no line end
  std::size_t last = kNone;  // start of the record read last
  bool eof = false;
  long long line = 0;  // records before the next one

  bool writing = false;  // records written since the last positioning
  std::string wbuf;
  bool handed = false;  // its descriptor given to a writer (UNIT_WRITE_FD)

  bool open() const { return fd >= 0 || to_stdout; }
};

std::vector<std::unique_ptr<FileUnit>> g_units;

FileUnit* find_unit(int unit) {
  if (unit < 0 || unit >= static_cast<int>(g_units.size())) return nullptr;
  return g_units[static_cast<std::size_t>(unit)].get();
}

// The slot of a unit, made on first use; the console units come
// connected. Null for a unit number out of range.
FileUnit* unit_slot(int unit) {
  if (unit < 0 || unit > kMaxUnit) return nullptr;
  const auto i = static_cast<std::size_t>(unit);
  if (i >= g_units.size()) g_units.resize(i + 1);
  if (!g_units[i]) {
    g_units[i] = std::make_unique<FileUnit>();
    FileUnit& u = *g_units[i];
    if (unit == IUNIT_IN) {
      u.fd = STDIN_FILENO;
      u.readable = true;
      u.name = "the console input";
    } else if (unit == IUNIT_MSG) {
      u.to_stdout = true;
      u.writable = true;
      u.name = "the console output";
    }
  }
  return g_units[i].get();
}

// The unit as it stands for a read or write: the console units are made
// on first use, any other unit must have been opened.
FileUnit* open_unit(int unit) {
  FileUnit* u = (unit == IUNIT_IN || unit == IUNIT_MSG) ? unit_slot(unit) : find_unit(unit);
  return (u != nullptr && u->open()) ? u : nullptr;
}

bool flush_writes(FileUnit& u) {
  if (u.wbuf.empty()) return true;
  const bool ok = FD_WRITE_ALL(u.fd, u.wbuf);
  u.wbuf.clear();
  return ok;
}

// Empties the read window so that it starts at file offset off.
void reset_window(FileUnit& u, long long off) {
  u.base = off;
  u.len = u.pos = u.scanned = 0;
  u.last = kNone;
  u.eof = false;
}

// Leaves the writing state: pending records go out and reading goes on
// at the end of what was written.
bool end_writing(FileUnit& u) {
  if (!u.writing) return true;
  const bool ok = flush_writes(u);
  u.writing = false;
  const off_t off = ::lseek(u.fd, 0, SEEK_CUR);
  reset_window(u, off < 0 ? 0 : static_cast<long long>(off));
  return ok;
}

// Moves the read position to file offset off, inside the window when it
// can.
bool seek_to(FileUnit& u, long long off) {
  if (off >= u.base && off <= u.base + static_cast<long long>(u.len)) {
    u.pos = static_cast<std::size_t>(off - u.base);
    u.scanned = u.pos;
    u.last = kNone;
    return true;
  }
  if (!u.seekable || ::lseek(u.fd, static_cast<off_t>(off), SEEK_SET) < 0) return false;
  reset_window(u, off);
  return true;
}

// The first write after opening or positioning ends the file there: a
// record written in the middle of a file becomes its last. A file that
// already ends there is left alone: cutting a file to nothing, even an
// empty one, has some file systems write it out when it is closed.
bool begin_writing(FileUnit& u) {
  if (u.writing) return true;
  const long long cur = u.base + static_cast<long long>(u.pos);
  if (u.seekable && ::lseek(u.fd, static_cast<off_t>(cur), SEEK_SET) < 0) return false;
  if (u.regular) {
    struct stat sb;
    if (::fstat(u.fd, &sb) != 0) return false;
    if (static_cast<long long>(sb.st_size) > cur && ::ftruncate(u.fd, static_cast<off_t>(cur)) != 0) return false;
  }
  reset_window(u, cur);
  u.writing = true;
  return true;
}

// The writers that hold unit descriptors; plain arrays, set before any
// constructor runs, so that they may register from static initialisation.
constexpr int kMaxUnitWriters = 4;
void (*g_unit_writers[kMaxUnitWriters])() = {};
void (*g_unit_releases[kMaxUnitWriters])(int) = {};
int g_unit_writer_count = 0;

void close_unit(FileUnit& u) {
  if (u.to_stdout) {
    std::fflush(stdout);
    return;
  }
  // A writer still writing to the file finishes with it first.
  if (u.handed && u.fd >= 0)
    for (int i = 0; i < g_unit_writer_count; ++i) g_unit_releases[i](u.fd);
  u.handed = false;
  if (u.fd >= 0) {
    if (u.writing) flush_writes(u);
    if (u.owned) ::close(u.fd);
  }
  u.fd = -1;
  u.owned = u.readable = u.writable = u.seekable = u.regular = false;
  u.depth = 0;
  u.name.clear();
  u.writing = false;
  u.wbuf.clear();
  reset_window(u, 0);
  u.line = 0;
}

[[noreturn]] void record_too_long(const FileUnit& u) {
  ffmt::console("ERROR: Line " + ffmt::I(u.line + 1, 0) + " of " + u.name + " is longer than " +
                ffmt::I(static_cast<long long>(MAX_RECORD_LENGTH), 0) + " characters");
  ERRSTOP("READ_RECORD", stopkind::GENERAL);
}

ReadStatus read_record(FileUnit& u, std::string_view& rec) {
  if (!u.readable) return ReadStatus::READ_ERROR;
  if (u.writing && !end_writing(u)) return ReadStatus::READ_ERROR;
  if (!u.buf) {
    u.cap = kReadChunk;
    u.buf = std::make_unique<char[]>(u.cap);
  }
  for (;;) {
    char* b = u.buf.get();
    if (u.scanned < u.len) {
      const void* nl = std::memchr(b + u.scanned, '\n', u.len - u.scanned);
      if (nl != nullptr) {
        const std::size_t e = static_cast<std::size_t>(static_cast<const char*>(nl) - b);
        std::size_t n = e - u.pos;
        if (n > 0 && b[e - 1] == '\r') --n;
        if (n > MAX_RECORD_LENGTH) record_too_long(u);
        rec = std::string_view(b + u.pos, n);
        u.last = u.pos;
        u.pos = u.scanned = e + 1;
        ++u.line;
        return ReadStatus::OK;
      }
      u.scanned = u.len;
    }
    // The record has no end in sight and is too long already.
    if (u.len - u.pos > MAX_RECORD_LENGTH) record_too_long(u);
    if (u.eof) {
      if (u.pos == u.len) return ReadStatus::END_OF_FILE;
      // A last line without a line end is still a record.
      std::size_t n = u.len - u.pos;
      if (b[u.len - 1] == '\r') --n;
      rec = std::string_view(b + u.pos, n);
      u.last = u.pos;
      u.pos = u.scanned = u.len;
      ++u.line;
      return ReadStatus::OK;
    }
    // Make room: drop what lies before the last record's start, then grow.
    const std::size_t keep = (u.last != kNone && u.last < u.pos) ? u.last : u.pos;
    if (keep > 0) {
      std::memmove(b, b + keep, u.len - keep);
      u.base += static_cast<long long>(keep);
      u.len -= keep;
      u.pos -= keep;
      u.scanned -= keep;
      if (u.last != kNone) u.last -= keep;
    }
    if (u.len == u.cap) {
      auto grown = std::make_unique<char[]>(u.cap * 2);
      std::memcpy(grown.get(), u.buf.get(), u.len);
      u.buf = std::move(grown);
      u.cap *= 2;
      b = u.buf.get();
    }
    ssize_t got;
    do {
      got = ::read(u.fd, b + u.len, u.cap - u.len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return ReadStatus::READ_ERROR;
    if (got == 0) {
      u.eof = true;
    } else {
      u.len += static_cast<std::size_t>(got);
    }
  }
}

// The byte at file offset off, read through the window or from the file.
bool byte_at(FileUnit& u, long long off, char& c) {
  if (off >= u.base && off < u.base + static_cast<long long>(u.len)) {
    c = u.buf[static_cast<std::size_t>(off - u.base)];
    return true;
  }
  return u.seekable && ::pread(u.fd, &c, 1, static_cast<off_t>(off)) == 1;
}

bool backspace(FileUnit& u) {
  if (!u.readable) return false;
  if (u.writing && !end_writing(u)) return false;
  if (u.last != kNone) {
    u.pos = u.scanned = u.last;
    u.last = kNone;
    --u.line;
    return true;
  }
  // Further back than the record read last: look for the line end that
  // closes the record before the one ending at the current position.
  const long long cur = u.base + static_cast<long long>(u.pos);
  if (cur == 0) return true;
  long long i = cur - 1;
  char c = 0;
  if (!byte_at(u, i, c)) return false;
  if (c == '\n') --i;
  // Backward search in blocks, for records that lie outside the window.
  char block[4096];
  while (i >= 0) {
    if (i >= u.base && i < u.base + static_cast<long long>(u.len)) {
      if (u.buf[static_cast<std::size_t>(i - u.base)] == '\n') break;
      --i;
      continue;
    }
    if (!u.seekable) return false;
    const long long from =
        i + 1 >= static_cast<long long>(sizeof block) ? i + 1 - static_cast<long long>(sizeof block) : 0;
    const auto n = static_cast<std::size_t>(i + 1 - from);
    if (::pread(u.fd, block, n, static_cast<off_t>(from)) != static_cast<ssize_t>(n)) return false;
    std::size_t k = n;
    while (k > 0 && block[k - 1] != '\n') --k;
    if (k > 0) {
      i = from + static_cast<long long>(k) - 1;
      break;
    }
    i = from - 1;
  }
  const long long line = u.line;
  if (!seek_to(u, i + 1)) return false;
  u.line = line > 0 ? line - 1 : 0;
  return true;
}

// ---- Messages -------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_skip(char c) { return is_blank(c) || c == '"' || c == '\'' || c == '#'; }
bool ends_token(char c) { return is_blank(c) || c == '=' || c == '\'' || c == '"'; }

// The 72 columns of a line that count.
std::string_view columns(std::string_view line) { return line.substr(0, std::min<std::size_t>(line.size(), 72)); }

// The first token of the columns from 'from' on; when they hold only skip
// characters, the single character in column 72 (a blank past the line's
// end). Sets 'end' to the index just past the token.
std::string_view first_token(std::string_view line, std::size_t from, std::size_t& end) {
  const std::string_view l = columns(line);
  std::size_t i = from;
  while (i < l.size() && is_skip(l[i])) ++i;
  if (i >= l.size()) {
    end = 72;
    static constexpr char blank = ' ';
    return l.size() == 72 ? l.substr(71, 1) : std::string_view(&blank, 1);
  }
  std::size_t j = i + 1;
  while (j < l.size() && !ends_token(l[j])) ++j;
  end = j;
  return l.substr(i, j - i);
}

// A file opened for reading above an open one is read inside it. Stops
// the run, before anything is opened, when that nests too deep or when
// FILENAME is a file already open lower on the stack: reading it again
// inside itself would open it again and again.
int nested_depth() {
  const FileUnit* top = find_unit(IUNIT);
  if (top == nullptr || !top->open() || top->to_stdout) return 0;
  const int depth = top->depth + 1;
  if (depth > MAX_FILE_DEPTH) {
    ffmt::console("ERROR: Files nested deeper than " + ffmt::I(MAX_FILE_DEPTH, 0) + " levels: " + FILENAME.str());
    ERRSTOP("OPENFILE", stopkind::DATA_FILE);
  }
  std::string path(FILENAME.view());
  while (!path.empty() && path.back() == ' ') path.pop_back();
  struct stat sb;
  if (path.empty() || ::stat(path.c_str(), &sb) != 0) return depth;
  for (int k = IUNIT; k >= 0; --k) {
    const FileUnit* u = find_unit(k);
    if (u == nullptr || !u->open() || u->to_stdout) break;
    if (u->dev != sb.st_dev || u->ino != sb.st_ino) continue;
    ffmt::console("ERROR: File named again while it is being read: " + FILENAME.str());
    ffmt::console("A page or included file may not name itself or a file that reads it.");
    ERRSTOP("OPENFILE", stopkind::DATA_FILE);
  }
  return depth;
}

// Files opened for reading in the reading under way (see MAX_READ_OPENINGS).
int g_read_openings = 0;

// Counts one opening for reading on the unit. A unit with no file of its
// own open below it starts a new reading: the map file, a snapshot, the
// start file tried by the dialogue.
void count_read_opening(int unit, const std::string& path) {
  const FileUnit* below = find_unit(unit - 1);
  if (below == nullptr || !below->owned || !below->open()) g_read_openings = 0;
  if (++g_read_openings <= MAX_READ_OPENINGS) return;
  ffmt::console("ERROR: More than " + ffmt::I(MAX_READ_OPENINGS, 0) +
                " files opened in one reading of the case, the last: " + path);
  ffmt::console("Files that include one another more than once are read again at every inclusion.");
  ERRSTOP("OPENFILE", stopkind::DATA_FILE);
}

// Only a regular file has an end that reading reaches: a device may give
// lines for ever, and a pipe may block the open or the read.
[[noreturn]] void not_regular(const std::string& path) {
  ffmt::console("KAVEL: Error while opening file for read, not a regular file: " + path);
  ERRSTOP("OPENFILE", stopkind::GENERAL);
}

// The system's reason why FILENAME could not be opened, after the line
// that names it: a folder that may not be written, a file that is not
// there.
void say_why_not_opened(int why) { ffmt::console("KAVEL: " + FILENAME.str() + ": " + std::strerror(why)); }

// A write's outcome, its reason kept with the unit when it failed.
bool written(FileUnit& u, bool ok) {
  if (!ok) u.write_error = errno != 0 ? errno : EIO;
  return ok;
}

// A write to a unit with no file open for writing: its reason is that.
bool no_unit_to_write(FileUnit* u) {
  if (u != nullptr && u->write_error == 0) u->write_error = EBADF;
  return false;
}

// Opens FILENAME on a new top of the stack; false when it cannot be opened.
bool push_unit(int mode) {
  const int depth = mode == openmode::READ ? nested_depth() : 0;
  ++IUNIT;
  if (!UNIT_OPEN(IUNIT, FILENAME.view(), mode)) return false;
  find_unit(IUNIT)->depth = depth;
  return true;
}

}  // namespace

// ---- The units ------------------------------------------------------------

bool UNIT_OPEN(int unit, std::string_view name, int mode) {
  FileUnit* u = unit_slot(unit);
  if (u == nullptr) {
    errno = EMFILE;
    return false;
  }
  if (u->open()) close_unit(*u);
  u->to_stdout = false;
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) {
    errno = ENOENT;
    return false;
  }
  const std::string path(name);

  int fd = -1;
  bool readable = true;
  bool writable = true;
  int unwritable = 0;  // why a file opened to be written was opened for reading only
  if (mode == openmode::READ) {
    count_read_opening(unit, path);
    // Looked at before the open, which alone could wait for ever on a pipe
    // or act on a device. A name that is not there or names a folder is
    // left to the open, which fails on it as before.
    struct stat before;
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) not_regular(path);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    writable = false;
  } else if (mode == openmode::NEW) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } else {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    // An existing file that may only be read is still opened, for reading.
    // A file that is not there is not made by that: the reason stays the
    // first open's (a folder that may not be written, a read-only disk).
    if (fd < 0 && (errno == EACCES || errno == EROFS)) {
      const int why = errno;
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) errno = why;
      writable = false;
      unwritable = why;
    }
  }
  if (fd < 0) return false;
  struct stat sb;
  const bool stated = ::fstat(fd, &sb) == 0;
  if (!stated || S_ISDIR(sb.st_mode)) {
    const int why = stated ? EISDIR : errno;
    ::close(fd);
    errno = why;
    return false;
  }
  if (mode == openmode::READ) {
    // The name may have been given to something else since it was looked at.
    if (!S_ISREG(sb.st_mode)) {
      ::close(fd);
      not_regular(path);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      const int why = errno;
      ::close(fd);
      errno = why;
      return false;
    }
  }
  u->fd = fd;
  u->owned = true;
  u->readable = readable;
  u->writable = writable;
  u->regular = S_ISREG(sb.st_mode);
  u->seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  u->depth = 0;
  u->name = path;
  u->dev = sb.st_dev;
  u->ino = sb.st_ino;
  u->write_error = unwritable;
  u->writing = false;
  reset_window(*u, 0);
  u->line = 0;
  return true;
}

void UNIT_CLOSE(int unit) {
  if (FileUnit* u = find_unit(unit)) close_unit(*u);
}

bool UNIT_IS_OPEN(int unit) {
  const FileUnit* u = find_unit(unit);
  return u != nullptr && u->open();
}

void REGISTER_UNIT_WRITER(void (*finish)(), void (*release)(int fd)) {
  for (int i = 0; i < g_unit_writer_count; ++i)
    if (g_unit_writers[i] == finish) return;
  if (finish == nullptr || release == nullptr || g_unit_writer_count == kMaxUnitWriters) {
    std::fprintf(stderr, "File units: cannot register more than %d writers\n", kMaxUnitWriters);
    std::abort();
  }
  g_unit_releases[g_unit_writer_count] = release;
  g_unit_writers[g_unit_writer_count++] = finish;
}

void CLOSE_ALL_UNITS() {
  for (int i = 0; i < g_unit_writer_count; ++i) g_unit_writers[i]();
  for (auto& u : g_units)
    if (u && u->owned) close_unit(*u);
  READ_LINE_FILE = "";
  std::fflush(stdout);
}

// A fatal stop closes every open unit, so nothing written is lost.
static const AtProgramStart kUnitsCloseOnFatalStop([] { REGISTER_FILE_CLOSER(CLOSE_ALL_UNITS); });

ReadStatus UNIT_READ_RECORD(int unit, std::string_view& rec) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr) return ReadStatus::READ_ERROR;
  return read_record(*u, rec);
}

bool UNIT_BACKSPACE(int unit) {
  FileUnit* u = open_unit(unit);
  return u != nullptr && backspace(*u);
}

bool UNIT_REWIND(int unit) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || u->to_stdout) return false;
  if (u->writing && !end_writing(*u)) return false;
  if (!seek_to(*u, 0)) return false;
  u->line = 0;
  return true;
}

UnitPosition UNIT_TELL(int unit) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || !u->readable || (u->writing && !end_writing(*u))) return {};
  return {u->base + static_cast<long long>(u->pos), u->line};
}

bool UNIT_SEEK(int unit, const UnitPosition& at) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || !u->readable || at.offset < 0) return false;
  if (u->writing && !end_writing(*u)) return false;
  if (!seek_to(*u, at.offset)) return false;
  u->line = at.line;
  return true;
}

bool UNIT_WRITE_RECORD(int unit, std::string_view rec) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || !u->writable) return no_unit_to_write(u);
  if (u->to_stdout) {
    std::fwrite(rec.data(), 1, rec.size(), stdout);
    return written(*u, std::fputc('\n', stdout) != EOF);
  }
  if (!begin_writing(*u)) return written(*u, false);
  u->wbuf.append(rec);
  u->wbuf.push_back('\n');
  return u->wbuf.size() < UNIT_WRITE_CHUNK || written(*u, flush_writes(*u));
}

bool UNIT_FLUSH(int unit) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr) return no_unit_to_write(u);
  if (u->to_stdout) return written(*u, std::fflush(stdout) == 0);
  return written(*u, flush_writes(*u));
}

void UNIT_NAME_AS(int unit, std::string_view name) {
  if (FileUnit* u = find_unit(unit)) u->name = name;
}

void SAY_WHY_NOT_WRITTEN(int unit) {
  const FileUnit* u = find_unit(unit);
  if (u == nullptr || u->name.empty()) return;
  SAY_WHY_NOT_WRITTEN(u->name, u->write_error != 0 ? u->write_error : EBADF);
}

void SAY_WHY_NOT_WRITTEN(std::string_view file, int why) {
  ffmt::console("KAVEL: " + std::string(file) + ": " + std::strerror(why));
}

bool FD_WRITE_ALL(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

int UNIT_WRITE_FD(int unit, std::string& pending) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || !u->writable || u->to_stdout || !begin_writing(*u)) return -1;
  pending.append(u->wbuf);
  u->wbuf.clear();
  u->handed = true;
  return u->fd;
}

int UNIT_RELEASE_FD(int unit, std::string& pending) {
  FileUnit* u = open_unit(unit);
  if (u == nullptr || !u->writable || u->to_stdout || !u->owned || u->handed || !begin_writing(*u)) return -1;
  pending.append(u->wbuf);
  u->wbuf.clear();
  const int fd = u->fd;
  u->owned = false;
  u->writing = false;
  close_unit(*u);
  return fd;
}

// ---- The file-unit stack --------------------------------------------------

void OPENFILE() {
  if (push_unit(openmode::READ)) return;
  const int why = errno;
  ffmt::console("KAVEL: Error while opening file for read: ", FILENAME);
  say_why_not_opened(why);
  ERRSTOP("OPENFILE", stopkind::GENERAL);
}

void OPENFILE1(int mode) {
  if (push_unit(mode)) return;
  const int why = errno;
  if (mode == openmode::READ) {
    ffmt::console("KAVEL: Error while opening file for read: ", FILENAME);
    say_why_not_opened(why);
    // A missing line or cable constants file means the front end has not
    // solved them yet: say how to.
    const std::string_view f = FILENAME.view();
    for (std::size_t d = 68; d >= 1; --d) {
      if (f[d] != '.') continue;
      const std::string_view ext = f.substr(d, 4);
      if (ext != ".tlo" && ext != ".clo") continue;
      ffmt::console("KAVEL: Line/Cable Constants has not been");
      ffmt::console("       solved for Line/Cable:", f.substr(0, d));
      ffmt::console("From MIRVO:");
      ffmt::console("  - Edit the Transmission Line or Cable.");
      ffmt::console("  - Edit the sub-page.");
      ffmt::console("  - Confirm Line Model Selection and Data.");
      ffmt::console("  - Use the right button menu:");
      ffmt::console("     - Create Input File");
      ffmt::console("     - Solve Constants");
      ffmt::console("     - Check for and Correct Errors.");
      break;
    }
  } else if (mode == openmode::NEW) {
    ffmt::console("KAVEL: Error while opening file for write: ", FILENAME);
    say_why_not_opened(why);
  } else {
    ffmt::console("KAVEL: Error while opening file: ", FILENAME);
    say_why_not_opened(why);
  }
  ERRSTOP("OPENFILE1", stopkind::GENERAL);
}

void CLOSEFILE() {
  UNIT_CLOSE(IUNIT);
  --IUNIT;
}

// ---- Lines ----------------------------------------------------------------

void RDCMNT() {
  for (;;) {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(IUNIT, rec);
    // The file read, not FILENAME: a "MAP:" line names the next page while
    // the map file is still read.
    const FileUnit* u = find_unit(IUNIT);
    const Text72 reading = u != nullptr ? Text72(u->name) : FILENAME;
    if (st == ReadStatus::END_OF_FILE) {
      ffmt::console("End_Of_File while reading data file ", reading);
      ERRSTOP("RDCMNT", stopkind::DATA_FILE);
    }
    if (st != ReadStatus::OK) {
      ffmt::console("Error Reading Unit# ", IUNIT);
      ffmt::console("Likely file names are: ", FILENAME, MAPFILE_NAME);
      ERRSTOP("RDCMNT", stopkind::DATA_FILE);
    }
    LAST_LINE.assign(rec);
    READ_LINE = LAST_LINE;
    READ_LINE_FILE = reading;
    if (ECHO_DATA) ffmt::console(LAST_LINE);

    std::size_t end = 0;
    const std::string_view tok = first_token(LAST_LINE.view(), 0, end);
    if (tok == "ENDPAGE" || tok == "ENDPAGE:") {
      SECTION_KEY = "ENDPAGE:";
      if (IUNIT == g_search_unit) return;
      CLOSEFILE();
      continue;
    }
    if (tok == "ENDCASE" || tok == "ENDCASE:") {
      SECTION_KEY = "ENDCASE:";
      return;
    }
    if (tok == "ENDFILE" || tok == "ENDFILE:") {
      SECTION_KEY = "ENDFILE:";
      return;
    }
    if (tok == "INCLUDE") {
      if (SECTION_KEY == "NEXTKEY:") continue;
      SECTION_KEY = "INCLUDE:";
      FILENAME = GET_INCNAME(LAST_LINE.view());
      if (FILENAME.len_trim() == 0) {
        ffmt::console("ERROR: INCLUDE line without a file name");
        ERRSTOP("RDCMNT", stopkind::DATA_FILE);
      }
      OPENFILE();
      return;
    }
    if (tok == "MAP:") {
      SECTION_KEY = "MAP:";
      FILENAME = GET_MAPNAME(LAST_LINE.view());
      return;
    }
    if (ISKEYLINE(tok)) {
      SECTION_KEY = tok;
      return;
    }
    if (LAST_LINE[0] == 'C' || LAST_LINE[0] == 'c') continue;
    if (tok[0] == '!' || tok[0] == '/' || tok[0] == ' ') continue;
    // A data line: the caller reads it again. A unit that cannot step
    // back would lose the line, which is a read error of the file.
    if (!UNIT_BACKSPACE(IUNIT)) CHECK_READ(ReadStatus::READ_ERROR, "RDCMNT", stopkind::DATA_FILE);
    return;
  }
}

bool DATALINE_NEXT() {
  std::size_t end = 0;
  const std::string_view tok = first_token(LAST_LINE.view(), 0, end);
  return !(ISKEYLINE(tok) || tok == "ENDCASE" || tok == "ENDFILE" || tok == "INCLUDE");
}

void NEXTKEY() {
  SECTION_KEY = "NEXTKEY:";
  RDCMNT();
  while (SECTION_KEY == "NEXTKEY:") {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(IUNIT, rec);
    if (st == ReadStatus::END_OF_FILE) {
      ffmt::console("NEXTKEY: Unexpected End_Of_File");
      return;
    }
    if (st != ReadStatus::OK) {
      ffmt::console("NEXTKEY: Error while reading data");
      return;
    }
    RDCMNT();
  }
}

void GOTOSECTION() {
  const Text72 wanted = SECTION_KEY;
  // The search ends at this file's own page end: a missing section must not
  // be looked for in the file that opened this one.
  struct SearchUnit {
    int saved = g_search_unit;
    SearchUnit() { g_search_unit = IUNIT; }
    ~SearchUnit() { g_search_unit = saved; }
  } search;
  SECTION_KEY = "";
  RDCMNT();
  for (;;) {
    if (SECTION_KEY == "ENDPAGE:") {
      ffmt::console("ERROR: Could not find section: ", wanted);
      ERRSTOP("GOTOSECTION", stopkind::DATA_FILE);
    }
    if (SECTION_KEY == wanted) return;
    NEXTKEY();
  }
}

void SKIPCMNT(int unit) {
  for (;;) {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(unit, rec);
    if (st == ReadStatus::END_OF_FILE) {
      ffmt::console("SKIPCMNT: Unexpected End_Of_File");
      return;
    }
    if (st != ReadStatus::OK) {
      ffmt::console("SKIPCMNT: Error while reading data");
      return;
    }
    const Text72 line(rec);
    std::size_t end = 0;
    const std::string_view tok = first_token(line.view(), 0, end);
    if (tok[0] == '!' || tok[0] == ' ') continue;
    if (!UNIT_BACKSPACE(unit)) ffmt::console("SKIPCMNT: Error while reading data");
    return;
  }
}

void CHECK_READ(ReadStatus st, std::string_view routine, stopkind::Kind kind, std::string_view error_text) {
  if (st == ReadStatus::OK) return;
  ffmt::console(st == ReadStatus::END_OF_FILE ? "Unexpected End_Of_File" : error_text);
  ERRSTOP(routine, kind);
}

ReadStatus RD2INT(std::string_view rec, int& i1, int& i2) {
  return READ_LIST_FROM(rec.substr(0, std::min<std::size_t>(rec.size(), 255)), {i1, i2});
}

// ---- Line texts -----------------------------------------------------------

Text72 GET_KEYWORD(std::string_view line) {
  std::size_t end = 0;
  return Text72(first_token(line, 0, end));
}

Text72 GET_VALUE(std::string_view line) {
  const std::string_view l = columns(line);
  const std::size_t eq = l.find('=');
  if (eq == std::string_view::npos) return Text72();
  return Text72(l.substr(eq + 1));
}

bool ISKEYLINE(std::string_view token) {
  const std::string_view t = columns(token);
  if (!t.empty() && (t[0] == '{' || t[0] == '}')) return true;
  return t.find(':') != std::string_view::npos;
}

Text72 GET_MAPNAME(std::string_view line) {
  std::size_t end = 0;
  first_token(line, 0, end);
  // The delimiter that ended the first token is passed over unseen.
  if (end + 1 >= 72 || end + 1 >= columns(line).size()) return Text72();
  std::size_t end2 = 0;
  return Text72(first_token(line, end + 1, end2));
}

Text72 GET_INCNAME(std::string_view line) {
  const std::string_view l = columns(line);
  const std::size_t e = l.find('E');
  Text72 name;
  if (e == std::string_view::npos) return name;
  if (READ_LIST_FROM(l.substr(e + 1), {name}) != ReadStatus::OK) name = "";
  return name;
}

void GET_FNAME(std::string_view line, Text72& name) {
  const std::string_view l = columns(line);
  const std::size_t limit = std::min<std::size_t>(l.size(), 71);
  std::size_t open = 0;
  while (open < limit && l[open] != '\'' && l[open] != '"') ++open;
  if (open >= limit) {
    ffmt::console("GET_FNAME 01: Cannot extract filename from ", Text72(line));
    return;
  }
  std::size_t close = open + 1;
  while (close < limit && l[close] != '\'' && l[close] != '"') ++close;
  if (close >= limit) {
    ffmt::console("GET_FNAME 02: Cannot extract filename from ", Text72(line));
    return;
  }
  name = l.substr(open + 1, close - open - 1);
}
