#include "input/dimension_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "input/alloc_arrays.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/console_capture.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::filesystem::path kFixtures = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/input";

std::string fixture(const char* name) { return ScratchDir::read((kFixtures / name).string()); }

class DimensionReader : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
    reset();
  }
  static void reset() {
    IUNIT = 49;
    SECTION_KEY = "MAINPAGE:";
    LAST_LINE = "";
    FILENAME = "";
    MAPFILE_NAME = "";
    CASEFILE = "";
    ECHO_DATA = false;
    START_MODE = "DATA";
    IRUN = 1;
    DELT = -1.0;
    ND.fill(0);
    NDA.fill(0);
    NSUBSYS = 0;
    NPGBS = 0;
  }
  // Opens the map file on unit 50, as the case reader does, and reads its
  // dimensions.
  static void read_map(const char* name) {
    CASEFILE = name;
    MAPFILE_NAME = name;
    FILENAME = name;
    OPENFILE();
    RDDIM();
  }
  // A later run of a multiple run, against arrays allocated with room
  // for everything: no pre-scan, no allocation, only the entries.
  static void read_later_run(const char* name, const char* mode) {
    IRUN = 2;
    START_MODE = mode;
    NDA.fill(1 << 29);
    NDA(dim::STORF) = std::numeric_limits<int>::max();
    read_map(name);
  }
  static std::string next_record() {
    Text72 t;
    EXPECT_EQ(UNIT_READ_TEXT(IUNIT, t), ReadStatus::OK);
    return t.str();
  }
};

// A map file with the given dimension entries and a parameters section.
std::string map_with(const std::string& entries) {
  return "DIMENSIONS:\n" + entries + "PARAMETERS:\n TIME_STEP = 50e-6\nENDCASE:\n";
}

