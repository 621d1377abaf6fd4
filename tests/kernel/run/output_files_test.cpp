// Output-channel files (names, rows against gfortran, descriptions,
// limiting, failures), the console plot and the progress line.
#include "kernel/run/output_files.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/parameters.h"
#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/run_state.h"
#include "kernel/network/output_channels.h"
#include "tests/support/console_capture.h"
#include "tests/support/doc_figures.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The gfortran rows: two of the sample at step 3, one of the relabelled
// snapshot-start sample.
std::vector<std::string> reference_rows() {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/output_rows.txt");
  std::stringstream s;
  s << f.rdbuf();
  return lines_of(s.str());
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal stop releases the arrays, so each test allocates its own.
    PGB.allocate({1000});
    PGBNAME.allocate({1000});
    MPGBS.allocate({1000});
    PGB.fill(0.0);
    PGBNAME.fill(Text200("PGB"));
    IUNIT = 49;
    IOUTUNIT = 0;
    LASTRUN = true;
    IRUN = 1;
    NPGBS = 11;
    NMPGB = 0;
    OUTFILE_NAME = "out";
    TITLE = "Test case title";
    DELT = 5e-5;
    ISTEP = 3;
    SNAP_IIISNP = 0;
    RELABEL_TIME = false;
    LINKED = false;
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    IOUTUNIT = 0;
  }
  // The names that the report lists, in order.
  static std::vector<std::string> reported_names() {
    testing::internal::CaptureStdout();
    OUTPUTFILE(outmode::REPORT);
    std::vector<std::string> names;
    for (const std::string& l : lines_of(testing::internal::GetCapturedStdout())) {
      EXPECT_EQ(l.substr(0, 21), "        Output file: ");
      EXPECT_EQ(l.size(), 21u + 34u) << "the name in a 34-column field";
      std::string n = l.substr(21);
      while (!n.empty() && n.back() == ' ') n.pop_back();
      names.push_back(n);
    }
    return names;
  }
  static std::string title_line() { return std::string(TITLE.view()) + "\n"; }
  ScratchDir dir_;
};

TEST_F(OutputFiles, NamesOfTheValueFiles) {
  struct Case {
    const char* name;
    bool last;
    int run, channels;
    std::vector<std::string> first;  // leading names
    std::string last_name;
    std::size_t count;
  };
  const Case cases[] = {
      {"out", true, 1, 25, {"out_01.out", "out_02.out", "out_03.out"}, "out_03.out", 3},
      {"out", false, 2, 12, {"out_r00002_01.out", "out_r00002_02.out"}, "out_r00002_02.out", 2},
      {"results.txt", true, 1, 10, {"results_01.out"}, "results_01.out", 1},
      {"my run", true, 1, 11, {"my_01.out", "my_02.out"}, "my_02.out", 2},
      {"abcdefghijklmnopqrstuvwxyz", true, 1, 10, {"abcdefghijklmnopqrst_01.out"}, "abcdefghijklmnopqrst_01.out", 1},
      // Beyond 99 files the base gives up a character for the third digit.
      {"abcdefghijklmnopqrstuvwxyz", true, 1, 1000, {"abcdefghijklmnopqrs_01.out"}, "abcdefghijklmnopqrs_100.out", 100},
      {"abcdefghijklmnopqrstuvwxyz",
       false,
       12345,
       991,
       {"abcdefghijklmnopqrs_r12345_01.out"},
       "abcdefghijklmnopqrs_r12345_100.out",
       100},
      // No more than 999 files, whatever the channel count.
      {"out", true, 1, 12000, {"out_01.out"}, "out_999.out", 999},
  };
  for (const Case& c : cases) {
    OUTFILE_NAME = c.name;
    LASTRUN = c.last;
    IRUN = c.run;
    NPGBS = c.last ? c.channels : 1000;
    NMPGB = c.last ? 0 : c.channels;
    const std::vector<std::string> names = reported_names();
    ASSERT_EQ(names.size(), c.count) << c.name << " " << c.channels;
    for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(names[i], c.first[i]);
    EXPECT_EQ(names.back(), c.last_name);
  }
  EXPECT_EQ(IOUTUNIT, 0) << "a report opens nothing";
}

