#include "models/control/comtrade_recorder.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>

#include "input/input_state.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/base/utilities.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/comtrade_files.h"
#include "models/control/recorder_filter.h"
#include "models/control/recorder_names.h"
#include "models/control/recorder_units.h"

namespace {

// ---- Work areas of the present call -----------------------------------------

std::array<double, rec::MAXANA> g_ana;  // inputs, divided and filtered
std::array<double, rec::MAXDIG> g_dig;
std::array<double, rec::MAXANA> g_sana;  // the sample taken
std::array<double, rec::MAXDIG> g_sdig;
ComtradeJob g_job;

// The call's identification, slots and settings.
struct Call {
  int module = 0, id = 0;
  int recno = 0;
  int na = 0, nd = 0;
  int s = 0;  // STORI slot of the state
  int k = 0;  // STOR base: slot j of the data model is STOR(k + j)
  std::string_view station;
};

int last_ana(const Call& c) { return c.k; }
int max_ana(const Call& c) { return c.k + c.na; }
int min_ana(const Call& c) { return c.k + 2 * c.na; }
int reserved(const Call& c) { return c.k + 3 * c.na; }
int last_dig(const Call& c) { return c.k + 4 * c.na; }
int max_dig(const Call& c) { return last_dig(c) + c.nd; }
int min_dig(const Call& c) { return last_dig(c) + 2 * c.nd; }
int start_slot(const Call& c) { return last_dig(c) + 3 * c.nd + 1; }
int count_slot(const Call& c) { return start_slot(c) + 1; }
int finished_slot(const Call& c) { return start_slot(c) + 2; }
int filter_base(const Call& c) { return finished_slot(c); }
int trigger_input(const Call& c) { return c.k + 11 * c.na + 10 * c.nd + 46; }
int trigger_flag(const Call& c) { return trigger_input(c) + 1; }

// Whole microseconds of a time in seconds, the nearest (halves away from
// zero): the recorder's clock, which runs past the 32-bit range of NINT
// after 35 minutes.
long long microseconds(double seconds) {
  const double us = 1.0e6 * seconds;
  if (std::isnan(us)) return 0;
  const double c = std::clamp(us, -9.0e18, 9.0e18);
  // Its whole part and the fraction left, both exact (from 2^52 up every
  // double is whole), the fraction's half going away from zero.
  const auto t = static_cast<long long>(c);
  const double f = c - static_cast<double>(t);
  return t + (f >= 0.5 ? 1 : 0) - (f <= -0.5 ? 1 : 0);
}

// A count or a time in microseconds the recorder keeps in STOR: whole
// there, unless a snapshot brought in anything; held within 64 bits.
long long whole(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<long long>(std::clamp(v, -9.0e18, 9.0e18));
}

// The least recording step for a time step of delt seconds: its whole
// microseconds, rounded up when it is not whole, at least one. The same
// for every call of a run, so kept for the time step it was found for.
long long least_step(double delt) {
  static double g_delt = std::numeric_limits<double>::quiet_NaN();
  static long long g_least = 1;
  if (delt == g_delt) return g_least;
  const double us = 1.0e6 * delt;
  long long least = microseconds(delt);
  if (std::fabs(us - static_cast<double>(least)) > 1.0e-6 * std::max(1.0, us)) least = whole(std::ceil(us));
  g_least = std::max(least, 1LL);
  g_delt = delt;
  return g_least;
}

// ---- Messages ---------------------------------------------------------------

void warn(const Call& c, std::string_view text) { NONSTD_MESSAGE(c.module, c.id, nonstd::COMPLETE, text); }

// "Recorder", the station name and ": ": before every message of the
// recorder, so that a run of several stations tells which one each is
// about, on the console too, where the component is otherwise told by its
// page and id alone.
std::string recorder_named(const Call& c) {
  std::string w("Recorder ");
  w.append(c.station.substr(0, c.station.find_last_not_of(' ') + 1));
  w.append(": ");
  return w;
}

void warn_station(const Call& c, std::string_view text) { warn(c, recorder_named(c).append(text)); }

// The message names the file, and the system's reason when there is one.
void warn_file(const Call& c, std::string_view text, const RecFileName& name, std::string_view why = {}) {
  std::string t(text);
  t.append(name.trimmed());
  if (!why.empty()) t.append(": ").append(why);
  warn_station(c, t);
}

// "Recorder No." and the recorder number, 2 wide.
std::string recorder_no(const Call& c, std::string_view before = {}) {
  std::string l(before);
  l.append("Recorder No.");
  recfmt::put_I(l, c.recno, 2);
  return l;
}

void console(std::string_view line) { ffmt::put_console_line(line); }

// ---- Stations of the run ------------------------------------------------------
// The scratch file of every recorder seen on the first step of the run, by
// its STORI slot: two recorders with one scratch file would write each
// other's files.

struct Station {
  RecFileName scratch;
  int slot = 0;
  // A recording under way (its window begun, its files not written yet),
  // and who records it.
  bool recording = false;
  int module = 0, id = 0;
  RecFileName station;
};
std::array<Station, 64> g_stations;
int g_nstations = 0;

Station* station_of(int slot) {
  for (int i = 0; i < g_nstations; ++i)
    if (g_stations[static_cast<std::size_t>(i)].slot == slot) return &g_stations[static_cast<std::size_t>(i)];
  return nullptr;
}

void mark_recording(const Call& c, bool on) {
  Station* s = station_of(c.s);
  if (s == nullptr) return;
  s->recording = on;
  s->module = c.module;
  s->id = c.id;
  s->station = RecFileName(c.station);
}

// A run that ends inside a window (the front end stopped it or was lost, a
// fatal stop, Ctrl-C) leaves the recording's samples in its scratch file
// and the channel names in the name file the case wrote: said for each
// station, so that neither is taken for litter.
void say_recordings_left() {
  for (int i = 0; i < g_nstations; ++i) {
    Station& s = g_stations[static_cast<std::size_t>(i)];
    if (!s.recording) continue;
    s.recording = false;
    std::string text("Recorder ");
    text.append(s.station.trimmed());
    text.append(": the run ended inside the recording window: samples kept in the temporary file ");
    text.append(s.scratch.trimmed());
    RecFileName names;
    NAME_FILE_NAME(s.station.view(), names);
    if (::access(std::string(names.trimmed()).c_str(), F_OK) == 0)
      text.append(", channel names in ").append(names.trimmed());
    NONSTD_MESSAGE(s.module, s.id, nonstd::COMPLETE, text);
  }
}
const AtProgramStart kRecordingsLeftAreSaid([] {
  REGISTER_RUN_END(say_recordings_left);
  REGISTER_FILE_CLOSER(say_recordings_left);
});

// True when another recorder of this run uses the scratch file. A recorder
// that finds its own slot registered starts a new run's list.
bool shared_station(const RecFileName& scratch, int slot) {
  for (int i = 0; i < g_nstations; ++i)
    if (g_stations[static_cast<std::size_t>(i)].slot == slot) {
      g_nstations = 0;
      break;
    }
  for (int i = 0; i < g_nstations; ++i)
    if (g_stations[static_cast<std::size_t>(i)].scratch == scratch) return true;
  if (g_nstations < static_cast<int>(g_stations.size())) {
    Station& s = g_stations[static_cast<std::size_t>(g_nstations++)];
    s = Station();
    s.scratch = scratch;
    s.slot = slot;
  }
  return false;
}

// ---- Ends lowered in this step ----------------------------------------------
// A case may hand all its recorders one end-time variable: the first of
// them lowers it to the last recordable time, and the others would find
// their windows ending there as if their caller had asked so (or, past
// their start, no window at all). Each lowering is remembered by the
// variable until the step is over, so that every recorder works from the
// end its caller asked for.

struct LoweredEnd {
  const double* var;
  double asked;  // s
};
std::array<LoweredEnd, 64> g_lowered;
int g_nlowered = 0;
double g_lowered_time = 0.0;  // s, the step they were lowered in
int g_lowered_run = 0;

bool lowered_this_step() { return g_lowered_time == TIME && g_lowered_run == IRUN; }

// The end the caller asked for: the variable's value, or what another
// recorder lowered it from in this step.
double asked_end(const double& tstop, double last) {
  if (tstop != last || !lowered_this_step()) return tstop;
  for (int i = g_nlowered - 1; i >= 0; --i)
    if (g_lowered[static_cast<std::size_t>(i)].var == &tstop) return g_lowered[static_cast<std::size_t>(i)].asked;
  return tstop;
}

void lower_end(double& tstop, double last) {
  if (!lowered_this_step()) {
    g_nlowered = 0;
    g_lowered_time = TIME;
    g_lowered_run = IRUN;
  }
  if (g_nlowered < static_cast<int>(g_lowered.size()))
    g_lowered[static_cast<std::size_t>(g_nlowered++)] = {&tstop, tstop};
  tstop = last;
}

// ---- File names -------------------------------------------------------------

// The base name: the first eight characters of the station name; in a
// multiple run with the run number in as many digits as NRUNS has, after
// the name or over its last characters, so that it stays within eight.
void base_name(std::string_view station, RecFileName& base) {
  const std::size_t len = std::min<std::size_t>(station.size(), 8);
  base = station.substr(0, len);
  if (NRUNS < 2) return;
  std::size_t digits = 0;
  for (int n = NRUNS; n > 0; n /= 10) ++digits;
  digits = std::min<std::size_t>(digits, 8);
  FixedText<8> run;
  DIGITS_TEXT(IRUN, run, static_cast<int>(digits));
  const std::size_t at = std::min(len, 8 - digits);
  for (std::size_t i = 0; i < RecFileName::size(); ++i) base[i] = ' ';
  for (std::size_t i = 0; i < at; ++i) base[i] = station[i];
  for (std::size_t i = 0; i < digits; ++i) base[at + i] = run[8 - digits + i];
}

void file_name(const RecFileName& base, std::string_view ext, RecFileName& name) {
  name = base;
  ADD_EXT(name, ext);
}

// ---- The recording ----------------------------------------------------------

// Opens the scratch file anew on the unit above IUNIT and keeps the unit
// raised; false (the unit given back) when it cannot be opened.
bool open_scratch(const Call& c, const RecFileName& scratch, int status) {
  ++IUNIT;
  if (REC_UNIT_OPEN(IUNIT, scratch.view(), status)) {
    STORI(c.s + 2) = IUNIT;
    return true;
  }
  const int why = errno;
  --IUNIT;
  warn_file(c, "cannot open the temporary file ", scratch, std::strerror(why));
  return false;
}

// A recording that began in the time-zero step: its scratch file was
// closed at the end of that step; open it again after its records.
bool reopen_scratch(const Call& c, const RecFileName& scratch) {
  if (!open_scratch(c, scratch, recopen::OLD)) return false;
  std::string_view rec;
  while (UNIT_READ_RECORD(IUNIT, rec) == ReadStatus::OK) {
  }
  (void)REC_SCRATCH_HAND_OVER(IUNIT, c.na, c.nd);
  return true;
}

void start_recording(const Call& c, const RecFileName& scratch, bool end_lowered) {
  for (int i = 1; i <= c.na; ++i) {
    STOR(last_ana(c) + i) = g_ana[static_cast<std::size_t>(i - 1)];
    STOR(max_ana(c) + i) = -1.0e20;
    STOR(min_ana(c) + i) = 1.0e20;
    STOR(reserved(c) + i) = 0.0;
  }
  for (int j = 1; j <= c.nd; ++j) {
    STOR(last_dig(c) + j) = g_dig[static_cast<std::size_t>(j - 1)];
    STOR(max_dig(c) + j) = -1.0e20;
    STOR(min_dig(c) + j) = 1.0e20;
  }
  STOR(start_slot(c)) = static_cast<double>(microseconds(TIME));
  STOR(count_slot(c)) = 0.0;
  STOR(finished_slot(c)) = 0.0;
  if (!open_scratch(c, scratch, recopen::UNKNOWN)) {
    STORI(c.s) = recstate::ABANDONED;
    return;
  }
  // The records are formatted and written behind the step.
  (void)REC_SCRATCH_HAND_OVER(IUNIT, c.na, c.nd);
  console("");
  std::string l = recorder_no(c);
  l.append(" Writing temporary file : ");
  l.append(scratch.view());
  console(l);
  if (end_lowered) {
    warn_station(c, "Recording will finish at the end of simulation time");
    l = "Warning!  Recording will finish at the end of simulation time ";
    recfmt::put_F(l, FINTIM, 5, 1);
    l.append(" Sec.");
    console(l);
  }
  int* t = &STORI(c.s + 3);
  DATE_TIME(t[0], t[1], t[2], t[3], t[4], t[5]);
  STORI(c.s) = TIMEZERO ? recstate::AT_ZERO : recstate::RECORDING;
  mark_recording(c, true);
}

// At most one sample per call: at the next sampling instant when the step
// has reached it, on the straight line between the last step's inputs and
// the present ones.
void take_sample(const Call& c, int step, double end_of_step) {
  const auto start = whole(STOR(start_slot(c)));
  const auto count = whole(STOR(count_slot(c)));
  const long long next = start + step * count;
  const long long now = microseconds(end_of_step);
  if (next > now) return;
  const double f = next == now ? 1.0 : (next * 1.0e-6 - (end_of_step - DELT)) / DELT;
  auto sample = [&](double last, double present) { return next == now ? present : last + (present - last) * f; };
  for (int i = 1; i <= c.na; ++i) {
    const double x = sample(STOR(last_ana(c) + i), g_ana[static_cast<std::size_t>(i - 1)]);
    g_sana[static_cast<std::size_t>(i - 1)] = x;
    STOR(max_ana(c) + i) = std::max(STOR(max_ana(c) + i), x);
    STOR(min_ana(c) + i) = std::min(STOR(min_ana(c) + i), x);
  }
  for (int j = 1; j <= c.nd; ++j) {
    const double x = sample(STOR(last_dig(c) + j), g_dig[static_cast<std::size_t>(j - 1)]);
    g_sdig[static_cast<std::size_t>(j - 1)] = x;
    STOR(max_dig(c) + j) = std::max(STOR(max_dig(c) + j), x);
    STOR(min_dig(c) + j) = std::min(STOR(min_dig(c) + j), x);
  }
  // A record that does not reach the file shows at the end, where the
  // samples are counted back from it.
  (void)REC_SCRATCH_WRITE(STORI(c.s + 2), std::span<const double>(g_sana.data(), static_cast<std::size_t>(c.na)),
                          std::span<const double>(g_sdig.data(), static_cast<std::size_t>(c.nd)));
  STOR(count_slot(c)) += 1.0;
}

// ---- The files --------------------------------------------------------------

struct Settings {
  int recformat, step, freqsel, nhdrlines, codemin, codemax, pbkdevice, splitdat;
  bool filtered;
  double cutoff, tstart, tstop;
  std::string_view title;
  const std::array<int, rec::MAXANA>* kind;
  const std::array<int, rec::MAXANA>* phase;
  const std::array<double, rec::MAXANA>* ratio;
  const std::array<int, rec::MAXDIG>* normal;
};

void console_names(std::initializer_list<const RecFileName*> names) {
  for (const RecFileName* n : names) {
    std::string l(25, ' ');
    l.append(n->view());
    console(l);
  }
}

// Once per channel that recorded a value that is not finite: the files
// hold it clipped to the codes, which reads back as a value it never had.
void warn_nonfinite(const Call& c, const ComtradeJob& job, int step) {
  const auto start = whole(STOR(start_slot(c)));
  auto report = [&](char group, int channel, int count, int first) {
    if (count == 0) return;
    std::string w("Recorder ");
    w.append(c.station.substr(0, c.station.find_last_not_of(' ') + 1));
    w.push_back(' ');
    w.push_back(group);
    recfmt::put_I(w, channel, 2);
    w.append(": ");
    recfmt::put_I(w, count, 0);
    w.append(count == 1 ? " sample" : " samples");
    w.append(" not finite from ");
    // Seconds to the microsecond, in the least width.
    recfmt::put_F(w, static_cast<double>(start + static_cast<long long>(step) * (first - 1)) * 1.0e-6, 1, 6);
    w.append(" s, clipped to the code range (NaN to its lowest code)");
    warn(c, w);
  };
  for (int i = 0; i < c.na; ++i) {
    const auto k = static_cast<std::size_t>(i);
    report('A', i + 1, job.ana_nonfinite[k], job.ana_first_nonfinite[k]);
  }
  for (int j = 0; j < c.nd; ++j) {
    const auto k = static_cast<std::size_t>(j);
    report('D', j + 1, job.dig_nonfinite[k], job.dig_first_nonfinite[k]);
  }
}

void write_files(const Call& c, const Settings& st, const RecFileName& base) {
  STORI(c.s + 1) = 0;
  mark_recording(c, false);
  console("");
  console(recorder_no(c) + ":  Recording ended.");

  RecFileName scratch, names;
  file_name(base, ".tmp", scratch);
  NAME_FILE_NAME(c.station, names);
  ComtradeJob& job = g_job;
  job.names = {};
  const NameFileStatus ns = READ_NAME_FILE(names, job.names);

  int state = STORI(c.s);
  if (state == recstate::AT_ZERO && reopen_scratch(c, scratch)) state = STORI(c.s) = recstate::RECORDING;
  STOR(finished_slot(c)) = 1.0;
  if (state != recstate::RECORDING) {
    // An abandoned window was reported when it was abandoned.
    if (state == recstate::IDLE) warn_station(c, "no sample recorded in the window: no recorder files written");
    return;
  }
  if (ns == NameFileStatus::MISSING) warn_file(c, "channel names N/A: name file not found: ", names);
  if (ns == NameFileStatus::SHORT) warn_file(c, "channel names N/A: name file incomplete: ", names);

  job.station = RecFileName(c.station);
  job.base = base;
  job.form = st.recformat;
  job.na = c.na;
  job.nd = c.nd;
  job.step_us = st.step;
  job.freq = st.freqsel == 0 ? 50 : 60;
  job.recno = c.recno;
  job.title = st.title;
  job.tstart = st.tstart;
  job.tstop = st.tstop;
  const int* t = &STORI(c.s + 3);
  job.year = t[0];
  job.month = t[1];
  job.day = t[2];
  job.hour = t[3];
  job.minute = t[4];
  job.second = t[5];
  job.filtered = st.filtered;
  job.cutoff_hz = st.cutoff;
  job.nhdrlines = st.nhdrlines;
  job.codemin = st.codemin;
  job.codemax = st.codemax;
  job.pbkdevice = st.pbkdevice;
  job.split = st.splitdat == 1;
  job.scratch_unit = STORI(c.s + 2);
  job.kind = *st.kind;
  job.phase = *st.phase;
  job.ratio = *st.ratio;
  job.dig_normal = *st.normal;

  // Every output file is made of the samples as the scratch file holds
  // them, so their count and range are taken from it.
  const int n = REC_SCRATCH_SCAN(job);
  const auto written = whole(STOR(count_slot(c)));
  if (n != written) {
    std::string w = recorder_named(c);
    w.append("temporary file holds ");
    recfmt::put_I(w, n, 0);
    w.append(" of ");
    recfmt::put_I(w, written, 0);
    w.append(" samples");
    warn(c, w);
  }
  job.nsamples = n;
  warn_nonfinite(c, job, st.step);

  for (int i = 1; i <= c.na; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    const double peak = std::max(std::fabs(job.ana_max[k]), std::fabs(job.ana_min[k]));
    job.scale[k] = PLAYBACK_SCALE(peak, job.pbkdevice);
    if (!(peak >= 1.0e-20)) {
      warn_station(c, "One of the signals is too low");
      std::string l = recorder_no(c, "WARNING! ");
      l.append(":  A");
      recfmt::put_I(l, i, 2);
      l.append("  signal level is too low.");
      console(l);
    }
  }

  // The scratch file goes only once every file made of it came out whole:
  // until then it is the station's one copy of its samples.
  bool whole = true;
  RecFileName f1, f2, f3;
  if (st.recformat == recform::PLAYBACK) {
    file_name(base, ".pbk", f1);
    console("");
    console(recorder_no(c) + ": ");
    console(std::string("Writing RTP playback file : ").append(f1.view()));
    console("Please Wait ... ");
    whole = WRITE_PLAYBACK(job);
    if (whole) {
      console(std::string("Output file ").append(f1.view()).append("  created."));
      console("");
    }
  } else if (st.recformat == recform::C1991 || st.recformat == recform::C1999) {
    COMTRADE_SCALES(job);
    file_name(base, ".hdr", f1);
    file_name(base, ".cfg", f2);
    file_name(base, ".dat", f3);
    console("");
    console(recorder_no(c) + ": Writing COMTRADE files : ");
    console_names({&f1, &f2, &f3});
    console("Please Wait ... ");
    whole = WRITE_COMTRADE_HDR(job);
    whole = WRITE_COMTRADE_CFG(job) && whole;
    // The data file written behind the step takes the scratch file along,
    // and deletes it once the data file is whole.
    const recdat::Handed dat = REC_DAT_HAND_OVER(job, scratch, !whole);
    if (dat == recdat::BEHIND) {
      if (!whole) REC_SCRATCH_KEPT(c.module, c.id, RecFileName(c.station), scratch);
      return;
    }
    whole = dat == recdat::ON_STEP && WRITE_COMTRADE_DAT(job) && whole;
  } else {
    warn_station(c, "record format is not 0, 1 or 2: no recorder files written");
  }
  if (!whole) {
    // What the unit could not write out is lost either way; the report
    // says where the rest is.
    (void)REC_UNIT_CLOSE(job.scratch_unit, scratch.view(), true);
    REC_SCRATCH_KEPT(c.module, c.id, RecFileName(c.station), scratch);
  } else if (!REC_UNIT_CLOSE(job.scratch_unit, scratch.view(), false)) {
    warn_file(c, "cannot delete the temporary file ", scratch);
  }
}

// The name file the case wrote for a station that records nothing more in
// this run goes at the run's last step.
void drop_name_file(const Call& c) {
  STORI(c.s + 1) = 0;
  RecFileName names;
  NAME_FILE_NAME(c.station, names);
  if (!REC_FILE_DELETE(names.view())) warn_file(c, "cannot delete the name file ", names);
}

// The last step of the run, and the files of its window not written: a
// recording still open is cut short there and its files are written; a
// window not reached records nothing and leaves nothing, not even the name
// file the case wrote for it.
void run_ends(const Call& c, Settings st, const RecFileName& base) {
  if (STORI(c.s + 1) == 0) return;
  const int state = STORI(c.s);
  if (state == recstate::AT_ZERO || state == recstate::RECORDING) {
    std::string w = recorder_named(c);
    w.append("the run ends inside the recording window: the record ends at ");
    recfmt::put_F(w, TIME, 1, 6);
    w.append(" s");
    warn(c, w);
    st.tstop = TIME;
    write_files(c, st, base);
    return;
  }
  if (state == recstate::IDLE)
    warn(c, recorder_named(c) + "the run ends before the recording window: nothing recorded");
  drop_name_file(c);
}

// The settings that scale the samples: the COMTRADE files need a code
// range to spread them over, and a channel divided by its ratio needs a
// ratio that divides; either fault would put Infinity or NaN into every
// multiplier and offset. False, reported, when they cannot.
bool usable_scaling(const Call& c, int recformat, int codemin, int codemax, const std::array<int, rec::MAXANA>& ps,
                    const std::array<double, rec::MAXANA>& ratio) {
  if ((recformat == recform::C1991 || recformat == recform::C1999) && codemin >= codemax) {
    std::string w = recorder_named(c);
    w.append("lowest data code ");
    recfmt::put_I(w, codemin, 0);
    w.append(" is not below the highest ");
    recfmt::put_I(w, codemax, 0);
    w.append(": nothing recorded");
    warn(c, w);
    return false;
  }
  // "Recorder", the station, "A", the channel and why it cannot be scaled.
  auto refuse = [&c](int i, std::string_view why) {
    std::string w("Recorder ");
    w.append(c.station.substr(0, c.station.find_last_not_of(' ') + 1));
    w.append(" A");
    recfmt::put_I(w, i + 1, 2);
    w.append(why);
    warn(c, w);
    return false;
  };
  for (int i = 0; i < c.na; ++i) {
    const auto k = static_cast<std::size_t>(i);
    if (ps[k] == 0 && !(std::isfinite(ratio[k]) && ratio[k] != 0.0))
      return refuse(i, " is divided by its ratio, which is zero or not finite: nothing recorded");
    // A channel not divided still writes its ratio into the files.
    if (!std::isfinite(ratio[k])) return refuse(i, " ratio is not finite: nothing recorded");
  }
  return true;
}

// The window's times: a start that is not a finite time would record from
// no time or from any, and write a length that is no number; an end that
// is not a number passes every comparison that ends a window.
bool usable_window(const Call& c, double tstart, double tstop) {
  if (!std::isfinite(tstart)) {
    warn_station(c, "window start is not a finite number: nothing recorded");
    return false;
  }
  if (std::isnan(tstop)) {
    warn_station(c, "window end is not a number: nothing recorded");
    return false;
  }
  return true;
}

}  // namespace