TEST_F(DimensionReader, EntriesGiveTheRequestedDimensions) {
  struct Case {
    const char* mode;
    std::string entries;
    std::vector<std::pair<int, int>> nd;  // dimensions other than 0 (and UMEC 5)
  };
  const Case cases[] = {
      {"DATA", " NODES = 10\n", {{1, 10}, {19, 46}}},
      {"DATA", " NODES = 10\n SPARSITY = 5\n", {{1, 10}, {19, 5}}},
      {"DATA", " SPARSITY = 5\n NODES = 10\n", {{1, 10}, {19, 46}}},
      {"DATA", " NODES = 0\n", {{19, 1}}},
      // The largest node count whose triangle still fits a 32-bit size.
      {"DATA", " NODES = 65536\n", {{1, 65536}, {19, 2147450881}}},
      // Room to grow, only for a case started from its data.
      {"DATA", " STOR = 500\n STORF = 20\n", {{10, 10500}, {29, 1020}}},
      {"SNAP", " STOR = 500\n STORF = 20\n", {{10, 500}, {29, 20}}},
      {"DATA",
       " STORL = 0\n STORI = 1\n STORC = 2\n RTCL = 3\n RTCI = 4\n RTCF = 5\n RTCC = 6\n",
       {{27, 1000}, {28, 1001}, {30, 1002}, {61, 1003}, {62, 1004}, {63, 1005}, {64, 1006}}},
      {"DATA", " STORF = 2147482647\n", {{29, 2147483647}}},
      {"DATA", " UMEC = 12\n HARM_N = 99\n", {{9, 12}}},
      {"DATA",
       " SUBSYS = 4\n PGBS = 9\n TXRX = 3\n TLINES-MFDTD = 2\n MAXINC-MFDTD = 8\n VARS=7\n",
       {{2, 4}, {13, 9}, {38, 3}, {53, 2}, {57, 8}, {11, 7}}},
      // The first token rule: quotes and "#" before the name, a second
      // value and a comment after the first.
      {"DATA", "\"#WINDINGS\" = 3, 4\n CX = 2 / comment\n#TRAFOS=1\n", {{3, 3}, {16, 2}, {4, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode + (" " + c.entries));
    ScratchDir dir;
    ScratchDir::write("case.map", map_with(c.entries));
    reset();
    const std::string out = run_output([&] { read_later_run("case.map", c.mode); });
    EXPECT_EQ(out, "") << "no warning";
    std::array<int, 71> want{};
    want[9] = 5;
    for (const auto& [k, v] : c.nd) want[static_cast<std::size_t>(k)] = v;
    for (int k = 1; k <= dim::COUNT; ++k) EXPECT_EQ(ND(k), want[static_cast<std::size_t>(k)]) << "ND" << k;
    EXPECT_EQ(NSUBSYS, ND(dim::SUBSYS));
    EXPECT_EQ(NPGBS, ND(dim::PGBS));
    EXPECT_EQ(SECTION_KEY.str(), "PARAMETERS:");
    EXPECT_EQ(next_record(), " TIME_STEP = 50e-6") << "the file stands after the next key";
    EXPECT_DOUBLE_EQ(DELT, -1.0) << "no pre-scan on a later run";
    CLOSE_ALL_UNITS();
  }
}

TEST_F(DimensionReader, BadEntriesStopTheRun) {
  struct Case {
    std::string map;
    const char* message;
  };
  const Case cases[] = {
      {map_with(" NODES =\n"), " Empty dimension for NODES"},
      {map_with(" NODES\n"), " Empty dimension for NODES"},
      {map_with(" HARM_N =   \n"), " Empty dimension for HARM_N"},
      {map_with(" NODES = ,\n"), " Empty dimension for NODES"},
      {map_with(" STOR = -5\n"), " Negative dimesion           -5  for STOR"},
      {map_with(" NODES = 1.5\n"), " Error while reading map file\n case.map"},
      {map_with(" NODES = 3000000000\n"), " Error while reading map file\n case.map"},
      {map_with(" NODES = 65537\n"), " ERROR: Dimension too large for NODES:       65537"},
      {map_with(" STOR = 2147480000\n"), " ERROR: Dimension too large for STOR:  2147480000"},
      {"PARAMETERS:\n TIME_STEP = 50e-6\n", " First section in map/snap file must be DIMENSIONS:"},
      {" NODES = 3\nDIMENSIONS:\n", " First section in map/snap file must be DIMENSIONS:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ScratchDir dir;
    ScratchDir::write("case.map", c.map);
    reset();
    const std::string out = stop_output([] { read_map("case.map"); });
    EXPECT_THAT(out, HasSubstr(c.message));
    EXPECT_THAT(out, HasSubstr(" Map/snap file name: case.map"));
    EXPECT_THAT(out, HasSubstr("ERROR: Abnormal termination of KAVEL by RDDIM"));
  }
}

TEST_F(DimensionReader, MapEndingInsideTheSectionStopsInTheLineReader) {
  ScratchDir dir;
  ScratchDir::write("case.map", "DIMENSIONS:\n NODES = 3\n");
  const std::string out = stop_output([] { read_later_run("case.map", "DATA"); });
  EXPECT_THAT(out, HasSubstr("End_Of_File while reading data file case.map"));
}

TEST_F(DimensionReader, UnknownNameIsReportedAndReadingGoesOn) {
  ScratchDir dir;
  ScratchDir::write("case.map", map_with(" NODS = 4\n NODES = 5\n"));
  MAPFILE_NAME = "case.map";
  const std::string out = run_output([] { read_later_run("case.map", "DATA"); });
  EXPECT_THAT(out, StartsWith(" Unknown Dimension in map/snap file["));
  EXPECT_THAT(out, HasSubstr("\n WARNING: Unknown dimension: NODS  "));
  EXPECT_THAT(out, HasSubstr("\n or in-line data in map file: case.map"));
  EXPECT_THAT(out, HasSubstr("\n Continuing reading map file\n"));
  EXPECT_EQ(ND(dim::NODES), 5);
}

TEST_F(DimensionReader, TransformersWithoutWindingsAreWarnedAbout) {
  const std::string warning = " WARNING: Detected inconsistency between the number of transformers[";
  const char* rest =
      " and the maximum number of windings per transformer.\n"
      " The likely cause is an incorrect usage of the script directives\n"
      " #TRANSFORMERS and #WINDINGS in custom models.\n";
  struct Case {
    const char* entries;
    bool warned;
  };
  for (const Case& c : {Case{" TRAFOS = 2\n WINDINGS = 1\n", true}, Case{" TRAFOS = 2\n", true},
                        Case{" TRAFOS = 2\n WINDINGS = 2\n", false}, Case{" WINDINGS = 1\n", false}}) {
    SCOPED_TRACE(c.entries);
    ScratchDir dir;
    ScratchDir::write("case.map", map_with(c.entries));
    reset();
    const std::string out = run_output([] { read_later_run("case.map", "DATA"); });
    if (c.warned) {
      EXPECT_THAT(out, StartsWith(warning));
      EXPECT_THAT(out, HasSubstr(std::string("]\n") + rest));
    } else {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(SECTION_KEY.str(), "PARAMETERS:") << "reading goes on";
    CLOSE_ALL_UNITS();
  }
}

// The first run of a case started from its data walks the case (pages,
// includes and line sections) before it allocates, and the real reading
// then starts at the parameters of a freshly opened map file.
TEST_F(DimensionReader, FirstRunWalksTheCaseThenAllocates) {
  InFolder here(kFixtures);
  ECHO_DATA = true;
  const std::string out = run_output([] { read_map("dims_map.txt"); });
  ECHO_DATA = false;

  // Every page and the include were opened; a key that follows a key or a
  // line section at once was acted on, not passed over; nothing after the
  // include's end was read.
  EXPECT_THAT(out, HasSubstr(" ! page one"));
  EXPECT_THAT(out, HasSubstr(" ! included file"));
  EXPECT_THAT(out, HasSubstr(" ! page two"));
  EXPECT_THAT(out, HasSubstr(" ! page three"));
  EXPECT_THAT(out, Not(HasSubstr("after the end of the included file")));
  EXPECT_DOUBLE_EQ(DELT, 25e-6) << "the time step the line sizes need";

  EXPECT_EQ(IUNIT, 50);
  for (int u = 51; u <= 53; ++u) EXPECT_FALSE(UNIT_IS_OPEN(u)) << u;
  EXPECT_EQ(SECTION_KEY.str(), "PARAMETERS:");
  EXPECT_EQ(next_record(), " TITLE = 'Pre-scan case'");

  // Allocated from the requested sizes.
  EXPECT_EQ(ND(dim::STOR), 10500);
  EXPECT_EQ(ND(dim::STORL), 0) << "an absent key gets no room added";
  struct Alloc {
    int k, nda;
  };
  for (const Alloc& a :
       {Alloc{dim::NODES, 12}, Alloc{dim::SUBSYS, 2}, Alloc{dim::STOR, 10500}, Alloc{dim::STORF, 1020},
        Alloc{dim::PGBS, 10}, Alloc{dim::UMEC, 10}, Alloc{dim::SPARSITY, 67}, Alloc{dim::STORL, 1}, Alloc{14, 1}})
    EXPECT_EQ(NDA(a.k), a.nda) << "NDA" << a.k;
  // The line sizes of the three lines the walk met: 40, 20 and 10 steps.
  for (const Alloc& a : {Alloc{dim::TLINES, 3}, Alloc{dim::MAXMODES, 1}, Alloc{dim::TRAVWAVES, 70},
                         Alloc{dim::NUMMODES, 3}, Alloc{dim::TLINES_TOTAL, 3}})
    EXPECT_EQ(ND(a.k), a.nda) << "ND" << a.k;
  ASSERT_TRUE(STOR.allocated());
  EXPECT_EQ(STOR.size(), 10500u);
  ASSERT_TRUE(SSDIM.allocated());
  EXPECT_EQ(SSDIM.extent(1), 2);
  EXPECT_EQ(NSUBSYS, 2);
  EXPECT_EQ(NPGBS, 9);
}

// A later run of a multiple run from data reads the same case: the lines
// need what the first run's walk found, and the line arrays were sized by
// it, also where the map file asks for more (which would otherwise stop
// the later run as short of room).
TEST_F(DimensionReader, LaterRunKeepsTheLineSizesTheWalkFound) {
  ScratchDir dir;
  for (const char* f : {"dims_include.txt", "dims_page1.txt", "dims_page2.txt", "dims_page3.txt"})
    std::filesystem::copy_file(kFixtures / f, f);
  std::string map = ScratchDir::read((kFixtures / "dims_map.txt").string());
  map.insert(map.find(" STOR = 500"), " TLINES = 5\n TRAVWAVES = 90\n NUMMODES = 4\n");
  ScratchDir::write("dims_map.txt", map);
  run_output([] { read_map("dims_map.txt"); });
  CLOSE_ALL_UNITS();
  struct Size {
    int k, n;
  };
  const Size walked[] = {{dim::TLINES, 3}, {dim::TRAVWAVES, 70}, {dim::NUMMODES, 3}, {dim::TLINES_TOTAL, 3}};
  for (const Size& w : walked) EXPECT_EQ(NDA(w.k), w.n) << w.k;

  IRUN = 2;
  IUNIT = 49;
  run_output([] { read_map("dims_map.txt"); });
  for (const Size& w : walked) EXPECT_EQ(ND(w.k), w.n) << w.k;
  EXPECT_EQ(ND(dim::STOR), 10500) << "the other entries as the map file gives them";
  CLOSE_ALL_UNITS();
}

TEST_F(DimensionReader, SnapshotAllocatesAtOnceWithoutWalking) {
  ScratchDir dir;
  ScratchDir::write("case.snp", "DIMENSIONS:\n STOR = 500\n SUBSYS = 3\nPARAMETERS:\n TIME_STEP = 1e-3\n");
  START_MODE = "SNAP";
  read_map("case.snp");
  EXPECT_EQ(NDA(dim::STOR), 500);
  EXPECT_EQ(STOR.size(), 500u);
  EXPECT_EQ(SSDIM.extent(1), 3);
  EXPECT_DOUBLE_EQ(DELT, -1.0);
  EXPECT_EQ(next_record(), " TIME_STEP = 1e-3");
}

TEST_F(DimensionReader, PreScanStops) {
  struct Case {
    std::string map;
    std::vector<std::pair<const char*, std::string>> files;
    std::vector<const char*> lines;
  };
  const Case cases[] = {
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 0\nENDCASE:\n",
       {},
       {" ERROR: Undefined, Zero or Negative time-step", " Data file name: case.map", "KAVEL by RDDIM"}},
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = -1e-6\nENDCASE:\n",
       {},
       {" ERROR: Undefined, Zero or Negative time-step"}},
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = fifty\nENDCASE:\n",
       {},
       {" Error while reading map file", " Map/snap file name: case.map"}},
      // What was too large, and how large.
      {"DIMENSIONS:\n STOR = 300000000\nPARAMETERS:\n TIME_STEP = 5e-5\nENDCASE:\n",
       {},
       {" Problems in dynamic allocation from data file\n"
        " Storage too large: an array of 300010000 values, 2400080000 bytes, beyond the 2147483647 bytes one array may "
        "take\n"
        " The largest dimension: STOR = 300010000\n",
        "KAVEL by RDDIM"}},
      // A step so short that a line's travel times take half a billion: the
      // pre-scan names the mode that takes the buffers past one array.
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 1E-12\nMAP: page.txt\nENDCASE:\n",
       {{"page.txt",
         "TLINES:\n 3 0 3 1 60 60 50 1E-6 1E-6\n 34 16 0.2 650 0.25 0.25 /\n 35 17 0.168 380 0.05 0.05 /\n"
         " 36 18 0.168 380 0.05 0.05 /\nENDPAGE\n"}},
       {" ERROR: DSLINTDIM: The travel time of mode 2 of line # 1, 0.168 ms, is 1.68e+08 time steps of TIME_STEP = "
        "1e-12 s:\n the lines' travelling wave buffers (TRAVWAVES) would need more than the 268435455 values one "
        "array may hold\n",
        " 35 17 0.168 380 0.05 0.05 /", " Data file name: page.txt", "KAVEL by DSLINTDIM"}},
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 5e-5\nMAP: nowhere.txt\nENDCASE:\n",
       {},
       {" KAVEL: Error while opening file for read: nowhere.txt", "KAVEL by OPENFILE"}},
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 5e-5\nMAP: page.txt\n",
       {{"page.txt", "BRANCHES:\nENDPAGE\n"}},
       // The page has ended: the map file, read on, ends without its
       // "ENDCASE:"; the line shown is the page's last.
       {" End_Of_File while reading data file case.map", " Data file name: page.txt"}},
      // A page that is the map file itself, or that names it again.
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 5e-5\nMAP: case.map\n 1 0\nENDCASE:\n",
       {},
       {" ERROR: File named again while it is being read: case.map", "KAVEL by OPENFILE"}},
      {"DIMENSIONS:\nPARAMETERS:\n TIME_STEP = 5e-5\nMAP: page.txt\n 1 0\nENDCASE:\n",
       {{"page.txt", "MAP: case.map\n 1 0\nENDPAGE\n"}},
       // The page whose line names the map file again.
       {" ERROR: File named again while it is being read: case.map", " Data file name: page.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    ScratchDir dir;
    ScratchDir::write("case.map", c.map);
    for (const auto& [name, text] : c.files) ScratchDir::write(name, text);
    reset();
    const std::string out = stop_output([] { read_map("case.map"); });
    for (const char* l : c.lines) EXPECT_THAT(out, HasSubstr(l));
  }
}