TEST_F(OutputFiles, RowsMatchTheFortranRuntimeAndReplaceOldFiles) {
  // Longer files from an earlier run must not leave a tail behind.
  ScratchDir::write("out.inf", std::string(5000, 'x') + "\n");
  ScratchDir::write("out_01.out", std::string(5000, 'y') + "\n");
  const double raw[11] = {1e-120,           0.0,  1e120,      -1e120, kNaN, 0.1, 0.09999999999999999,
                          99999999999999.0, 1e14, -12345.678, 2.5e-99};
  for (int i = 1; i <= 11; ++i) PGB(i) = raw[i - 1];
  PGBNAME(1) = "Ia  current into bus 1   ";
  PGBNAME(2) = "";
  PGBNAME(11) = std::string(200, 'd');

  OUTPUTFILE(outmode::OPEN);
  EXPECT_EQ(IOUTUNIT, 49);
  EXPECT_EQ(IUNIT, 51) << "the two value files stay on the stack";
  EXPECT_TRUE(UNIT_IS_OPEN(50));
  EXPECT_TRUE(UNIT_IS_OPEN(51));
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  EXPECT_FALSE(UNIT_IS_OPEN(50));
  EXPECT_FALSE(UNIT_IS_OPEN(51));
  EXPECT_EQ(IUNIT, 51) << "closing leaves the counter to the engine";
  EXPECT_EQ(IOUTUNIT, 49);

  const std::vector<std::string> ref = reference_rows();
  ASSERT_EQ(ref.size(), 3u);
  EXPECT_EQ(ScratchDir::read("out_01.out"), title_line() + ref[0] + "\n");
  EXPECT_EQ(ScratchDir::read("out_02.out"), title_line() + ref[1] + "\n");

  std::string inf = "Ia  current into bus 1\n\nPGB\nPGB\nPGB\nPGB\nPGB\nPGB\nPGB\nPGB\n" + std::string(200, 'd') + "\n";
  EXPECT_EQ(ScratchDir::read("out.inf"), inf);

  // The channels are limited in place, for whoever reads them next.
  const double want[11] = {
      0.0,    0.0,    9.9999999999999e+98, -9.9999999999999e+98, -9.9999999999999e+98, 0.1, raw[6], raw[7], raw[8],
      raw[9], 2.5e-99};
  for (int i = 1; i <= 11; ++i) EXPECT_EQ(PGB(i), want[i - 1]) << i;
}

TEST_F(OutputFiles, SnapshotStartRelabelsTheTimeColumn) {
  const double raw[10] = {99999999999999.5,
                          -0.5,
                          1.0 / 3.0,
                          2.0 / 3.0 * 1.0e-7,
                          123456.789012345678,
                          -1.0e-98,
                          1.0e99 * 0.5,
                          50.0,
                          1.0,
                          -7.0};
  for (int i = 1; i <= 10; ++i) PGB(i) = raw[i - 1];
  NPGBS = 10;
  SNAP_IIISNP = 1000;
  ISTEP = 1010;
  RELABEL_TIME = true;
  OUTPUTFILE(outmode::OPEN);
  OUTPUTFILE(outmode::ROW);
  // Without relabelling the time is the step's own.
  RELABEL_TIME = false;
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  const std::vector<std::string> rows = lines_of(ScratchDir::read("out_01.out"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], reference_rows()[2]);
  EXPECT_EQ(rows[2].substr(0, 24), "    0.50500000000000E-01");
}

TEST_F(OutputFiles, EarlierRunsWriteTheListedChannels) {
  LASTRUN = false;
  IRUN = 2;
  NPGBS = 9;
  NMPGB = 3;
  MPGBS(1) = 5;
  MPGBS(2) = 2;
  MPGBS(3) = 9;
  for (int i = 1; i <= 9; ++i) {
    PGB(i) = 10.0 * i;
    PGBNAME(i) = "head" + std::to_string(i) + std::string(10, '.') + "|tail of channel " + std::to_string(i) + "   ";
  }
  PGB(8) = 1e-200;  // not written, but limited all the same

  OUTPUTFILE(outmode::OPEN);
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  EXPECT_EQ(ScratchDir::read("out_r00002.inf"),
            "head1..........|tail of channel 5\n"
            "head2..........|tail of channel 2\n"
            "head3..........|tail of channel 9\n");
  const std::vector<std::string> rows = lines_of(ScratchDir::read("out_r00002_01.out"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1],
            "    0.15000000000000E-03     50.000000000000         20.000000000000         90.000000000000    ");
  EXPECT_EQ(PGB(8), 0.0);
  EXPECT_FALSE(std::filesystem::exists("out_r00002_02.out"));
}

