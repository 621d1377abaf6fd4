#include "input/voltages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "input/branches.h"
#include "input/maps.h"
#include "kernel/network/network_arrays.h"
#include "tests/input/case_input_fixture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;

namespace {

using namespace case_input;

class Voltages : public SectionTest {
 protected:
  // Map file read up to its page, the page opened at its first key.
  static void open_page(const std::string& map) {
    open_file(map);
    NODELKUP(INODE, ISUBS);
    OPENFILE();
    RDCMNT();
  }
};

TEST_F(Voltages, RecordsGoToTheMappedNodesAndBranchesStartFromThem) {
  open_page("voltages_case.map");
  ASSERT_TRUE(SECTION_KEY == "VOLTAGES:");
  const std::string out = run_output([] { RDVOLTS(INODE); });
  ASSERT_TRUE(SECTION_KEY == "BRANCHES:");

  // Page nodes 1, 3, 4 are nodes 3, 7, 5 of subsystem 2; the later record
  // for a node wins.
  EXPECT_EQ(VNODE(7, 2), 1.05);
  EXPECT_EQ(VNODE(3, 2), 0.7);
  EXPECT_EQ(VNODE(5, 2), -2.5);
  EXPECT_EQ(NBUS(2), 7);
  for (int g = 1; g <= 8; ++g) {
    if (g == 3 || g == 5 || g == 7) continue;
    EXPECT_EQ(VNODE(g, 2), 0.0) << g;
  }
  for (int g = 1; g <= 8; ++g) EXPECT_EQ(VNODE(g, 1), 0.0) << g;

  // Page node 0: the non-standard message, then the console warning.
  EXPECT_EQ(out,
            " RDVOLTS: Invalid node #[           0 :           0 ]\n"
            " WARNING: RDVOLTS: Invalid node # on data line:\n"
            " 0 4.0                                             \n"
            " in data file voltages_pag...Data ignored\n");

  // The branch between page nodes 3 and 1 sees 1.05 - 0.7 kV across it:
  // its inductive section (2 L / dt = 400 of 401 ohms) takes that share.
  RDBRS(INODE);
  EXPECT_EQ(IEF(1, 2), 7);
  EXPECT_EQ(IET(1, 2), 3);
  EXPECT_DOUBLE_EQ(V12L(1, 2), 400.0 / 401.0 * 0.35);
  EXPECT_EQ(V20L(1, 2), 0.0);
  EXPECT_TRUE(SECTION_KEY == "ENDCASE:");
}

TEST_F(Voltages, BadRecordsStop) {
  struct Bad {
    const char* record;
    const char* routine;
    const char* line;
  };
  const Bad cases[] = {
      {"x 1.0", "RDVOLTS", " Error while reading data\n"},
      {"1 1.0 /\n2 y", "RDVOLTS", " Error while reading data\n"},
      // A start voltage that is no finite number.
      {"1 NaN", "RDVOLTS", " Error while reading data\n ===="},
      {"2 -Infinity", "RDVOLTS", " Error while reading data\n"},
      {"3", "RDVOLTS", " Unexpected End_Of_File\n"},
      {"5 1.0", "NODENUM", " Page node           5 is > the number of nodes in the page map:           4\n"},
  };
  for (const Bad& c : cases) {
    setup();
    ScratchDir dir;
    ScratchDir::write("v.map", "MAP: v.dat\n2 4 3 0 7 5\nENDCASE:\n");
    // The last record has no line end: the file ends inside it.
    ScratchDir::write("v.dat", std::string("VOLTAGES:\n") + c.record);
    open_page("v.map");
    const std::string out = stop_output([] { RDVOLTS(INODE); });
    EXPECT_THAT(out, testing::StartsWith(c.line)) << c.record;
    EXPECT_THAT(out, HasSubstr("Data file name: v.dat")) << c.record;
    EXPECT_THAT(out, HasSubstr(stopped_by(c.routine))) << c.record;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
