/*
 * Tests the reader that sorts a case file into comment, key and data lines and moves between a map
 * file, its pages and included files. RDCMNT passes comments, puts a key line in SECTION_KEY, or
 * steps back before a data line so that the caller reads it. Open files form a stack counted by
 * the global IUNIT, 49 when empty: opening raises it, ENDPAGE or CLOSEFILE lowers it. Because this
 * state is global, the fixture sets it before and after a test. Fatal errors run through
 * stop_output, which returns the printed text so that message and counter can be checked.
 */
#include "input/line_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "input/input_state.h"
#include "input/list_read.h"
#include "input/parameters.h"
#include "kernel/base/fatal_stop.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/input";

class LineProtocol : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // Closing the units leaves IUNIT where it was, so reset() has to follow to bring the counter
  // back to 49.
  void TearDown() override {
    CLOSE_ALL_UNITS();
    reset();
  }
  static void reset() {
    // One below the first file's unit: opening raises the counter, so the first file lands on unit
    // 50.
    IUNIT = 49;
    SECTION_KEY = "";
    LAST_LINE = "";
    FILENAME = "";
    MAPFILE_NAME = "";
    ECHO_DATA = false;
  }
  // Static, so that the lambdas without a capture further down can call it; inside the class this
  // name is found before the system's open().
  static void open(const char* name) {
    FILENAME = name;
    OPENFILE();
  }
  // Reads the line at the current unit and moves past it. Tests need the move as much as the text:
  // without it the next RDCMNT would meet the same data line again.
  static std::string next_text() {
    Text72 t;
    EXPECT_EQ(UNIT_READ_TEXT(IUNIT, t), ReadStatus::OK);
    return t.str();
  }
};

// A console line of the reader: one blank, then the text.
std::string line_of(std::string_view text) {
  std::string s(1, ' ');
  s.append(text);
  s.push_back('\n');
  return s;
}

TEST_F(LineProtocol, SortsCommentsKeysAndDataLines) {
  // The fixtures' own MAP: and INCLUDE lines carry bare file names, so the test has to stand in
  // their folder.
  InFolder here(kFixtures);
  open("protocol_lines.txt");
  ASSERT_EQ(IUNIT, 50);
  struct Step {
    const char* key;   // SECTION_KEY after the call
    const char* data;  // the data line the caller then reads, or null for a key line
  };
  // CX: begins with a C and is still a key, a C in column 2 starts no comment, and a leading #
  // leaves a data line. INCLUDE: as it comes here only sets the key; the unit check in the loop
  // shows that no file is opened for it.
  const Step steps[] = {
      {"DIMENSIONS:", nullptr},
      {"DIMENSIONS:", "NODES = 12"},
      {"DIMENSIONS:", " C shifted one column: a data line"},
      {"DIMENSIONS:", "# 3 4"},
      {"DIMENSIONS:", "#NODES = 7"},
      {"CX:", nullptr},
      {"SUBS:", nullptr},
      {"{", nullptr},
      {"}", nullptr},
      {"BRANCHES:", nullptr},
      {"INCLUDE:", nullptr},
      {"ENDFILE:", nullptr},
  };
  for (const Step& s : steps) {
    RDCMNT();
    EXPECT_EQ(SECTION_KEY.str(), s.key);
    if (s.data != nullptr) {
      EXPECT_EQ(LAST_LINE.str(), s.data);
      EXPECT_EQ(next_text(), s.data) << "the unit must stand before the data line";
    }
    EXPECT_EQ(IUNIT, 50);
  }
  // The colon is added to the key only; LAST_LINE keeps the line as it was read.
  EXPECT_EQ(LAST_LINE.str(), "ENDFILE");
  EXPECT_TRUE(UNIT_IS_OPEN(50)) << "ENDFILE leaves the file open";
}

TEST_F(LineProtocol, DataLineIsReadAsValuesByTheCaller) {
  InFolder here(kFixtures);
  open("protocol_page1.txt");
  RDCMNT();
  ASSERT_EQ(SECTION_KEY.str(), "BRANCHES:");
  int n1 = 0, n2 = 0;
  double v = 0;
  Text12 kind;
  RDCMNT();
  // RDCMNT has stepped back over the line, so the list read starts at its first column and can
  // take integers, a text and a real from it in one call.
  ASSERT_EQ(READ_LIST(IUNIT, {n1, n2, kind, v}), ReadStatus::OK);
  EXPECT_EQ(n1, 1);
  EXPECT_EQ(n2, 2);
  EXPECT_EQ(kind.str(), "R");
  EXPECT_EQ(v, 1.5);
  RDCMNT();  // passes the comment
  ASSERT_EQ(READ_LIST(IUNIT, {n1, n2, kind, v}), ReadStatus::OK);
  EXPECT_EQ(n1, 3);
  EXPECT_EQ(v, 0.02);
}