// The values the files cannot hold are written as the limit, as before,
// and each channel that had any is told once when the run ends: its name,
// how many and the first time. A value at the limit itself is held as it
// is; a channel the run's files do not hold, or a row with no file open,
// is not counted; the counts start again after the report.
TEST_F(OutputFiles, ValuesBeyondTheLimitAreToldOncePerChannel) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  NPGBS = 4;
  PGBNAME(1) = "Ia  current into bus 1   ";
  PGBNAME(2) = "V2";
  PGBNAME(3) = "at the limit";
  PGBNAME(4) = "P";
  OUTPUTFILE(outmode::OPEN);
  struct Row {
    double v[4];
  };
  const Row rows[] = {
      {{1.0, 2.0, 9.9999999999999e+98, 4.0}},   {{1e99, kNaN, -9.9999999999999e+98, 4.0}},
      {{1.0, -kInf, 9.9999999999999e+98, 4.0}}, {{-1.5e300, 2.0, 9.9999999999999e+98, 4.0}},
      {{kNaN, 2.0, -9.9999999999999e+98, 4.0}},
  };
  ISTEP = 10;
  for (const Row& r : rows) {
    for (int i = 1; i <= 4; ++i) PGB(i) = r.v[i - 1];
    OUTPUTFILE(outmode::ROW);
    ISTEP += 2;
  }
  OUTPUTFILE(outmode::CLOSE);
  const std::vector<std::string> file = lines_of(ScratchDir::read("out_01.out"));
  ASSERT_EQ(file.size(), 6u);
  EXPECT_EQ(file[2],
            "    0.60000000000000E-03    0.99999999999999E+99   -0.99999999999999E+99   "
            "-0.99999999999999E+99     4.0000000000000    ");
  // The limit as the README gives it: the largest magnitude written, a
  // value beyond it written as the limit.
  const auto limit = doc_figures("README.md", "A value beyond {} is written as that limit");
  ASSERT_EQ(limit.size(), 1u);
  EXPECT_TRUE(quotes(limit[0], 9.9999999999999e+98));

  testing::internal::CaptureStdout();
  OUTPUT_LIMIT_REPORT();
  OUTPUT_LIMIT_REPORT();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING: Output channel Ia  current into bus 1: 3 values not a number or beyond "
            "+-9.9999999999999E+98, the first at 0.000600 s; written as the limit[           0 :           0 ]\n"
            " WARNING: Output channel V2: 2 values not a number or beyond +-9.9999999999999E+98, the first at "
            "0.000600 s; written as the limit[           0 :           0 ]\n");

  // A run before the last counts only the channels it lists, and a row
  // with no file open counts nothing.
  SetUp();
  LASTRUN = false;
  IRUN = 2;
  NPGBS = 3;
  NMPGB = 1;
  MPGBS(1) = 2;
  PGBNAME(2) = "listed";
  PGB(1) = kNaN;
  PGB(2) = 1e100;
  PGB(3) = kInf;
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::OPEN);
  ISTEP = 1;
  DELT = 2.5e-7;
  PGB(1) = kNaN;
  PGB(2) = 1e100;
  PGB(3) = kInf;
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  testing::internal::CaptureStdout();
  OUTPUT_LIMIT_REPORT();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " WARNING: Output channel listed: 1 value not a number or beyond +-9.9999999999999E+98, the first at "
            "0.000000250 s; written as the limit[           0 :           0 ]\n");
}

