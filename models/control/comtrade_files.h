// The files of the transient recorder: the scratch file of samples written
// during the recording window, and, once the window has passed, either the
// COMTRADE set (header ".hdr", configuration ".cfg" and ASCII data ".dat",
// in the 1991 or the 1999 form of IEEE C37.111) or one playback file
// (".pbk") for a real-time playback device. Every line ends in CR LF.
//
// A number that does not fit its field is written in the least width that
// holds it, never as asterisks, so that every file stays readable.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "input/line_protocol.h"
#include "models/control/recorder_names.h"

// Output forms of a recorder.
namespace recform {
enum : int { PLAYBACK = 0, C1991 = 1, C1999 = 2 };
}

// Data files are split into files of at most about this many bytes when
// the recorder asks for it.
constexpr long long REC_SPLIT_BYTES = 1450000;

// Iw and Fw.d of the one formatter, in the least width that holds the
// value when w columns cannot.
namespace recfmt {
void put_I(std::string& out, long long v, int w);
void put_F(std::string& out, double v, int w, int d);
// Iw written in place at p (at least 20 columns there), returning the end.
char* write_I(char* p, long long v, int w);
}  // namespace recfmt

// What the writers take from the recorder: the process-wide work area of
// the call that writes the files.
struct ComtradeJob {
  RecFileName station;  // the station's name, which the recorder's messages give
  RecFileName base;     // base name of the files (station, run digits)
  int form = recform::C1999;
  int na = 0, nd = 0;  // analog and digital channels in use
  int nsamples = 0;    // samples in the scratch file
  int step_us = 1;     // recording step, microseconds
  int freq = 60;       // system frequency, Hz
  int recno = 0;       // recorder number
  std::string_view title;
  double tstart = 0.0, tstop = 0.0;                                    // s, the recording window
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;  // start of the recording
  bool filtered = false;                                               // the anti-aliasing filter ran
  double cutoff_hz = 0.0;                                              // its cut-off
  int nhdrlines = 0;                                                   // extra header lines to copy, 0 to 5
  int codemin = 0, codemax = 0;
  int pbkdevice = 0;                                     // playback device code
  bool split = false;                                    // split the data file
  int scratch_unit = 0;                                  // unit of the open scratch file
  std::array<double, rec::MAXANA> ana_max{}, ana_min{};  // largest and smallest finite sample
  std::array<double, rec::MAXDIG> dig_max{}, dig_min{};
  // Per channel the samples that are not finite and the number (from 1)
  // of the first of them.
  std::array<int, rec::MAXANA> ana_nonfinite{}, ana_first_nonfinite{};
  std::array<int, rec::MAXDIG> dig_nonfinite{}, dig_first_nonfinite{};
  std::array<int, rec::MAXANA> kind{};   // 0 voltage, 1 current, other
  std::array<int, rec::MAXANA> phase{};  // 0 A, 1 B, 2 C, 3 N
  std::array<double, rec::MAXANA> ratio{};
  std::array<int, rec::MAXDIG> dig_normal{};
  std::array<double, rec::MAXANA> scale{};   // playback scale
  std::array<double, rec::MAXANA> a{}, b{};  // COMTRADE multiplier and offset
  RecNames names;
  // Every record of the scratch file is of the recorder's fixed form and
  // was read back whole, to the file's end: the data file can then be
  // written from the file by the data files' thread.
  bool fixed_records = false;
};

// ---- Scratch file -----------------------------------------------------------
// One sample as one record: a blank and E12.6 per analog channel, a blank
// and E8.2 per digital channel.
bool REC_SCRATCH_WRITE(int unit, std::span<const double> ana, std::span<const double> dig);
// One record as REC_SCRATCH_WRITE writes it, read by its fixed fields: the
// doubles the list-directed reader gives for it, bit for bit. False, with
// the values undefined, for a record of any other layout (a value not
// finite, a field of asterisks, a line of other length) and for a value
// beyond the double range: the list-directed reader reads those.
bool REC_SCRATCH_FIELDS(std::string_view rec, std::span<double> ana, std::span<double> dig);
// One record read back: by its fixed fields, or through the list-directed
// reader when it has another layout. Values the record does not give keep
// what they held.
ReadStatus REC_SCRATCH_PARSE(std::string_view rec, std::span<double> ana, std::span<double> dig);
// The next sample of the unit, read back.
ReadStatus REC_SCRATCH_READ(int unit, std::span<double> ana, std::span<double> dig);
// Takes the job's scratch file back from the writer (below), rewinds it
// and reads it through, once: returns the number of its samples and sets
// the job's largest and smallest samples from the values read back, the
// values every output file is made of, keeping no sample: the output files
// read the file again as they are written. A sample that is not finite has
// no place in a channel's range: it is counted apart, and a channel with no
// finite sample ranges over 0 alone. When every value the writer wrote has
// a field that reads back by its fixed form, every write went out whole
// and the file holds those bytes and no other, the file is not read: the
// largest and smallest value written of each channel, read back, are the
// largest and smallest that reading it would give.
int REC_SCRATCH_SCAN(ComtradeJob& job);