TEST_F(LineProtocol, PagesCloseAtTheirEndAndReadingFallsBackToTheMapFile) {
  InFolder here(kFixtures);
  open("protocol_map.txt");
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "DIMENSIONS:");
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "MAP:");
  EXPECT_EQ(FILENAME.str(), "protocol_page1.txt") << "the second token; two blanks before it pass";
  EXPECT_FALSE(UNIT_IS_OPEN(51)) << "MAP: names the page, the case reader opens it";
  EXPECT_EQ(next_text(), "1 0 2");  // the page's node map, read by the caller
  // The node map had to be read before this call: from here on IUNIT is 51 and reads come from the
  // page, while the map file waits on unit 50 just after that line.
  OPENFILE();
  EXPECT_EQ(IUNIT, 51);
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
  RDCMNT();
  next_text();
  RDCMNT();
  next_text();
  // "ENDPAGE" closes the page; the next line of the map file names page 2.
  RDCMNT();
  // A single RDCMNT call read the page's end, closed unit 51, lowered the counter and went on to
  // the next key line of the map file.
  EXPECT_EQ(IUNIT, 50);
  EXPECT_FALSE(UNIT_IS_OPEN(51));
  EXPECT_EQ(SECTION_KEY.str(), "MAP:");
  EXPECT_EQ(FILENAME.str(), "protocol_page2.txt") << "quotes around the name are passed over";
  OPENFILE();
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "VOLTAGES:");
  RDCMNT();
  next_text();
  // "ENDPAGE:" with its colon closes too.
  RDCMNT();
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(SECTION_KEY.str(), "ENDCASE:");
  EXPECT_EQ(FILENAME.str(), "protocol_page2.txt") << "the closed page stays the named file";
  CLOSEFILE();
  EXPECT_EQ(IUNIT, 49);
}

TEST_F(LineProtocol, IncludeOpensOneUnitUpAndReturnsAtItsEnd) {
  InFolder here(kFixtures);
  open("protocol_include.txt");
  RDCMNT();
  RDCMNT();
  EXPECT_EQ(next_text(), "1 2 R 1.0");
  // Unlike a MAP: line, an INCLUDE line is opened by RDCMNT itself. It returns with the key
  // INCLUDE: and the counter one higher; the first line of the included file comes with the next
  // call.
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "INCLUDE:");
  EXPECT_EQ(FILENAME.str(), "protocol include 2.txt") << "a quoted name keeps its blank";
  EXPECT_EQ(IUNIT, 51);
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "TLINES:");
  RDCMNT();
  EXPECT_EQ(next_text(), "5 6 R 3.0");
  // The include's ENDPAGE steps back; the includer's next data line follows
  // with the key left at "ENDPAGE:".
  RDCMNT();
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(SECTION_KEY.str(), "ENDPAGE:");
  EXPECT_EQ(next_text(), "3 4 R 2.0");
}

TEST_F(LineProtocol, IncludeIsIgnoredWhileASectionIsSkipped) {
  InFolder here(kFixtures);
  open("protocol_skip.txt");
  RDCMNT();
  ASSERT_EQ(SECTION_KEY.str(), "BRANCHES:");
  NEXTKEY();  // the INCLUDE names a file that does not exist: it must not be opened
  EXPECT_EQ(SECTION_KEY.str(), "TLINES:");
  EXPECT_EQ(IUNIT, 50);
  // NEXTKEY leaves the key line it found in LAST_LINE, so the INCLUDE it passed has left no trace
  // in the key, the counter or the line.
  EXPECT_EQ(LAST_LINE.str(), "TLINES:");
}