TEST_F(OutputFiles, NoChannelsNoFiles) {
  NPGBS = 0;
  OUTPUTFILE(outmode::OPEN);
  LASTRUN = false;
  NPGBS = 10;
  NMPGB = 0;
  OUTPUTFILE(outmode::OPEN);
  OUTPUTFILE(outmode::ROW);
  EXPECT_EQ(IOUTUNIT, 0);
  EXPECT_EQ(IUNIT, 49);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(OutputFiles, RowWithoutOpenFilesOnlyLimits) {
  PGB(1) = 1e300;
  testing::internal::CaptureStdout();
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(PGB(1), 9.9999999999999e+98);
  EXPECT_TRUE(std::filesystem::is_empty("."));
}

TEST_F(OutputFiles, UnknownModeIsReportedAndIgnored) {
  testing::internal::CaptureStdout();
  OUTPUTFILE(7);
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(said.rfind(" OUTPUTFILE:Unknown output file mode!", 0), 0u) << said;
}

// The status of a call that should end in the fatal stop, and its console text.
int stop_status(int mode, std::string& said) {
  testing::internal::CaptureStdout();
  int status = -1;
  try {
    OUTPUTFILE(mode);
  } catch (const FatalStop& s) {
    status = s.status;
  }
  said = testing::internal::GetCapturedStdout();
  return status;
}

// The files take their base from the name in a folder of it too; a name
// that loses anything to the cut (at its first blank or ".", at 20
// characters, or at 19 when the value files take three digits) is said
// once, at the first opening; a name that leaves the files no name of
// their own (hidden, nameless ".inf", "_01.out") stops the run there,
// with nothing written.
TEST_F(OutputFiles, NamesWithAFolderOrCutAndNamesThatNameNoFile) {
  std::filesystem::create_directory("sub");
  struct Case {
    const char* name;
    int channels;
    const char* first;  // the first value file
    const char* said;   // what the opening says
  };
  const Case cases[] = {
      {"out", 11, "out_01.out", ""},
      {"sub/x", 11, "sub/x_01.out", ""},
      {"results.txt", 11, "results_01.out", " Warning: output file name results.txt is cut to results\n"},
      {"sub/my run", 11, "sub/my_01.out", " Warning: output file name sub/my run is cut to sub/my\n"},
      {"abcdefghijklmnopqrstuvwxyz", 11, "abcdefghijklmnopqrst_01.out",
       " Warning: output file name abcdefghijklmnopqrstuvwxyz is cut to abcdefghijklmnopqrst\n"},
      {"abcdefghijklmnopqrst", 1000, "abcdefghijklmnopqrs_01.out",
       " Warning: output file name abcdefghijklmnopqrst is cut to abcdefghijklmnopqrs\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    OUTFILE_NAME = c.name;
    NPGBS = c.channels;
    std::string said = run_output([] { OUTPUTFILE(outmode::OPEN); });
    EXPECT_EQ(said, c.said);
    EXPECT_TRUE(std::filesystem::exists(c.first));
    OUTPUTFILE(outmode::CLOSE);
    // Once: the next run's opening under the same name says nothing.
    SetUp();
    OUTFILE_NAME = c.name;
    NPGBS = c.channels;
    said = run_output([] { OUTPUTFILE(outmode::OPEN); });
    EXPECT_EQ(said, "");
    OUTPUTFILE(outmode::CLOSE);
  }

  const char* const no_name =
      " No output file name: the files take their name from the answer up to its first blank or \".\"\n";
  for (const char* name : {"sub/../../outside/x", "../x", ".out", " out", "sub/", "sub/.x", "sub/ x"}) {
    SCOPED_TRACE(name);
    SetUp();
    OUTFILE_NAME = name;
    std::string said;
    EXPECT_EQ(stop_status(outmode::OPEN, said), 2000);
    EXPECT_EQ(said.rfind(no_name, 0), 0u) << said;
    EXPECT_EQ(IOUTUNIT, 0);
  }
  EXPECT_FALSE(std::filesystem::exists(".inf"));
  EXPECT_FALSE(std::filesystem::exists("sub/.inf"));
  EXPECT_FALSE(std::filesystem::exists("sub/_01.out"));
}

TEST_F(OutputFiles, OpeningTwiceStops) {
  OUTPUTFILE(outmode::OPEN);
  std::string said;
  EXPECT_EQ(stop_status(outmode::OPEN, said), 2000);
  EXPECT_NE(said.find(" ERROR: Multiple attempt to open output files!\n"), std::string::npos) << said;
}

TEST_F(OutputFiles, ListedChannelOutsideTheCaseStops) {
  LASTRUN = false;
  NPGBS = 9;
  NMPGB = 2;
  MPGBS(1) = 3;
  MPGBS(2) = 10;
  std::string said;
  EXPECT_EQ(stop_status(outmode::OPEN, said), 2000);
  EXPECT_NE(said.find("MPGBS:"), std::string::npos) << said;
  EXPECT_FALSE(std::filesystem::exists("out_r00002_01.out")) << "nothing is opened with a bad list";
}

// A failed write names its file and the system's reason. A full device
// (its writes fail with ENOSPC) takes the row (it is buffered) but not its
// writing out; the description file is written out before it is closed.
TEST_F(OutputFiles, FailedWritesStop) {
  const std::string full = std::strerror(ENOSPC);
  std::filesystem::create_symlink("/dev/full", "out_02.out");
  OUTPUTFILE(outmode::OPEN);
  OUTPUTFILE(outmode::ROW);
  std::string said;
  EXPECT_EQ(stop_status(outmode::CLOSE, said), 2000);
  EXPECT_NE(said.find(" Error occurred while writing output file\n KAVEL: out_02.out: " + full + "\n"),
            std::string::npos)
      << said;

  SetUp();
  std::filesystem::remove("out.inf");
  std::filesystem::create_symlink("/dev/full", "out.inf");
  EXPECT_EQ(stop_status(outmode::OPEN, said), 2000);
  EXPECT_NE(said.find(" KAVEL: out.inf: " + full + "\n"), std::string::npos) << said;
  EXPECT_NE(said.find(" **** PROBLEM WRITING TO OUTPUT FILE : out.inf         ! ****"), std::string::npos) << said;
}

TEST_F(OutputFiles, AWriteFailingMidRunStopsTheRunWithinARingOfRows) {
  // The rows are written behind the step: a file that fills up is found
  // when its first chunk goes out, and the run stops at a row soon after,
  // not at its end.
  std::filesystem::create_symlink("/dev/full", "out_02.out");
  OUTPUTFILE(outmode::OPEN);
  testing::internal::CaptureStdout();
  int status = -1;
  long stopped_at = -1;
  try {
    for (ISTEP = 0; ISTEP < 100000; ++ISTEP) OUTPUTFILE(outmode::ROW);
  } catch (const FatalStop& s) {
    status = s.status;
    stopped_at = ISTEP;
  }
  const std::string said = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 2000);
  EXPECT_NE(said.find(" Error occurred while writing output file\n KAVEL: out_02.out: " +
                      std::string(std::strerror(ENOSPC)) + "\n"),
            std::string::npos)
      << said;
  // The other file holds every row up to the stop, whole.
  const std::vector<std::string> rows = lines_of(ScratchDir::read("out_01.out"));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(stopped_at) + 1);
  EXPECT_EQ(rows.back().size(), 11u * 24u);

  // Where the stop may fall, whatever the speed of the machine: the full
  // file (its title line, then rows of the time and one channel) fails at
  // the row that brings its buffer to a chunk, not before; the step can
  // then be at most a whole ring of rows ahead of the writer, and sees the
  // failure at the row after the first one it had to wait for.
  const long title_bytes = static_cast<long>(rows.front().size()) + 1;
  constexpr long kRowBytes = 2 * 24 + 1;
  const long chunk = static_cast<long>(OUTPUT_CHUNK_BYTES);
  const long failing_row = (chunk - title_bytes + kRowBytes - 1) / kRowBytes - 1;
  EXPECT_GT(stopped_at, failing_row);
  EXPECT_LE(stopped_at, failing_row + static_cast<long>(OUTPUT_RING_ROWS) + 1);
}

