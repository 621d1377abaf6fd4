/*
 * Reads the PARAMETERS: section of a map or snapshot file into run state and the per-subsystem
 * network options, and writes the same section back out. RDPARM pulls one line at a time through
 * read_entry, which splits it into key and value and acts on the key; when the section ends,
 * end_checks brings the times into line with each other. Options kept per subsystem go through
 * set_all, which covers the first NSUBSYS entries, so that count has to be set before the section
 * is read. WRITEPARM goes the other way and takes those options from subsystem 1.
 */
#include "input/parameters.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/array.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"

bool PRINT_DIMENSIONS = false;
bool PRINT_PARAMETERS = false;
bool ECHO_DATA = false;

Text72 TITLE("**Untitled**");
double SCREEN_PMAX = 2.0;
double SCREEN_PMIN = -2.0;

namespace {

[[noreturn]] void stop(std::string_view text) {
  ffmt::console(text);
  ERRSTOP("RDPARM", stopkind::DATA_FILE);
}

// A free-format value from the value text: false when the text gives none
// (blank, a lone comma or a slash), and the line then has no effect.
template <class T>
bool read_value(const Text72& text, T& v) {
  // given separates an empty value from a malformed one: the first returns false and the caller
  // skips its assignment and range check, the second stops the run here.
  bool given = false;
  if (READ_VALUE_FROM(text.view(), v, given) != ReadStatus::OK) stop("Error while reading data from line:");
  return given;
}

// A per-subsystem option is set alike in every subsystem in use; the
// subsystems in use must lie inside the allocated ones.
template <class T>
void set_all(Array<T, 1>& a, T v) {
  // With NSUBSYS at 0 both the check and the loop pass over the array, so it may still be
  // unallocated and the option is stored nowhere.
  if (NSUBSYS > 0 && (!a.allocated() || NSUBSYS > a.extent(1))) {
    ffmt::console("ERROR: Subsystems in use exceed those allocated:", NSUBSYS, a.allocated() ? a.extent(1) : 0);
    ERRSTOP("RDPARM", stopkind::GENERAL);
  }
  for (int s = 1; s <= NSUBSYS; ++s) a(s) = v;
}

// A "YES"/"NO" key: the option is the first token of the value. Returns
// +1 for "YES", -1 for "NO", 0 (after the key's message) for anything else.
int yes_no(const Text72& option, std::string_view unknown) {
  if (option == "YES") return 1;
  if (option == "NO") return -1;
  ffmt::console(unknown, option);
  return 0;
}

// Both branches end in method 0, the code WRITEPARM prints as TRAPEZOIDAL. An unknown name
// therefore costs a warning, given on the first run only, and does not stop the case.
void solution_method(const Text72& option) {
  if (option == "TRAPEZOIDAL") {
    if (FIRSTRUN) ffmt::console("Solution Method: Trapezoidal Integration");
  } else if (FIRSTRUN) {
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Unrecognized Solution Method, Defaulting to Trapezoidal");
    ffmt::console("################## WARNING ##################");
    ffmt::console("Unrecognized Solution Method: ", option.view().substr(0, 30));
    ffmt::console("Defaulting to trapezoidal integration method.");
    ffmt::console("#############################################");
  }
  set_all(SOLMETHOD, 0);
}

// One "KEY = value" line of the section.
void read_entry() {
  Text72 rec;
  const ReadStatus st = UNIT_READ_TEXT(IUNIT, rec);
  CHECK_READ(st, "RDPARM", stopkind::DATA_FILE, "Error while reading data from line:");
  const Text72 key = GET_KEYWORD(rec.view());
  const Text72 value = GET_VALUE(rec.view());
  // The first token of the value, used by the keys that take a word; numeric keys and TITLE parse
  // value itself.
  const Text72 option = GET_KEYWORD(value.view());
  double x = 0.0;
  int n = 0;

  if (key == "TITLE") {
    if (value.len_trim() == 0) {
      TITLE = "***Blank_Title***";
    } else {
      // t starts as the current title and only READ_ERROR is refused, so a read that ends without
      // storing anything leaves TITLE as it was.
      Text72 t = TITLE;
      if (READ_LIST_FROM(value.view(), {t}) == ReadStatus::READ_ERROR) stop("Error while reading data from line:");
      TITLE = t;
    }
  } else if (key == "VERSION") {
    // The number is parsed and then dropped: a malformed one still stops the run, but no setting
    // depends on it.
    read_value(value, x);
  } else if (key == "TIME_STEP") {
    if (read_value(value, x)) {
      DELT = x;
      // Written as a negated comparison so that not-a-number, which fails every ordering test, is
      // refused along with zero and negatives.
      if (!(DELT > 0.0)) stop("ERROR: Undefined, Zero or Negative time-step");
    }
  } else if (key == "PRINT_STEP") {
    if (read_value(value, x)) {
      PRINT_STEP = x;
      // A step given as not a number is taken as negative.
      if (!(PRINT_STEP >= 0.0)) {
        NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Warning: -ve print-step. Has been set to DELT");
        PRINT_STEP = DELT;
      } else if (PRINT_STEP == 0.0) {
        // Zero asks for output at every step and gets no warning. DELT is the value held at this
        // moment: with DELT at 50e-6, PRINT_STEP = 0 gives 50e-6, and a later TIME_STEP of 10e-6
        // leaves it there.
        PRINT_STEP = DELT;
      }
    }
  } else if (key == "FINISH_TIME") {
    if (read_value(value, x)) {
      FINTIM = x;
      if (!(FINTIM > 0.0)) stop("ERROR: Undefined, Zero or Negative finish time");
    }
  } else if (key == "START_TIME") {
    // The start time is only checked, not stored, and a negative one gives a warning where the
    // other times stop the run.
    if (read_value(value, x) && !(x >= 0.0)) NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "WARNING!: Negative start time");
  } else if (key == "SNAP_TIME") {
    if (read_value(value, x)) {
      TIME = x;
      if (!(TIME >= 0.0)) stop("ERROR!: Negative snap time");
    }
  } else if (key == "SNAP_IIISNP") {
    if (read_value(value, n)) {
      SNAP_IIISNP = n;
      if (SNAP_IIISNP < 0) stop("ERROR: Negative snap time");
    }
  } else if (key == "SCREEN_PMAX") {
    read_value(value, SCREEN_PMAX);
  } else if (key == "SCREEN_PMIN") {
    read_value(value, SCREEN_PMIN);
  } else if (key == "SOLUTION") {
    solution_method(option);
  } else if (key == "CHATTER_LEVEL") {
    // A level of zero, below zero or not a number becomes 0.001, so the stored level is always
    // positive.
    if (read_value(value, x)) set_all(CHATLEVEL, x > 0.0 ? x : 0.001);
  } else if (key == "SHORT_CIRCUIT") {
    // Ohms in the file, siemens in the network.
    if (read_value(value, x) && x > 1.0e-8) set_all(GSHORT, 1.0 / x);
  } else if (key == "INTERPOLATE") {
    // Only NO changes the flags. YES leaves them as they stand, so it does not undo an earlier NO;
    // the three chatter and extrapolation keys below work the same way.
    if (yes_no(option, "Unknown option for INTERPOLATE: ") < 0) {
      if (FIRSTRUN) ffmt::console("Disabling network interpolation.");
      set_all(INTERP, Logical(false));
    }
  } else if (key == "REMOVE_CHATTER") {
    if (yes_no(option, "Unknown option for REMOVE_CHATTER: ") < 0) {
      if (FIRSTRUN) ffmt::console("Disabling chatter removal.");
      set_all(REMCHAT, Logical(false));
    }
  } else if (key == "DETECT_CHATTER") {
    if (yes_no(option, "Unknown option for DETECT_CHATTER: ") < 0) {
      if (IRUN == 1) ffmt::console("Disabling chatter detection.");
      set_all(DETCHAT, Logical(false));
    }
  } else if (key == "EXTRAPOLATE") {
    if (yes_no(option, "Unknown option for EXTRAPOLATE: ") < 0) {
      if (IRUN == 1) ffmt::console("Disabling source extrapolation.");
      set_all(EXTRAP, Logical(false));
    }
  } else if (key == "PRINT_DIMENSIONS") {
    // Only YES has an effect: NO does not clear a flag already set. PRINT_PARAMETERS and ECHO_DATA
    // follow the same rule.
    if (yes_no(option, "Unknown option for PRINT_DIMENSIONS: ") > 0) PRINT_DIMENSIONS = true;
  } else if (key == "USE_SUBSYSDIM") {
    // Cleared first, so NO or an unknown word turns the option off even if it was on before.
    // CHKSSDIM later consults this flag to decide whether the order of the map sections matters.
    USE_SUBSYSDIM = false;
    if (yes_no(option, "Unknown option for USE_SUBSYSDIM: ") > 0) USE_SUBSYSDIM = true;
  } else if (key == "PRINT_PARAMETERS") {
    if (yes_no(option, "Unknown option for PRINT_PARAMETERS: ") > 0) PRINT_PARAMETERS = true;
  } else if (key == "ECHO_DATA") {
    if (yes_no(option, "Unknown option for ECHO_DATA: ") > 0) ECHO_DATA = true;
  } else {
    // An unknown key is reported and passed over; its record has already been consumed, so the
    // loop in RDPARM goes on with the next line.
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "RDPARM: Unresolved parameter in Map/Snap file");
    ffmt::console("WARNING: RDPARM: Unresolved parameter: ", key);
    ffmt::console("in data file: ", Text34(FILENAME.view()));
    ffmt::console("... continuing reading data");
  }
}