TEST_F(LineProtocol, GotoSectionFindsTheKeyOrStopsAtTheEndOfThePage) {
  ScratchDir dir;
  // A page opened from a map file; after the page's end the map file holds
  // the key that is missing from the page: the search must not find it there.
  ScratchDir::write("map.txt", "MAP: page.txt\nVOLTAGES:\n1 2 3\n");
  ScratchDir::write("page.txt", "DATADSD:\n1 2\nINCLUDE other.txt\nDATADSO:\n3 4\nENDPAGE\n");
  open("map.txt");
  RDCMNT();
  OPENFILE();
  // SECTION_KEY is the input of the search as well as its result: GOTOSECTION looks for the key
  // placed here.
  SECTION_KEY = "DATADSO:";
  GOTOSECTION();  // the INCLUDE in the skipped section is not opened
  EXPECT_EQ(SECTION_KEY.str(), "DATADSO:");
  EXPECT_EQ(IUNIT, 51);
  // The unit is left just after the key line, at the section's first data line.
  EXPECT_EQ(next_text(), "3 4");

  // Back to the page's start, so that the search passes all its lines, meets ENDPAGE and stops
  // there with unit 51 still current. Going on into the map file would find VOLTAGES: on its
  // second line.
  ASSERT_TRUE(UNIT_REWIND(IUNIT));
  SECTION_KEY = "VOLTAGES:";
  const std::string out = stop_output(GOTOSECTION);
  EXPECT_EQ(IUNIT, 51);
  // The key goes through Text72 so that the expected line carries the same blanks before its
  // newline as the printed one.
  EXPECT_THAT(out, StartsWith(line_of("ERROR: Could not find section: " + std::string(Text72("VOLTAGES:").view()))));
  EXPECT_THAT(out, HasSubstr("by GOTOSECTION"));
}

TEST_F(LineProtocol, EndOfFileInsideASectionStopsWithTheFileName) {
  ScratchDir dir;
  ScratchDir::write("short.txt", "BRANCHES:\n1 2 R 1.0\n");
  open("short.txt");
  RDCMNT();
  RDCMNT();
  next_text();
  // Both lines have been read, so this call meets the end of the file without an ENDPAGE, ENDFILE
  // or ENDCASE before it, and that is fatal.
  const std::string out = stop_output(RDCMNT);
  EXPECT_THAT(out,
              StartsWith(line_of("End_Of_File while reading data file " + std::string(Text72("short.txt").view())) +
                         line_of(std::string(57, '='))));
  // The stop shows the last line read and the file.
  EXPECT_THAT(out, HasSubstr(line_of("Following is the last read data line:") + line_of(Text72("1 2 R 1.0").view())));
  EXPECT_THAT(out, HasSubstr("Data file name: " + std::string(Text34("short.txt").view()) + "...\n"));
  // The routine name fills 12 columns: the six letters of RDCMNT and six blanks.
  EXPECT_THAT(out, HasSubstr("by RDCMNT      \n"));
}

TEST_F(LineProtocol, OnlyCommentsBeforeTheEndOfFileStillStop) {
  ScratchDir dir;
  // These are the comment forms RDCMNT passes: C or c in column 1 with a blank after it, an empty
  // line, a ! after blanks, and a slash. No line is left to return, so the first call runs into
  // the end of the file.
  ScratchDir::write("comments.txt", "C one\nc two\n\n   ! three\n/ four\n");
  open("comments.txt");
  EXPECT_THAT(stop_output(RDCMNT), StartsWith(" End_Of_File while reading data file comments.txt"));
}

TEST_F(LineProtocol, ReadingBelowTheMapFileIsAReadError) {
  // An ENDPAGE in the map file itself closes it; unit 49 has nothing open.
  ScratchDir dir;
  ScratchDir::write("map.txt", "DIMENSIONS:\nENDPAGE\n");
  open("map.txt");
  MAPFILE_NAME = "map.txt";
  RDCMNT();
  // This call reads ENDPAGE, closes unit 50 and lowers the counter to 49, then tries to go on
  // reading there. With no file on that unit the result is a read error, not an end of file, hence
  // the other message.
  const std::string out = stop_output(RDCMNT);
  EXPECT_EQ(IUNIT, 49);
  EXPECT_THAT(out, StartsWith(" Error Reading Unit#           49\n Likely file names are: map.txt"));
}

