#include "models/control/comtrade_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "input/input_state.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/row_writer.h"
#include "kernel/base/run_state.h"
#include "kernel/base/utilities.h"
#include "kernel/network/model_support.h"
#include "models/control/recorder_units.h"

namespace {

// Lines are built here, kept for the whole process.
std::string g_line;

// "Recorder stn4: " and the text: the station each message is about.
std::string station_said(const RecFileName& station, std::string_view text) {
  std::string said("Recorder ");
  said.append(station.trimmed()).append(": ").append(text);
  return said;
}

// "error while writing the file", its name and the system's reason when
// there is one (0: none, as for a scratch file that ended early).
std::string write_failed_text(const RecFileName& station, const RecFileName& name, int why) {
  std::string text = station_said(station, "error while writing the file ");
  text.append(name.trimmed());
  if (why != 0) text.append(": ").append(std::strerror(why));
  return text;
}

void write_failed(const RecFileName& station, const RecFileName& name, int why) {
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, write_failed_text(station, name, why));
}

// An output file on the unit above IUNIT, from opening to closing: every
// line written counts towards whether the file came out whole.
struct OutFile {
  RecFileName station;
  RecFileName name;
  bool open = false;  // IUNIT is raised for it
  bool ok = false;
  int why = 0;  // the system's reason of its first failure
};

void take_back_same_file(const RecFileName& name);

OutFile open_out(const ComtradeJob& job, const RecFileName& name) {
  take_back_same_file(name);
  OutFile f;
  f.station = job.station;
  f.name = name;
  ++IUNIT;
  f.open = true;
  f.ok = REC_UNIT_OPEN(IUNIT, f.name.view(), recopen::UNKNOWN);
  if (!f.ok) f.why = errno;
  return f;
}

OutFile open_out_ext(const ComtradeJob& job, std::string_view ext) {
  RecFileName name = job.base;
  ADD_EXT(name, ext);
  return open_out(job, name);
}

void put(OutFile& f, std::string& line) {
  if (f.ok && !REC_WRITE_LINE(IUNIT, line)) {
    f.ok = false;
    f.why = errno;
  }
  line.clear();
}

void put(OutFile& f, std::string_view text) {
  g_line.assign(text);
  put(f, g_line);
}

bool close_out(OutFile& f) {
  if (!f.open) return f.ok;
  if (!REC_UNIT_CLOSE(IUNIT, f.name.view(), true) && f.ok) {
    f.ok = false;
    f.why = errno;
  }
  f.open = false;
  --IUNIT;
  if (!f.ok) write_failed(f.station, f.name, f.why);
  return f.ok;
}

// A text inside a comma-separated field of the configuration file: a comma
// in it would move every field after it.
void put_field_text(std::string& out, std::string_view t) {
  for (const char c : t) out.push_back(c == ',' ? ' ' : c);
}

void put_two(std::string& out, int v) {
  FixedText<2> t;
  TWO_DIGIT_TEXT(v, t);
  out.append(t.view());
}

// The start of the recording as a 30-column time stamp: 1991
// mm/dd/yy,hh:mm:ss.000000, 1999 dd/mm/yyyy,hh:mm:ss.000000.
void put_stamp(std::string& out, const ComtradeJob& job) {
  const std::size_t from = out.size();
  if (job.form == recform::C1991) {
    put_two(out, job.month);
    out.push_back('/');
    put_two(out, job.day);
    out.push_back('/');
    put_two(out, job.year % 100);
  } else {
    put_two(out, job.day);
    out.push_back('/');
    put_two(out, job.month);
    out.push_back('/');
    put_two(out, job.year / 100);
    put_two(out, job.year % 100);
  }
  out.push_back(',');
  put_two(out, job.hour);
  out.push_back(':');
  put_two(out, job.minute);
  out.push_back(':');
  put_two(out, job.second);
  out.append(".000000");
  if (out.size() - from < 30) out.append(30 - (out.size() - from), ' ');
}

// The channel identifier of the configuration file: a blank, the name,
// ": " and the description.
void put_channel_id(std::string& out, const StrippedText& name, const StrippedText& desc) {
  out.push_back(' ');
  put_field_text(out, name.view());
  out.append(": ");
  put_field_text(out, desc.view());
}

int digital_state(const ComtradeJob& job, int j, double x) {
  return DIGITAL_STATE(x, job.dig_max[static_cast<std::size_t>(j)], job.dig_min[static_cast<std::size_t>(j)],
                       job.dig_normal[static_cast<std::size_t>(j)]);
}

// The values of the record being read back: its analog, then its digital
// values, the row of one sample.
std::array<double, rec::MAXANA + rec::MAXDIG> g_row;

int analog_count(const ComtradeJob& job) { return std::clamp(job.na, 0, rec::MAXANA); }
int digital_count(const ComtradeJob& job) { return std::clamp(job.nd, 0, rec::MAXDIG); }

std::span<double> ana_span(const ComtradeJob& job) {
  return std::span<double>(g_row.data(), static_cast<std::size_t>(analog_count(job)));
}
std::span<double> dig_span(const ComtradeJob& job) {
  return std::span<double>(g_row.data() + analog_count(job), static_cast<std::size_t>(digital_count(job)));
}

// The job's scratch file rewound for a reading of its samples into the
// row. Every reading starts from the same row, so that a record that
// leaves values out leaves the same ones.
bool rewind_samples(const ComtradeJob& job) {
  g_row.fill(0.0);
  return UNIT_REWIND(job.scratch_unit);
}

// The samples of the job's scratch file read again, one after the other
// from its first, each into the row: a file of any length is written in
// pieces of one record.
class ScratchSamples {
 public:
  explicit ScratchSamples(const ComtradeJob& job) : job_(job), ok_(rewind_samples(job)) {}
  // The next sample's row, or null when the file holds no more; the
  // missing rows are reported against the output file.
  const double* next(const RecFileName& out_name) {
    if (ok_ && REC_SCRATCH_READ(job_.scratch_unit, ana_span(job_), dig_span(job_)) == ReadStatus::OK)
      return g_row.data();
    if (ok_) {
      std::string text = station_said(job_.station, "temporary file ended early; rows missing in ");
      text.append(out_name.trimmed());
      NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
    }
    ok_ = false;
    return nullptr;
  }

 private:
  const ComtradeJob& job_;
  bool ok_;
};

// ---- Fixed fields of the scratch records ----------------------------------
// The recorder writes every value in its own Ew.d form: "0.", d digits and
// "E+ee" (or "E-ee"), the zero left out for a negative value ("-.ddd"), the
// E left out for an exponent of three digits ("0.ddd+eee"). The value is
// the d digits, an integer below 2^53, times 10^(e - d): while that power
// is one a double holds exactly (10^0 to 10^22), one multiplication or
// division rounds the exact value correctly, as the list-directed reader's
// conversion does. Any other power goes through that very conversion, on
// the text the list-directed reader would hand it.

constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int kExactPow10 = 22;

bool digit(char c) { return c >= '0' && c <= '9'; }

// The field of d mantissa digits (d + 6 columns) at f.
bool fixed_field(const char* f, int d, double& v) {
  const bool neg = f[0] == '-';
  if ((f[0] != '0' && !neg) || f[1] != '.') return false;
  long long m = 0;
  for (int i = 2; i < 2 + d; ++i) {
    if (!digit(f[i])) return false;
    m = m * 10 + (f[i] - '0');
  }
  // The exponent: its sign, then its digits.
  const char* x = f + 2 + d;
  const char* ed = x + 1;
  int ne = 3;
  if (x[0] == 'E') {
    ++x;
    ++ed;
    ne = 2;
  }
  if (*x != '+' && *x != '-') return false;
  int e = 0;
  for (int i = 0; i < ne; ++i) {
    if (!digit(ed[i])) return false;
    e = e * 10 + (ed[i] - '0');
  }
  if (*x == '-') e = -e;

  const int k = e - d;
  if (k >= -kExactPow10 && k <= kExactPow10) {
    const double a = static_cast<double>(m);
    const double r = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
    v = neg ? -r : r;
    return true;
  }
  char buf[32];
  std::size_t n = 0;
  if (neg) buf[n++] = '-';
  for (const char* c = f + (neg ? 1 : 0); c < f + 2 + d; ++c) buf[n++] = *c;
  buf[n++] = 'e';
  if (*x == '-') buf[n++] = '-';
  for (int i = 0; i < ne; ++i) buf[n++] = ed[i];
  const auto r = std::from_chars(buf, buf + n, v);
  return r.ec == std::errc() && r.ptr == buf + n;
}

// Columns of a record's fields, the blank before each included.
constexpr std::size_t kAnaCols = 13, kDigCols = 9;

// The record of one sample at p, every field filling its columns; returns
// its end.
char* scratch_record(char* p, std::span<const double> ana, std::span<const double> dig) {
  for (const double x : ana) {
    *p++ = ' ';
    p = ffmt::write_E(p, x, 12, 6);
  }
  for (const double x : dig) {
    *p++ = ' ';
    p = ffmt::write_E(p, x, 8, 2);
  }
  return p;
}

// Value x of sample n (from 1) of a channel taken into its range: a value
// that is not finite is counted apart, the first of them remembered.
void take_value(double x, int n, double& hi, double& lo, int& count, int& first) {
  if (std::isfinite(x)) {
    hi = std::max(hi, x);
    lo = std::min(lo, x);
  } else if (count++ == 0) {
    first = n;
  }
}

// The ranges of a scan before its first sample.
struct SampleRanges {
  std::array<double, rec::MAXANA> ana_max, ana_min;
  std::array<double, rec::MAXDIG> dig_max, dig_min;
  std::array<int, rec::MAXANA> ana_nonfinite, ana_first_nonfinite;
  std::array<int, rec::MAXDIG> dig_nonfinite, dig_first_nonfinite;
};

void clear_ranges(SampleRanges& r) {
  r.ana_max.fill(-1.0e20);
  r.ana_min.fill(1.0e20);
  r.dig_max.fill(-1.0e20);
  r.dig_min.fill(1.0e20);
  r.ana_nonfinite.fill(0);
  r.ana_first_nonfinite.fill(0);
  r.dig_nonfinite.fill(0);
  r.dig_first_nonfinite.fill(0);
}

// Sample n (from 1) into the ranges.
void take_sample(SampleRanges& r, int n, std::span<const double> ana, std::span<const double> dig) {
  for (std::size_t i = 0; i < ana.size(); ++i)
    take_value(ana[i], n, r.ana_max[i], r.ana_min[i], r.ana_nonfinite[i], r.ana_first_nonfinite[i]);
  for (std::size_t j = 0; j < dig.size(); ++j)
    take_value(dig[j], n, r.dig_max[j], r.dig_min[j], r.dig_nonfinite[j], r.dig_first_nonfinite[j]);
}

// ---- The scratch files' writer ----------------------------------------------
// One thread writes the records of every scratch file handed over. A row of
// its ring: the file's slot, what the row asks, then the sample's numbers.
constexpr double kRecordRow = 0.0, kTakeBackRow = 1.0;
constexpr std::size_t kRowHead = 2;
constexpr std::size_t kRowWidth = kRowHead + rec::MAXANA + rec::MAXDIG;
// Many rows, as for the value files: few wakes, and a row's place long
// out of the thread's cache when the step writes it again.
constexpr std::uint64_t kRingRows = 4096;
// Longest record with its line end.
constexpr std::size_t kMaxRecord = kAnaCols * rec::MAXANA + kDigCols * rec::MAXDIG + 2;
constexpr int kMaxScratch = 64;

// A scratch file handed over. The step owns the slot while it is free and
// from the moment the file is taken back; the writer in between, but for
// 'unit' and 'put', which only the step uses.
struct ScratchFile {
  int unit = 0;  // 0: free
  int na = 0, nd = 0;
  long long put = 0;  // records put
  int fd = -1;
  std::string pending;      // records not yet written out
  bool written_out = true;  // the last write-out went well
  // What the writer knows of the file, handed over empty: the bytes
  // written to it, and, while 'keeping', the records kept and the largest
  // and smallest value of each channel (analog, then digital) put in them.
  bool keeping = false;
  bool wrote_all = true;
  long long bytes = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  int kept = 0;
  std::array<double, rec::MAXANA + rec::MAXDIG> hi, lo;
};

struct ScratchWriter {
  std::array<ScratchFile, kMaxScratch> files;
  int top = 0;     // slots from top on are free
  int handed = 0;  // files handed over
  // Declared last: a process that ends with files handed over has them
  // written out while the slots are still there.
  RowWriter rows;
};
ScratchWriter g_scratch;

// The slot of a unit handed over, or null.
ScratchFile* handed_over(int unit) {
  for (int i = 0; i < g_scratch.top; ++i)
    if (g_scratch.files[static_cast<std::size_t>(i)].unit == unit) return &g_scratch.files[static_cast<std::size_t>(i)];
  return nullptr;
}

// Writes out what the file holds, as a unit's flush does: what cannot be
// written is dropped.
void write_out(ScratchFile& f) {
  f.written_out = FD_WRITE_ALL(f.fd, f.pending);
  if (f.written_out)
    f.bytes += static_cast<long long>(f.pending.size());
  else
    f.wrote_all = false;
  f.pending.clear();
}

// Magnitudes, besides zero, whose fields always read back by their fixed
// form as numbers: far inside the range of doubles, so that no rounding of
// a field takes one outside it.
constexpr double kLeastKept = 1.0e-300, kMostKept = 1.0e300;

