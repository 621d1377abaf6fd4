#include "models/lines/line_prescan.h"

#include <gtest/gtest.h>

#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "tests/support/scratch_dir.h"

namespace {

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
    const char* text;
    const char* key;
    const char* line;  // the key line the caller reads
  };
  const Case cases[] = {
      {"TLINES:\n rec 1\n! comment\n rec 2\nBRANCHES:\n 1 2\n", "BRANCHES:", "BRANCHES:"},
      {"TLINES:\nSUBS:\n", "SUBS:", "SUBS:"},
      {"GLOBAL_TLINES:\n rec\nTLINES:\n rec\nMAP: page.txt\n", "MAP:", "MAP: page.txt"},
      {"TLINES:\n rec\nENDFILE\n", "ENDFILE:", "ENDFILE"},
      {"TLINES:\n rec\nENDCASE:\n", "ENDCASE:", "ENDCASE:"},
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
  ScratchDir::write("page.txt", "TLINES:\n rec\nENDPAGE\n");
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
  ScratchDir::write("page.txt", "TLINES:\n rec\nINCLUDE 'inc.txt'\nDATADSD:\n");
  ScratchDir::write("inc.txt", "BRANCHES:\n");
  enter("page.txt");
  DSLINTDIM();
  EXPECT_EQ(IUNIT, 51);
  RDCMNT();
  EXPECT_EQ(SECTION_KEY.str(), "BRANCHES:");
}

}  // namespace