TEST_F(LineProtocol, OnlyTheFirst72ColumnsCount) {
  ScratchDir dir;
  const std::string pad(72 - 3, ' ');
  // A colon in column 73 makes no key; the caller's read takes the whole record.
  ScratchDir::write("wide.txt", "1 2" + pad + "3 X:\n" + std::string(71, ' ') + "A:\n");
  open("wide.txt");
  // A key set beforehand shows whether RDCMNT wrongly takes either line for a key line, since a
  // data line leaves SECTION_KEY alone.
  SECTION_KEY = "BRANCHES:";
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
  EXPECT_EQ(LAST_LINE.view(), "1 2" + pad);
  int a = 0, b = 0, c = 0;
  // The third value stands beyond column 72 and is still found, because the list read works on the
  // record and not on LAST_LINE. It also moves past the line for the next RDCMNT.
  EXPECT_EQ(READ_LIST(IUNIT, {a, b, c}), ReadStatus::OK);
  EXPECT_EQ(c, 3);
  // A token that starts in column 72 is cut there: "A" alone, a data line.
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
  EXPECT_EQ(GET_KEYWORD(LAST_LINE.view()).str(), "A");
}

TEST_F(LineProtocol, LinesEndingInCarriageReturnLineFeedAreRecognised) {
  ScratchDir dir;
  ScratchDir::write("dos.txt", "C comment\r\nBRANCHES:\r\n1 2 R 1.5\r\nINCLUDE dos2.txt\r\nENDCASE\r\n");
  // A carriage return left on a line would turn ENDPAGE into another word and make the included
  // name one that does not exist, so both files end their lines this way.
  ScratchDir::write("dos2.txt", "TLINES:\r\nENDPAGE\r\n");
  open("dos.txt");
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
  RDCMNT();
  Text12 kind;
  int i = 0, j = 0;
  double v = 0;
  ASSERT_EQ(READ_LIST(IUNIT, {i, j, kind, v}), ReadStatus::OK);
  EXPECT_EQ(kind.str(), "R");
  EXPECT_EQ(v, 1.5);
  RDCMNT();
  EXPECT_EQ(FILENAME.str(), "dos2.txt");
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "TLINES:");
  RDCMNT();  // the include's ENDPAGE, then ENDCASE in the includer
  EXPECT_EQ(IUNIT, 50);
  EXPECT_EQ(SECTION_KEY.str(), "ENDCASE:");
}

TEST_F(LineProtocol, EchoWritesEveryLineReadOnce) {
  ScratchDir dir;
  ScratchDir::write("echo.txt", "C comment\nBRANCHES:\n1 2\nENDFILE\n");
  open("echo.txt");
  ECHO_DATA = true;
  testing::internal::CaptureStdout();
  RDCMNT();
  RDCMNT();
  // The data line is read twice, by RDCMNT, which steps back over it, and again here. The echo
  // must come from the first reading alone, or "1 2" would appear twice.
  next_text();
  RDCMNT();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, line_of(Text72("C comment").view()) + line_of(Text72("BRANCHES:").view()) +
                     line_of(Text72("1 2").view()) + line_of(Text72("ENDFILE").view()));
}