// The values of a record taken into the channels' ranges, while every
// value is one whose field reads back by its fixed form (REC_SCRATCH_SCAN
// would read the record so). A field read back keeps the order of the
// values written (the nearest of so many significant digits, and the
// nearest double to that, each never turns a larger value into a smaller
// one), so the largest and smallest value read back are those of the
// largest and smallest written: the scan reads back these alone.
void keep_values(ScratchFile& f, const double* x) {
  const auto n = static_cast<std::size_t>(f.na + f.nd);
  for (std::size_t i = 0; i < n; ++i) {
    const double m = std::fabs(x[i]);
    if (!(m == 0.0 || (m >= kLeastKept && m <= kMostKept))) {
      f.keeping = false;
      return;
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    f.hi[i] = std::max(f.hi[i], x[i]);
    f.lo[i] = std::min(f.lo[i], x[i]);
  }
  ++f.kept;
}

// On the writer's thread: a record, kept as a unit keeps it (the line end
// after it, written out once a chunk has gathered), or the file's
// records written out for its taking back.
void write_scratch_row(const double* row) {
  ScratchFile& f = g_scratch.files[static_cast<std::size_t>(row[0])];
  if (row[1] == kTakeBackRow) {
    write_out(f);
    return;
  }
  const double* x = row + kRowHead;
  const std::size_t at = f.pending.size();
  f.pending.resize(at + kAnaCols * static_cast<std::size_t>(f.na) + kDigCols * static_cast<std::size_t>(f.nd));
  // Every field fills its columns.
  (void)scratch_record(f.pending.data() + at, std::span<const double>(x, static_cast<std::size_t>(f.na)),
                       std::span<const double>(x + f.na, static_cast<std::size_t>(f.nd)));
  if (f.keeping) keep_values(f, x);
  f.pending.append("\r\n");
  if (f.pending.size() >= UNIT_WRITE_CHUNK) write_out(f);
}

// On the writer's thread, after its last row.
void write_out_all() {
  for (int i = 0; i < g_scratch.top; ++i) {
    ScratchFile& f = g_scratch.files[static_cast<std::size_t>(i)];
    if (f.fd >= 0 && !f.pending.empty()) write_out(f);
  }
}

// Ends the writer, every record written; every file is the step's again.
void finish_scratch_writer() {
  ROWS_FINISH(g_scratch.rows);
  for (ScratchFile& f : g_scratch.files) {
    f.unit = 0;
    f.fd = -1;
  }
  g_scratch.top = g_scratch.handed = 0;
}

// A scratch file's unit closed while it is handed over (the run left it
// open, and its unit is opened again): taken back first, every record
// written to it.
void release_scratch_file(int fd) {
  for (int i = 0; i < g_scratch.top; ++i) {
    const ScratchFile& f = g_scratch.files[static_cast<std::size_t>(i)];
    if (f.unit != 0 && f.fd == fd) {
      (void)REC_SCRATCH_TAKE_BACK(f.unit);
      return;
    }
  }
}

// The thread stays for the rest of the run once no file is handed over:
// ending it there would cost the step a wait for it at every window's end.
// It ends with the run unless a file is still handed over (the run ended
// inside a window: that file is taken back where its unit is closed).
void end_idle_scratch_writer() {
  if (g_scratch.handed == 0) ROWS_FINISH(g_scratch.rows);
}

// A close of all units takes the files back before it closes them.
const AtProgramStart kScratchWrittenBeforeUnitsClose([] {
  REGISTER_UNIT_WRITER(finish_scratch_writer, release_scratch_file);
  REGISTER_RUN_END(end_idle_scratch_writer);
});

void put_row(ScratchFile& f, double kind, std::span<const double> ana, std::span<const double> dig) {
  double* row = ROWS_NEXT(g_scratch.rows);
  row[0] = static_cast<double>(&f - g_scratch.files.data());
  row[1] = kind;
  double* x = row + kRowHead;
  for (const double a : ana) *x++ = a;
  for (const double d : dig) *x++ = d;
}

}  // namespace

bool REC_SCRATCH_BEHIND = true;

namespace recfmt {

void put_I(std::string& out, long long v, int w) {
  const std::size_t from = out.size();
  ffmt::put_I(out, v, w);
  if (out.size() > from && out[from] == '*') {
    out.resize(from);
    ffmt::put_I(out, v, 0);
  }
}

char* write_I(char* p, long long v, int w) {
  char* const end = ffmt::write_I(p, v, w);
  return end > p && *p == '*' ? ffmt::write_I(p, v, 0) : end;
}

void put_F(std::string& out, double v, int w, int d) {
  const std::size_t from = out.size();
  ffmt::put_F(out, v, w, d);
  if (out.size() > from && out[from] == '*') {
    out.resize(from);
    ffmt::put_F(out, v, 400, d);
    const std::size_t digits = out.find_first_not_of(' ', from);
    out.erase(from, digits - from);
  }
}

}  // namespace recfmt

// ---- Scratch file -------------------------------------------------------------

bool REC_SCRATCH_WRITE(int unit, std::span<const double> ana, std::span<const double> dig) {
  if (ScratchFile* f = handed_over(unit)) {
    if (ana.size() == static_cast<std::size_t>(f->na) && dig.size() == static_cast<std::size_t>(f->nd)) {
      put_row(*f, kRecordRow, ana, dig);
      (void)ROWS_PUT(g_scratch.rows);
      ++f->put;
      return true;
    }
    // A record of another layout than the file was handed over for: the
    // step writes it itself, after every record before it.
    (void)REC_SCRATCH_TAKE_BACK(unit);
  }
  // Every field fills its columns, so the record is built in place.
  g_line.resize(kAnaCols * ana.size() + kDigCols * dig.size());
  scratch_record(g_line.data(), ana, dig);
  return REC_WRITE_LINE(unit, g_line);
}

bool REC_SCRATCH_FIELDS(std::string_view rec, std::span<double> ana, std::span<double> dig) {
  if (rec.size() != kAnaCols * ana.size() + kDigCols * dig.size()) return false;
  const char* p = rec.data();
  for (double& x : ana) {
    if (*p != ' ' || !fixed_field(p + 1, 6, x)) return false;
    p += kAnaCols;
  }
  for (double& x : dig) {
    if (*p != ' ' || !fixed_field(p + 1, 2, x)) return false;
    p += kDigCols;
  }
  return true;
}

namespace {

// A record read back by its fixed fields (then 'fixed'), or else through
// the list-directed reader.
ReadStatus parse_record(std::string_view rec, std::span<double> ana, std::span<double> dig, bool& fixed) {
  fixed = REC_SCRATCH_FIELDS(rec, ana, dig);
  if (fixed) return ReadStatus::OK;
  return READ_LIST_FROM(
      rec, {ListItem(ana.data(), static_cast<int>(ana.size())), ListItem(dig.data(), static_cast<int>(dig.size()))});
}

}  // namespace