// ---- Scratch files written behind the step ----------------------------------
// A scratch file handed over to the recorders' writer has its records
// formatted and written by a thread of their own: REC_SCRATCH_WRITE then
// only puts the sample's numbers into the writer's ring, and the file
// comes out byte for byte as it would from the step, written out in the
// same pieces. The unit stays open, written by nothing else, until it is
// taken back; a close of all units, a fatal stop among them, takes every
// file back first, all its records written.
//
// Hands over the open scratch file of the unit, for records of na analog
// and nd digital values; the writer keeps their ranges, for
// REC_SCRATCH_SCAN. False when the file cannot be handed over: its records
// are then written on the step.
bool REC_SCRATCH_HAND_OVER(int unit, int na, int nd);
// Takes the unit's file back once every record put for it is written:
// false when the last of them could not be written out (as a unit's flush
// says). True for a unit not handed over.
bool REC_SCRATCH_TAKE_BACK(int unit);
// A recorder's window ends within the given samples: the writer catches
// up as it nears (ROWS_ENDING), so that the end of the window waits for few
// records. A file handed over sets the writer back to its usual wakes.
void REC_SCRATCH_ENDING(double samples);
// While false, no file is handed over: the tests compare the two ways.
extern bool REC_SCRATCH_BEHIND;

// ---- Channel values ---------------------------------------------------------
// "Voltage", "Current" or "Other  " for a channel kind.
std::string_view REC_KIND_TEXT(int kind);
// "A", "B", "C" or "N" for a phase code; empty for any other code.
std::string_view REC_PHASE_TEXT(int phase);
// Playback scale of a channel of the given peak: full scale (2047 for
// device 121, else 32767) over the peak; 999999 for a peak below 1e-20.
double PLAYBACK_SCALE(double peak, int pbkdevice);
// Sets the job's multiplier a and offset b of every analog channel, so
// that its codes span codemin (smallest sample) to codemax (largest).
void COMTRADE_SCALES(ComtradeJob& job);
// Codes of a sample. The files have no mark for a missing value, so a
// sample that is not finite is clipped to the codes: plus infinity to the
// highest, minus infinity and NaN (which has no side) to the lowest.
//
// The data-file code of analog sample x of a channel of multiplier a and
// offset b.
long long ANALOG_CODE(double x, double a, double b, int codemin, int codemax);
// The playback code of analog sample x: its scale times x, a sample that
// is not finite at full scale.
long long PLAYBACK_CODE(double x, double scale, int pbkdevice);
// The state of a digital sample: the normal state for a channel whose
// range rounds to no hundredth, else 0 up to 0.3 of its range and 1 above;
// 1 for plus infinity, 0 for minus infinity and NaN.
int DIGITAL_STATE(double x, double largest, double smallest, int normal);

// ---- Output files -----------------------------------------------------------
// Each opens its file with status unknown on IUNIT + 1, writes it, closes
// it and leaves IUNIT as it was; a file that cannot be written is reported
// through the non-standard message path and gives false.
bool WRITE_COMTRADE_HDR(const ComtradeJob& job);
bool WRITE_COMTRADE_CFG(const ComtradeJob& job);
// One line per sample, read again from the job's scratch file, which the
// scan read first; each reads it in pieces of a record.
bool WRITE_COMTRADE_DAT(const ComtradeJob& job);
bool WRITE_PLAYBACK(const ComtradeJob& job);

// ---- Data files written behind the step ------------------------------------
// A data file handed over is opened on the step, as WRITE_COMTRADE_DAT
// opens it (a file that cannot be opened is reported there), and written
// by a thread of its own from the job's scratch file, which it reads again
// in pieces of a fixed size, whatever the window's length: the same bytes.
// The scratch file goes with it: the thread deletes it once the data file
// is whole and closed, and only then, so that a process ended at any
// moment leaves the station either its whole data file or its samples. A
// data file that does not come out whole keeps its scratch file; its
// report is made where it is taken back: by the first REC_DAT_TAKE_BACK
// after it is written, at the latest when the run ends or by a fatal stop.
//
// ON_STEP, nothing done, when the file is not to be handed over: split
// data files, a scratch file not all of the recorder's fixed records, or
// REC_DAT_BEHIND false; the caller writes it then, from the scratch file
// it still holds. FAILED when the data file cannot be opened (reported):
// the scratch file stays the caller's. BEHIND: the scratch file is the
// thread's, and its unit closed; with keep_scratch it is kept all the same
// (another file of the station did not come out whole).
namespace recdat {
enum Handed : int { ON_STEP, FAILED, BEHIND };
}
recdat::Handed REC_DAT_HAND_OVER(const ComtradeJob& job, const RecFileName& scratch, bool keep_scratch);
// Takes back the data files written by now, in the order handed over (one
// handed over after a file still being written stays until that one is
// written), and reports those that did not come out whole. The recorders
// call it on every step.
void REC_DAT_TAKE_BACK();
// While false, no data file is handed over: the tests compare the two ways.
extern bool REC_DAT_BEHIND;

// The report of a station's files that did not all come out whole: its
// samples stay in the scratch file.
void REC_SCRATCH_KEPT(int module, int id, const RecFileName& station, const RecFileName& scratch);

// The name of output file number k (from 0) of the data file: the last two
// characters before the name's first blank replaced by k in two digits,
// three from 100 on.
void SPLIT_FILE_NAME(const RecFileName& dat, int k, RecFileName& name);
