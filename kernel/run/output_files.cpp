#include "kernel/run/output_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/row_writer.h"
#include "kernel/base/run_state.h"
#include "kernel/base/utilities.h"
#include "kernel/network/output_channels.h"

Text34 OUTFILE_NAME("out");
int IOUTUNIT = 0;
bool PLOT_HEAD_DONE = false;
int PROGRESS_RUN = 0;
long PROGRESS_NEXT_MARK = 0;

namespace {

constexpr int kChannelsPerFile = 10;
constexpr int kMaxFiles = 999;
// Largest magnitude a value file holds: its exponent keeps two digits.
constexpr double kValueLimit = 9.9999999999999e+98;
constexpr double kValueFloor = 1e-99;
// Every number of a row: one blank, then a general field of 23 columns
// with 14 significant digits.
constexpr int kFieldWidth = 23;
constexpr int kDigits = 14;

// Channels written by the present run: all of them on the last run, the
// multiple-run list on the runs before it.
int channel_count() { return LASTRUN ? NPGBS : NMPGB; }

int file_count(int channels) { return std::min((channels - 1) / kChannelsPerFile + 1, kMaxFiles); }

// The files' base: the output name up to its first blank or ".", at most
// 20 characters, 19 when the value files take three digits.
std::string_view base_name(int files) { return FILE_BASE(OUTFILE_NAME.view(), files > 99 ? 19 : 20); }

// The name of value file k (1..files), or of the description file for k = 0.
Text34 file_name(int k, int files) {
  std::string s(base_name(files));
  if (!LASTRUN) {
    s += "_r";
    ffmt::put_I(s, IRUN, 5, 5);
  }
  if (k == 0) {
    s += ".inf";
  } else {
    s += '_';
    ffmt::put_I(s, k, k < 100 ? 2 : 3, 2);
    s += ".out";
  }
  return Text34(s);
}

// A value the files cannot hold as it is: no number, or beyond the limit.
bool beyond_limit(double x) { return !(std::fabs(x) <= kValueLimit); }

// One channel value as the files hold it: tiny magnitudes become 0, huge
// ones the largest the field can show, and a value that is not a number
// the lowest (the largest negative one).
double limited(double x) {
  if (std::isnan(x)) return -kValueLimit;
  if (std::fabs(x) <= kValueFloor) return 0.0;
  if (x >= kValueLimit) return kValueLimit;
  if (x <= -kValueLimit) return -kValueLimit;
  return x;
}

// The present sample's time as the rows show it.
double row_time() {
  return RELABEL_TIME ? static_cast<double>(ISTEP - SNAP_IIISNP) * DELT : static_cast<double>(ISTEP) * DELT;
}

// Per channel of PGB (from 1), the values of the run's rows that the files
// could not hold, and the time of the first; sized when the files are
// opened, so that a row counts without allocating. written marks the
// channels the run's files hold.
struct BeyondLimit {
  std::vector<long long> count;
  std::vector<double> first;
  std::vector<char> written;
  bool any = false;
};
BeyondLimit g_beyond;

void start_counting(int channels) {
  BeyondLimit& b = g_beyond;
  const auto n = static_cast<std::size_t>(NPGBS + 1);
  b.count.assign(n, 0);
  b.first.assign(n, 0.0);
  b.written.assign(n, 0);
  for (int j = 1; j <= channels; ++j) b.written[static_cast<std::size_t>(LASTRUN ? j : MPGBS(j))] = 1;
  b.any = false;
}

void count_beyond(int i) {
  BeyondLimit& b = g_beyond;
  const auto k = static_cast<std::size_t>(i);
  if (k >= b.count.size() || b.written[k] == 0) return;
  if (b.count[k]++ == 0) b.first[k] = row_time();
  b.any = true;
}

// The output name that gives the files their base, when it lost more than
// nothing to the cut: said once, at the first opening under it.
Text34 g_cut_said;

void say_cut(int files) {
  const std::string_view given = OUTFILE_NAME.trimmed();
  const std::string_view base = base_name(files);
  if (given == base || OUTFILE_NAME == g_cut_said) return;
  g_cut_said = OUTFILE_NAME;
  ffmt::console("Warning: output file name ", given, " is cut to ", base);
}

// Why a name gives the files none, as the dialogue says it.
void say_no_name(std::string_view name) {
  if (TRIMMED(name).empty())
    ffmt::console("The output file name is empty: enter the name the output files are to take");
  else
    ffmt::console("No output file name: the files take their name from the answer up to its first blank or \".\"");
}

// A failed write of value file k (0: the file is not known, as for a row
// put after the files were closed), with the system's reason.
[[noreturn]] void write_failed(int k = 0, int why = 0, int files = 0) {
  ffmt::console("Error occurred while writing output file");
  if (k > 0) SAY_WHY_NOT_WRITTEN(file_name(k, files).trimmed(), why);
  ERRSTOP("OUTPUTFILE", stopkind::GENERAL);
}

// A channel list that points outside PGB would read past the array at
// every row, so the files are not opened with one.
void check_channels(int channels) {
  if (NPGBS > static_cast<int>(PGB.size()) || NPGBS > static_cast<int>(PGBNAME.size())) {
    ffmt::put_console_line(
        ffmt::free_record("ERROR: Output channels", NPGBS, " exceed the allocated", static_cast<int>(PGB.size())));
    ERRSTOP("OUTPUTFILE", stopkind::GENERAL);
  }
  if (LASTRUN) return;
  if (channels > static_cast<int>(MPGBS.size())) {
    ffmt::put_console_line(
        ffmt::free_record("ERROR: Multiple-run channel list (MPGBS:) longer than its array:", channels));
    ERRSTOP("OUTPUTFILE", stopkind::MAP_FILE);
  }
  for (int j = 1; j <= channels; ++j) {
    if (MPGBS(j) >= 1 && MPGBS(j) <= NPGBS) continue;
    ffmt::put_console_line(
        ffmt::free_record("ERROR: Multiple-run channel (MPGBS:)", MPGBS(j), " is not an output channel 1 to", NPGBS));
    ERRSTOP("OUTPUTFILE", stopkind::MAP_FILE);
  }
}

// A title or description line that could not be written: the file and
// the system's reason, then the catalogue's message, which ends the run.
void not_written(int unit) {
  SAY_WHY_NOT_WRITTEN(unit);
  OUTMSG(20, 0, 0, 0, 0.0, 0.0, FILENAME.view());
}

// The description of column i: on runs before the last the first 15
// characters of channel i's description head the rest of the listed
// channel's.
void write_descriptions(int unit, int channels) {
  std::string line;
  for (int i = 1; i <= channels; ++i) {
    if (LASTRUN) {
      line.assign(PGBNAME(i).trimmed());
    } else {
      line.assign(PGBNAME(i).view().substr(0, 15));
      line.append(PGBNAME(MPGBS(i)).view().substr(15));
      while (!line.empty() && line.back() == ' ') line.pop_back();
    }
    if (!UNIT_WRITE_RECORD(unit, line)) not_written(unit);
  }
  if (!UNIT_FLUSH(unit)) not_written(unit);
}

void open_files(int channels, int files) {
  if (IOUTUNIT != 0) {
    ffmt::console("ERROR: Multiple attempt to open output files!");
    ERRSTOP("OUTPUTFILE", stopkind::GENERAL);
  }
  check_channels(channels);
  // A name that gives no file a name of its own would write hidden,
  // nameless files (".inf", "_01.out" ...).
  if (NAMES_NO_FILE(base_name(files))) {
    say_no_name(OUTFILE_NAME.view());
    ERRSTOP("OUTPUTFILE", stopkind::GENERAL);
  }
  say_cut(files);
  IOUTUNIT = IUNIT;

  FILENAME = file_name(0, files).view();
  OPENFILE1(openmode::EITHER);
  write_descriptions(IUNIT, channels);
  CLOSEFILE();

  for (int k = 1; k <= files; ++k) {
    FILENAME = file_name(k, files).view();
    OPENFILE1(openmode::EITHER);
    if (!UNIT_WRITE_RECORD(IUNIT, TITLE.view())) not_written(IUNIT);
  }
}

// ---- The rows' writer ----------------------------------------------------
// The rows are formatted and written by a thread of their own, so that a
// sample costs the step only a copy of its numbers: the step puts the time
// and the channels' values into the writer's ring, and the thread takes
// them in batches. Everything is allocated when the files are opened.
// A ring of many rows wakes the thread seldom (each wake costs the step a
// system call), and the step writes a row's place again long after the
// thread read it, when it has left the thread's cache.
constexpr std::uint64_t kRingRows = OUTPUT_RING_ROWS;
constexpr std::size_t kChunk = OUTPUT_CHUNK_BYTES;

struct ValueFiles {
  int channels = 0;
  int files = 0;
  std::vector<int> fds;    // the value files' descriptors, 1 to files
  std::vector<int> given;  // the same, as handed over (the step's)
  std::vector<std::string> bufs;
  std::string time_column;
  std::atomic<bool> failed{false};
  // The first file whose writing failed and the system's reason, set by
  // the writer before it sets failed.
  int failed_file = 0;
  int failed_why = 0;
  // A process that ends with the files still open (no close, no fatal
  // stop) has its rows written all the same, and the thread ended, not
  // left to end the process abnormally.
  RowWriter rows;
};
ValueFiles g_files;

// A file whose writing failed is written no more; the others go on, so
// that they hold every row up to the stop.
void flush_file(int k) {
  ValueFiles& w = g_files;
  const auto i = static_cast<std::size_t>(k);
  if (w.fds[i] >= 0 && !FD_WRITE_ALL(w.fds[i], w.bufs[i])) {
    w.fds[i] = -1;
    if (w.failed_file == 0) {
      w.failed_why = errno;
      w.failed_file = k;
    }
    w.failed.store(true);
  }
  w.bufs[i].clear();
}

void flush_files() {
  for (int k = 1; k <= g_files.files; ++k) flush_file(k);
}

// One row of every value file: one blank and a general field of 23 columns
// with 14 significant digits for the time and each value.
void format_row(const double* row) {
  ValueFiles& w = g_files;
  w.time_column.clear();
  w.time_column.push_back(' ');
  ffmt::put_G(w.time_column, row[0], kFieldWidth, kDigits);
  for (int k = 1; k <= w.files; ++k) {
    std::string& b = w.bufs[static_cast<std::size_t>(k)];
    b.append(w.time_column);
    const int last = std::min(kChannelsPerFile * k, w.channels);
    for (int j = kChannelsPerFile * k - (kChannelsPerFile - 1); j <= last; ++j) {
      b.push_back(' ');
      ffmt::put_G(b, row[j], kFieldWidth, kDigits);
    }
    b.push_back('\n');
    if (b.size() >= kChunk) flush_file(k);
  }
}

// Waits for the writer to write every row put and ends its thread; false
// when a write failed. Nothing to do when no writer runs.
bool finish_writer() {
  if (!ROWS_RUNNING(g_files.rows)) return true;
  ROWS_FINISH(g_files.rows);
  return !g_files.failed.load();
}

void finish_writer_at_close_all() { finish_writer(); }

// A value file's unit closed while the writer runs (not by CLOSE): no row
// can be written to it any more, and the next row stops the run.
void release_value_file(int fd) {
  if (!ROWS_RUNNING(g_files.rows)) return;
  for (const int given : g_files.given)
    if (given == fd) {
      (void)finish_writer();
      return;
    }
}

// A fatal stop closes every unit: the rows put before it are written first.
const AtProgramStart kRowsWrittenBeforeUnitsClose([] {
  REGISTER_UNIT_WRITER(finish_writer_at_close_all, release_value_file);
});

// Started after the files are opened, with no writer running (OPEN has
// finished a left-over one before opening them).
void start_writer(int channels, int files) {
  ValueFiles& w = g_files;
  w.channels = channels;
  w.files = files;
  w.fds.assign(static_cast<std::size_t>(files + 1), -1);
  w.bufs.resize(static_cast<std::size_t>(files + 1));
  const std::size_t row_chars = static_cast<std::size_t>(kChannelsPerFile + 1) * (kFieldWidth + 1) + 1;
  bool usable = true;
  w.failed_file = 0;
  w.failed_why = 0;
  for (int k = 1; k <= files; ++k) {
    std::string& b = w.bufs[static_cast<std::size_t>(k)];
    b.clear();
    b.reserve(kChunk + row_chars);
    // The title line goes out with the first rows.
    w.fds[static_cast<std::size_t>(k)] = UNIT_WRITE_FD(IOUTUNIT + k, b);
    if (w.fds[static_cast<std::size_t>(k)] < 0 && usable) {
      usable = false;
      w.failed_file = k;
      w.failed_why = EBADF;
    }
  }
  w.given = w.fds;
  w.time_column.reserve(kFieldWidth + 1);
  // A file that cannot be written stops the run at the first row.
  w.failed.store(!usable);
  ROWS_START(w.rows, static_cast<std::size_t>(channels + 1), kRingRows, format_row, flush_files);
}

// The writer's failed write, said with its file and reason; the writer is
// ended first, so that what it recorded is complete.
[[noreturn]] void writer_failed() {
  (void)finish_writer();
  write_failed(g_files.failed_file, g_files.failed_why, g_files.files);
}

// Puts the row of the present sample into the ring, waiting for room when
// the writer is a whole ring behind.
void put_row(int channels) {
  ValueFiles& w = g_files;
  // No writer after the files are closed: a row then cannot be written.
  if (!ROWS_RUNNING(w.rows)) write_failed();
  if (w.failed.load(std::memory_order_relaxed)) writer_failed();
  double* row = ROWS_NEXT(w.rows);
  row[0] = row_time();
  for (int j = 1; j <= channels; ++j) row[j] = LASTRUN ? PGB(j) : PGB(MPGBS(j));
  (void)ROWS_PUT(w.rows);
  // The run's end waits for every row: the thread catches up as it nears.
  const double every = PRINT_STEP > DELT ? PRINT_STEP : DELT;
  ROWS_ENDING(w.rows, (NSTEP_LAST - ISTEP) * DELT / every);
}

}  // namespace