ReadStatus REC_SCRATCH_PARSE(std::string_view rec, std::span<double> ana, std::span<double> dig) {
  bool fixed = false;
  return parse_record(rec, ana, dig, fixed);
}

ReadStatus REC_SCRATCH_READ(int unit, std::span<double> ana, std::span<double> dig) {
  std::string_view rec;
  const ReadStatus st = UNIT_READ_RECORD(unit, rec);
  if (st != ReadStatus::OK) return st;
  return REC_SCRATCH_PARSE(rec, ana, dig);
}

namespace {

// Whether the file of a slot just taken back holds what its writer wrote
// since it was handed over, and no other byte, and the writer kept every
// record of it.
bool kept_whole(const ScratchFile& f) {
  struct stat sb;
  return f.keeping && f.wrote_all && f.kept == f.put && ::fstat(f.fd, &sb) == 0 && S_ISREG(sb.st_mode) &&
         sb.st_dev == f.dev && sb.st_ino == f.ino && static_cast<long long>(sb.st_size) == f.bytes;
}

// The ranges of the samples read back, from the largest and smallest
// value written of each channel, each read back from its field; false
// should one not read back by its fixed form.
bool kept_ranges(const ScratchFile& f, SampleRanges& r) {
  char field[32];
  auto back = [&field](double x, int w, int d, double& v) {
    (void)ffmt::write_E(field, x, w, d);
    return fixed_field(field, d, v);
  };
  for (int i = 0; i < f.na; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (!back(f.hi[k], 12, 6, r.ana_max[k]) || !back(f.lo[k], 12, 6, r.ana_min[k])) return false;
  }
  for (int j = 0; j < f.nd; ++j) {
    const auto k = static_cast<std::size_t>(j), c = static_cast<std::size_t>(f.na + j);
    if (!back(f.hi[c], 8, 2, r.dig_max[k]) || !back(f.lo[c], 8, 2, r.dig_min[k])) return false;
  }
  return true;
}

// The slot of the unit's file once every record put for it is written
// and written out; null for a unit not handed over.
ScratchFile* written_through(int unit) {
  ScratchFile* f = handed_over(unit);
  if (f == nullptr) return nullptr;
  put_row(*f, kTakeBackRow, {}, {});
  ROWS_WAIT(g_scratch.rows, ROWS_PUT(g_scratch.rows));
  return f;
}

// The slot free again and its unit the step's.
void free_slot(ScratchFile& f) {
  f.unit = 0;
  f.fd = -1;
  while (g_scratch.top > 0 && g_scratch.files[static_cast<std::size_t>(g_scratch.top - 1)].unit == 0) --g_scratch.top;
  --g_scratch.handed;
}

void copy_ranges(const SampleRanges& r, ComtradeJob& job) {
  job.ana_max = r.ana_max;
  job.ana_min = r.ana_min;
  job.dig_max = r.dig_max;
  job.dig_min = r.dig_min;
  job.ana_nonfinite = r.ana_nonfinite;
  job.ana_first_nonfinite = r.ana_first_nonfinite;
  job.dig_nonfinite = r.dig_nonfinite;
  job.dig_first_nonfinite = r.dig_first_nonfinite;
}

}  // namespace

bool REC_SCRATCH_HAND_OVER(int unit, int na, int nd) {
  if (!REC_SCRATCH_BEHIND || handed_over(unit) != nullptr || na < 0 || na > rec::MAXANA || nd < 0 || nd > rec::MAXDIG)
    return false;
  int i = 0;
  while (i < kMaxScratch && g_scratch.files[static_cast<std::size_t>(i)].unit != 0) ++i;
  if (i == kMaxScratch) return false;
  ScratchFile& f = g_scratch.files[static_cast<std::size_t>(i)];
  f.pending.clear();
  f.pending.reserve(UNIT_WRITE_CHUNK + kMaxRecord);
  struct stat sb;
  f.fd = UNIT_WRITE_FD(unit, f.pending);
  if (f.fd < 0 || ::fstat(f.fd, &sb) != 0) {
    // The records the unit held stay its own.
    if (f.fd >= 0) (void)FD_WRITE_ALL(f.fd, f.pending);
    f.fd = -1;
    return false;
  }
  f.unit = unit;
  f.na = na;
  f.nd = nd;
  f.put = 0;
  f.written_out = true;
  f.wrote_all = true;
  f.bytes = 0;
  f.dev = sb.st_dev;
  f.ino = sb.st_ino;
  f.kept = 0;
  f.hi.fill(-1.0e20);
  f.lo.fill(1.0e20);
  // The writer knows the file's bytes only when it is handed over empty,
  // and alone: another scratch file that is the same file writes into it
  // too.
  f.keeping = f.pending.empty() && sb.st_size == 0 && ::lseek(f.fd, 0, SEEK_CUR) == 0;
  for (int k = 0; k < g_scratch.top; ++k) {
    ScratchFile& o = g_scratch.files[static_cast<std::size_t>(k)];
    if (k == i || o.unit == 0 || o.dev != f.dev || o.ino != f.ino) continue;
    f.keeping = false;
    o.keeping = false;
  }
  g_scratch.top = std::max(g_scratch.top, i + 1);
  ++g_scratch.handed;
  if (!ROWS_RUNNING(g_scratch.rows)) ROWS_START(g_scratch.rows, kRowWidth, kRingRows, write_scratch_row, write_out_all);
  ROWS_BATCH(g_scratch.rows, kRingRows / 2);
  return true;
}

void REC_SCRATCH_ENDING(double samples) {
  if (g_scratch.handed > 0) ROWS_ENDING(g_scratch.rows, samples);
}

bool REC_SCRATCH_TAKE_BACK(int unit) {
  ScratchFile* f = written_through(unit);
  if (f == nullptr) return true;
  const bool written = f->written_out;
  free_slot(*f);
  return written;
}

int REC_SCRATCH_SCAN(ComtradeJob& job) {
  SampleRanges ranges;
  clear_ranges(ranges);
  const auto ana = ana_span(job);
  const auto dig = dig_span(job);
  int n = 0;
  bool written = true, kept = false;
  if (ScratchFile* f = written_through(job.scratch_unit)) {
    written = f->written_out;
    kept = kept_whole(*f) && kept_ranges(*f, ranges);
    if (kept) n = f->kept;
    free_slot(*f);
  }
  job.fixed_records = kept;
  // A last write-out that failed leaves the file where it cannot be read
  // back, as a rewind after it fails.
  if (written && !kept && rewind_samples(job)) {
    bool fixed = true, at_end = false;
    std::string_view rec;
    for (;;) {
      const ReadStatus st = UNIT_READ_RECORD(job.scratch_unit, rec);
      at_end = st == ReadStatus::END_OF_FILE;
      bool one = false;
      if (st != ReadStatus::OK || parse_record(rec, ana, dig, one) != ReadStatus::OK) break;
      fixed = fixed && one;
      ++n;
      take_sample(ranges, n, ana, dig);
    }
    job.fixed_records = fixed && at_end;
  }
  copy_ranges(ranges, job);
  for (std::size_t i = 0; i < ana.size(); ++i)
    if (job.ana_max[i] < job.ana_min[i]) job.ana_max[i] = job.ana_min[i] = 0.0;
  for (std::size_t j = 0; j < dig.size(); ++j)
    if (job.dig_max[j] < job.dig_min[j]) job.dig_max[j] = job.dig_min[j] = 0.0;
  return n;
}

