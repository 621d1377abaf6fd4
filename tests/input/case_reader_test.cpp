// The case reader's main loop on small cases: an R-L-C map file with its
// page read end to end, skipped and unknown sections, includes, two pages,
// a second run, and the stops of the page and case ends.
#include "input/case_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/subsystem_matrices.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/input";

// The head of a one-subsystem case: dimensions, parameters and the matrix
// size, ready for its map sections.
const std::string kHead =
    "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n BRANCHES = 4\n NNODES = 12\n SUBSYSPAGE = 2\n NPAGES = 2\n"
    "PARAMETERS:\n TITLE = 'small'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.01\n"
    "SUBSYSDIM:\n 1 3\n";

class CaseReader : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"readdata_rlc.map", "readdata_rlc.dat"})
      std::filesystem::copy_file(kFixtures / f, dir_.path() / f);
    release();
    IUNIT = 49;
    IRUN = 1;
    START_MODE = "DATA";
    CASEFILE = "readdata_rlc.map";
    USE_SUBSYSDIM = false;
    ECHO_DATA = false;
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    release();
  }
  static void release() {
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
  }
  // Console output of a read that must return.
  static std::string read_case() {
    testing::internal::CaptureStdout();
    try {
      READDATA();
    } catch (const FatalStop&) {
      ADD_FAILURE() << "unexpected fatal stop";
    }
    return testing::internal::GetCapturedStdout();
  }
  // Console output of a read of the map file case.map and its page p.dat
  // that must stop, from a fresh start.
  static std::string stopped_read(const std::string& map, const std::string& page) {
    release();
    IUNIT = 49;
    ScratchDir::write("case.map", map);
    ScratchDir::write("p.dat", page);
    CASEFILE = "case.map";
    return stop_output(READDATA);
  }
  static std::string unknown_line(const std::string& key) {
    return " READDATA: Unknown data file section: " + key + std::string(72 - key.size(), ' ') + "\n";
  }
  ScratchDir dir_;
};

// What the R-L-C case leaves behind once it has been read.
void expect_rlc_case() {
  EXPECT_EQ(IUNIT, 49);
  EXPECT_FALSE(UNIT_IS_OPEN(50));
  EXPECT_FALSE(UNIT_IS_OPEN(51));
  EXPECT_EQ(MAPFILE_NAME, "readdata_rlc.map");
  EXPECT_EQ(TITLE, "RLC charging");
  EXPECT_EQ(DELT, 50e-6);
  EXPECT_EQ(PRINT_STEP, 1e-4);
  EXPECT_EQ(FINTIM, 0.02);
  EXPECT_EQ(NSUBSYS, 1);
  EXPECT_EQ(NPGBS, 2);
  // Map sections.
  EXPECT_EQ(SSDIM(1), 3);
  EXPECT_EQ(SUBS(1), 1);
  EXPECT_EQ(INODE, 2);
  EXPECT_EQ(ISUBS, 0);
  EXPECT_EQ(NODE(1), 1) << "the page's subsystem";
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(NODE(2 + k), k);
  EXPECT_EQ(STOF(2), 0.5);
  EXPECT_EQ(CX(1), 2.5);
  EXPECT_EQ(CXMAP(1), 1);
  EXPECT_EQ(CXMAP(2), 1);
  EXPECT_EQ(NMPGB, 1);
  EXPECT_EQ(MPGBS(1), 2);
  EXPECT_EQ(PGBNAME(1), "Vc    capacitor voltage");
  EXPECT_EQ(PGBNAME(2), "Il    inductor current");
  // Page sections: the starting voltage and the four branches in file order.
  EXPECT_EQ(VNODE(3, 1), 0.25);
  ASSERT_EQ(NBRANCH(1), 4);
  const int ef[4] = {1, 1, 3, 2}, et[4] = {0, 2, 0, 3};
  for (int b = 1; b <= 4; ++b) {
    EXPECT_EQ(IEF(b, 1), ef[b - 1]) << b;
    EXPECT_EQ(IET(b, 1), et[b - 1]) << b;
  }
  EXPECT_TRUE(SOURCE(1, 1));
  EXPECT_EQ(EBR(1, 1), 10.0);
  EXPECT_EQ(BRANCH_R(2, 1), 1.0);
  EXPECT_EQ(BRANCH_L(2, 1), 0.01);
  EXPECT_DOUBLE_EQ(BRANCH_C(3, 1), 100e-6);
  EXPECT_EQ(BRANCH_R(4, 1), 1e-3);
  EXPECT_EQ(NBUS(1), 3);
}