// A page or included file that names itself, or a file that reads it,
// under any spelling of its name, is refused before anything more is
// opened.
TEST_F(LineProtocol, FileNamedAgainWhileItIsReadIsRefused) {
  ScratchDir dir;
  ScratchDir::write("loop.txt", "INCLUDE loop.txt\n");
  ScratchDir::write("a.txt", "INCLUDE b.txt\n");
  // The same file as a.txt under another spelling, so comparing the names as text would not be
  // enough. The message gives the spelling of this line.
  ScratchDir::write("b.txt", "INCLUDE './a.txt'\n");
  ScratchDir::write("map.txt", "MAP: map.txt\n");
  ScratchDir::write("top.txt", "MAP: page.txt\n");
  ScratchDir::write("page.txt", "INCLUDE top.txt\n");
  struct Case {
    const char* first;
    int opened;  // files open when the refused name comes
    const char* refused;
  };
  const Case cases[] = {
      {"loop.txt", 1, "loop.txt"},
      {"a.txt", 2, "./a.txt"},
      {"map.txt", 1, "map.txt"},
      {"top.txt", 2, "top.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    reset();
    open(c.first);
    // The reader opens what a "MAP:" line names; RDCMNT opens includes.
    const auto next = [] {
      RDCMNT();
      if (SECTION_KEY == "MAP:") OPENFILE();
    };
    // Opens the files that come before the refused name. For a.txt one step opens b.txt on unit
    // 51, which is 49 + 2; for loop.txt and map.txt there is no step, as the first file already
    // names itself.
    for (int k = 1; k < c.opened; ++k) next();
    ASSERT_EQ(IUNIT, 49 + c.opened);
    const std::string out = stop_output(next);
    EXPECT_THAT(out, StartsWith(line_of(std::string("ERROR: File named again while it is being read: ") + c.refused) +
                                line_of("A page or included file may not name itself or a file that reads it.")));
    EXPECT_THAT(out, HasSubstr(stopped_by("OPENFILE")));
    // The refusal comes before the counter is raised, unlike the open of a missing file, which
    // leaves it one higher.
    EXPECT_EQ(IUNIT, 49 + c.opened) << "nothing more was opened";
    CLOSE_ALL_UNITS();
  }
}

// Pages and included files nest in one chain with one depth limit.
TEST_F(LineProtocol, FilesNestedDeeperThanTheLimitStop) {
  ScratchDir dir;
  ScratchDir::write("map.txt", "MAP: f1.txt\n");
  const auto file = [](int k) {
    std::string name = "f";
    name += std::to_string(k);
    name += ".txt";
    return name;
  };
  // Writes f1.txt to f32.txt, the last naming f33.txt, which is not written: the depth has to be
  // checked before the file is looked for, or the stop would report a missing file.
  for (int k = 1; k <= MAX_FILE_DEPTH; ++k) ScratchDir::write(file(k), "INCLUDE " + file(k + 1) + "\n");
  open("map.txt");
  RDCMNT();
  OPENFILE();
  for (int k = 2; k <= MAX_FILE_DEPTH; ++k) RDCMNT();
  // The map file is on unit 50 and is not counted as a level: f1.txt is on 51 and f32.txt on 82.
  EXPECT_EQ(IUNIT, 50 + MAX_FILE_DEPTH);
  const std::string out = stop_output(RDCMNT);
  EXPECT_THAT(out, StartsWith(" ERROR: Files nested deeper than 32 levels: f33.txt"));
  EXPECT_EQ(IUNIT, 50 + MAX_FILE_DEPTH) << "nothing more was opened";
}

// Only a regular file is opened for reading, however it is named: a
// device that gives lines for ever is refused before a line is read, on
// whichever way to the opening the name comes. A folder is still a file
// that cannot be opened.
TEST_F(LineProtocol, FileThatIsNotRegularIsRefusedForReading) {
  ScratchDir dir;
  // Unquoted, a slash would end the name.
  ScratchDir::write("inc.txt", "INCLUDE '/dev/urandom'\n");
  // The name on a MAP: line needs no quotes for its slashes, unlike the one on an INCLUDE line.
  ScratchDir::write("map.txt", "MAP: /dev/zero\n");
  struct Case {
    const char* what;
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"OPENFILE", "/dev/urandom", [] { open("/dev/urandom"); }},
      {"OPENFILE1 for reading", "/dev/null",
       [] {
         FILENAME = "/dev/null";
         OPENFILE1(openmode::READ);
       }},
      {"a unit opened for reading", "/dev/urandom", [] { (void)UNIT_OPEN(60, "/dev/urandom", openmode::READ); }},
      {"an INCLUDE line", "/dev/urandom",
       [] {
         open("inc.txt");
         RDCMNT();
       }},
      {"a MAP: line", "/dev/zero",
       [] {
         open("map.txt");
         RDCMNT();
         OPENFILE();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    const std::string out = stop_output(c.open);
    EXPECT_THAT(out, StartsWith(line_of(std::string("KAVEL: Error while opening file for read, not a regular file: ") +
                                        c.name)));
    EXPECT_THAT(out, HasSubstr(stopped_by("OPENFILE")));
    CLOSE_ALL_UNITS();
  }

  reset();
  std::filesystem::create_directory("folder");
  // The message here is the ordinary one for a failed open, without the words about a regular
  // file.
  const std::string out = stop_output([] { open("folder"); });
  EXPECT_THAT(out, StartsWith(" KAVEL: Error while opening file for read: folder "));
  // Written or either way, a device is what it is asked to be.
  EXPECT_TRUE(UNIT_OPEN(60, "/dev/null", openmode::EITHER));
}

// One reading of a case opens at most MAX_READ_OPENINGS files, counted
// from the file opened with none below it; a page included again and
// again counts at every inclusion, and a chain of files that each include
// the next twice stops at the limit instead of doubling its work at every
// level. The next reading counts afresh.
TEST_F(LineProtocol, OneReadingOpensAtMostTheLimitOfFiles) {
  ScratchDir dir;
  ScratchDir::write("page.txt", "C included\nENDPAGE\n");
  std::string includes;
  // The loop starts at 1 because the file holding these lines counts as an opening too: full.txt
  // and 4095 inclusions make exactly 4096, and the one more in over.txt goes past the limit.
  for (int k = 1; k < MAX_READ_OPENINGS; ++k) includes += "INCLUDE page.txt\n";
  ScratchDir::write("full.txt", includes + "ENDCASE\n");
  ScratchDir::write("over.txt", includes + "INCLUDE page.txt\nENDCASE\n");
  // Twenty levels stay below the depth limit of 32, so it is the number of openings that stops
  // this chain.
  ScratchDir::write_include_fan_out(20, "ENDPAGE");
  ScratchDir::write("fan.txt", "INCLUDE f1.txt\nENDCASE\n");
  // An inclusion returns to the caller with the key INCLUDE:, so the loop has to go on until the
  // key is ENDCASE:.
  const auto to_the_end = [] {
    do RDCMNT();
    while (!(SECTION_KEY == "ENDCASE:"));
  };
  const std::string refused = "ERROR: More than 4096 files opened in one reading of the case, the last: ";

  // The second round would stop at its first inclusion if the count of the first were carried
  // over.
  for (int reading = 1; reading <= 2; ++reading) {
    SCOPED_TRACE(reading);
    open("full.txt");
    run_output(to_the_end);
    EXPECT_EQ(IUNIT, 50);
    CLOSE_ALL_UNITS();
    reset();
  }

  for (const char* map : {"over.txt", "fan.txt"}) {
    SCOPED_TRACE(map);
    open(map);
    const std::string out = stop_output(to_the_end);
    EXPECT_THAT(out, StartsWith(line_of(refused + (map == std::string("fan.txt") ? "f20.txt" : "page.txt")) +
                                line_of("Files that include one another more than once are read again at every "
                                        "inclusion.")));
    EXPECT_THAT(out, HasSubstr(stopped_by("OPENFILE")));
    CLOSE_ALL_UNITS();
    reset();
  }
}

TEST_F(LineProtocol, IncludeWithoutANameStops) {
  ScratchDir dir;
  ScratchDir::write("noname.txt", "INCLUDE\n");
  open("noname.txt");
  // A missing name is reported as such and is not passed on as an empty name to be opened.
  EXPECT_THAT(stop_output(RDCMNT), StartsWith(" ERROR: INCLUDE line without a file name\n"));
}

TEST_F(LineProtocol, SkipCommentStopsAtTheFirstOtherLine) {
  ScratchDir dir;
  ScratchDir::write("skip.txt", "! one\n\n   !two\nC not skipped here\n");
  ASSERT_TRUE(UNIT_OPEN(60, "skip.txt", openmode::READ));
  // Passes blank lines and lines whose first mark is a !, and leaves the unit before the first
  // other line. A C in column 1 is no comment here, although RDCMNT takes it for one.
  SKIPCMNT(60);
  Text72 t;
  ASSERT_EQ(UNIT_READ_TEXT(60, t), ReadStatus::OK);
  EXPECT_EQ(t.str(), "C not skipped here");
  EXPECT_EQ(LAST_LINE.str(), "") << "its own buffer only";
  testing::internal::CaptureStdout();
  // The last line has been read, so there is nothing left to pass. The end of the file gives only
  // a message here and the run goes on, where RDCMNT would stop it.
  SKIPCMNT(60);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), " SKIPCMNT: Unexpected End_Of_File\n");
}

