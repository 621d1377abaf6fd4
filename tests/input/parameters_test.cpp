/*
 * Checks how RDPARM turns the PARAMETERS: section of a map file into global engine settings, and
 * how WRITEPARM writes those settings back as such a section. A typical test writes a small file
 * into a scratch directory, opens it, lets RDCMNT advance to the section key, runs RDPARM, and
 * compares both the captured console text and the globals. Because the settings are globals, the
 * fixture allocates the arrays once per test and new_run puts back the starting values between
 * reads. The later tests go the other way, comparing written text with a reference file or reading
 * it back in.
 */
#include "input/parameters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/input";

// This sizes the arrays through ND and also sets NSUBSYS. More than one subsystem is needed for
// expect_all to show that an option line reaches each of them, not just the first.
constexpr int kSubsystems = 3;

// A console line of the reader: one blank, then the text.
std::string line_of(std::string_view text) {
  // The parentheses matter: they give one blank, whereas braces would build a string from the two
  // characters with codes 1 and blank.
  std::string s(1, ' ');
  s.append(text);
  s.push_back('\n');
  return s;
}
// A text followed by a 72-character option or key, as the messages write it.
std::string line_with(std::string_view text, std::string_view word) {
  // The padding is part of the expected text. For the option Y of INTERPOLATE the line is one
  // blank, 32 characters of message, Y with 71 blanks behind it, and the newline. An empty option
  // still gives 72 blanks.
  std::string s(text);
  s.append(Text72(word).view());
  return line_of(s);
}
// A non-standard message of the engine on the console.
std::string nonstd_line(std::string_view text) { return ffmt::free_record(text, "[", 0, ":", 0, "]") + "\n"; }

// Holds no data of its own: the methods work on the engine's globals, so whatever SetUp or new_run
// does not assign is carried into the next read, and possibly into the next test.
class Parameters : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sizes must be in ND before ALLOC_ALL is called, and the arrays must exist before new_run
    // clears them.
    ND.fill(0);
    ND(dim::SUBSYS) = kSubsystems;
    int st = 0;
    ALLOC_ALL(st);
    ASSERT_EQ(st, 0);
    // These three are set here and not in new_run, so that a test can make several runs and see
    // what lasts from one to the next.
    USE_SUBSYSDIM = false;
    FIRSTRUN = true;
    IRUN = 1;
    new_run();
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
    IUNIT = 49;
  }
  // What the case reader sets before the section of every run.
  static void new_run() {
    // Units left open by the previous run are closed before a file is opened again. FIRSTRUN, IRUN
    // and USE_SUBSYSDIM are left alone on purpose; tests that depend on them set them themselves.
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    CLEARARRAYS();
    NSUBSYS = kSubsystems;
    TITLE = "**Untitled**";
    // A negative value stands for a time that has not been given. If the section leaves out the
    // print step, -1.0 is still there at the end and is replaced by the time step.
    DELT = PRINT_STEP = FINTIM = -1.0;
    SCREEN_PMAX = 2.0;
    SCREEN_PMIN = -2.0;
    TIME = 0.0;
    SNAP_IIISNP = 0;
    ISTEP = 0;
    ENGINE_VERSION = 4.4;
    SECTION_KEY = "";
  }
  // Reads a map file holding the section and one more key, standing at the
  // section's key line as RDPARM is entered.
  static void read_section(const std::string& lines, const char* name = "params.map") {
    // The closing ENDCASE: line gives RDPARM a following key to stop at. RDCMNT has to run before
    // RDPARM, because RDPARM checks the key it finds there and stops unless it is PARAMETERS:.
    ScratchDir::write(name, "PARAMETERS:\n" + lines + "ENDCASE:\n");
    FILENAME = name;
    OPENFILE();
    RDCMNT();
    RDPARM();
  }
  template <class T, class V>
  static void expect_all(const Array<T, 1>& a, V v, const char* what) {
    // The engine's arrays count from 1. The cast to the type of the expected value lets one helper
    // compare logical, integer and real arrays; reals are compared exactly, without a tolerance.
    for (int s = 1; s <= kSubsystems; ++s) EXPECT_EQ(static_cast<V>(a(s)), v) << what << "(" << s << ")";
  }
};

// Lines that fix the times, so that a case shows only its own effect.
const std::string kTimes = " TIME_STEP = 50e-6\n PRINT_STEP = 1e-4\n FINISH_TIME = 0.1\n";