void RESET_RECORDER_STATIONS() {
  g_nstations = 0;
  g_nlowered = 0;
}

void COMTRADE_RECORDER(std::string_view STATION, int RECFORMAT, int NANA, int NDIG, int RECSTEP, int FREQSEL,
                       std::string_view RECTITLE, int RECNO, double TSTART, double& TSTOP,
                       const std::array<double, rec::MAXANA>& ANA, const std::array<double, rec::MAXDIG>& DIG,
                       const std::array<int, rec::MAXANA>& ANA_PS, const std::array<int, rec::MAXANA>& ANA_KIND,
                       const std::array<int, rec::MAXANA>& ANA_PHASE, const std::array<double, rec::MAXANA>& ANA_RATIO,
                       const std::array<int, rec::MAXDIG>& DIG_NORMAL, int NHDRLINES, int CODEMIN, int CODEMAX,
                       int PBKDEVICE, int BINARYDAT, int SPLITDAT, int AAFILTER, int TRIGGERON, int TRIGGERIN) {
  Call c;
  c.module = COMPID(1);
  c.id = COMPID(2);
  c.recno = RECNO;
  c.station = STATION;
  c.na = std::clamp(NANA, 0, rec::MAXANA);
  c.nd = std::clamp(NDIG, 0, rec::MAXDIG);
  // The whole block is taken at once, whatever path the call takes.
  c.k = TAKE_STOR(11 * c.na + 10 * c.nd + 47) - 1;
  c.s = TAKE_STORI(9);
  // The data files written behind the step by now are reported.
  REC_DAT_TAKE_BACK();

  if (FIRSTSTEP) {
    // A run from a snapshot taken inside a window finds the recording's
    // state, but no scratch file: the window's samples before it are lost.
    const int before = STORI(c.s);
    const bool in_window =
        (before == recstate::AT_ZERO || before == recstate::RECORDING) && STOR(finished_slot(c)) == 0.0;
    STORI(c.s) = recstate::IDLE;
    STORI(c.s + 1) = 1;
    STOR(trigger_flag(c)) = 0.0;
    RecFileName base, scratch;
    base_name(STATION, base);
    file_name(base, ".tmp", scratch);
    if (NANA != c.na || NDIG != c.nd) {
      warn_station(c, "channel counts out of range (0-12 analog, 0-16 digital): nothing recorded");
      STORI(c.s) = recstate::SKIPPED;
    } else if (!usable_scaling(c, RECFORMAT, CODEMIN, CODEMAX, ANA_PS, ANA_RATIO) || !usable_window(c, TSTART, TSTOP)) {
      STORI(c.s) = recstate::SKIPPED;
    } else if (shared_station(scratch, c.s)) {
      warn_file(c, "another recorder of this run writes the same files: nothing recorded for ", scratch);
      // The name file now holds this station's texts, not those of the
      // station that owns it.
      RecFileName names;
      NAME_FILE_NAME(STATION, names);
      (void)REC_FILE_DELETE(names.view());
      STORI(c.s) = recstate::SKIPPED;
    } else if (!TIMEZERO && in_window) {
      warn_station(c, "recording in progress at the snapshot cannot be resumed: nothing recorded in this window");
      STORI(c.s) = recstate::ABANDONED;
    }
  }
  if (STORI(c.s) == recstate::SKIPPED) return;

  // 1. Binary data files cannot be written in the 1999 form.
  if (BINARYDAT == 1 && RECFORMAT == recform::C1999) {
    if (FIRSTSTEP) warn_station(c, "Binary output files are not supported for selected compiler");
    return;
  }
  // 2. No window, as the caller asks for it.
  const double last = FINTIM - 2.0 * DELT;
  const double asked = asked_end(TSTOP, last);
  if (asked <= TSTART) {
    if (LASTSTEP && STORI(c.s + 1) != 0) drop_name_file(c);
    return;
  }

  // 3. The recording step: whole microseconds, never shorter than the time
  // step (rounded up when the time step is not whole microseconds).
  const double us = 1.0e6 * DELT;
  const long long least = least_step(DELT);
  int step = RECSTEP;
  if (step < least) {
    step = static_cast<int>(std::min<long long>(least, 2147483647LL));
    if (FIRSTSTEP) {
      warn_station(c, "Recording time step adjusted being too small");
      std::string l = recorder_no(c, "WARNING! ");
      l.append(": Playback time step (");
      recfmt::put_I(l, RECSTEP, 3);
      l.append(" uS) is < Delt ");
      ffmt::put_G(l, DELT, 10, 4);
      console(l);
      l = recorder_no(c);
      l.append(":  Playback time step has been set to ");
      recfmt::put_I(l, step, 3);
      l.append(" uS");
      console(l);
    }
  }

  // 5. Inputs: what the filter takes on every step, else what the window
  // records.
  auto inputs = [&] {
    for (int i = 0; i < c.na; ++i) {
      const auto k = static_cast<std::size_t>(i);
      g_ana[k] = ANA_PS[k] == 0 ? ANA[k] / ANA_RATIO[k] : ANA[k];
    }
    for (int j = 0; j < c.nd; ++j) g_dig[static_cast<std::size_t>(j)] = DIG[static_cast<std::size_t>(j)];
  };

  // 6. The anti-aliasing filter runs on every step, inside the window or not.
  const bool filtered = AAFILTER == 1 && NINT(us - step) < 0;
  const double cutoff = filtered ? 0.5 / (step * 1.0e-6) : 0.0;
  if (filtered) {
    inputs();
    const int after = NEXC;
    NEXC = filter_base(c);
    int k0 = 0;
    REC_FILTER_INIT(cutoff, k0);
    for (int i = 0; i < c.na; ++i)
      g_ana[static_cast<std::size_t>(i)] = REC_FILTER(g_ana[static_cast<std::size_t>(i)], cutoff, k0);
    for (int j = 0; j < c.nd; ++j)
      g_dig[static_cast<std::size_t>(j)] = REC_FILTER(g_dig[static_cast<std::size_t>(j)], cutoff, k0);
    NEXC = after;
  }

  // 7. The last recordable time: two steps before the finish.
  bool end_lowered = false;
  if (asked > last) {
    end_lowered = asked - last > DELT;
    if (TSTOP > last) lower_end(TSTOP, last);
  }
  auto settings = [&] {
    return Settings{RECFORMAT, step,   FREQSEL, NHDRLINES, CODEMIN,   CODEMAX,    PBKDEVICE,  SPLITDAT,   filtered,
                    cutoff,    TSTART, TSTOP,   RECTITLE,  &ANA_KIND, &ANA_PHASE, &ANA_RATIO, &DIG_NORMAL};
  };

  // 8. Before the window, or a window that starts after the last
  // recordable time: this run records nothing of it.
  if (TIME < TSTART || TSTART > TSTOP) {
    if (TIME < TSTART && TRIGGERON == 1) STOR(trigger_input(c)) = TRIGGERIN;
    if (LASTSTEP) {
      RecFileName base;
      base_name(STATION, base);
      run_ends(c, settings(), base);
    }
    return;
  }
  // 9. The first step of the window.
  if (TIME < TSTART + DELT) {
    STOR(finished_slot(c)) = 0.0;
    if (STORI(c.s) == recstate::ABANDONED) STORI(c.s) = recstate::IDLE;
  }
  // 10. Files written already.
  if (TIME > TSTOP && STOR(finished_slot(c)) != 0.0) return;

  // The names, where a file is opened, closed or written.
  RecFileName base, scratch;
  auto names = [&] {
    base_name(STATION, base);
    file_name(base, ".tmp", scratch);
  };
  if (TIME <= TSTOP) {
    // 12. Inside the window.
    if (!filtered) inputs();
    if (STORI(c.s) == recstate::IDLE) {
      names();
      start_recording(c, scratch, end_lowered);
    } else if (STORI(c.s) == recstate::AT_ZERO) {
      names();
      STORI(c.s) = reopen_scratch(c, scratch) ? recstate::RECORDING : recstate::ABANDONED;
    }
    const int state = STORI(c.s);
    if (state == recstate::AT_ZERO || state == recstate::RECORDING) {
      take_sample(c, step, TIME);
      REC_SCRATCH_ENDING((TSTOP - TIME) / (step * 1.0e-6));
    }
    for (int i = 1; i <= c.na; ++i) STOR(last_ana(c) + i) = g_ana[static_cast<std::size_t>(i - 1)];
    for (int j = 1; j <= c.nd; ++j) STOR(last_dig(c) + j) = g_dig[static_cast<std::size_t>(j - 1)];
    if (TRIGGERON == 1) {
      if (STOR(trigger_flag(c)) == 0.0 && NINT(STOR(trigger_input(c))) == 0 && TRIGGERIN == 1)
        STOR(trigger_flag(c)) = 1.0;
      STOR(trigger_input(c)) = TRIGGERIN;
    }
    // 14. A recording begun in the time-zero step gives its unit back.
    if (state == recstate::AT_ZERO) {
      names();
      const bool written = REC_SCRATCH_TAKE_BACK(STORI(c.s + 2));
      if (!REC_UNIT_CLOSE(STORI(c.s + 2), scratch.view(), true) || !written)
        warn_file(c, "error while writing the file ", scratch);
      --IUNIT;
    }
    if (LASTSTEP) {
      names();
      run_ends(c, settings(), base);
    }
    return;
  }

  // 13. The first step after the window: the files.
  names();
  write_files(c, settings(), base);
}