TEST_F(LineProtocol, LineTexts) {
  struct Case {
    const char* line;
    const char* keyword;
    const char* value;
    bool key;
    const char* mapname;
  };
  // The keyword skips leading blanks, tabs, quotes and #, and ends at a blank or an =, while a
  // colon stays in it. An = that starts the token does not end it, yet the value begins after it.
  // The map name is simply the second token, even when that is "=", and a blank cuts it inside
  // quotes too: "my page.txt" gives my.
  const Case cases[] = {
      {"NODES = 12", "NODES", " 12", false, "="},
      {"   \"#'TITLE='My case'", "TITLE", "'My case'", false, "My"},
      {"=x", "=x", "x", false, ""},
      {"SUBS: 1 2", "SUBS:", "", true, "1"},
      {"MAP:  \"my page.txt\"", "MAP:", "", true, "my"},
      {"MAP:", "MAP:", "", true, ""},
      {"{ table", "{", "", true, "table"},
      {"}", "}", "", true, ""},
      {"a:b=c", "a:b", "c", true, "c"},
      {"", "", "", false, ""},
      {"\t! tab then bang", "!", "", false, "tab"},
  };
  for (const Case& c : cases) {
    const Text72 line(c.line);
    EXPECT_EQ(GET_KEYWORD(line.view()).str(), c.keyword) << c.line;
    EXPECT_EQ(GET_VALUE(line.view()).str(), c.value) << c.line;
    EXPECT_EQ(ISKEYLINE(GET_KEYWORD(line.view()).view()), c.key) << c.line;
    EXPECT_EQ(GET_MAPNAME(line.view()).str(), c.mapname) << c.line;
  }
  // A line of skip characters only: the token is column 72's character.
  EXPECT_EQ(GET_KEYWORD(Text72(std::string(71, ' ') + "#").view()).str(), "#");
  // The = stands in column 72, so no column is left for a value and the result is empty.
  EXPECT_EQ(GET_VALUE(Text72(std::string(71, ' ') + "=").view()).str(), "");
  EXPECT_TRUE(ISKEYLINE(Text72(std::string(71, ' ') + ":").view()));

  // Unlike GET_MAPNAME, this keeps blanks inside quotes and drops what follows the closing quote.
  // Without quotes a comma ends the name.
  EXPECT_EQ(GET_INCNAME(Text72("INCLUDE 'a b.txt' rest").view()).str(), "a b.txt");
  EXPECT_EQ(GET_INCNAME(Text72("INCLUDE file.dat,more").view()).str(), "file.dat");
  EXPECT_EQ(GET_INCNAME(Text72("INCLUDE").view()).str(), "");
}