// Gives nothing but the time step, so everything else shows its default. The two adjustments
// depend on their order: the finish time is set from the print step after that has itself become
// 50e-6, which is why both warnings show the same number.
TEST_F(Parameters, DefaultsAndAbsentTimes) {
  ScratchDir dir;
  const std::string out = run_output([] { read_section(" TIME_STEP = 50e-6\n"); });
  // An absent output interval becomes the step, an absent finish time the
  // output interval, each with its warning.
  EXPECT_EQ(out, nonstd_line("Print time has been adjusted to DELT") +
                     ffmt::free_record("WARNING: Print time has been adjusted to ", 50e-6) + "\n" +
                     nonstd_line("Finish time has been adjusted to PrintTime") +
                     ffmt::free_record("WARNING: Finish time has been adjusted to ", 50e-6) + "\n");
  EXPECT_EQ(DELT, 50e-6);
  EXPECT_EQ(PRINT_STEP, 50e-6);
  EXPECT_EQ(FINTIM, 50e-6);
  EXPECT_EQ(TITLE.str(), "**Untitled**");
  // The plot limits and the title keep what new_run assigned, since the section has no line for
  // them.
  EXPECT_EQ(SCREEN_PMAX, 2.0);
  EXPECT_EQ(SCREEN_PMIN, -2.0);
  expect_all(GSHORT, 1.0e8, "GSHORT");
  expect_all(CHATLEVEL, 0.001, "CHATLEVEL");
  expect_all(SOLMETHOD, 0, "SOLMETHOD");
  expect_all(INTERP, true, "INTERP");
  expect_all(REMCHAT, true, "REMCHAT");
  expect_all(DETCHAT, true, "DETCHAT");
  expect_all(EXTRAP, true, "EXTRAP");
  EXPECT_FALSE(PRINT_DIMENSIONS);
  EXPECT_FALSE(PRINT_PARAMETERS);
  EXPECT_FALSE(ECHO_DATA);
  EXPECT_FALSE(USE_SUBSYSDIM);
  EXPECT_EQ(SECTION_KEY.str(), "ENDCASE:") << "returns with the next key";
}