TEST_F(DimensionReader, EndCaseInsideAPageStillReopensTheMapAlone) {
  ScratchDir dir;
  ScratchDir::write("case.map",
                    "DIMENSIONS:\n NODES = 2\nPARAMETERS:\n TIME_STEP = 5e-5\nMAP: page.txt\n 1 2\nENDCASE:\n");
  ScratchDir::write("page.txt", "BRANCHES:\n 1 0 1.0\nENDCASE:\n");
  read_map("case.map");
  EXPECT_EQ(IUNIT, 50);
  EXPECT_FALSE(UNIT_IS_OPEN(51));
  EXPECT_EQ(SECTION_KEY.str(), "PARAMETERS:");
  EXPECT_EQ(next_record(), " TIME_STEP = 5e-5");
}

// A map file without a parameters section: the reading after the walk
// stands where it would without one, at the key after the dimensions.
TEST_F(DimensionReader, WalkReturnsWithTheKeyAfterTheDimensions) {
  ScratchDir dir;
  ScratchDir::write("case.map", "DIMENSIONS:\n NODES = 2\nSUBS:\n 1\nENDCASE:\n");
  read_map("case.map");
  EXPECT_EQ(SECTION_KEY.str(), "SUBS:");
  EXPECT_EQ(IUNIT, 50);
}

