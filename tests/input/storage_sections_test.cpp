#include "input/storage_sections.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/network/output_channels.h"
#include "tests/input/case_input_fixture.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

using namespace case_input;

class StorageSections : public SectionTest {
 protected:
  // The case reader's dispatch of these sections, up to "ENDCASE:".
  static void read_sections() {
    while (!(SECTION_KEY == "ENDCASE:")) {
      const std::string key = SECTION_KEY.str();
      if (key == "STOL:" || key == "STOI:" || key == "STOF:" || key == "STOC:") {
        RDSTOX();
      } else if (key == "CX:" || key == "CXMAP:") {
        RDCXMAPPING();
      } else if (key == "MPGBS:") {
        RDMPGB();
      } else if (key == "PGBList:") {
        RDPGBLIST();
      } else {
        FAIL() << "unexpected key " << key;
      }
    }
  }
};

std::vector<int> ints(const Array<int, 1>& a) {
  std::vector<int> v;
  for (int i = 1; i <= a.extent(1); ++i) v.push_back(a(i));
  return v;
}

TEST_F(StorageSections, SectionsFillTheCaseStorageControlsAndChannels) {
  open_file("storage_case.map");

  // The four storage sections are read by one call.
  RDSTOX();
  EXPECT_TRUE(SECTION_KEY == "CX:");
  EXPECT_EQ(STOF(1), 0.5);
  EXPECT_EQ(STOF(2), 0.0);
  EXPECT_EQ(STOF(3), 2.0);
  EXPECT_EQ(STOC(2), Complex(1.0, -1.0));
  EXPECT_EQ(STOC(1), Complex(0.0, 0.0));
  EXPECT_TRUE(STOL(1));
  EXPECT_FALSE(STOL(2));
  EXPECT_TRUE(STOL(3));
  EXPECT_EQ(STOL(1).v, -1);
  EXPECT_EQ(ints(STOI), (std::vector<int>{0, 0, 0, -7, 0, 0}));

  // CXMAP records follow one another, one of them over two lines.
  RDCXMAPPING();
  EXPECT_TRUE(SECTION_KEY == "MPGBS:");
  EXPECT_EQ(CX(2), 0.75);
  EXPECT_EQ(ints(CXMAP), (std::vector<int>{1, 2, 3, 4, 5, 0}));

  // The list and the descriptions return with their own key.
  RDMPGB();
  EXPECT_TRUE(SECTION_KEY == "MPGBS:");
  EXPECT_EQ(NMPGB, 3);
  EXPECT_EQ((std::vector<int>{MPGBS(1), MPGBS(2), MPGBS(3)}), (std::vector<int>{2, 4, 6}));
  RDMPGB();
  EXPECT_TRUE(SECTION_KEY == "PGBList:");
  RDPGBLIST();
  EXPECT_TRUE(SECTION_KEY == "PGBList:");
  // Only the first line went through the line reader: a later comment or
  // blank line is a description.
  EXPECT_EQ(PGBNAME(1).str(), "Voltage at bus 1");
  EXPECT_EQ(PGBNAME(2).str(), "! a description that begins with \"!\"");
  EXPECT_EQ(PGBNAME(3).str(), "");
  EXPECT_EQ(PGBNAME(4).str(), "PGB");

  // Then a count of 0, and a second "CXMAP:" section that starts again at
  // entry 1 because another section stood between.
  read_sections();
  EXPECT_EQ(NMPGB, 0);
  EXPECT_EQ(STOF(2), 9.0);
  EXPECT_EQ(ints(CXMAP), (std::vector<int>{9, 2, 3, 4, 5, 0}));
}

TEST_F(StorageSections, ChannelDescriptionsWithoutChannelsAreSkipped) {
  ScratchDir dir;
  ScratchDir::write("m.map", "PGBList:\nfirst\nsecond\nSTOF:\n1 1.0\nENDCASE:\n");
  NPGBS = 0;
  open_file("m.map");
  RDPGBLIST();
  EXPECT_TRUE(SECTION_KEY == "STOF:");
  EXPECT_EQ(PGBNAME(1).str(), "PGB");
  read_sections();
  EXPECT_EQ(STOF(1), 1.0);
}

