#include "models/lines/line_prescan.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/run_state.h"
#include "models/lines/line_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// A one-conductor Bergeron line of 20 steps, in section form.
const std::string kLine = " 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 5 1.0 400.0 0.0 0.0 1.0\n";

class LinePrescan : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    reset();
  }
  static void reset() {
    IUNIT = 49;
    SECTION_KEY = "";
    LAST_LINE = "";
    FILENAME = "";
    DELT = 50.0e-6;
    ND.fill(0);
    NDA.fill(1);
    DSLINTDIM_START();
  }
  // Opens the file and reads up to its line section's key, where the
  // dimension reader hands over.
  static void enter(const char* name) {
    FILENAME = name;
    OPENFILE();
    RDCMNT();
    ASSERT_TRUE(SECTION_KEY == "TLINES:" || SECTION_KEY == "GLOBAL_TLINES:") << SECTION_KEY.str();
  }
  static std::string next_record() {
    Text72 t;
    EXPECT_EQ(UNIT_READ_TEXT(IUNIT, t), ReadStatus::OK);
    return t.str();
  }
};

// The key line that ends the section is read again by the caller, whatever
// follows the section: records, another line section, or nothing.
TEST_F(LinePrescan, CallerReadsTheKeyThatEndsTheSection) {
  struct Case {
    std::string text;
    const char* key;
    const char* line;  // the key line the caller reads
  };
  const Case cases[] = {
      {"TLINES:\n" + kLine + "! comment\n" + kLine + "BRANCHES:\n 1 2\n", "BRANCHES:", "BRANCHES:"},
      {"TLINES:\nSUBS:\n", "SUBS:", "SUBS:"},
      {"GLOBAL_TLINES:\n" + kLine + "TLINES:\n" + kLine + "MAP: page.txt\n", "MAP:", "MAP: page.txt"},
      {"TLINES:\n" + kLine + "ENDFILE\n", "ENDFILE:", "ENDFILE"},
      {"TLINES:\n" + kLine + "ENDCASE:\n", "ENDCASE:", "ENDCASE:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ScratchDir dir;
    ScratchDir::write("page.txt", c.text);
    reset();
    enter("page.txt");
    DSLINTDIM();
    SECTION_KEY = "";
    RDCMNT();
    EXPECT_EQ(SECTION_KEY.str(), c.key);
    EXPECT_EQ(LAST_LINE.str(), c.line);
    EXPECT_EQ(IUNIT, 50);
    CLOSE_ALL_UNITS();
  }
}

// At a page's end the line reader goes on in the map file and backs over
// the data line it finds there: that line is not backed over twice.
TEST_F(LinePrescan, PageEndBeforeADataLineOfTheMap) {
  ScratchDir dir;
  ScratchDir::write("case.map", "MAP: page.txt\n 1 2 3\nENDCASE:\n");
  ScratchDir::write("page.txt", "TLINES:\n" + kLine + "ENDPAGE\n");
  FILENAME = "case.map";
  OPENFILE();
  RDCMNT();
  enter("page.txt");
  DSLINTDIM();
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(next_record(), " 1 2 3");
}

// An INCLUDE ends the section with its file already open one unit up: the
// caller goes on with the included file's first line.
TEST_F(LinePrescan, IncludeEndsTheSection) {
  ScratchDir dir;
  ScratchDir::write("page.txt", "TLINES:\n" + kLine + "INCLUDE 'inc.txt'\nDATADSD:\n");
  ScratchDir::write("inc.txt", "BRANCHES:\n");
  enter("page.txt");
  DSLINTDIM();
  EXPECT_EQ(IUNIT, 51);
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
}

// What each kind of line needs, counted over the sections of a case: the
// first table's keys take the totals so far, the in-place keys add to what
// "DIMENSIONS:" gave. Travel times: 1.03 ms is 20.6 steps (20, or 21 with
// NOINT), 0.13 ms 2.6 steps (2, or 3 with NOINT), under one step or with
// INFLENGTH one.
TEST_F(LinePrescan, CountsWhatTheLinesNeed) {
  using Dims = std::map<int, int>;
  struct Case {
    const char* what;
    std::vector<std::string> sections;
    std::map<std::string, std::string> files;
    Dims given;  // "DIMENSIONS:"
    Dims want;
  };
  const std::string fre_dep_mode =
      " 1 2 1.03\n"
      " 0 2 1.0\n -10.0 -20.0\n"                    // surge impedance: 2 poles
      " 1 7 1.0\n -5.0\n -1 -2 -3 -4 -5 -6\n -7\n"  // propagation: 7 poles
      " 0 3 2.0\n -1 -2 -3\n";                      // the transformation term
  const std::string fre_phase =
      "FRE-PHASE\n"
      "INFLENGTH\n"
      "text\ntext\n 2\ntext\n"
      " 1\n p\n p\n r\n r\n r\n r\n"  // column 1: one pole and its two residues
      " 0\n"                          // column 2: none
      "d\nd\nd\nd\ntext\ntext\n 2\ntext\n 1.03e-3\n 2.0e-3\ntext\n"
      " 1\n p\n p\n"  // group 1: one pole
      " 3\n p\n p\n p\n p\n p\n p\n"
      "text\n" +
      std::string(2 * 4 * 1 + 2 * 4 * 3, 'h') + "\n";
  auto lines = [](const std::string& s) {
    std::string out;
    for (char c : s) out += c == 'h' ? std::string("h\n") : std::string(1, c);
    return out;
  };
  const std::vector<Case> cases = {
      {"a section without lines",
       {"TLINES:\nBRANCHES:\n"},
       {},
       {{dim::TLINES, 7}},
       {{dim::TLINES, 7}, {dim::TRAVWAVES, 0}}},
      {"Bergeron lines over two sections",
       {"TLINES:\n" + kLine +
            " 3 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\nNOINT\n 1 4 1.03 600.0 0.0 0.0 /\n 2 5 0.13 300.0 0.0 0.0 /\n"
            " 3 6 0.13\n 300.0 0.0 0.0 /\nBRANCHES:\n",
        "GLOBAL_TLINES:\n 2 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\nInfLength\n 1 4 5.0 600.0 0.0 0.0 /\n"
        " 2 5 0.13 300.0 0.0 0.0 /\nENDCASE:\n"},
       {},
       {{dim::NUMMODES_PH, 4}},
       {{dim::TLINES, 3},
        {dim::MAXMODES, 3},
        {dim::TRAVWAVES, 20 + 21 + 3 + 3 + 1 + 1},
        {dim::TRANSFORMS, 1 + 9 + 4},
        {dim::NUMMODES, 6},
        {dim::TLINES_TOTAL, 3},
        {dim::NUMMODES_PH, 4}}},
      {"a line constants file, and a block whose data stay on the page",
       {"TLINES:\nMIRVO Line Constants\n 2 0\n 1 1 2\n 2 4 5\nTLINE-INPUT-DATA  ab\nTLINE-OUTPUT-DATA ab.tlo\n"
        "MIRVO Line Constants\n 1 0\n 1 3\n 2 6\nTLINE-INPUT-DATA  on the page\n" +
        kLine + "ENDCASE:\n"},
       {{"ab.tlo", " 2 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n 0 0 0.13 400.0 0.0 0.0 /\n 0 0 0.13 400.0 0.0 0.0 /\n"}},
       {},
       {{dim::TLINES, 2}, {dim::MAXMODES, 2}, {dim::TRAVWAVES, 2 + 2 + 20}, {dim::TRANSFORMS, 5}, {dim::NUMMODES, 3}}},
      {"FRE-DEP lines in section form and from a file",
       {"GLOBAL_TLINES:\nFRE-DEP 1 0 1 2\n" + fre_dep_mode +
        "MIRVO Line Constants\n 1 0\n 1 3\n 2 6\nTLINE-INPUT-DATA  fd\nTLINE-OUTPUT-DATA fd.tlo\nENDCASE:\n"},
       {{"fd.tlo",
         "FRE-DEP 1 0 0 0\n 0 0 0.01\n 8 1.0 0.0\n"  // a mode under one step; surge fit of 8 poles
         " r r r r r r\n i i i i i i\n r r\n i i\n a\n b\n c\n d\n"
         " 1 0.5 0.0\n r\n i\n a\n b\n"  // propagation: one pole
         " 0 1.0 0.0\n"}},
       {},
       {{dim::TLINES, 2},
        {dim::MAXMODES, 1},
        {dim::MAXPOLES, 8},
        {dim::TRAVWAVES, 21},
        {dim::SURGEPOLES, 10},
        {dim::ATTPOLES, 8},
        {dim::TRANSFORMS, 2},
        {dim::NUMMODES, 2}}},
      {"a FRE-PHASE line with INFLENGTH",
       {"TLINES:\nMIRVO Line Constants\n 2 0\n 1 1 2\n 2 4 5\nTLINE-INPUT-DATA  ph\nTLINE-OUTPUT-DATA ph.tlo\n"
        "ENDCASE:\n"},
       {{"ph.tlo", lines(fre_phase)}},
       {{dim::NUMMODES_PH, 3}},
       {{dim::TLINES_PH, 1},
        {dim::NUMMODES_PH, 5},
        {dim::MAXMODES_PH, 2},
        {dim::MAXPOLES_PH, 3},
        {dim::YCSERC_PH, 2},
        {dim::XHK_PH, 8},
        {dim::HSERC_PH, 16},
        {dim::PROP_PH, 8},
        {dim::TRAVWAVES_PH, 2 + 2},
        {dim::MAXMODES, 2},
        {dim::TLINES_TOTAL, 1}}},
      {"an MFDTD line of four segments",
       {"GLOBAL_TLINES:\nMFDTD  2  3\nNOINT\n 2.0E5 1.0\n 40.0\nENDCASE:\n"},
       {},
       {{dim::NUMMODES_MFDTD, 1}, {dim::MAXPOLES_MFDTD, 5}, {dim::MAXINC_MFDTD, 2}},
       {{dim::TLINES_MFDTD, 1},
        {dim::MAXMODES_MFDTD, 2},
        {dim::NUMMODES_MFDTD, 3},
        {dim::MAXPOLES_MFDTD, 5},
        {dim::MAXINC_MFDTD, 5},
        {dim::TLINES_TOTAL, 1}}},
      {"an MFDTD line of infinite length: none counted, the set-up refuses the record",
       {"GLOBAL_TLINES:\nMFDTD  1  0\n 2.0E5\n Infinity\nENDCASE:\n"},
       {},
       {{dim::MAXINC_MFDTD, 2}},
       {{dim::TLINES_MFDTD, 1}, {dim::MAXINC_MFDTD, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    reset();
    for (const auto& [k, v] : c.given) ND(k) = v;
    for (const auto& [name, text] : c.files) ScratchDir::write(name, text);
    for (std::size_t s = 0; s < c.sections.size(); ++s) {
      const std::string page = "page" + std::to_string(s) + ".txt";
      ScratchDir::write(page, c.sections[s]);
      CLOSE_ALL_UNITS();
      IUNIT = 49;
      enter(page.c_str());
      run_output(DSLINTDIM);
      EXPECT_EQ(IUNIT, 50) << "the page stays open, the constants files are closed";
      EXPECT_EQ(FILENAME.str(), page);
    }
    for (const auto& [k, v] : c.want) EXPECT_EQ(ND(k), v) << "dimension " << k;
  }
}

// The scan checks only what it must to count: a file-form block's
// conductor count, a FRE-DEP line's end subsystems and an MFDTD line's
// velocity (the set-up's report, the line named by its input-data text),
// besides the reads.
TEST_F(LinePrescan, ScanErrorsStopTheRun) {
  struct Case {
    const char* what;
    std::string page;
    std::vector<std::string> said;
  };
  const Case cases[] = {
      {"negative conductor count",
       "TLINES:\nMIRVO Line Constants\n -1 0\n 1\n 2\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA neg.tlo\n",
       {" Line Name:neg.tlo", " **** THERE ARE MORE THAN    1 PHASES ON LINE #    1! ****", " -1 0"}},
      {"negative receiving subsystem",
       "TLINES:\nFRE-DEP 1 0 1 -2\n",
       {" **** INVALID SUBSYSTEM NUMBER ON RECEIVING END OF LINE #    1! ****", "FRE-DEP 1 0 1 -2"}},
      {"unreadable mode record",
       "TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 1 2 x 400.0\n",
       {" **** INVALID DATA LINE ****"}},
      {"MFDTD without its counts", "TLINES:\nMFDTD\n 1.0\n 2.0\n", {" **** END OF FILE REACHED! **** "}},
      {"an MFDTD line of velocity 0",
       "TLINES:\nMIRVO Line Constants\n 1 0\n 1 1\n 2 4\nTLINE-INPUT-DATA  cable 7\nTLINE-OUTPUT-DATA zero.mfd\n",
       {"ERROR: MFDTD line: cable 7             \n", "\nValue entered for maximum velocity is less than\n",
        "\nor equal to 0.0.  Please choose a positive\n", "\nvalue (typically around 2.99E+08 m/s).\n",
        stopped_by("DSLINTDIM")}},
      {"an MFDTD line of negative velocity, in the section",
       "GLOBAL_TLINES:\nMFDTD  1  0\n -3.0E8\n 1000.0\n",
       {"ERROR: MFDTD line:                     \n", "\nValue entered for maximum velocity is less than\n",
        stopped_by("DSLINTDIM")}},
      // A travel time no time step can hold in the wave buffers: named with
      // its line, mode and record where it is read, not left to the
      // allocation, which could name only the dimension and the map file.
      {"a Bergeron mode's travel time beyond every buffer",
       "TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 5 1E300 400.0 0.0 0.0 1.0\n",
       {" ERROR: DSLINTDIM: The travel time of mode 1 of line # 1, 1e+300 ms, is 2e+301 time steps of TIME_STEP = "
        "5e-05 s:\n",
        " the lines' travelling wave buffers (TRAVWAVES) would need more than the 268435455 values one array may "
        "hold\n",
        "Following is the last read data line:\n  2 5 1E300 400.0 0.0 0.0 1.0", " Data file name: page.txt",
        stopped_by("DSLINTDIM")}},
      {"a second line's mode that takes the buffers beyond them",
       "TLINES:\n 1 0 1 2 60.0 60.0 100.0 1.0E-9 0.0\n 2 5 1.3E7 400.0 0.0 0.0 1.0\nFRE-DEP 1 0 1 2\n 2 5 1.3E7\n",
       {" ERROR: DSLINTDIM: The travel time of mode 1 of line # 2, 1.3e+07 ms, is 2.6e+08 time steps of",
        "(TRAVWAVES) would need more", "last read data line:\n  2 5 1.3E7", stopped_by("DSLINTDIM")}},
      {"a phase-domain delay group's travel time beyond every buffer",
       "TLINES:\nFRE-PHASE\n a\n b\n 1\n c\n 0\n d\n e\n f\n 1\n g\n 1E300\n",
       {" ERROR: DSLINTDIM: The travel time of delay group 1 of line # 1, 1e+300 s, is 2e+304 time steps of",
        "(TRAVWAVES-PH) would need more", "last read data line:\n  1E300", stopped_by("DSLINTDIM")}},
      {"a record short in the constants file",
       "TLINES:\nMIRVO Line Constants\n 1 0\n 1 1\n 2 4\nTLINE-INPUT-DATA  x\nTLINE-OUTPUT-DATA short.tlo\n",
       {" TLine Name:short.tlo", " **** END OF FILE REACHED! **** "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    reset();
    ScratchDir::write("neg.tlo", kLine);
    ScratchDir::write("short.tlo", " 1 0 0 0 60.0 60.0 100.0 1.0E-9 0.0\n 0 0\n");
    ScratchDir::write("zero.mfd", "MFDTD  1  0\n 0.0\n 1000.0\n");
    ScratchDir::write("page.txt", c.page);
    enter("page.txt");
    const std::string out = stop_output(DSLINTDIM);
    std::size_t at = 0;
    for (const std::string& s : c.said) {
      at = out.find(s, at);
      ASSERT_NE(at, std::string::npos) << s << "\n" << out;
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