TEST_F(CaseReader, RlcCaseEndToEnd) {
  const std::string out = read_case();
  // Data, ignored and empty transformer and line sections pass in silence.
  EXPECT_EQ(out, "");
  expect_rlc_case();
}

TEST_F(CaseReader, LaterRunReadsTheSameCaseAfresh) {
  read_case();
  // A second run keeps the arrays but clears them before reading again.
  IRUN = 2;
  TITLE = "changed";
  NODE(3) = 99;
  EXPECT_EQ(read_case(), "");
  expect_rlc_case();
}

TEST_F(CaseReader, UnknownSectionsAreReportedAndSkipped) {
  ScratchDir::write("case.map", kHead +
                                    "MAP: p1.dat\n 1 3 1 2 3\n"
                                    "MAP: p2.dat\n 1 2 3 1\n"
                                    "ENDCASE:\n");
  // A misspelled key, then an include line that the loop takes as the key
  // "INCLUDE:" before reading on in the included file.
  ScratchDir::write("p1.dat",
                    "BRANCHS:\n 1 0 R 5.0\n 1 2 X nonsense\n"
                    "VOLTAGES:\n 2 1.5\n"
                    "INCLUDE 'inc.dat'\n"
                    "ENDPAGE\n");
  ScratchDir::write("inc.dat", "! included\nBRANCHES:\n 1 2 R 7.0\nENDPAGE\n");
  ScratchDir::write("p2.dat", "BRANCHES:\n 1 2 L 0.5\nENDPAGE:\n");
  CASEFILE = "case.map";
  const std::string out = read_case();
  EXPECT_EQ(out, unknown_line("BRANCHS:") + unknown_line("INCLUDE:"));
  EXPECT_EQ(VNODE(2, 1), 1.5);
  ASSERT_EQ(NBRANCH(1), 2) << "the misspelled section's branch is skipped";
  EXPECT_EQ(BRANCH_R(1, 1), 7.0);
  // The second page's map starts two entries after the first page's nodes.
  EXPECT_EQ(INODE, 2 + 3 + 2);
  EXPECT_EQ(IEF(2, 1), 3);
  EXPECT_EQ(IET(2, 1), 1);
  EXPECT_EQ(BRANCH_L(2, 1), 0.5);
  EXPECT_EQ(TITLE, "small");
  EXPECT_EQ(IUNIT, 49);
}

TEST_F(CaseReader, UntitledCaseWithoutPages) {
  ScratchDir::write(
      "case.map",
      "DIMENSIONS:\n SUBSYS = 1\nPARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.01\n"
      "IGNORE:\n anything at all\nENDCASE:\n");
  CASEFILE = "case.map";
  EXPECT_EQ(read_case(), "");
  EXPECT_EQ(TITLE, "**Untitled**");
  EXPECT_EQ(INODE, 0);
  EXPECT_EQ(MAP_LAYOUT, "");
  EXPECT_EQ(SCREEN_PMIN, -2.0);
  EXPECT_EQ(SCREEN_PMAX, 2.0);
  EXPECT_EQ(IUNIT, 49);
}

TEST_F(CaseReader, CaseWithoutSubsystemSizesGetsItsMatricesAtItsEnd) {
  // Starting voltages name a node but no branch needs a matrix while the
  // case is read; the solution still takes every subsystem's matrices.
  const std::string head =
      "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n NNODES = 12\n SUBSYSPAGE = 2\n NPAGES = 2\n"
      "PARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.01\n";
  ScratchDir::write("global.map", head + "MAP: p.dat\n 1 3 1 2 3\nENDCASE:\n");
  ScratchDir::write("p.dat", "VOLTAGES:\n 2 1.5\nENDPAGE\n");
  ScratchDir::write("per_subsystem.map", head + " USE_SUBSYSDIM = YES\nENDCASE:\n");

  CASEFILE = "global.map";
  EXPECT_EQ(read_case(), "");
  EXPECT_EQ(NBUS(1), 2);
  EXPECT_EQ(SSMAT_SIZE(1), 3);
  EXPECT_EQ(SSMAT_G(1)(2, 2), 0.0);
  EXPECT_TRUE(SSMAT_GPAT(1)(2, 2));

  release();
  IUNIT = 49;
  CASEFILE = "per_subsystem.map";
  EXPECT_EQ(read_case(), "");
  const MatView<double> tri = SSMAT_TRI(1);
  EXPECT_EQ(tri.n1, 0) << "no size was given: an empty matrix";
  EXPECT_EQ(tri.n2, 0);
}