TEST_F(LineProtocol, FileNameBetweenQuotes) {
  Text72 name("old");
  GET_FNAME(Text72("FILE = \"data one.txt\" rest").view(), name);
  EXPECT_EQ(name.str(), "data one.txt");
  GET_FNAME(Text72("FILE = 'x.txt\"").view(), name);
  EXPECT_EQ(name.str(), "x.txt") << "the closing quote may be of the other kind";
  // Two quotes with nothing between them are a valid, empty name: it replaces the old one and
  // gives no message.
  GET_FNAME(Text72("FILE = '' ").view(), name);
  EXPECT_EQ(name.str(), "");

  // The three calls that follow find no name. They print a message, leave this value as it is and
  // let the run go on.
  name = "kept";
  testing::internal::CaptureStdout();
  GET_FNAME(Text72("FILE = none").view(), name);
  GET_FNAME(Text72("FILE = 'open").view(), name);
  // The opening quote is in column 71 and the a in column 72, so the line ends before a closing
  // quote can come. That is case 02, as for 'open; case 01 is a line with no quote at all.
  GET_FNAME(Text72(std::string(70, ' ') + "'a").view(), name);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(name.str(), "kept");
  EXPECT_EQ(out,
            line_of("GET_FNAME 01: Cannot extract filename from " + std::string(Text72("FILE = none").view())) +
                line_of("GET_FNAME 02: Cannot extract filename from " + std::string(Text72("FILE = 'open").view())) +
                line_of("GET_FNAME 02: Cannot extract filename from " +
                        std::string(Text72(std::string(70, ' ') + "'a").view())));
}

TEST_F(LineProtocol, ReadTwoIntegers) {
  int a = 0, b = 0;
  // Blanks and the comma both separate the numbers, and the text after the second one is not
  // looked at.
  EXPECT_EQ(RD2INT("  17, -4 more", a, b), ReadStatus::OK);
  EXPECT_EQ(a, 17);
  EXPECT_EQ(b, -4);
  // A number with a decimal point is refused as an integer, not cut to 1.
  EXPECT_EQ(RD2INT("1.5 2", a, b), ReadStatus::READ_ERROR);
}

// ---- Opening ----------------------------------------------------------------