TEST_F(DimensionReader, LaterRunIsCheckedAgainstTheFirstRunsArrays) {
  ScratchDir dir;
  ScratchDir::write("run1.map", map_with(" NODES = 12\n STOR = 100\n"));
  read_map("run1.map");
  CLOSE_ALL_UNITS();
  const double* stor = STOR.data();

  // The same sizes fit; nothing is allocated again.
  IRUN = 2;
  IUNIT = 49;
  ScratchDir::write("run2.map", map_with(" NODES = 12\n STOR = 100\n"));
  read_map("run2.map");
  EXPECT_EQ(STOR.data(), stor);
  EXPECT_EQ(NDA(dim::NODES), 12);
  CLOSE_ALL_UNITS();

  IUNIT = 49;
  ScratchDir::write("run3.map", map_with(" NODES = 13\n STOR = 100\n"));
  const std::string out = stop_output([] { read_map("run3.map"); });
  EXPECT_THAT(out, StartsWith(" ERROR: Insufficient # of nodes (ND1):\n"
                              " Required:   13;   Available:   12\n"
                              " ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
                              " NDCHECK: Report this problem. \n"));
  EXPECT_THAT(out, HasSubstr("ERROR: Abnormal termination of KAVEL by NDCHECK"));
  EXPECT_THAT(out, HasSubstr(" Map/snap file name: run3.map"));
}