TEST_F(OutputFiles, RowsPutFasterThanWrittenAreAllWrittenInOrder) {
  // Many more rows than the ring holds, each with its own values, and a
  // fatal stop after them: every row is in the files, in order, before the
  // stop has closed them.
  NPGBS = 25;
  OUTPUTFILE(outmode::OPEN);
  constexpr int kRows = 20000;
  for (ISTEP = 1; ISTEP <= kRows; ++ISTEP) {
    for (int i = 1; i <= NPGBS; ++i) PGB(i) = ISTEP + i * 1e-3;
    OUTPUTFILE(outmode::ROW);
  }
  testing::internal::CaptureStdout();
  EXPECT_THROW(ERRSTOP("TEST", stopkind::GENERAL), FatalStop);
  testing::internal::GetCapturedStdout();
  PGB.allocate({1000});
  for (const char* name : {"out_01.out", "out_02.out", "out_03.out"}) {
    const std::vector<std::string> rows = lines_of(ScratchDir::read(name));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows) + 1) << name;
    EXPECT_EQ(rows[0].substr(0, 16), "Test case title ");
    for (int r = 1; r <= kRows; r += 997) {
      const std::string& row = rows[static_cast<std::size_t>(r)];
      EXPECT_NEAR(std::stod(row.substr(0, 24)), r * 5e-5, 1e-15) << name << " row " << r;
      EXPECT_NEAR(std::stod(row.substr(24, 24)), r + (name[5] - '1') * 10e-3 + 1e-3, 1e-9) << name << " row " << r;
    }
  }
}