// ---- Channel values -----------------------------------------------------------

std::string_view REC_KIND_TEXT(int kind) {
  if (kind == 0) return "Voltage";
  if (kind == 1) return "Current";
  return "Other  ";
}

std::string_view REC_PHASE_TEXT(int phase) {
  static constexpr std::string_view letters[4] = {"A", "B", "C", "N"};
  return phase >= 0 && phase <= 3 ? letters[phase] : std::string_view();
}

namespace {
double playback_full_scale(int pbkdevice) { return pbkdevice == 121 ? 2047.0 : 32767.0; }
}  // namespace

double PLAYBACK_SCALE(double peak, int pbkdevice) {
  if (!(peak >= 1.0e-20)) return 999999.0;
  return playback_full_scale(pbkdevice) / peak;
}

void COMTRADE_SCALES(ComtradeJob& job) {
  const double span = static_cast<double>(job.codemax) - static_cast<double>(job.codemin);
  for (int i = 0; i < std::clamp(job.na, 0, rec::MAXANA); ++i) {
    const auto k = static_cast<std::size_t>(i);
    double hi = job.ana_max[k], lo = job.ana_min[k];
    // A channel that never moves sits in the middle of the code range.
    if (std::fabs(hi - lo) < 1.0e-20) {
      hi += 0.5 * span;
      lo -= 0.5 * span;
    }
    job.a[k] = (hi - lo) / span;
    job.b[k] = hi - job.codemax * job.a[k];
  }
}

long long ANALOG_CODE(double x, double a, double b, int codemin, int codemax) {
  if (!std::isfinite(x)) return x > 0.0 ? codemax : codemin;
  return NINT((x - b) / a);
}

long long PLAYBACK_CODE(double x, double scale, int pbkdevice) {
  if (!std::isfinite(x)) return NINT(x > 0.0 ? playback_full_scale(pbkdevice) : -playback_full_scale(pbkdevice));
  return NINT(scale * x);
}

int DIGITAL_STATE(double x, double largest, double smallest, int normal) {
  if (!std::isfinite(x)) return x > 0.0 ? 1 : 0;
  const double range = largest - smallest;
  if (NINT(100.0 * range) == 0) return normal;
  return (x - smallest) / range <= 0.3 ? 0 : 1;
}

// ---- Output files -------------------------------------------------------------

bool WRITE_COMTRADE_HDR(const ComtradeJob& job) {
  OutFile f = open_out_ext(job, ".hdr");
  std::string& l = g_line;
  l.clear();
  put(f, "MIRVO/KAVEL Simulation");
  put(f, "");
  l = "Date of simulation (Month/Day/Year): ";
  recfmt::put_I(l, job.month, 2);
  l.push_back('/');
  recfmt::put_I(l, job.day, 2);
  l.push_back('/');
  recfmt::put_I(l, job.year, 4);
  put(f, l);
  l = "Time of simulation (Hour:Min:Sec)  : ";
  recfmt::put_I(l, job.hour, 2);
  l.push_back(':');
  recfmt::put_I(l, job.minute, 2);
  l.push_back(':');
  recfmt::put_I(l, job.second, 2);
  put(f, l);
  l = "Length of the simulation data      : ";
  recfmt::put_F(l, job.tstop - job.tstart, 4, 1);
  l.append(" Second");
  put(f, l);
  if (job.filtered) {
    put(f, "");
    put(f, "Data recorded after filtering through a 3rd order");
    put(f, "Butterworth low-pass filer with the cut-off ");
    l = "frequency of ";
    recfmt::put_F(l, job.cutoff_hz, 7, 0);
    l.append(" Hz.");
    put(f, l);
    put(f, "");
  }
  for (int i = 0; i < std::clamp(job.nhdrlines, 0, rec::MAXHDR); ++i)
    put(f, job.names.extra[static_cast<std::size_t>(i)].text.view());
  return close_out(f);
}

bool WRITE_COMTRADE_CFG(const ComtradeJob& job) {
  const bool y1999 = job.form == recform::C1999;
  const int na = std::clamp(job.na, 0, rec::MAXANA), nd = std::clamp(job.nd, 0, rec::MAXDIG);
  OutFile f = open_out_ext(job, ".cfg");
  std::string& l = g_line;
  l.clear();

  FixedText<40> title;
  int tlen = 0;
  COPY_STRIPPED(job.title, std::span<char>(title.data(), title.size()), tlen);
  l.clear();
  put_field_text(l, title.view().substr(0, static_cast<std::size_t>(tlen)));
  l.push_back(',');
  recfmt::put_I(l, job.recno, 2);
  if (y1999) l.append(",1999");
  put(f, l);

  recfmt::put_I(l, na + nd, 2);
  l.push_back(',');
  recfmt::put_I(l, na, 2);
  l.append("A,");
  recfmt::put_I(l, nd, 2);
  l.push_back('D');
  put(f, l);

  for (int i = 1; i <= na; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    recfmt::put_I(l, i, 2);
    l.push_back(',');
    put_channel_id(l, job.names.ana_name[k], job.names.ana_desc[k]);
    l.push_back(',');
    l.append(REC_PHASE_TEXT(job.phase[k]));
    l.push_back(',');
    put_field_text(l, job.names.ana_comp[k].view());
    l.push_back(',');
    if (job.kind[k] == 0)
      l.append("kV");
    else if (job.kind[k] == 1)
      l.append("kA");
    else
      put_field_text(l, job.names.ana_unit[k].view());
    l.push_back(',');
    ffmt::put_G(l, job.a[k], 12, 6);
    l.push_back(',');
    ffmt::put_G(l, job.b[k], 12, 6);
    l.push_back(',');
    recfmt::put_F(l, 0.0, 4, 1);
    l.push_back(',');
    recfmt::put_I(l, job.codemin, 6);
    l.push_back(',');
    recfmt::put_I(l, job.codemax, 6);
    if (y1999) {
      l.push_back(',');
      recfmt::put_F(l, job.ratio[k], 13, 6);
      l.append(",1,S");
    }
    put(f, l);
  }
  for (int j = 1; j <= nd; ++j) {
    const auto k = static_cast<std::size_t>(j - 1);
    recfmt::put_I(l, j, 2);
    l.push_back(',');
    put_channel_id(l, job.names.dig_name[k], job.names.dig_desc[k]);
    l.push_back(',');
    if (y1999) l.append(",,");
    recfmt::put_I(l, job.dig_normal[k], 2);
    put(f, l);
  }

  recfmt::put_I(l, job.freq, 2);
  put(f, l);
  put(f, "1");
  recfmt::put_I(l, NINT(1.0 / (job.step_us * 1.0e-6)), 5);
  l.append(", ");
  recfmt::put_I(l, job.nsamples, 9);
  put(f, l);
  for (int twice = 0; twice < 2; ++twice) {
    put_stamp(l, job);
    put(f, l);
  }
  put(f, "ASCII");
  if (y1999) put(f, "1");
  return close_out(f);
}

