#include "input/maps.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/input/case_input_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

using namespace case_input;

class Maps : public SectionTest {
 protected:
  // Reads the map sections of the open file the way the case reader
  // dispatches them, without opening the pages, up to "ENDCASE:".
  static void read_map_sections() {
    while (!(SECTION_KEY == "ENDCASE:")) {
      if (SECTION_KEY == "MAP:") {
        NODELKUP(INODE, ISUBS);
        RDCMNT();
      } else if (SECTION_KEY == "SUBS:") {
        SETSUBS();
      } else if (SECTION_KEY == "SUBSYSDIM:") {
        READSSDIM();
      } else if (SECTION_KEY == "RADIOLINKS:") {
        SET_RADIO();
      } else {
        FAIL() << "unexpected key " << SECTION_KEY.str();
      }
    }
  }

  std::vector<int> node_entries(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(NODE(i));
    return v;
  }
};

TEST_F(Maps, PageMapsInBothLayoutsFollowOneAnother) {
  open_file("maps_pages.map");
  ASSERT_TRUE(SECTION_KEY == "MAP:");

  // Subsystem 3, four nodes: the first page starts at 2.
  NODELKUP(INODE, ISUBS);
  EXPECT_EQ(INODE, 2);
  EXPECT_EQ(ISUBS, 0);
  EXPECT_EQ(MAP_LAYOUT.str(), "OLD");
  EXPECT_EQ(node_entries(1, 6), (std::vector<int>{3, 0, 5, 6, 7, 8}));
  EXPECT_EQ(NNODE, 6);
  EXPECT_TRUE(SECTION_KEY == "MAP:");
  EXPECT_EQ(FILENAME.str(), "page_old.dat");

  // One subsystem per node, two distinct: the page takes two SUBS entries.
  RDCMNT();
  EXPECT_EQ(FILENAME.str(), "page_new.dat");
  NODELKUP(INODE, ISUBS);
  EXPECT_EQ(INODE, 8);
  EXPECT_EQ(ISUBS, 0);
  EXPECT_EQ(MAP_LAYOUT.str(), "NEW");
  EXPECT_EQ(node_entries(7, 11), (std::vector<int>{0, 0, 1, 2, 3}));
  EXPECT_EQ((std::vector<int>{NODESS(1), NODESS(2), NODESS(3)}), (std::vector<int>{1, 1, 2}));
  EXPECT_EQ(NSUBS, 2);
  EXPECT_EQ(NNODE, 11);

  // No nodes: "OLD" with subsystem 0 and no second record.
  RDCMNT();
  NODELKUP(INODE, ISUBS);
  EXPECT_EQ(INODE, 13);
  EXPECT_EQ(ISUBS, 2);
  EXPECT_EQ(MAP_LAYOUT.str(), "OLD");
  EXPECT_EQ(NODE(12), 0);
  EXPECT_EQ(NNODE, 13);

  // A record over three lines; a node mapped to 0 is grounded.
  RDCMNT();
  EXPECT_EQ(FILENAME.str(), "page_long.dat");
  NODELKUP(INODE, ISUBS);
  EXPECT_EQ(INODE, 15);
  EXPECT_EQ(node_entries(14, 20), (std::vector<int>{2, 0, 4, 0, 1, 2, 3}));
  EXPECT_EQ(NNODE, 20);
  EXPECT_EQ(NSUBS, 2);

  RDCMNT();
  ASSERT_TRUE(SECTION_KEY == "SUBS:");
  SETSUBS();
  EXPECT_EQ((std::vector<int>{SUBS(1), SUBS(2), SUBS(3), SUBS(4)}), (std::vector<int>{1, 2, 1, 0}));
  ASSERT_TRUE(SECTION_KEY == "SUBSYSDIM:");
  READSSDIM();
  EXPECT_EQ((std::vector<int>{SSDIM(1), SSDIM(2), SSDIM(3)}), (std::vector<int>{5, 3, 8}));
  ASSERT_TRUE(SECTION_KEY == "RADIOLINKS:");
  SET_RADIO();
  EXPECT_EQ((std::vector<int>{TXRX(1), TXRX(2), TXRX(3)}), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(SECTION_KEY == "ENDCASE:");
}

TEST_F(Maps, SubsEntriesOfNewPagesCountFromTheirRecord) {
  open_file("maps_new_m.map");
  read_map_sections();
  // First page takes M = 2 entries, the "OLD" page none, the last K = 1.
  EXPECT_EQ(ISUBS, 2);
  EXPECT_EQ(NSUBS, 3);
  EXPECT_EQ(INODE, 11);
  EXPECT_EQ(NNODE, 13);
  EXPECT_EQ(node_entries(6, 9), (std::vector<int>{1, 0, 1, 2}));
  // NODESS describes the page mapped last.
  EXPECT_EQ(MAP_LAYOUT.str(), "NEW");
  EXPECT_EQ((std::vector<int>{NODESS(1), NODESS(2)}), (std::vector<int>{2, 2}));
}

TEST_F(Maps, SecondSubsRecordReplacesTheTableAndRadioSectionsStartAgain) {
  ScratchDir dir;
  ScratchDir::write("m.map", "SUBS:\n3 1 2 3\n2 2 1\nRADIOLINKS:\n2 1 2\nSUBS:\n1 1\nRADIOLINKS:\n1 4\nENDCASE:\n");
  open_file("m.map");
  read_map_sections();
  // The second record of the first "SUBS:" section wrote from entry 1 on,
  // and so did the section that came later.
  EXPECT_EQ((std::vector<int>{SUBS(1), SUBS(2), SUBS(3)}), (std::vector<int>{1, 1, 3}));
  EXPECT_EQ((std::vector<int>{TXRX(1), TXRX(2)}), (std::vector<int>{4, 2}));
}

struct BadMap {
  const char* text;  // the map file
  const char* routine;
  std::vector<std::string> lines;  // console lines before the stop report
};

// Every stop of the map readers is a map-file error: the report shows the
// last line read and the map file's name.
TEST_F(Maps, BadRecordsStopWithTheirMessage) {
  const BadMap cases[] = {
      {"MAP: p.dat\nSUBS:\n", "NODELKUP", {" Unexpected end of node mapping"}},
      {"MAP: p.dat\nMAP: q.dat\n1 1 1\n", "NODELKUP", {" Unexpected end of node mapping"}},
      {"MAP: p.dat\n1 3 1 2\n", "NODELKUP", {" Unexpected End_Of_File"}},
      {"MAP: p.dat\n1 2 1 x\n", "NODELKUP", {" Error reading map file"}},
      {"MAP: p.dat\n4 1 1\n", "NODELKUP", {" Out of range subsystem #           4"}},
      {"MAP: p.dat\n-1 1 1\n", "NODELKUP", {" Out of range subsystem #          -1"}},
      {"MAP: p.dat\n1 -2\n", "NODELKUP", {" Negative number of nodes:           -2"}},
      {"MAP: p.dat\n1 3 9 2 -1\n",
       "NODELKUP",
       {" Invalid node number:            9", " Invalid node number:           -1",
        " Errors occurred in PAGES section of map file"}},
      // 40 NNODES: a page of 39 nodes from base 2 needs 41 entries.
      {"MAP: p.dat\n1 39 39*1\n", "NODELKUP", {" Too many page nodes for NNODES:          41 >          40"}},
      // A count at the integer limit must not wrap round into a small one.
      {"MAP: p.dat\n1 2147483647 38*1\n",
       "NODELKUP",
       {" Too many page nodes for NNODES:           2147483649 >          40"}},
      {"MAP: p.dat\n0 3 1 2 3\n0 3 1 1 2\n", "NODELKUP", {" Incorrect subsystem count in map file           3"}},
      {"MAP: p.dat\n0 3 1 2 3\n0 9 1 1 2\n", "NODELKUP", {" Out of range # of subsystems in map file           9"}},
      {"MAP: p.dat\n0 2 1 2\n0 2 1 7\n", "NODELKUP", {" Out of range subsystem # in map file           7"}},
      {"MAP: p.dat\n0 2 1 2\n0 2 1 x\n", "NODELKUP", {" Error reading Subsystem information in map file"}},
      {"MAP: p.dat\n0 2 1 2\nSUBS:\n1 1\n", "NODELKUP", {" Unexpected end of subsystem mapping"}},
      {"SUBS:\nMAP: p.dat\n", "SETSUBS", {" Unexpected end of subsystem mapping"}},
      {"SUBS:\n3 1 2 5\n",
       "SETSUBS",
       {" Invalid local subsystem number:            5", " Errors occurred in SUBS section of map file"}},
      {"SUBS:\n7 7*1\n", "SETSUBS", {" Invalid # of local subsystems:            7"}},
      {"SUBS:\n2 1 ?\n", "SETSUBS", {" Error reading Subsystem information in map file"}},
      {"SUBS:\n3 1\n", "SETSUBS", {" Unexpected End_Of_File"}},
      {"SUBSYSDIM:\n4 1 1 1 1\n", "READSSDIM", {" Invalid number of subsystems specified:            4"}},
      {"SUBSYSDIM:\n2 3 9\n",
       "READSSDIM",
       {" Subsystem dimension size is out of range:            9",
        " Errors occurred in SUBSYSDIM section of map file"}},
      {"SUBSYSDIM:\n2 3 q\n", "READSSDIM", {" Error reading SUBSYSDIM information in map file"}},
      {"SUBSYSDIM:\nSUBS:\n", "READSSDIM", {" Unexpected end of subsystem mapping"}},
      {"RADIOLINKS:\nSUBS:\n", "SET_RADIO", {" Unexpected end of radio link mapping"}},
      {"RADIOLINKS:\n2 1 5\n",
       "SET_RADIO",
       {" Invalid wireless radio link index:            5", " Errors occurred in RADIOLINKS section of mapfile"}},
      {"RADIOLINKS:\n3 1 2 3\n2 1 2\n", "SET_RADIO", {" Invalid # of wireless radio links:            2"}},
      {"RADIOLINKS:\n-1\n", "SET_RADIO", {" Invalid # of wireless radio links:           -1"}},
      {"RADIOLINKS:\n1 1\n2147483647 1\n", "SET_RADIO", {" Invalid # of wireless radio links:   2147483647"}},
      {"RADIOLINKS:\n2 1 x\n", "SET_RADIO", {" Error reading radio link information in map file"}},
  };
  for (const BadMap& c : cases) {
    setup();
    ScratchDir dir;
    ScratchDir::write("bad.map", c.text);
    open_file("bad.map");
    const std::string out = stop_output(read_map_sections);
    std::string want;
    for (const std::string& l : c.lines) want += l + "\n";
    want += " =========================================================\n";
    EXPECT_EQ(out.substr(0, want.size()), want) << c.text;
    EXPECT_THAT(out, HasSubstr("Map/snap file name: case.map")) << c.text;
    EXPECT_THAT(out, HasSubstr(stopped_by(c.routine))) << c.text;
  }
}

TEST_F(Maps, SubsystemSizesMustComeBeforeThePagesInPerSubsystemMode) {
  // Global mode, or before any page: nothing to say.
  NNODE = 6;
  USE_SUBSYSDIM = false;
  EXPECT_EQ(run_output([] { CHKSSDIM(); }), "");
  USE_SUBSYSDIM = true;
  NNODE = 0;
  EXPECT_EQ(run_output([] { CHKSSDIM(); }), "");

  NNODE = 6;
  LAST_LINE = "SUBSYSDIM:";
  const std::string out = stop_output([] { CHKSSDIM(); });
  EXPECT_THAT(out, HasSubstr(" SUBSYSDIM: section after the first MAP: section\n"));
  EXPECT_THAT(out, HasSubstr("Map/snap file name: case.map"));
  EXPECT_THAT(out, HasSubstr(stopped_by("READSSDIM")));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