// The times against each other: output no finer than the step, the run no
// shorter than one output interval.
void end_checks() {
  if (!(DELT > 0.0)) {
    ffmt::console("WARNING: Using default time step of 50 usec.");
    ERRSTOP("RDPARM", stopkind::DATA_FILE);
  }
  // PRINT_STEP must be settled before FINTIM is compared with it. With DELT 50e-6, PRINT_STEP
  // 20e-6 and FINTIM 30e-6, the print step rises to 50e-6 and then the finish time does too; in
  // the other order FINTIM would stay at 30e-6, shorter than one output interval.
  if (PRINT_STEP < DELT) {
    PRINT_STEP = DELT;
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Print time has been adjusted to DELT");
    ffmt::console("WARNING: Print time has been adjusted to ", DELT);
  }
  if (FINTIM < PRINT_STEP) {
    FINTIM = PRINT_STEP;
    NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, "Finish time has been adjusted to PrintTime");
    ffmt::console("WARNING: Finish time has been adjusted to ", PRINT_STEP);
  }
}

// A labelled real: the 18-character label and a G23.16 field.
std::string real_line(std::string_view label, double v) {
  std::string r(label);
  ffmt::put_G(r, v, 23, 16);
  return r;
}

// A labelled option in single quotes, after one blank.
std::string option_line(std::string_view label, std::string_view option) {
  std::string r = " ";
  r += label;
  r += '\'';
  r += option;
  r += '\'';
  return r;
}