void SPLIT_FILE_NAME(const RecFileName& dat, int k, RecFileName& name) {
  name = dat;
  int limit = static_cast<int>(RecFileName::size());
  const int end = LEN_TO_BLANK(dat.view(), limit);
  if (end < 2) return;
  std::string digits;
  recfmt::put_I(digits, k, 2);
  if (k < 100) {
    FixedText<2> two;
    TWO_DIGIT_TEXT(k, two);
    digits.assign(two.view());
  }
  for (std::size_t i = 0; i < digits.size() && static_cast<std::size_t>(end - 2) + i < name.size(); ++i)
    name[static_cast<std::size_t>(end - 2) + i] = digits[i];
}

namespace {

// A row of the data file: two fields, then one per channel, each of at
// most 20 columns and the comma before it.
constexpr std::size_t kDatRowMax = 21 * (2 + rec::MAXANA + rec::MAXDIG);

// Row k (from 1) of the data file, of the samples x, written at p; returns
// its end.
char* dat_row(const ComtradeJob& job, int na, int nd, long long k, const double* x, char* p) {
  p = recfmt::write_I(p, k, 10);
  *p++ = ',';
  p = recfmt::write_I(p, (k - 1) * job.step_us, 10);
  for (int i = 0; i < na; ++i) {
    const auto c = static_cast<std::size_t>(i);
    *p++ = ',';
    p = recfmt::write_I(p, ANALOG_CODE(x[c], job.a[c], job.b[c], job.codemin, job.codemax), 6);
  }
  for (int j = 0; j < nd; ++j) {
    *p++ = ',';
    p = recfmt::write_I(p, digital_state(job, j, x[na + j]), 1);
  }
  return p;
}

}  // namespace

bool WRITE_COMTRADE_DAT(const ComtradeJob& job) {
  const int na = std::clamp(job.na, 0, rec::MAXANA), nd = std::clamp(job.nd, 0, rec::MAXDIG);
  RecFileName dat = job.base;
  ADD_EXT(dat, ".dat");

  // Samples per file: all of them, or as many as fit the split size at
  // the nominal length of a line.
  const long long per_line = 7LL * na + 22 + 2LL * nd;
  const bool split = job.split && static_cast<long long>(job.nsamples) * per_line > REC_SPLIT_BYTES;
  const long long per_file = split ? REC_SPLIT_BYTES / per_line : job.nsamples;

  int file = 0;
  RecFileName name = dat;
  if (split) SPLIT_FILE_NAME(dat, file++, name);
  OutFile f = open_out(job, name);
  bool ok = true;
  bool rows = true;
  std::string& l = g_line;
  l.clear();
  char row[kDatRowMax];
  ScratchSamples samples(job);
  for (long long k = 1; k <= job.nsamples; ++k) {
    if (split && k > 1 && (k - 1) % per_file == 0) {
      ok = close_out(f) && ok;
      SPLIT_FILE_NAME(dat, file++, name);
      f = open_out(job, name);
    }
    const double* x = samples.next(f.name);
    if (x == nullptr) {
      rows = false;
      break;
    }
    l.assign(row, static_cast<std::size_t>(dat_row(job, na, nd, k, x, row) - row));
    put(f, l);
  }
  ok = close_out(f) && ok;
  return ok && rows;
}

// ---- Data files written behind the step -------------------------------------