TEST_F(StorageSections, SectionsThatFollowOneAnotherMayBeEmptyOrOpenWithComments) {
  ScratchDir dir;
  ScratchDir::write("m.map",
                    "STOL:\n1 T\nSTOF:\nSTOI:\n! the first entry\n2 5\n"
                    "CX:\nCXMAP:\n! two entries\n2 1 1\nCX:\nENDCASE:\n");
  open_file("m.map");
  read_sections();
  EXPECT_TRUE(STOL(1));
  EXPECT_EQ(ints(STOI), (std::vector<int>{0, 5, 0, 0, 0, 0}));
  EXPECT_EQ(ints(CXMAP), (std::vector<int>{1, 1, 0, 0, 0, 0}));
}

TEST_F(StorageSections, BadRecordsStop) {
  struct Bad {
    const char* text;
    const char* routine;
    const char* line;
    bool file_report;  // kind 1: the last line and the data file are shown
  };
  // An index beyond its array names itself, the bound, and its line and file.
  const Bad cases[] = {
      {"STOL:\n0 T\n", "RDSTOX",
       " STOL Dimension out of bounds in MAP file\n STOL entry 0 is outside 1 to 6, the STOL dimension\n", true},
      {"STOI:\n7 1\n", "RDSTOX",
       " STOI Dimension out of bounds in MAP file\n STOI entry 7 is outside 1 to 6, the STOI dimension\n", true},
      {"STOF:\n-1 1.0\n", "RDSTOX",
       " STOF Dimension out of bounds in MAP file\n STOF entry -1 is outside 1 to 6, the STOF dimension\n", true},
      {"STOF:\n1 1.0\nSTOC:\n7 (1.0, 1.0)\n", "RDSTOX",
       " STOC Dimension out of bounds in MAP file\n STOC entry 7 is outside 1 to 6, the STOC dimension\n", true},
      {"CX:\n 91 5\n", "RDCXMAPPING",
       " CX Dimension out of bounds in MAP file\n CX entry 91 is outside 1 to 4, the CX dimension\n", true},
      {"CXMAP:\n0\n", "RDCXMAPPING", " CXMAP Dimension out of bounds in MAP file\n", false},
      {"CXMAP:\n4 1 2 3 4\n3 1 2 3\n", "RDCXMAPPING", " CXMAP Dimension out of bounds in MAP file\n", false},
      // Ten output channels are allocated for three.
      {"MPGBS:\n11 11*1\n", "RDMPGB",
       " MPGBS: the list of          11 channels is longer than the          10 output channels\n"
       " in map file case.map\n",
       true},
      {"STOF:\n1\n", "RDSTOX", " Unexpected End_Of_File\n", true},
      {"STOL:\n1 x\n", "RDSTOX", " Error while reading data\n", true},
      {"CX:\n1 (1.0, 2.0)\n", "RDCXMAPPING", " Error while reading data\n", true},
      {"CXMAP:\n3 1 2\n", "RDCXMAPPING", " Unexpected End_Of_File\n", true},
      {"MPGBS:\n2 1 q\n", "RDMPGB", " Error while reading data\n", true},
      {"PGBList:\nline one\nline two\n", "RDPGBLIST", " Unexpected End_Of_File\n", true},
      // The models' storage holds finite reals only.
      {"STOF:\n2 inf\n", "RDSTOX", " Error while reading data\n", true},
      {"STOF:\n2 1e400\n", "RDSTOX", " Error while reading data\n", true},
      {"STOC:\n2 (1.0, nan)\n", "RDSTOX", " Error while reading data\n", true},
  };
  for (const Bad& c : cases) {
    setup();
    ScratchDir dir;
    ScratchDir::write("bad.map", c.text);
    open_file("bad.map");
    FILENAME = "bad.map";
    const std::string out = stop_output([] { read_sections(); });
    EXPECT_THAT(out, StartsWith(c.line)) << c.text;
    EXPECT_THAT(out, HasSubstr(stopped_by(c.routine))) << c.text;
    if (c.file_report) {
      EXPECT_THAT(out, HasSubstr("Data file name: bad.map")) << c.text;
    } else {
      EXPECT_THAT(out, Not(HasSubstr("Following is the last read data line"))) << c.text;
    }
  }
}