TEST_F(OutputFiles, ARowAfterTheFilesAreClosedStops) {
  OUTPUTFILE(outmode::OPEN);
  OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  std::string said;
  EXPECT_EQ(stop_status(outmode::ROW, said), 2000);
  EXPECT_NE(said.find(" Error occurred while writing output file\n"), std::string::npos) << said;
  EXPECT_EQ(lines_of(ScratchDir::read("out_01.out")).size(), 2u);
}

TEST_F(OutputFiles, AValueFileClosedUnderTheWriterStopsTheRunAtTheNextRow) {
  // Its rows so far are written before the unit lets the file go.
  OUTPUTFILE(outmode::OPEN);
  for (ISTEP = 1; ISTEP <= 3; ++ISTEP) OUTPUTFILE(outmode::ROW);
  UNIT_CLOSE(IOUTUNIT + 1);
  EXPECT_EQ(lines_of(ScratchDir::read("out_01.out")).size(), 4u);
  std::string said;
  EXPECT_EQ(stop_status(outmode::ROW, said), 2000);
  EXPECT_NE(said.find(" Error occurred while writing output file\n"), std::string::npos) << said;
  EXPECT_EQ(lines_of(ScratchDir::read("out_02.out")).size(), 4u);
}

TEST_F(OutputFiles, ARunThatLeftItsFilesOpenDoesNotWriteIntoTheNextRunsFiles) {
  // A run that ends without closing its files, and the next run of the
  // process opening the same units and names: the next run's files hold
  // its own rows only.
  OUTPUTFILE(outmode::OPEN);
  PGB.fill(1.0);
  for (ISTEP = 1; ISTEP <= 300; ++ISTEP) OUTPUTFILE(outmode::ROW);
  IOUTUNIT = 0;
  IUNIT = 49;
  OUTPUTFILE(outmode::OPEN);
  PGB.fill(2.0);
  for (ISTEP = 1; ISTEP <= 3; ++ISTEP) OUTPUTFILE(outmode::ROW);
  OUTPUTFILE(outmode::CLOSE);
  for (const char* name : {"out_01.out", "out_02.out"}) {
    const std::vector<std::string> rows = lines_of(ScratchDir::read(name));
    ASSERT_EQ(rows.size(), 4u) << name;
    for (std::size_t r = 1; r < rows.size(); ++r) EXPECT_EQ(std::stod(rows[r].substr(24, 24)), 2.0) << name;
  }
}

TEST_F(OutputFiles, AProcessEndingWithTheFilesOpenWritesEveryRowAndEndsNormally) {
  // A child process puts its rows and exits without closing the files:
  // the rows are written and the exit is the one asked for.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    OUTPUTFILE(outmode::OPEN);
    for (ISTEP = 1; ISTEP <= 3000; ++ISTEP) OUTPUTFILE(outmode::ROW);
    std::exit(7);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(lines_of(ScratchDir::read("out_01.out")).size(), 3001u);
  EXPECT_EQ(lines_of(ScratchDir::read("out_02.out")).size(), 3001u);
}