TEST_F(LineProtocol, OpenForReadingAFileThatIsMissing) {
  ScratchDir dir;
  FILENAME = "missing.dat";
  const std::string out = stop_output(OPENFILE);
  EXPECT_EQ(IUNIT, 50) << "the counter is raised also when the open fails";
  EXPECT_THAT(out, StartsWith(line_of("KAVEL: Error while opening file for read: " +
                                      std::string(Text72("missing.dat").view())) +
                              line_of("KAVEL: missing.dat: No such file or directory") + " ====="));
  EXPECT_THAT(out, HasSubstr("by OPENFILE    \n"));
  // Nothing has been read yet, and the block with the file name that the end-of-file stop prints
  // is absent.
  EXPECT_THAT(out, Not(HasSubstr("Data file name")));
}

TEST_F(LineProtocol, MissingLineConstantsFileNamesTheLine) {
  ScratchDir dir;
  // The ending .tlo brings the longer advice, and only that ending is taken off in it: the dot
  // inside cable.1 stays.
  FILENAME = "lines/cable.1.tlo";
  const std::string out = stop_output([] { OPENFILE1(openmode::READ); });
  EXPECT_THAT(out, StartsWith(line_of("KAVEL: Error while opening file for read: " +
                                      std::string(Text72("lines/cable.1.tlo").view())) +
                              line_of("KAVEL: lines/cable.1.tlo: No such file or directory") +
                              line_of("KAVEL: Line/Cable Constants has not been") +
                              line_of("       solved for Line/Cable:lines/cable.1") + line_of("From MIRVO:") +
                              line_of("  - Edit the Transmission Line or Cable.") + line_of("  - Edit the sub-page.") +
                              line_of("  - Confirm Line Model Selection and Data.") +
                              line_of("  - Use the right button menu:") + line_of("     - Create Input File") +
                              line_of("     - Solve Constants") + line_of("     - Check for and Correct Errors.")));
  EXPECT_THAT(out, HasSubstr("by OPENFILE1"));

  // An ending that is merely similar must give the plain message.
  FILENAME = "cable.tl";
  const std::string plain = stop_output([] { OPENFILE1(openmode::READ); });
  EXPECT_THAT(plain, Not(HasSubstr("Line/Cable")));
}

TEST_F(LineProtocol, OpenNewRefusesAFileThatExists) {
  ScratchDir dir;
  ScratchDir::write("out.txt", "old\n");
  FILENAME = "out.txt";
  EXPECT_THAT(
      stop_output([] { OPENFILE1(openmode::NEW); }),
      StartsWith(line_of("KAVEL: Error while opening file for write: " + std::string(Text72("out.txt").view())) +
                 line_of("KAVEL: out.txt: File exists")));
  // The refused open must leave the existing file's contents untouched.
  EXPECT_EQ(ScratchDir::read("out.txt"), "old\n");

  FILENAME = "fresh.txt";
  // A failed open leaves the counter raised, so it is put back by hand to let the new file start
  // from the bottom again.
  IUNIT = 49;
  OPENFILE1(openmode::NEW);
  EXPECT_TRUE(UNIT_WRITE_RECORD(IUNIT, "one"));
  CLOSEFILE();
  EXPECT_EQ(ScratchDir::read("fresh.txt"), "one\n");
}

TEST_F(LineProtocol, OpenEitherCreatesOrReplacesWithoutAStaleTail) {
  ScratchDir dir;
  // The old contents are longer than the record written below, so anything not cut off would show
  // after "new".
  ScratchDir::write("either.txt", "a long first line\nsecond\nthird\n");
  FILENAME = "either.txt";
  OPENFILE1(openmode::EITHER);
  EXPECT_TRUE(UNIT_WRITE_RECORD(IUNIT, "new"));
  CLOSEFILE();
  EXPECT_EQ(ScratchDir::read("either.txt"), "new\n");

  FILENAME = "created.txt";
  // Opening alone creates the file; no record has to be written.
  OPENFILE1(openmode::EITHER);
  CLOSEFILE();
  EXPECT_TRUE(std::filesystem::exists("created.txt"));

  std::filesystem::create_directory("adir");
  FILENAME = "adir";
  // The message for this call says neither read nor write, and the system's reason follows on a
  // second line.
  EXPECT_THAT(stop_output([] { OPENFILE1(7); }),
              StartsWith(line_of("KAVEL: Error while opening file: " + std::string(Text72("adir").view())) +
                         line_of("KAVEL: adir: Is a directory")));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