bool OUTPUT_NAME_REFUSED(std::string_view name) {
  if (!NAMES_NO_FILE(FILE_BASE(name, 20))) return false;
  say_no_name(name);
  return true;
}

void OUTPUTFILE(int mode) {
  LAST_LINE = "";
  const int channels = channel_count();
  if (channels <= 0) return;
  const int files = file_count(channels);

  switch (mode) {
    case outmode::ROW: {
      const int n = std::min(NPGBS, static_cast<int>(PGB.size()));
      const bool open = IOUTUNIT != 0;
      for (int i = 1; i <= n; ++i) {
        const double x = PGB(i);
        if (open && beyond_limit(x)) count_beyond(i);
        PGB(i) = limited(x);
      }
      if (open) put_row(channels);
      return;
    }
    case outmode::CLOSE:
      // With nothing open the units above 0 are the console's.
      if (IOUTUNIT == 0) return;
      if (!finish_writer()) writer_failed();
      for (int k = 1; k <= files; ++k) {
        if (UNIT_IS_OPEN(IOUTUNIT + k) && !UNIT_FLUSH(IOUTUNIT + k)) write_failed(k, errno, files);
        UNIT_CLOSE(IOUTUNIT + k);
      }
      return;
    case outmode::OPEN:
      // The writer of a run that ended without closing its files writes
      // out before their units can be opened again for this run's.
      if (IOUTUNIT == 0) (void)finish_writer();
      open_files(channels, files);
      start_writer(channels, files);
      start_counting(channels);
      return;
    case outmode::REPORT:
      for (int k = 1; k <= files; ++k) {
        LAST_LINE = file_name(k, files).view();
        OUTMSG(236, 0, 0, 0, 0.0, 0.0, LAST_LINE.view());
      }
      return;
    default:
      NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "OUTPUTFILE:Unknown output file mode!");
      return;
  }
}