namespace {

// A data file handed over: the job it is made of, its descriptor while
// the writer writes it, the scratch file it is made from, and whether it
// came out whole. The step touches a slot only before it is queued and
// after it is written.
struct DatFile {
  bool used = false;
  long long order = 0;  // hand-over order, for the reports
  int module = 0, id = 0;
  ComtradeJob job;
  RecFileName name;
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string out;  // bytes not yet written out
  bool ok = true;
  int why = 0;  // the system's reason when a write or the close failed
  // The scratch file, read in pieces: its name and the file itself, its
  // descriptor, the piece read and how far its records are taken.
  RecFileName scratch;
  std::string scratch_path;
  dev_t scratch_dev = 0;
  ino_t scratch_ino = 0;
  int scratch_fd = -1;
  std::vector<char> piece;
  std::size_t have = 0, at = 0;
  bool scratch_end = false;
  std::array<double, rec::MAXANA + rec::MAXDIG> row{};
  bool keep_scratch = false;      // kept whatever comes of the data file
  bool scratch_gone = false;      // deleted once the data file was whole
  std::atomic<bool> done{false};  // written and closed
};

constexpr int kMaxDat = 16;
// The scratch file is read in pieces of this many bytes: a record is far
// shorter.
constexpr std::size_t kScratchPiece = 64 * 1024;

// Most threads writing data files at once: the recorders of a case mostly
// end their windows on one step, and a thread reads and writes a file in
// about the time the step takes for a few hundred steps.
constexpr int kDatThreads = 4;

// Threads write the files handed over, each file by one, and stay until
// the run ends: making a thread costs the step more than a file. A file is
// given to a thread that waits for one; a new thread is made for it only
// when none waits.
struct DatWriter {
  std::array<DatFile, kMaxDat> files;
  int handed = 0;  // slots in use
  long long next = 0;
  // Slots queued for the threads, in the order handed over.
  std::array<int, kMaxDat> queue{};
  int head = 0, queued = 0;
  bool stopping = false;
  std::mutex m;
  std::condition_variable work, written;
  std::array<std::thread, kDatThreads> threads;
  int started = 0;  // threads made
  int waiting = 0;  // of them, those waiting for a file
  // A process that ends with files handed over has them written out.
  ~DatWriter();
};
DatWriter g_dat;

// The next record of the slot's scratch file, its line end dropped, as a
// unit reads it; false at the file's end, on a failed read, and for a line
// longer than a piece, which no record of the recorder's is.
bool next_scratch_record(DatFile& f, std::string_view& rec) {
  for (;;) {
    char* const p = f.piece.data();
    if (const void* nl = std::memchr(p + f.at, '\n', f.have - f.at)) {
      const auto end = static_cast<std::size_t>(static_cast<const char*>(nl) - p);
      rec = std::string_view(p + f.at, end - f.at);
      if (!rec.empty() && rec.back() == '\r') rec.remove_suffix(1);
      f.at = end + 1;
      return true;
    }
    if (f.scratch_end) {
      if (f.at == f.have) return false;
      rec = std::string_view(p + f.at, f.have - f.at);
      f.at = f.have;
      return true;
    }
    // The part of a record left goes to the piece's start, the next piece
    // after it.
    std::memmove(p, p + f.at, f.have - f.at);
    f.have -= f.at;
    f.at = 0;
    if (f.have == f.piece.size()) return false;
    const ssize_t r = ::read(f.scratch_fd, p + f.have, f.piece.size() - f.have);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    f.scratch_end = r == 0;
    f.have += static_cast<std::size_t>(r);
  }
}

// Deletes the slot's scratch file while its name is still that file's.
bool delete_scratch(const DatFile& f) {
  struct stat sb;
  if (::stat(f.scratch_path.c_str(), &sb) != 0) return errno == ENOENT;
  if (sb.st_dev != f.scratch_dev || sb.st_ino != f.scratch_ino) return true;
  return ::unlink(f.scratch_path.c_str()) == 0 || errno == ENOENT;
}

// Writes out the bytes held; a failure is kept with its reason.
void written_out(DatFile& f) {
  if (FD_WRITE_ALL(f.fd, f.out)) return;
  f.ok = false;
  f.why = errno;
}

// The rows, made of the scratch file's records read again (each of the
// recorder's fixed form, as the scan found them), written out in the
// pieces a unit writes them in, and the file closed; then the scratch file
// deleted, once the data file holds every sample. On the writer's thread
// (or the step's, when no thread can be had). What cannot be written is
// dropped, as a unit's flush drops it.
void write_dat_rows(DatFile& f) {
  const ComtradeJob& job = f.job;
  const int na = std::clamp(job.na, 0, rec::MAXANA), nd = std::clamp(job.nd, 0, rec::MAXDIG);
  const std::span<double> ana(f.row.data(), static_cast<std::size_t>(na));
  const std::span<double> dig(f.row.data() + na, static_cast<std::size_t>(nd));
  f.have = f.at = 0;
  f.scratch_end = false;
  char row[kDatRowMax];
  for (long long k = 1; k <= job.nsamples && f.ok; ++k) {
    std::string_view rec;
    if (!next_scratch_record(f, rec) || !REC_SCRATCH_FIELDS(rec, ana, dig)) {
      f.ok = false;
      break;
    }
    f.out.append(row, dat_row(job, na, nd, k, f.row.data(), row));
    f.out.append("\r\n");
    if (f.out.size() >= UNIT_WRITE_CHUNK) {
      written_out(f);
      f.out.clear();
    }
  }
  if (f.ok && !f.out.empty()) written_out(f);
  f.out.clear();
  if (::close(f.fd) != 0 && f.ok) {
    f.ok = false;
    f.why = errno;
  }
  f.fd = -1;
  (void)::close(f.scratch_fd);
  f.scratch_fd = -1;
  f.scratch_gone = f.ok && !f.keep_scratch && delete_scratch(f);
}

void dat_thread() {
  std::unique_lock<std::mutex> lock(g_dat.m);
  for (;;) {
    ++g_dat.waiting;
    g_dat.work.wait(lock, [] { return g_dat.queued > 0 || g_dat.stopping; });
    --g_dat.waiting;
    if (g_dat.queued == 0) return;
    DatFile& f = g_dat.files[static_cast<std::size_t>(g_dat.queue[static_cast<std::size_t>(g_dat.head)])];
    g_dat.head = (g_dat.head + 1) % kMaxDat;
    --g_dat.queued;
    lock.unlock();
    write_dat_rows(f);
    lock.lock();
    f.done.store(true, std::memory_order_release);
    g_dat.written.notify_all();
  }
}

// Ends the threads once every file queued is written.
void stop_dat_thread(DatWriter& w) {
  if (w.started == 0) return;
  {
    const std::lock_guard<std::mutex> lock(w.m);
    w.stopping = true;
  }
  w.work.notify_all();
  for (int i = 0; i < w.started; ++i) w.threads[static_cast<std::size_t>(i)].join();
  w.started = 0;
  w.stopping = false;
}

// One more thread, when the files queued outnumber the threads waiting;
// false when none can be made.
bool more_dat_threads() {
  {
    const std::lock_guard<std::mutex> lock(g_dat.m);
    if (g_dat.queued <= g_dat.waiting || g_dat.started == kDatThreads) return true;
  }
  try {
    g_dat.threads[static_cast<std::size_t>(g_dat.started)] = std::thread(dat_thread);
  } catch (const std::system_error&) {
    return false;
  }
  ++g_dat.started;
  return true;
}

DatWriter::~DatWriter() { stop_dat_thread(*this); }

// Waits for the file and frees its slot, reporting a data file that did
// not come out whole, and a scratch file that was to go and did not.
void take_back(DatFile& f) {
  if (!f.done.load(std::memory_order_acquire)) {
    std::unique_lock<std::mutex> lock(g_dat.m);
    g_dat.written.wait(lock, [&f] { return f.done.load(std::memory_order_acquire); });
  }
  if (!f.ok) {
    NONSTD_MESSAGE(f.module, f.id, nonstd::COMPLETE, write_failed_text(f.job.station, f.name, f.why));
    // A station whose other files failed has been told so on the step.
    if (!f.keep_scratch) REC_SCRATCH_KEPT(f.module, f.id, f.job.station, f.scratch);
  } else if (!f.keep_scratch && !f.scratch_gone) {
    std::string text = station_said(f.job.station, "cannot delete the temporary file ");
    text.append(f.scratch.trimmed());
    NONSTD_MESSAGE(f.module, f.id, nonstd::COMPLETE, text);
  }
  f.used = false;
  --g_dat.handed;
}

// Takes back, in the order handed over, every file handed over, or only
// those already written.
void take_back_files(bool written_only) {
  while (g_dat.handed > 0) {
    DatFile* first = nullptr;
    for (DatFile& f : g_dat.files)
      if (f.used && (first == nullptr || f.order < first->order)) first = &f;
    if (written_only && !first->done.load(std::memory_order_acquire)) return;
    take_back(*first);
  }
}

// Every file, and the thread ended: it lives for one run, so that nothing
// of it is left to a process that forks between runs.
void take_back_all() {
  take_back_files(false);
  stop_dat_thread(g_dat);
}

// The files are whole when the run ends, and when a fatal stop ends it:
// the recorders hear of those that are not either way.
const AtProgramStart kDataFilesWholeAtRunEnd([] {
  REGISTER_RUN_END(take_back_all);
  REGISTER_FILE_CLOSER(take_back_all);
});

// A file opened by the step that is one being written behind it is taken
// back first (every file is: this is rare).
void take_back_same_file(const RecFileName& name) {
  if (g_dat.handed == 0) return;
  struct stat sb;
  if (::stat(std::string(TRIMMED(name.view())).c_str(), &sb) != 0) return;
  for (const DatFile& f : g_dat.files)
    if (f.used && f.dev == sb.st_dev && f.ino == sb.st_ino) {
      take_back_files(false);
      return;
    }
}

}  // namespace