// WRITEPARM reads element 1 of each option array, so this must hold first; allocation is tested
// before the extent is asked for.
template <class T>
bool has_one(const Array<T, 1>& a) {
  return a.allocated() && a.extent(1) >= 1;
}

const char* yes_no_text(bool b) { return b ? "YES" : "NO"; }

}  // namespace

void RDPARM() {
  if (!(SECTION_KEY == "PARAMETERS:")) {
    ffmt::console("Expecting section PARAMETERS: in map/snap file.");
    ffmt::console("Instead found section: ", SECTION_KEY);
    ERRSTOP("RDPARM", stopkind::MAP_FILE);
  }
  RDCMNT();
  while (SECTION_KEY == "PARAMETERS:") {
    // A repeated PARAMETERS: key line leaves SECTION_KEY unchanged, so the key alone does not
    // prove that a record follows; without this test read_entry would be called with no record
    // waiting.
    if (DATALINE_NEXT()) read_entry();
    RDCMNT();
  }
  // The echo comes before end_checks, so it shows the print step before any adjustment to DELT,
  // and it still appears when those checks stop the run.
  if (PRINT_PARAMETERS) WRITEPARM(IUNIT_MSG);
  end_checks();
}

// ok chains the writes: after the first failure no further record is attempted, and the error is
// reported once at the end, where the run stops.
void WRITEPARM(int unit) {
  std::string title = "  TITLE          = '";
  // The title is cut to 50 characters and quoted, so that the list read in read_entry takes a
  // title with blanks as one item.
  title += TITLE.view().substr(0, 50);
  title += '\'';
  std::string step = "  SNAP_IIISNP    = ";
  // The current step count goes out under the key that RDPARM stores in SNAP_IIISNP, just as TIME
  // goes out as SNAP_TIME and comes back into TIME.
  ffmt::put_I(step, ISTEP, 12);

  bool ok = UNIT_WRITE_RECORD(unit, "");
  ok = ok && UNIT_WRITE_RECORD(unit, " PARAMETERS:");
  ok = ok && UNIT_WRITE_RECORD(unit, title);
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" VERSION        = ", ENGINE_VERSION));
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" TIME_STEP      = ", DELT));
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" PRINT_STEP     = ", PRINT_STEP));
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" SNAP_TIME      = ", TIME));
  ok = ok && UNIT_WRITE_RECORD(unit, step);
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" SCREEN_PMAX    = ", SCREEN_PMAX));
  ok = ok && UNIT_WRITE_RECORD(unit, real_line(" SCREEN_PMIN    = ", SCREEN_PMIN));
  if (NSUBSYS > 0) {
    if (!(has_one(GSHORT) && has_one(CHATLEVEL) && has_one(SOLMETHOD) && has_one(DETCHAT) && has_one(REMCHAT) &&
          has_one(INTERP) && has_one(EXTRAP))) {
      ffmt::console("ERROR: Subsystems in use exceed those allocated:", NSUBSYS, 0);
      ERRSTOP("WRITEPARM", stopkind::GENERAL);
    }
    // Every subsystem holds the same options; subsystem 1 speaks for all.
    const double r_short = GSHORT(1) > 1.0e-10 ? 1.0 / GSHORT(1) : 1.0e-5;
    ok = ok && UNIT_WRITE_RECORD(unit, real_line(" CHATTER_LEVEL  = ", CHATLEVEL(1)));
    // r_short is the stored conductance turned back into ohms: 0.0005 in the file is held as 2000
    // siemens and written as 0.0005 again. A conductance of 1e-10 or less is written as 1e-5 ohms,
    // which avoids dividing by zero.
    ok = ok && UNIT_WRITE_RECORD(unit, real_line(" SHORT_CIRCUIT  = ", r_short));
    ok = ok && UNIT_WRITE_RECORD(
                   unit, option_line(" SOLUTION       = ", SOLMETHOD(1) == 0 ? "TRAPEZOIDAL" : "ROOTMATCHING_1"));
    ok = ok && UNIT_WRITE_RECORD(unit, option_line(" DETECT_CHATTER = ", yes_no_text(DETCHAT(1))));
    ok = ok && UNIT_WRITE_RECORD(unit, option_line(" REMOVE_CHATTER = ", yes_no_text(REMCHAT(1))));
    ok = ok && UNIT_WRITE_RECORD(unit, option_line(" INTERPOLATE    = ", yes_no_text(INTERP(1))));
    ok = ok && UNIT_WRITE_RECORD(unit, option_line(" EXTRAPOLATE    = ", yes_no_text(EXTRAP(1))));
  }
  // This flag is not held per subsystem, so it is written even when NSUBSYS is 0 and the block
  // above is skipped.
  ok = ok && UNIT_WRITE_RECORD(unit, option_line(" USE_SUBSYSDIM   = ", yes_no_text(USE_SUBSYSDIM)));
  // RDPARM leaves its loop only when the key changes, so the section needs a different key line
  // after its last entry.
  ok = ok && UNIT_WRITE_RECORD(unit, " END:");
  ok = ok && UNIT_WRITE_RECORD(unit, "");
  if (ok) return;
  ffmt::console("Error occurred while writing parameters to file");
  SAY_WHY_NOT_WRITTEN(unit);
  ERRSTOP("WRITEPARM", stopkind::GENERAL);
}