void OUTPUT_LIMIT_REPORT() {
  BeyondLimit& b = g_beyond;
  if (!b.any) return;
  b.any = false;
  const int n = std::min(static_cast<int>(b.count.size()) - 1, static_cast<int>(PGBNAME.size()));
  // The time to the microsecond, or to the nanosecond below a microsecond's
  // step, in the least width.
  const int decimals = DELT < 1.0e-6 ? 9 : 6;
  std::string w, t;
  for (int i = 1; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const long long c = b.count[k];
    if (c == 0) continue;
    b.count[k] = 0;
    w.assign("WARNING: Output channel ");
    w.append(PGBNAME(i).trimmed());
    w.append(": ");
    ffmt::put_I(w, c, 0);
    w.append(c == 1 ? " value" : " values");
    w.append(" not a number or beyond +-9.9999999999999E+98, the first at ");
    t.clear();
    ffmt::put_F(t, b.first[k], 30, decimals);
    w.append(t.substr(t.find_first_not_of(' ')));
    w.append(" s; written as the limit");
    ENGINE_WARNING(w);
  }
}

void SCREENPLOT() {
  // Below a microsecond step the time column is in microseconds.
  const bool micro = DELT < 1e-6;
  if (!PLOT_HEAD_DONE) {
    PLOT_HEAD_DONE = true;
    OUTMSG(215, 0, 0, 0, 0.0, 0.0, TITLE.view());
    if (micro) OUTMSG(216);
    OUTMSG(220, 0, 0, 0, SCREEN_PMIN, SCREEN_PMAX);
    char rule[53];
    rule[0] = rule[52] = 'I';
    std::memset(rule + 1, '-', 51);
    OUTMSG(217, 0, 0, 0, 0.0, 0.0, std::string_view(rule, sizeof rule));
  }

  char line[53];
  line[0] = line[52] = 'I';
  std::memset(line + 1, ' ', 51);
  const double s = 50.0 / (SCREEN_PMAX - SCREEN_PMIN);
  // Equal (or nearly equal) limits give no scale: a channel then lies at
  // the low edge, or at the high edge when it is above the limit.
  const bool flat = !std::isfinite(s);
  const int n = std::min(NPGBS, 10);
  for (int i = 1; i <= n; ++i) {
    const double v = PGB(i);
    double x = 0.0;
    if (flat)
      x = v > SCREEN_PMIN ? 60.0 : (v < SCREEN_PMIN ? -60.0 : 0.0);
    else
      x = s * (v - SCREEN_PMIN);
    // A value that is not a number plots at the low edge, as the files
    // write it as the lowest value.
    if (std::isnan(x)) x = -60.0;
    x = std::clamp(x, -60.0, 60.0);
    const int col = std::clamp(static_cast<int>(x + 0.5) + 1, 1, 51);
    line[col] = static_cast<char>('0' + i % 10);
  }
  OUTMSG(218, 0, 0, 0, micro ? TIME * 1e6 : TIME, 0.0, std::string_view(line, sizeof line));
}

void PROGRESS(bool linked) {
  if (linked) return;
  const long tenth = std::lround(0.1 * NSTEPS);
  if (IRUN != PROGRESS_RUN) {
    PROGRESS_NEXT_MARK = tenth;
    PROGRESS_RUN = IRUN;
  }
  if (ISTEP < PROGRESS_NEXT_MARK + SNAP_IIISNP) return;
  // A run of no steps after the first is complete at its first sample.
  const long p = NSTEPS > 0 ? std::lround(100.0 * (ISTEP - SNAP_IIISNP) / NSTEPS) : 100;
  OUTMSG(219, static_cast<int>(p));
  PROGRESS_NEXT_MARK += tenth;
}