TEST_F(CaseReader, EndOfCaseStops) {
  struct Case {
    const char* why;
    std::string map;
    std::string page;
    std::string lines;
  };
  const Case cases[] = {
      {"ENDCASE: in a page", kHead + "MAP: p.dat\n 1 2 1 2\nENDCASE:\n", "BRANCHES:\n 1 2 R 1.0\nENDCASE:\n",
       " Missplaced ENDCASE: keyword in data file\n Probably this should have been an ENDPAGE:\n"},
      {"nodes without a subsystem",
       "DIMENSIONS:\n NODES = 3\nPARAMETERS:\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n FINISH_TIME = 0.01\nENDCASE:\n",
       "", " If you have electrical nodes you must have\n at least one subsystem.\n"},
  };
  for (const Case& c : cases) {
    const std::string out = stopped_read(c.map, c.page);
    EXPECT_NE(out.find(c.lines), std::string::npos) << c.why << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by ENDCASE"), std::string::npos) << c.why << out;
  }
}

// A data line that no section owns stops the run and shows the line: after
// a page's end in the map file (reading it again would never move on), or
// at the head of a page file.
TEST_F(CaseReader, DataLineThatNoSectionOwnsStops) {
  struct Case {
    const char* why;
    std::string map, page;
    const char* said;
    const char* line;
    const char* by;
  };
  const Case cases[] = {
      {"after a page end", kHead + "MAP: p.dat\n 1 2 1 2\n 5 6\nENDCASE:\n", "BRANCHES:\n 1 2 R 1.0\nENDPAGE\n",
       " ERROR: Data line after the end of a page in map file: case.map", "  5 6", "ENDPAGE"},
      {"before a page's first section", kHead + "MAP: p.dat\n 1 2 1 2\nENDCASE:\n",
       "! no section key\n 1 0 R 1.0\nENDPAGE\n", " ERROR: Data line before the first section of page file: p.dat",
       "  1 0 R 1.0", "READDATA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string out = stopped_read(c.map, c.page);
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_NE(out.find(std::string(" Following is the last read data line:\n") + c.line), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("ERROR: Abnormal termination of KAVEL by ") + c.by), std::string::npos) << out;
  }
}

TEST_F(CaseReader, PageEndBelowTheMapFile) {
  // Met by the loop below the map file with a line still to read there:
  // the map file has had more page ends than pages.
  ScratchDir::write("below.txt", " 7 8\n");
  ASSERT_TRUE(UNIT_OPEN(49, "below.txt", openmode::READ));
  SECTION_KEY = "ENDPAGE:";
  MAPFILE_NAME = "case.map";
  const std::string out = stop_output(ENDPAGE);
  EXPECT_NE(out.find(" Extra pages in map file: case.map"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by ENDPAGE"), std::string::npos) << out;

  // An end line in the map file itself closes it, and the line reader stops
  // at the unit below, where nothing is open.
  EXPECT_NE(stopped_read(kHead + "MAP: p.dat\n 1 2 1 2\nENDPAGE\nENDCASE:\n", "BRANCHES:\n 1 2 R 1.0\nENDPAGE\n")
                .find(" Error Reading Unit#           49"),
            std::string::npos);
}

// Each page's "TRANSFORMERS:" section goes to the transformer reader, which
// hands the next key back: the page's sections after it are read, and a
// repeat entry on the next page copies the entry of the page before.
TEST_F(CaseReader, TransformerSectionsOfEveryPageAreRead) {
  std::string head = kHead;
  head.insert(head.find("PARAMETERS:"), " WINDINGS = 2\n TRAFOS = 2\n");
  ScratchDir::write("case.map", head + "MAP: p1.dat\n 1 2 1 2\nMAP: p2.dat\n 1 1 3\nENDCASE:\n");
  ScratchDir::write("p1.dat",
                    "TRANSFORMERS:\n 2 0 /\n 1 0 0.1 0.5 /\n 2 0 0.02 0.4 0.2 0.7 /\nBRANCHES:\n 1 2 R 1.0\nENDPAGE\n");
  ScratchDir::write("p2.dat", "TRANSFORMERS:\n 888 /\n 1 0 /\n 0 1 /\nENDPAGE\n");
  CASEFILE = "case.map";
  NXFMR = 0;
  EXPECT_EQ(read_case(), "");
  ASSERT_EQ(NXFMR, 2);
  EXPECT_EQ(NXFMR_SS(1), 2);
  EXPECT_EQ(NBRANCH(1), 1);
  EXPECT_EQ(NBUS(1), 3);
  EXPECT_EQ(XFMR_NODE1(1, 2), 3);
  EXPECT_EQ(XFMR_NODE2(2, 2), 3);
  EXPECT_EQ(XFMR_GMAT(1, 2, 2), XFMR_GMAT(1, 2, 1));
  EXPECT_NE(XFMR_GMAT(1, 2, 1), 0.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