// Puts each option line after kTimes and compares the entire console output, so an unexpected
// extra message fails the case too. Option words are matched by case and in full: NO works, while
// no, Y and OFF are reported as unknown and leave the default.
TEST_F(Parameters, EachOption) {
  struct Case {
    std::string line;
    std::string out;  // the whole console output
    std::function<void()> check;
  };
  // SHORT_CIRCUIT is a resistance stored as its reciprocal: 0.5 gives 2.0. The result is held to
  // 1.0e8, so 1e-9, whose reciprocal is 1e9, ends at the same value as 1e-8. A negative chatter
  // level leaves 0.001. An unknown solution name is shown with its first 30 characters, and the
  // file name in the unresolved-parameter message with 34, hence the cut at 49: one blank, 14
  // characters of text, 34 of name.
  const std::vector<Case> cases = {
      {" INTERPOLATE = NO", line_of("Disabling network interpolation."), [] { expect_all(INTERP, false, "INTERP"); }},
      {" INTERPOLATE = 'YES'", "", [] { expect_all(INTERP, true, "INTERP"); }},
      {" INTERPOLATE = Y", line_with("Unknown option for INTERPOLATE: ", "Y"),
       [] { expect_all(INTERP, true, "INTERP"); }},
      {" REMOVE_CHATTER = NO", line_of("Disabling chatter removal."), [] { expect_all(REMCHAT, false, "REMCHAT"); }},
      {" REMOVE_CHATTER = no", line_with("Unknown option for REMOVE_CHATTER: ", "no"),
       [] { expect_all(REMCHAT, true, "REMCHAT"); }},
      {" DETECT_CHATTER = NO", line_of("Disabling chatter detection."), [] { expect_all(DETCHAT, false, "DETCHAT"); }},
      {" DETECT_CHATTER =", line_with("Unknown option for DETECT_CHATTER: ", ""),
       [] { expect_all(DETCHAT, true, "DETCHAT"); }},
      {" EXTRAPOLATE = \"NO\"", line_of("Disabling source extrapolation."),
       [] { expect_all(EXTRAP, false, "EXTRAP"); }},
      {" EXTRAPOLATE = OFF", line_with("Unknown option for EXTRAPOLATE: ", "OFF"),
       [] { expect_all(EXTRAP, true, "EXTRAP"); }},
      {" PRINT_DIMENSIONS = YES", "", [] { EXPECT_TRUE(PRINT_DIMENSIONS); }},
      {" PRINT_DIMENSIONS = yes", line_with("Unknown option for PRINT_DIMENSIONS: ", "yes"),
       [] { EXPECT_FALSE(PRINT_DIMENSIONS); }},
      {" PRINT_PARAMETERS = 1", line_with("Unknown option for PRINT_PARAMETERS: ", "1"),
       [] { EXPECT_FALSE(PRINT_PARAMETERS); }},
      {" ECHO_DATA = NO", "", [] { EXPECT_FALSE(ECHO_DATA); }},
      {" ECHO_DATA = TRUE", line_with("Unknown option for ECHO_DATA: ", "TRUE"), [] { EXPECT_FALSE(ECHO_DATA); }},
      {" USE_SUBSYSDIM = YES", "", [] { EXPECT_TRUE(USE_SUBSYSDIM); }},
      {" USE_SUBSYSDIM = 'NO'", "", [] { EXPECT_FALSE(USE_SUBSYSDIM); }},
      {" SOLUTION = 'TRAPEZOIDAL'", line_of("Solution Method: Trapezoidal Integration"),
       [] { expect_all(SOLMETHOD, 0, "SOLMETHOD"); }},
      {" SOLUTION = ROOTMATCHING_1_WITH_A_NAME_LONGER_THAN_THIRTY",
       nonstd_line("Unrecognized Solution Method, Defaulting to Trapezoidal") +
           line_of("################## WARNING ##################") +
           line_of("Unrecognized Solution Method: ROOTMATCHING_1_WITH_A_NAME_LON") +
           line_of("Defaulting to trapezoidal integration method.") +
           line_of("#############################################"),
       [] { expect_all(SOLMETHOD, 0, "SOLMETHOD"); }},
      {" CHATTER_LEVEL = 0.05", "", [] { expect_all(CHATLEVEL, 0.05, "CHATLEVEL"); }},
      {" CHATTER_LEVEL = -1", "", [] { expect_all(CHATLEVEL, 0.001, "CHATLEVEL"); }},
      {" SHORT_CIRCUIT = 0.5", "", [] { expect_all(GSHORT, 2.0, "GSHORT"); }},
      {" SHORT_CIRCUIT = 1e-9", "", [] { expect_all(GSHORT, 1.0e8, "GSHORT"); }},
      {" SHORT_CIRCUIT = 1e-8", "", [] { expect_all(GSHORT, 1.0e8, "GSHORT"); }},
      {" SCREEN_PMAX = 5\n SCREEN_PMIN = -7.5", "",
       [] {
         EXPECT_EQ(SCREEN_PMAX, 5.0);
         EXPECT_EQ(SCREEN_PMIN, -7.5);
       }},
      {" SNAP_TIME = 0.25\n SNAP_IIISNP = 5000", "",
       [] {
         EXPECT_EQ(TIME, 0.25);
         EXPECT_EQ(SNAP_IIISNP, 5000);
       }},
      {" START_TIME = -1", nonstd_line("WARNING!: Negative start time"), [] {}},
      {" START_TIME = 1\n VERSION = 9.9", "", [] {}},
      {" TITLE =", "", [] { EXPECT_EQ(TITLE.str(), "***Blank_Title***"); }},
      {" TITLE = Two words", "", [] { EXPECT_EQ(TITLE.str(), "Two"); }},
      {" TITLE = 'Two words'", "", [] { EXPECT_EQ(TITLE.str(), "Two words"); }},
      // Values that give nothing leave the line without effect.
      {" TIME_STEP =\n TIME_STEP = ,\n PRINT_STEP = /\n SCREEN_PMAX = ,", "",
       [] {
         // The lines without a value come after kTimes, so these checks show that the earlier
         // values survive an empty value, a lone comma and a slash.
         EXPECT_EQ(DELT, 50e-6);
         EXPECT_EQ(PRINT_STEP, 1e-4);
         EXPECT_EQ(SCREEN_PMAX, 2.0);
       }},
      {" TIME_STP = 1",
       nonstd_line("RDPARM: Unresolved parameter in Map/Snap file") +
           line_with("WARNING: RDPARM: Unresolved parameter: ", "TIME_STP") +
           line_with("in data file: ", "params.map").substr(0, 49) + "\n" + line_of("... continuing reading data"),
       [] {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ScratchDir dir;
    // Needed before each case, as the settings of the previous one are still in the globals. It
    // does not reset USE_SUBSYSDIM, so the order of its two cases counts: YES leaves it true, and
    // the NO that follows has something to switch off.
    new_run();
    const std::string out = run_output([&] { read_section(kTimes + c.line + "\n"); });
    EXPECT_EQ(out, c.out);
    c.check();
    // Checked for each case, to show that no option line disturbs the times set by kTimes.
    EXPECT_EQ(DELT, 50e-6);
    EXPECT_EQ(FINTIM, 0.1);
  }
}

// An option once set stays for the section; USE_SUBSYSDIM alone carries
// over to the next run unless its key comes again, and any unknown option
// leaves it off.
TEST_F(Parameters, SubsystemMatrixOptionCarriesOverRuns) {
  ScratchDir dir;
  run_output([] { read_section(kTimes + " USE_SUBSYSDIM = YES\n"); });
  ASSERT_TRUE(USE_SUBSYSDIM);
  // Everything new_run resets goes back to its start here, but not this option, so the second read
  // sees the YES of the first.
  new_run();
  run_output([] { read_section(kTimes); });
  EXPECT_TRUE(USE_SUBSYSDIM);
  new_run();
  const std::string out = run_output([] { read_section(kTimes + " USE_SUBSYSDIM = maybe\n"); });
  EXPECT_EQ(out, line_with("Unknown option for USE_SUBSYSDIM: ", "maybe"));
  EXPECT_FALSE(USE_SUBSYSDIM);
}

TEST_F(Parameters, EchoStartsWithTheNextLine) {
  ScratchDir dir;
  const std::string out = run_output([] { read_section(kTimes + " ECHO_DATA = YES\n SCREEN_PMAX = 3\n"); });
  EXPECT_TRUE(ECHO_DATA);
  // Neither SetUp nor new_run assigns this flag, so it is switched off here to keep later reads
  // from echoing their lines.
  ECHO_DATA = false;
  EXPECT_THAT(out, Not(HasSubstr("ECHO_DATA")));
  // The time lines and the ECHO_DATA line itself were read before the echo was on. Echoed lines
  // are padded to 72 characters, and the key line that ends the section is echoed as well.
  EXPECT_THAT(out, StartsWith(line_of(Text72(" SCREEN_PMAX = 3").view()) + line_of(Text72("ENDCASE:").view())));
}

TEST_F(Parameters, PrintStepAndFinishTimeRules) {
  struct Case {
    std::string lines;
    double print_step, fintim;
    std::string out;
  };
  const std::string print_adjusted = nonstd_line("Print time has been adjusted to DELT") +
                                     ffmt::free_record("WARNING: Print time has been adjusted to ", 50e-6) + "\n";
  // The text holds the adjusted value 1e-3, so it fits just the case whose print step is 1e-3.
  const std::string finish_adjusted = nonstd_line("Finish time has been adjusted to PrintTime") +
                                      ffmt::free_record("WARNING: Finish time has been adjusted to ", 1e-3) + "\n";
  const std::string negative = nonstd_line("Warning: -ve print-step. Has been set to DELT");
  // With PRINT_STEP = 0 ahead of TIME_STEP, the print step takes the -1.0 that DELT still holds,
  // and the check at the end of the section then raises it to 50e-6 with a warning. With the lines
  // the other way round it becomes 50e-6 at once and silently. A print step of nan is handled as a
  // negative one. In the sixth case the finish time 1e-5 lies below the print step 1e-3 and is
  // raised to it.
  const Case cases[] = {
      {" TIME_STEP = 50e-6\n PRINT_STEP = 0\n FINISH_TIME = 1\n", 50e-6, 1.0, ""},
      {" TIME_STEP = 50e-6\n PRINT_STEP = -1\n FINISH_TIME = 1\n", 50e-6, 1.0, negative},
      {" TIME_STEP = 50e-6\n PRINT_STEP = nan\n FINISH_TIME = 1\n", 50e-6, 1.0, negative},
      // The zero rule takes the step as it stands when the line is read.
      {" PRINT_STEP = 0\n TIME_STEP = 50e-6\n FINISH_TIME = 1\n", 50e-6, 1.0, print_adjusted},
      {" TIME_STEP = 50e-6\n PRINT_STEP = 1e-6\n FINISH_TIME = 1\n", 50e-6, 1.0, print_adjusted},
      {" TIME_STEP = 50e-6\n PRINT_STEP = 1e-3\n FINISH_TIME = 1e-5\n", 1e-3, 1e-3, finish_adjusted},
      {" FINISH_TIME = 1\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n", 50e-6, 1.0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScratchDir dir;
    new_run();
    const std::string out = run_output([&] { read_section(c.lines); });
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(DELT, 50e-6);
    EXPECT_EQ(PRINT_STEP, c.print_step);
    EXPECT_EQ(FINTIM, c.fintim);
  }
}

TEST_F(Parameters, FatalValues) {
  struct Case {
    std::string lines;
    const char* message;
  };
  // Some faults stop at their own line: SNAP_TIME = -1 is reported although no time step was
  // given, so it comes before the times are judged. SNAP_IIISNP = 1.5 fails because an integer is
  // read. A section with no time step at all also ends in a stop, with its warning printed first.
  const Case cases[] = {
      {" TIME_STEP = 0\n", " ERROR: Undefined, Zero or Negative time-step\n"},
      {" TIME_STEP = -5e-6\n", " ERROR: Undefined, Zero or Negative time-step\n"},
      {" TIME_STEP = NaN\n", " ERROR: Undefined, Zero or Negative time-step\n"},
      {" TIME_STEP = 5e-6\n FINISH_TIME = 0\n", " ERROR: Undefined, Zero or Negative finish time\n"},
      {" SNAP_TIME = -1\n", " ERROR!: Negative snap time\n"},
      {" SNAP_IIISNP = -1\n", " ERROR: Negative snap time\n"},
      {" TIME_STEP = fast\n", " Error while reading data from line:\n"},
      {" SNAP_IIISNP = 1.5\n", " Error while reading data from line:\n"},
      {" FINISH_TIME = 1\n", " WARNING: Using default time step of 50 usec.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    ScratchDir dir;
    new_run();
    // The message is matched as the start of the output; the last data line, the file name and the
    // name of the stopping routine follow it.
    const std::string out = stop_output([&] { read_section(c.lines); });
    EXPECT_THAT(out, StartsWith(c.message));
    EXPECT_THAT(out, HasSubstr(" Following is the last read data line:"));
    EXPECT_THAT(out, HasSubstr(" Data file name: params.map"));
    EXPECT_THAT(out, HasSubstr("KAVEL by RDPARM"));
  }
}

TEST_F(Parameters, SectionMustBeTheParameters) {
  ScratchDir dir;
  // read_section always writes the right key, so the file is made by hand here. MAPFILE_NAME is
  // set as well, since the report is expected to give the map file's name.
  ScratchDir::write("case.map", "SUBS:\n 1\n");
  FILENAME = "case.map";
  MAPFILE_NAME = "case.map";
  OPENFILE();
  RDCMNT();
  const std::string out = stop_output([] { RDPARM(); });
  EXPECT_THAT(out, StartsWith(line_of("Expecting section PARAMETERS: in map/snap file.") +
                              line_with("Instead found section: ", "SUBS:")));
  EXPECT_THAT(out, HasSubstr(" Map/snap file name: case.map"));
}

// Options that warn on the first run only: the interpolation and chatter
// removal by FIRSTRUN, which while run n is read still holds run n - 1's
// value; the chatter detection and extrapolation by IRUN.
TEST_F(Parameters, FirstRunMessages) {
  struct Run {
    bool firstrun;
    int irun;
    std::string out;
  };
  // The second entry tells the two conditions apart: FIRSTRUN is still true but IRUN is 2, so the
  // chatter detection and extrapolation messages drop out while the other three remain.
  const Run runs[] = {
      {true, 1,
       line_of("Solution Method: Trapezoidal Integration") + line_of("Disabling chatter removal.") +
           line_of("Disabling chatter detection.") + line_of("Disabling network interpolation.") +
           line_of("Disabling source extrapolation.")},
      {true, 2,
       line_of("Solution Method: Trapezoidal Integration") + line_of("Disabling chatter removal.") +
           line_of("Disabling network interpolation.")},
      {false, 3, ""},
  };
  for (const Run& r : runs) {
    SCOPED_TRACE(r.irun);
    ScratchDir dir;
    new_run();
    FIRSTRUN = r.firstrun;
    IRUN = r.irun;
    const std::string out = run_output([] {
      read_section(kTimes +
                   " SOLUTION = TRAPEZOIDAL\n REMOVE_CHATTER = NO\n DETECT_CHATTER = NO\n INTERPOLATE = NO\n"
                   " EXTRAPOLATE = NO\n");
    });
    EXPECT_EQ(out, r.out);
    // The options take effect even when nothing is printed: the third run has empty output, yet
    // the arrays must still be false.
    expect_all(REMCHAT, false, "REMCHAT");
    expect_all(DETCHAT, false, "DETCHAT");
  }
}

// A subsystem outside the allocated ones is never written (the bounds
// checks of the debug build would stop a write).
TEST_F(Parameters, SubsystemsBeyondTheAllocatedAreRefused) {
  ScratchDir dir;
  // Raises the count to 4 while the arrays were allocated for 3. read_section does not call
  // new_run, so the 4 is still in force when RDPARM runs.
  NSUBSYS = kSubsystems + 1;
  const std::string out = stop_output([] { read_section(kTimes + " INTERPOLATE = NO\n"); });
  EXPECT_THAT(out, HasSubstr(ffmt::free_record("ERROR: Subsystems in use exceed those allocated:", kSubsystems + 1,
                                               kSubsystems) +
                             "\n"));
  EXPECT_THAT(out, HasSubstr("KAVEL by RDPARM"));
}

TEST_F(Parameters, WriterNeedsTheSubsystemArrays) {
  ScratchDir dir;
  // NSUBSYS stays at 3 while the arrays are gone, which is what WRITEPARM must notice. TearDown
  // calls DEALLOCALL a second time, so it has to accept arrays that are already released.
  DEALLOCALL();
  // The unit is opened properly so that the stop comes from the array check and not from a failed
  // write.
  ASSERT_TRUE(UNIT_OPEN(60, "out.txt", openmode::NEW));
  const std::string out = stop_output([] { WRITEPARM(60); });
  EXPECT_THAT(out, HasSubstr("ERROR: Subsystems in use exceed those allocated:"));
  EXPECT_THAT(out, HasSubstr("KAVEL by WRITEPARM"));
}

TEST_F(Parameters, WriteFailureStops) {
  // Nothing in this test opens unit 77, so the write fails and WRITEPARM has to stop instead of
  // carrying on.
  const std::string out = stop_output([] { WRITEPARM(77); });
  EXPECT_THAT(out, StartsWith(line_of("Error occurred while writing parameters to file")));
  EXPECT_THAT(out, HasSubstr("KAVEL by WRITEPARM"));
}

// The sets of values of the gfortran reference, written in its columns.
void set_options(double chat, double gshort, int sol, bool det, bool rem, bool interp, bool extrap) {
  // Setting entry 1 is enough, because the written section takes its options from subsystem 1.
  CHATLEVEL(1) = chat;
  GSHORT(1) = gshort;
  SOLMETHOD(1) = sol;
  DETCHAT(1) = det;
  REMCHAT(1) = rem;
  INTERP(1) = interp;
  EXTRAP(1) = extrap;
}

TEST_F(Parameters, WrittenSectionInTheFortranColumns) {
  ScratchDir dir;
  ASSERT_TRUE(UNIT_OPEN(60, "out.txt", openmode::NEW));

  // Four sections go into one file, and each starts from the globals the one before left behind.
  // This first one relies on new_run for the time, step number, plot limits and options, so moving
  // or removing a block changes the text of those after it.
  TITLE = "Breaker test case";
  DELT = 50e-6;
  PRINT_STEP = 250e-6;
  WRITEPARM(60);

  TITLE = "A title of sixty characters that WRITEPARM cuts to fifty...";
  DELT = 2.5e-5;
  PRINT_STEP = 1e-3;
  TIME = 0.1234;
  ISTEP = 4936;
  SCREEN_PMAX = 1.5e3;
  SCREEN_PMIN = -1e20;
  set_options(0.05, 2.0, 1, false, false, true, false);
  USE_SUBSYSDIM = true;
  WRITEPARM(60);

  // The option arrays still hold the second section's values; NSUBSYS = 0 is what makes this the
  // case without subsystems. The large time and the nine-digit step number try the width of their
  // columns.
  TITLE = "No subsystems";
  DELT = PRINT_STEP = 1e-6;
  TIME = 123456.5;
  ISTEP = 123456789;
  SCREEN_PMAX = 0.09;
  SCREEN_PMIN = -1e16;
  NSUBSYS = 0;
  USE_SUBSYSDIM = false;
  WRITEPARM(60);

  TITLE = "Ground short";
  DELT = PRINT_STEP = 1e-4;
  TIME = 1e-7;
  ISTEP = 1;
  SCREEN_PMAX = 2.0;
  SCREEN_PMIN = -2.0;
  NSUBSYS = 1;
  set_options(0.001, 1e-11, 0, true, true, true, true);
  WRITEPARM(60);

  // The unit is closed before the file is read, so that all records are in it. The comparison
  // covers the whole text, so any change of column or digit in WRITEPARM needs a matching change
  // in the reference file.
  UNIT_CLOSE(60);
  EXPECT_EQ(ScratchDir::read("out.txt"), ScratchDir::read((kFixtures / "writeparm_sections.txt").string()));
}

// What WRITEPARM writes, RDPARM reads back: the times, the start step, the
// plot limits, the title and subsystem 1's options in every subsystem.
TEST_F(Parameters, WrittenSectionReadsBack) {
  struct Set {
    const char* title;
    double delt, print_step, time;
    int istep;
    double pmax, pmin, chat, gshort;
    bool det, rem, interp, extrap, subsysdim;
  };
  // The values are short decimals that survive being written with sixteen digits, which is why the
  // checks below can ask for exact equality. The flags differ between the sets, so a mix-up of two
  // options would show.
  const Set sets[] = {
      {"Breaker test case", 50e-6, 250e-6, 0.0, 0, 2.0, -2.0, 0.001, 1.0e8, true, true, true, true, false},
      {"Breaker test case 2", 2.5e-5, 1e-3, 0.1234, 4936, 1.5e3, -1e20, 0.05, 2.0, false, false, true, false, true},
      {"x", 1e-6, 1e-6, 1e-7, 1, 0.09, -1e16, 1.0, 1e-3, true, false, false, true, false},
  };
  for (const Set& v : sets) {
    SCOPED_TRACE(v.title);
    ScratchDir dir;
    new_run();
    TITLE = v.title;
    DELT = v.delt;
    PRINT_STEP = v.print_step;
    TIME = v.time;
    ISTEP = v.istep;
    SCREEN_PMAX = v.pmax;
    SCREEN_PMIN = v.pmin;
    for (int s = 1; s <= kSubsystems; ++s) {
      CHATLEVEL(s) = v.chat;
      GSHORT(s) = v.gshort;
      // Method 1 is written as ROOTMATCHING_1, a name RDPARM does not recognise. The option
      // therefore does not come back: the reader warns and falls back to 0, as checked further
      // down.
      SOLMETHOD(s) = 1;
      DETCHAT(s) = v.det;
      REMCHAT(s) = v.rem;
      INTERP(s) = v.interp;
      EXTRAP(s) = v.extrap;
    }
    USE_SUBSYSDIM = v.subsysdim;
    ASSERT_TRUE(UNIT_OPEN(60, "snap.snp", openmode::NEW));
    WRITEPARM(60);
    ASSERT_TRUE(UNIT_WRITE_RECORD(60, "ENDCASE:"));
    UNIT_CLOSE(60);

    // A snapshot's run: the arrays cleared, the finish time from the run
    // parameters, the parameter section from the file.
    new_run();
    // Starts from the opposite of the expected value. new_run leaves this flag alone, so without
    // the flip the check would pass even if the file's line were ignored.
    USE_SUBSYSDIM = !v.subsysdim;
    // Replaces the -1.0 from new_run, which would otherwise be raised to the print step with a
    // warning. The largest print step here is 1e-3, so 1.0 must come through unchanged.
    FINTIM = 1.0;
    FILENAME = "snap.snp";
    OPENFILE();
    SECTION_KEY = "";
    RDCMNT();  // the empty first line is skipped
    ASSERT_EQ(SECTION_KEY.str(), "PARAMETERS:");
    const std::string out = run_output([] { RDPARM(); });
    EXPECT_THAT(out, HasSubstr("Unrecognized Solution Method: ROOTMATCHING_1 "));
    EXPECT_EQ(TITLE.str(), v.title);
    EXPECT_EQ(DELT, v.delt);
    EXPECT_EQ(PRINT_STEP, v.print_step);
    EXPECT_EQ(TIME, v.time);
    // The step number leaves as ISTEP and comes back in SNAP_IIISNP, the start step of the resumed
    // run.
    EXPECT_EQ(SNAP_IIISNP, v.istep);
    EXPECT_EQ(SCREEN_PMAX, v.pmax);
    EXPECT_EQ(SCREEN_PMIN, v.pmin);
    EXPECT_EQ(FINTIM, 1.0);
    expect_all(CHATLEVEL, v.chat, "CHATLEVEL");
    expect_all(GSHORT, v.gshort, "GSHORT");
    expect_all(SOLMETHOD, 0, "SOLMETHOD");
    expect_all(DETCHAT, v.det, "DETCHAT");
    expect_all(REMCHAT, v.rem, "REMCHAT");
    expect_all(INTERP, v.interp, "INTERP");
    expect_all(EXTRAP, v.extrap, "EXTRAP");
    EXPECT_EQ(USE_SUBSYSDIM, v.subsysdim);
    EXPECT_EQ(SECTION_KEY.str(), "END:") << "the section's last line is a key";
  }
}

// Sixteen significant digits: a value that needs seventeen comes back
// within one unit in the last place.
TEST_F(Parameters, WrittenTimesKeepSixteenDigits) {
  ScratchDir dir;
  // Neither value is a short decimal. 0.1 + 0.2 is 0.30000000000000004, which sixteen digits turn
  // into 0.3, the next lower double. The print step is seven time steps, so it stays above the
  // step and is not adjusted on reading.
  DELT = 1e-4 / 3.0;
  TIME = 0.1 + 0.2;
  PRINT_STEP = 7 * DELT;
  ASSERT_TRUE(UNIT_OPEN(60, "snap.snp", openmode::NEW));
  WRITEPARM(60);
  ASSERT_TRUE(UNIT_WRITE_RECORD(60, "ENDCASE:"));
  UNIT_CLOSE(60);
  // Saved now, because new_run overwrites the times with -1.0 and 0.0.
  const double delt = DELT, time = TIME, print_step = PRINT_STEP;
  new_run();
  FINTIM = 1.0;
  FILENAME = "snap.snp";
  OPENFILE();
  RDCMNT();
  run_output([] { RDPARM(); });
  // One unit in the last place is at most epsilon times the value, so this bound leaves room for
  // at least two units.
  EXPECT_NEAR(DELT, delt, 2 * std::numeric_limits<double>::epsilon() * delt);
  EXPECT_NEAR(TIME, time, 2 * std::numeric_limits<double>::epsilon() * time);
  EXPECT_NEAR(PRINT_STEP, print_step, 2 * std::numeric_limits<double>::epsilon() * print_step);
}

TEST_F(Parameters, PrintedSectionIsTheWrittenOne) {
  ScratchDir dir;
  const std::string out =
      run_output([] { read_section(kTimes + " PRINT_PARAMETERS = YES\n TITLE = 'Echoed'\n SHORT_CIRCUIT = 0.25\n"); });
  // PRINT_PARAMETERS comes before the title and the short-circuit line, yet both appear in the
  // printout, so RDPARM prints once the section has been read and not at the option's line.
  EXPECT_TRUE(PRINT_PARAMETERS);
  ASSERT_TRUE(UNIT_OPEN(60, "written.txt", openmode::NEW));
  WRITEPARM(60);
  UNIT_CLOSE(60);
  const std::string written = ScratchDir::read("written.txt");
  // The console text and the file must be identical, which holds the two outputs to one format.
  // The 0.25 is stored as a conductance of 4 and turned back into 0.25 on writing.
  EXPECT_EQ(out, written);
  EXPECT_THAT(written, HasSubstr("  TITLE          = 'Echoed    "));
  EXPECT_THAT(written, HasSubstr(" SHORT_CIRCUIT  =  0.2500000000000000    \n"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