// Every shortfall is reported, in ascending dimension number, in the
// columns the Fortran runtime gives the report's edit descriptors.
TEST_F(DimensionReader, CheckReportsEveryShortfall) {
  NDA.fill(1);
  ND(dim::NODES) = 12;
  NDA(dim::NODES) = 10;
  ND(dim::STOR) = 123456;
  NDA(dim::STOR) = 10010;
  ND(dim::TXRX) = 5;
  // Not checked, however large.
  ND(dim::UMEC) = 50;
  ND(dim::SPARSITY) = 100;
  ND(dim::TLINES_TOTAL) = 9;
  // Equal fits.
  ND(dim::BRANCHES) = 1;
  const std::string out = stop_output([] { NDCHECK(); });
  EXPECT_THAT(out, StartsWith(fixture("ndcheck_report.txt")));
}

TEST_F(DimensionReader, CheckPassesWhenEverythingFits) {
  NDA.fill(3);
  ND.fill(3);
  EXPECT_EQ(run_output([] { NDCHECK(); }), "");
}

// The table in the Fortran runtime's columns, and read back by RDDIM as a
// snapshot's section: the used sizes come back, not the allocated ones.
TEST_F(DimensionReader, WrittenTableReadsBackTheUsedSizes) {
  for (int k = 1; k <= dim::COUNT; ++k) {
    ND(k) = 7 * k - 3;
    NDA(k) = ND(k) + 1000 * k;
  }
  ND(dim::NODES) = 12;
  NDA(dim::NODES) = 20;
  ND(dim::SPARSITY) = 67;
  NDA(dim::STOR) = 123456789;
  std::array<int, 71> used{};
  for (int k = 1; k <= dim::COUNT; ++k) used[static_cast<std::size_t>(k)] = ND(k);

  ScratchDir dir;
  ASSERT_TRUE(UNIT_OPEN(60, "snap.snp", openmode::NEW));
  WRDIM(60);
  ASSERT_TRUE(UNIT_WRITE_RECORD(60, "PARAMETERS:"));
  UNIT_CLOSE(60);
  const std::string written = ScratchDir::read("snap.snp");
  EXPECT_EQ(written, fixture("wrdim_table.txt") + "PARAMETERS:\n");

  read_later_run("snap.snp", "SNAP");
  const std::vector<int> unkeyed = {14, 18, 20, 39, 40, 50, 51, 52, 59, 60, 65, 66, 67, 68, 69, 70};
  for (int k = 1; k <= dim::COUNT; ++k) {
    const bool keyed = std::find(unkeyed.begin(), unkeyed.end(), k) == unkeyed.end();
    EXPECT_EQ(ND(k), keyed ? used[static_cast<std::size_t>(k)] : 0) << "ND" << k;
  }
}

TEST_F(DimensionReader, WriteFailureStops) {
  const std::string out = stop_output([] { WRDIM(77); });
  EXPECT_THAT(out, HasSubstr(" Error occurred while writing dimensions to file"));
  EXPECT_THAT(out, HasSubstr("KAVEL by WRDIM"));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