// ---- Console plot ---------------------------------------------------------

TEST_F(OutputFiles, ScreenPlotMarksTheFirstTenChannels) {
  PLOT_HEAD_DONE = false;  // as in a process that has drawn no plot yet
  SCREEN_PMIN = -2.0;
  SCREEN_PMAX = 2.0;
  NPGBS = 12;
  // Scale 12.5 columns per unit from column 1 at -2.
  const double v[12] = {0.0, 2.0, -2.0, 5.0, -1.0, kNaN, 0.06, -0.02, 1e300, 1.0, 0.5, 0.5};
  for (int i = 1; i <= 12; ++i) PGB(i) = v[i - 1];
  TIME = 0.00125;
  std::string row(51, ' ');
  row[26 - 1] = '8';  // 0.0 at 26 (x = 25), overwritten by -0.02 (x = 24.75)
  row[51 - 1] = '9';  // 2.0, then 5.0 limited, then 1e300 limited
  row[1 - 1] = '6';   // -2.0 at column 1, overwritten by NaN
  row[14 - 1] = '5';
  row[27 - 1] = '7';  // x = 25.75
  row[39 - 1] = '0';  // channel 10; 11 and 12 are not plotted
  testing::internal::CaptureStdout();
  SCREENPLOT();
  const std::string first = testing::internal::GetCapturedStdout();
  const std::string limits = std::string(10, ' ') + " -2.00    " + std::string(39, ' ') + "  2.00    ";
  EXPECT_EQ(first, std::string(TITLE.view()) + "\n\n" + limits + "\n           I" + std::string(51, '-') + "I\n" +
                       "   0.001250I" + row + "I\n");

  // Later lines come without the head; equal limits put each channel at an
  // edge, below a microsecond step the time is in microseconds.
  SCREEN_PMIN = SCREEN_PMAX = 1.0;
  NPGBS = 3;
  PGB(1) = 0.0;
  PGB(2) = 2.0;
  PGB(3) = 1.0;
  DELT = 5e-7;
  TIME = 2.5e-6;
  testing::internal::CaptureStdout();
  SCREENPLOT();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   2.500000I3" + std::string(49, ' ') + "2I\n");
}

// ---- Progress -------------------------------------------------------------

// The percentages printed over a run sampled every `every` steps.
std::vector<int> progress_over(int first, int last, int every) {
  testing::internal::CaptureStdout();
  for (ISTEP = first; ISTEP <= last; ISTEP += every) PROGRESS(false);
  std::vector<int> pct;
  for (const std::string& l : lines_of(testing::internal::GetCapturedStdout())) {
    EXPECT_EQ(l.substr(0, 16), " => This run is ");
    EXPECT_EQ(l.substr(19), "% complete.");
    pct.push_back(std::stoi(l.substr(16, 3)));
  }
  return pct;
}

TEST_F(OutputFiles, ProgressInTenths) {
  PROGRESS_RUN = 0;
  NSTEPS = 1000;
  IRUN = 1;
  EXPECT_EQ(progress_over(0, 1000, 10), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  // Sparse samples print at the first sample past each mark, one mark at a time.
  IRUN = 2;
  EXPECT_EQ(progress_over(0, 1000, 250), (std::vector<int>{25, 50, 75, 100}));
  // A snapshot start counts from its own step.
  IRUN = 3;
  SNAP_IIISNP = 1000;
  NSTEPS = 1999;
  EXPECT_EQ(progress_over(1001, 3000, 1), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  SNAP_IIISNP = 0;
  // A run of one step is complete at once; a linked run prints nothing.
  IRUN = 4;
  NSTEPS = 0;
  EXPECT_EQ(progress_over(0, 0, 1), (std::vector<int>{100}));
  IRUN = 5;
  NSTEPS = 100;
  testing::internal::CaptureStdout();
  for (ISTEP = 0; ISTEP <= 100; ++ISTEP) PROGRESS(true);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