// The map file goes on after its "MAP:" lines have named the pages (the
// last of them stays the data file to open): a fault in the sections that
// follow names the map file, whose line the report shows, not that page.
TEST_F(StorageSections, AFaultAfterThePagesNamesTheMapFile) {
  struct Bad {
    const char* text;
    const char* said;
    const char* line;  // the last line read
  };
  const Bad cases[] = {
      // A control's value that is not a number is named with its line;
      // no case here says what the control is.
      {"CX:\n 26 0\n 27 O.6\n",
       " Error while reading data\n CX 27 on line 3 of case.map: O.6 is not a number\n =", " 27 O.6"},
      {"CX:\n 26 0\n 27", " Unexpected End_Of_File\n", " 27"},
      {"CX:\n 26 0\n", " End_Of_File while reading data file case.map", " 26 0"},
      {"CX:\n 91 5\n", " CX Dimension out of bounds in MAP file\n CX entry 91 is outside 1 to 37, the CX dimension\n",
       " 91 5"},
  };
  for (const Bad& c : cases) {
    setup({.cx = 37});
    ScratchDir dir;
    ScratchDir::write("case.map", c.text);
    open_file("case.map");
    FILENAME = "Controls.dta";
    const std::string out = stop_output([] { read_sections(); });
    EXPECT_THAT(out, StartsWith(c.said)) << c.text;
    EXPECT_THAT(out, HasSubstr(" Following is the last read data line:\n " + std::string(c.line) + " ")) << c.text;
    EXPECT_THAT(out, HasSubstr(" Data file name: case.map ")) << c.text;
    EXPECT_THAT(out, Not(HasSubstr("Controls.dta"))) << c.text;
  }
}

// A control line holds more values than the CX number and its value (a
// decimal comma is the likeliest slip): the line is run as read, and a
// warning gives its line, the value read and, for a comma, what a comma
// does. What follows a slash is no value; a comma that ends the line is a
// separator.
TEST_F(StorageSections, AControlLineWithValuesNotReadIsWarnedOf) {
  const std::string comma = " (a comma separates values, as a blank does)";
  struct Case {
    const char* text;
    double cx27;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {"CX:\n 26 0\n 27 0,62\n", 0.0,
       "line 3 of case.map holds more values than are read: CX 27 = 0; the rest of the line is not read" + comma},
      {"CX:\n 27 0.62 1\n", 0.62,
       "line 2 of case.map holds more values than are read: CX 27 = 0.62; the rest of the line is not read\n"},
      {"CX:\n 27 2*0.625\n", 0.625,
       "line 2 of case.map holds more values than are read: CX 27 = 0.625; the rest of the line is not read\n"},
      {"CX:\n 27\n 0 ,62\n", 0.0,
       "line 3 of case.map holds more values than are read: CX 27 = 0; the rest of the line is not read" + comma},
      {"CX:\n 27 0.62 / the fault's start\n", 0.62, ""},
      {"CX:\n 27 0.62,\n", 0.62, ""},
      {"CX:\n 27,0.62\n", 0.62, ""},
  };
  for (const Case& c : cases) {
    setup({.cx = 37});
    ScratchDir dir;
    ScratchDir::write("case.map", std::string(c.text) + "ENDCASE:\n");
    open_file("case.map");
    const std::string out = run_output([] { read_sections(); });
    EXPECT_EQ(CX(27), c.cx27) << c.text;
    if (c.warning.empty())
      EXPECT_THAT(out, Not(HasSubstr("WARNING"))) << c.text;
    else
      EXPECT_EQ(occurrences(out, " WARNING: " + c.warning), 1u) << c.text << out;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