bool REC_DAT_BEHIND = true;

void REC_SCRATCH_KEPT(int module, int id, const RecFileName& station, const RecFileName& scratch) {
  std::string text = station_said(station, "samples kept in the temporary file ");
  text.append(scratch.trimmed());
  NONSTD_MESSAGE(module, id, nonstd::COMPLETE, text);
}

recdat::Handed REC_DAT_HAND_OVER(const ComtradeJob& job, const RecFileName& scratch, bool keep_scratch) {
  if (!REC_DAT_BEHIND || job.split || !job.fixed_records || !UNIT_FLUSH(job.scratch_unit)) return recdat::ON_STEP;
  if (g_dat.handed == kMaxDat) take_back_files(false);
  DatFile* slot = nullptr;
  for (DatFile& f : g_dat.files)
    if (!f.used) slot = &f;
  DatFile& d = *slot;

  // The scratch file read on a descriptor of the thread's own, so that its
  // unit can go.
  d.scratch_path.assign(TRIMMED(scratch.view()));
  struct stat sb;
  d.scratch_fd = ::open(d.scratch_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (d.scratch_fd < 0 || ::fstat(d.scratch_fd, &sb) != 0) {
    if (d.scratch_fd >= 0) (void)::close(d.scratch_fd);
    d.scratch_fd = -1;
    return recdat::ON_STEP;
  }
  d.scratch_dev = sb.st_dev;
  d.scratch_ino = sb.st_ino;

  RecFileName dat = job.base;
  ADD_EXT(dat, ".dat");
  OutFile f = open_out(job, dat);
  d.out.clear();
  d.fd = f.ok ? UNIT_RELEASE_FD(IUNIT, d.out) : -1;
  if (d.fd < 0 || ::fstat(d.fd, &sb) != 0) {
    // Not opened: reported. Not released: written on the step, through
    // the unit, as if never handed over.
    if (d.fd >= 0) (void)::close(d.fd);
    (void)::close(d.scratch_fd);
    d.scratch_fd = -1;
    const bool opened = f.ok;
    (void)close_out(f);
    return opened ? recdat::ON_STEP : recdat::FAILED;
  }
  --IUNIT;
  d.dev = sb.st_dev;
  d.ino = sb.st_ino;
  d.name = dat;
  d.job = job;
  d.scratch = scratch;
  d.keep_scratch = keep_scratch;
  d.scratch_gone = false;
  // Room for a piece and a chunk, once for the slot: the thread allocates
  // nothing, whatever the window's length.
  d.piece.resize(kScratchPiece);
  d.out.reserve(UNIT_WRITE_CHUNK + kDatRowMax + 2);
  UNIT_CLOSE(job.scratch_unit);
  d.used = true;
  d.order = g_dat.next++;
  d.module = COMPID(1);
  d.id = COMPID(2);
  d.ok = true;
  d.why = 0;
  d.done.store(false, std::memory_order_relaxed);
  ++g_dat.handed;
  {
    const std::lock_guard<std::mutex> lock(g_dat.m);
    g_dat.queue[static_cast<std::size_t>((g_dat.head + g_dat.queued) % kMaxDat)] =
        static_cast<int>(&d - g_dat.files.data());
    ++g_dat.queued;
  }
  g_dat.work.notify_one();
  // With no thread at all the file is written on the step, as it comes off
  // the queue.
  if (!more_dat_threads() && g_dat.started == 0) {
    {
      const std::lock_guard<std::mutex> lock(g_dat.m);
      g_dat.head = (g_dat.head + 1) % kMaxDat;
      --g_dat.queued;
    }
    write_dat_rows(d);
    d.done.store(true, std::memory_order_relaxed);
  }
  return recdat::BEHIND;
}

void REC_DAT_TAKE_BACK() {
  if (g_dat.handed > 0) take_back_files(true);
}

bool WRITE_PLAYBACK(const ComtradeJob& job) {
  const int na = std::clamp(job.na, 0, rec::MAXANA), nd = std::clamp(job.nd, 0, rec::MAXDIG);
  const bool dev12 = job.pbkdevice == 12;
  OutFile f = open_out_ext(job, ".pbk");
  std::string& l = g_line;
  l.clear();
  put(f, dev12 ? "PBKDATAFILE" : "PBKDATAFILE3");
  if (dev12) {
    recfmt::put_I(l, na, 3);
    l.push_back(' ');
    recfmt::put_I(l, job.nsamples, 12);
    l.push_back(' ');
    recfmt::put_I(l, job.step_us, 5);
    l.push_back(' ');
    recfmt::put_I(l, job.freq, 5);
  } else {
    recfmt::put_I(l, na, 2);
    l.push_back(' ');
    recfmt::put_I(l, nd, 2);
    l.push_back(' ');
    recfmt::put_I(l, job.nsamples, 10);
    l.push_back(' ');
    recfmt::put_I(l, job.step_us, 5);
    l.push_back(' ');
    recfmt::put_I(l, job.freq, 3);
  }
  put(f, l);
  for (int i = 1; i <= na; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    recfmt::put_I(l, i, 3);
    l.push_back(' ');
    l.append(job.names.ana_name[k].view());
    l.push_back(' ');
    l.append(REC_KIND_TEXT(job.kind[k]));
    l.append("  ");
    ffmt::put_G(l, job.scale[k], 12, 6);
    l.push_back(' ');
    recfmt::put_I(l, 1, 3);
    l.push_back(' ');
    ffmt::put_G(l, job.ratio[k], 12, 6);
    put(f, l);
  }
  for (int j = 1; j <= nd; ++j) {
    recfmt::put_I(l, j, 3);
    l.push_back(' ');
    l.append(job.names.dig_name[static_cast<std::size_t>(j - 1)].view());
    l.append(" Logic   1");
    put(f, l);
  }
  bool rows = true;
  ScratchSamples samples(job);
  for (int k = 1; k <= job.nsamples; ++k) {
    const double* x = samples.next(f.name);
    if (x == nullptr) {
      rows = false;
      break;
    }
    for (int i = 0; i < na; ++i) {
      const auto c = static_cast<std::size_t>(i);
      recfmt::put_I(l, PLAYBACK_CODE(x[c], job.scale[c], job.pbkdevice), 6);
      l.push_back(' ');
    }
    if (nd > 0 && !dev12) {
      // Device 20 packs the digital states into one word, channel j in bit j - 1.
      long long word = 0;
      if (job.pbkdevice == 20)
        for (int j = 0; j < nd; ++j) word += digital_state(job, j, x[na + j]) * (1LL << j);
      recfmt::put_I(l, word, 6);
    }
    put(f, l);
  }
  put(f, "<End_of_File>");
  return close_out(f) && rows;
}
