/*
 * Runs the file and table components on a small model bench and compares their outputs with
 * precomputed reference rows, or with short files written on the spot. The reference text is
 * parsed into blocks whose header words set up a run and whose rows hold the expected values.
 * Series and table runs go through one helper that records the outputs of every step and checks
 * that the file unit is released at the end. Bad input is tested by the stop it causes: the
 * routine named, the message, and in the file tests usually the step. IUNIT, ISTEP and the storage
 * arrays are shared global state, so the tests set IUNIT to 49 before a component opens a file.
 */
#include "models/control/file_tables.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const std::filesystem::path kFolder = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/models/control";

// One block of the reference file (tests/reference/file_tables_reference.py):
// its header words and its rows of numbers.
struct Block {
  // Word 0 is the block's kind. The words after it are parameters read by position, and their
  // meaning depends on the kind.
  std::vector<std::string> head;
  // For "fileread" and "xytable" blocks the tests never compare column 0; a "pwl" row is just the
  // input and its expected result.
  std::vector<std::vector<double>> rows;
};

// Returns the blocks of one kind in file order. A line starting with a letter opens a block, and
// the number lines after it belong to that block until the next such line. Number lines under
// another kind, or before the first header, are passed over.
std::vector<Block> reference(const std::string& kind) {
  std::ifstream f(kFolder / "file_tables_reference.txt");
  std::vector<Block> out;
  bool taking = false;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    // An empty line is no header, since line[0] is then the terminating null character; inside a
    // kept block it would add an empty row. The cast is needed because isalpha is undefined for
    // negative char values.
    if (std::isalpha(static_cast<unsigned char>(line[0]))) {
      std::string w;
      Block b;
      while (in >> w) b.head.push_back(w);
      taking = b.head[0] == kind;
      if (taking) out.push_back(b);
      continue;
    }
    if (!taking) continue;
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    // Rows go to the copy already placed in out, so the header has to be pushed before its first
    // row is read.
    out.back().rows.push_back(row);
  }
  return out;
}

// The file components' outputs at every step of a run inside the fixture
// folder (or the folder given).
std::vector<std::vector<double>> run_component(int nsteps, const Advance& adv, const std::function<void(double*)>& call,
                                               double delt = 1.0e-4, const std::function<void()>& setup = {},
                                               const Advance& setup_adv = {}) {
  // The check after the run takes IUNIT back at 49 as the sign that the file was closed, so the
  // run has to begin from that number.
  IUNIT = 49;
  std::vector<std::vector<double>> out;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = delt});
  b.solve = false;
  b.setup = setup;
  b.setup_advance = setup_adv;
  b.dynamics = [&] {
    // Eleven is the largest row FILEREAD accepts. Zeroing the array lets all eleven be copied for
    // every component, with outputs a call leaves alone recorded as 0.
    double o[11] = {};
    call(o);
    out.emplace_back(o, o + 11);
  };
  b.dynamics_advance = adv;
  b.run(nsteps);
  EXPECT_FALSE(b.stopped()) << b.stop_name();
  EXPECT_EQ(IUNIT, 49) << "the file is closed on the last step";
  return out;
}

TEST(FileTables, SeriesFollowTheirRowsAtEveryEndOfFileAction) {
  const InFolder here(kFolder / "file_tables");
  const std::vector<Block> blocks = reference("fileread");
  ASSERT_EQ(blocks.size(), 6u);
  for (const Block& b : blocks) {
    const std::string name = b.head[1];
    // Header words after the kind, in order: file name, values per row, mode, end-of-file action,
    // sampling frequency, step length and number of the last step.
    const int n = std::stoi(b.head[2]), mode = std::stoi(b.head[3]), eofact = std::stoi(b.head[4]);
    const double fs = std::stod(b.head[5]), delt = std::stod(b.head[6]);
    const int steps = std::stoi(b.head[7]);
    const auto out = run_component(
        steps, {.storf = 35, .stori = 3}, [&](double* o) { FILEREAD(name, 1, n, mode, eofact, fs, o); }, delt);
    // A run to step n makes n + 1 calls, as step 0 counts. The sizes must agree before the loop
    // below indexes both by step.
    ASSERT_EQ(out.size(), b.rows.size());
    for (std::size_t k = 0; k < out.size(); ++k)
      for (int j = 0; j < n; ++j)
        ASSERT_NEAR(out[k][j], b.rows[k][j + 1], 1e-12)
            << name << " EOFACT " << eofact << " step " << k << " value " << j + 1;
  }
}

TEST(FileTables, SeriesNameRelativeToTheCaseFolder) {
  // Rows 0, 10, 20 at 1 kHz: 5 at 0.5 ms, 15 at 1.5 ms. The name is taken
  // up to its first blank.
  const ScratchDir dir;
  // The file is written one folder above the one the run works in. The second argument of FILEREAD
  // is 0 here, where the other tests pass 1 and have the file in the working folder itself.
  ScratchDir::write("ramp.txt", "header\n0\n10\n20\n");
  std::filesystem::create_directory("case");
  const InFolder here(dir.path() / "case");
  const auto out = run_component(15, {.storf = 35, .stori = 3},
                                 [](double* o) { FILEREAD("ramp.txt  more words", 0, 1, 1, 0, 1000.0, o); });
  // Steps are 0.1 ms, so index 5 is 0.5 ms, halfway between the rows at 0 and 1 ms: (0 + 10) / 2 =
  // 5.
  EXPECT_NEAR(out[5][0], 5.0, 1e-12);
  EXPECT_NEAR(out[15][0], 15.0, 1e-12);
}

TEST(FileTables, SeriesRestartedFromStorageRepeatsItsOutputs) {
  const InFolder here(kFolder / "file_tables");
  const auto call = [](double* o) { FILEREAD("series_rate.txt", 1, 2, 1, 1, 1000.0, o); };
  const int steps = 160;
  // The uninterrupted run is the yardstick: a restart at step k has to give the same values from
  // step k on.
  const auto whole = run_component(steps, {.storf = 35, .stori = 3}, call);
  // Stopped after step k - 1 (the file closed as on a last step), then
  // started again from the storage at step k, as a snapshot starts.
  for (const int k : {1, 2, 37, 63, 151}) {
    IUNIT = 49;
    // Both kinds of slot are kept as doubles, which hold any 32-bit integer exactly, so casting
    // the STORI values back loses nothing.
    std::vector<double> storf, stori;
    {
      ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
      b.solve = false;
      b.dynamics = [&] {
        double o[2];
        call(o);
      };
      b.dynamics_advance = {.storf = 35, .stori = 3};
      // Ends on step k - 1; with k = 1 only step 0 is run. The slots are copied out while this
      // bench still exists.
      b.run(k - 1);
      for (int s = 1; s <= 35; ++s) storf.push_back(STORF(s));
      for (int s = 1; s <= 3; ++s) stori.push_back(STORI(s));
    }
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    b.solve = false;
    std::vector<std::vector<double>> again;
    b.dynamics = [&] {
      double o[2];
      call(o);
      again.emplace_back(o, o + 2);
    };
    b.dynamics_advance = {.storf = 35, .stori = 3};
    // The order matters: start() comes first, then the step number, the time-zero flag and the
    // saved slots are put over what it set, and only then is a step taken. The first call
    // therefore sees a run already under way and has to find its place in the file from storage
    // alone.
    b.start(steps);
    ISTEP = k;
    TIMEZERO = false;
    for (int s = 1; s <= 35; ++s) STORF(s) = storf[s - 1];
    for (int s = 1; s <= 3; ++s) STORI(s) = static_cast<int>(stori[s - 1]);
    while (b.step()) {
    }
    ASSERT_FALSE(b.stopped()) << k;
    // Steps k to 160 inclusive, for example 10 of them for k = 151.
    ASSERT_EQ(again.size(), static_cast<std::size_t>(steps - k + 1));
    // Entry m of the restarted run is step k + m. The comparison is exact, not within a tolerance,
    // so a restart that rounds differently fails.
    for (std::size_t m = 0; m < again.size(); ++m)
      for (int j = 0; j < 2; ++j) ASSERT_EQ(again[m][j], whole[k + m][j]) << "restart at " << k << ", step " << k + m;
    EXPECT_EQ(IUNIT, 49);
  }
}

TEST(FileTables, SeriesFileProblemsStopWithTheFileName) {
  const struct {
    const char* what;
    const char* bytes;
    // In mode 0 the first of the n values is the row's time, so n = 2 means a time and one value.
    // In mode 1 rows are spaced 1 / fs apart and all n are data. A row may run over several lines.
    int n, mode, eofact;
    double fs;
    const char* text;
    // The step of the stop shows when a row is needed. With 0.1 ms steps, a second row at 1.25 ms
    // (also 1 / 800 Hz) is first passed at step 13, while one at 1 ms is reached at step 10; only
    // then does the fault beyond it show.
    int step;
  } cases[] = {
      {"values per row", "h\n1 2\n3 4\n", 12, 1, 0, 100.0, "ERROR: Number of values per row must be from 1 to 11: ", 0},
      {"no values per row", "h\n1 2\n3 4\n", 0, 1, 0, 100.0,
       "ERROR: Number of values per row must be from 1 to 11: ", 0},
      {"malformed number", "h\n1 2\n3 x4\n", 2, 1, 0, 100.0, "ERROR: Reading data from the file: ", 0},
      {"value not a number", "h\n1 2\n3 nan\n", 2, 1, 0, 100.0, "ERROR: Reading data from the file: ", 0},
      {"value beyond the largest real", "h\n1 2\n-1e400 4\n", 2, 1, 0, 100.0, "ERROR: Reading data from the file: ", 0},
      {"one row", "h\n1 2\n", 2, 1, 0, 100.0, "ERROR: Not enough data in the file: ", 0},
      {"header only", "h\n", 2, 1, 0, 100.0, "ERROR: Not enough data in the file: ", 0},
      {"time standing still", "h\n0 2\n0 4\n", 2, 0, 0, 0.0,
       "ERROR: Data in the file should be in ascending order: ", 0},
      {"time going back", "h\n0 2\n0.00125 4\n5e-4 1\n", 2, 0, 0, 0.0,
       "ERROR: Data in the file should be in ascending order: ", 13},
      {"sampling frequency", "h\n1 2\n3 4\n", 2, 1, 0, 1.0e-6, "ERROR: Sampling Frequency too small", 0},
      {"end-of-file action", "h\n1 2\n3 4\n", 2, 1, 3, 800.0, "ERROR: Reading data from the file: ", 13},
      // A last row the file ends inside, whatever is to be done at its end:
      // its missing values cannot be told (as XYTABLE stops on it too).
      {"row cut short, EOFACT 0", "h\n1 2\n3 4\n5\n", 2, 1, 0, 1000.0, "ERROR: Not enough data in the file: ", 10},
      {"row cut short, EOFACT 1", "h\n1 2\n3 4\n5\n", 2, 1, 1, 1000.0, "ERROR: Not enough data in the file: ", 10},
      {"row cut short, EOFACT 2", "h\n1 2\n3 4\n5\n", 2, 1, 2, 1000.0, "ERROR: Not enough data in the file: ", 10},
      {"row cut short over lines", "h\n0 1 2\n0.001 3\n4\n0.002 5\n", 3, 0, 0, 0.0,
       "ERROR: Not enough data in the file: ", 10},
  };
  for (const auto& c : cases) {
    const ScratchDir dir;
    ScratchDir::write("s.txt", c.bytes);
    IUNIT = 49;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    b.solve = false;
    // These two numbers are expected back with the stop message, which shows that the message
    // names the component that failed.
    SETCOMPID(2, 30);
    b.dynamics = [&] {
      double o[11];
      FILEREAD("s.txt", 1, c.n, c.mode, c.eofact, c.fs, o);
    };
    b.dynamics_advance = {.storf = 35, .stori = 3};
    // 40 steps are 4 ms, longer than the files whose fault lies past the second row need to reach
    // it.
    b.run(40);
    EXPECT_TRUE(stopped_with_message(b, "FILEREAD", std::string(c.text) + "s.txt", 2, 30)) << c.what;
    EXPECT_EQ(b.stop_step(), c.step) << c.what;
  }
  // A file that is not there.
  const ScratchDir dir;
  IUNIT = 49;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
  b.solve = false;
  b.dynamics = [] {
    double o[11];
    FILEREAD("none.txt", 1, 1, 1, 0, 100.0, o);
  };
  b.run(2);
  EXPECT_TRUE(b.stopped());
  // A file that cannot be opened is reported under OPENFILE, not under FILEREAD.
  EXPECT_EQ(b.stop_name(), "OPENFILE");
  EXPECT_TRUE(b.printed("KAVEL: Error while opening file for read: none.txt"));
}

// The time column counts from its first row: a first row at 0.5 ms plays
// at TIME 0, the series 0.5 ms early, and the set-up says so, once. A
// first row at 0 says nothing.
TEST(FileTables, SeriesTimeColumnStartingAfterZeroIsSaid) {
  for (const double t0 : {0.0005, 0.0}) {
    const ScratchDir dir;
    // Both files have rows 1 ms apart with the same values, so once time is counted from the first
    // row the two series are identical and one expected value serves both.
    ScratchDir::write("s.txt", t0 > 0.0 ? "h\n0.0005 1\n0.0015 3\n0.0025 5\n" : "h\n0 1\n0.001 3\n0.002 5\n");
    IUNIT = 49;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    b.solve = false;
    std::vector<double> first;
    b.dynamics = [&] {
      double o[11];
      FILEREAD("s.txt", 1, 2, 0, 0, 0.0, o);
      first.push_back(o[1]);
    };
    b.dynamics_advance = {.storf = 35, .stori = 3};
    // 1.5 ms stays short of the last row, 2 ms after the first, so the end-of-file action plays no
    // part.
    b.run(15);
    ASSERT_FALSE(b.stopped());
    EXPECT_NEAR(first[5], 2.0, 1e-12) << "the second value halfway to the second row at 0.5 ms";
    if (t0 == 0.0) {
      EXPECT_TRUE(b.nonstd().empty());
      continue;
    }
    // One notice after 16 calls: it is not repeated at every step.
    ASSERT_EQ(b.nonstd().size(), 1u);
    EXPECT_EQ(b.nonstd()[0].text(),
              "FILEREAD: the first row of s.txt is at 0.0005 s in its time column and plays at TIME 0: the series runs "
              "0.0005 s early");
  }
}

// A device named as the file, which would give rows for ever, is not
// opened: the run stops at once, naming it.
TEST(FileTables, DeviceNamedAsTheFileStopsTheRun) {
  for (const char* device : {"/dev/urandom", "/dev/zero"}) {
    SCOPED_TRACE(device);
    IUNIT = 49;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
    b.solve = false;
    b.dynamics = [device] {
      double o[11];
      FILEREAD(device, 1, 1, 1, 0, 100.0, o);
    };
    b.run(2);
    EXPECT_TRUE(b.stopped());
    EXPECT_EQ(b.stop_name(), "OPENFILE");
    EXPECT_TRUE(b.printed(std::string("KAVEL: Error while opening file for read, not a regular file: ") + device));
  }
}

TEST(FileTables, TablesFollowAnInputMovingBothWays) {
  const InFolder here(kFolder / "file_tables");
  // The table of the file, given in the component's own data too.
  double t[110] = {};
  const double rows[4][4] = {
      {0.0, 0.0, 1.0, -2.0}, {1.0, 10.0, 3.0, -2.0}, {2.0, 40.0, -2.0, 0.5}, {3.5, 41.0, 0.0, 1.0}};
  // The table is stored by columns of ten slots: x in slots 0 to 9, output j in the ten from 10 j,
  // hence 110 slots for ten points and ten outputs. For example, the 40.0 of the third row goes to
  // t[12].
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) t[10 * j + i] = rows[i][j];
  const std::vector<Block> blocks = reference("xytable");
  ASSERT_EQ(blocks.size(), 2u);
  for (const Block& r : blocks) {
    const int nearest = std::stoi(r.head[3]), steps = std::stoi(r.head[4]);
    std::vector<std::vector<double>> own;
    const auto file = run_component(
        steps, {.storf = 8, .stori = 3, .storl = 1, .rtcf = 110},
        [&](double* o) {
          // The input is replayed from column 1 of the reference row for the current step, so the
          // block needs a row for every step; the expected outputs start at column 2.
          const double x = r.rows[ISTEP][1];
          XYTABLE("table.txt", 1, 3, nearest, x, o);
          // p is left unset, so the zeros checked past the third output have to be written by
          // XY_TABLE_T_RUN itself.
          double p[10];
          XY_TABLE_T_RUN(4, 3, nearest, x, p);
          own.emplace_back(p, p + 10);
        },
        1.0e-4, [&] { XY_TABLE_T(4, 3, t); }, {.rtcf = 110});
    for (std::size_t k = 0; k < file.size(); ++k) {
      for (int j = 0; j < 3; ++j) {
        ASSERT_NEAR(file[k][j], r.rows[k][j + 2], 1e-12) << "nearest " << nearest << " step " << k << " output " << j;
        ASSERT_NEAR(own[k][j], r.rows[k][j + 2], 1e-12) << "nearest " << nearest << " step " << k << " output " << j;
      }
      for (int j = 3; j < 10; ++j) ASSERT_EQ(file[k][j] + own[k][j], 0.0);
    }
  }
}

TEST(FileTables, TableFileProblemsStopWithTheFileName) {
  const struct {
    const char* what;
    const char* bytes;
    int n;
    const char* text;
  } cases[] = {
      {"outputs", "0 1\n1 2\n", 11, "ERROR: Number of outputs must be from 1 to 10: "},
      {"comments only", "! nothing\n\n/ here\n", 1, "ERROR: Not enough data in the file: "},
      {"x standing still", "! c\n0 1\n1 2\n1 3\n", 1, "ERROR: Data in the file should be in ascending order: "},
      {"malformed x", "0 1\nx 2\n", 1, "ERROR: Reading data from the file: "},
      {"malformed value", "0 1\n1 y\n", 1, "ERROR: Reading data from the file: "},
      {"value not a number", "0 1\n1 nan\n", 1, "ERROR: Reading data from the file: "},
      // Past the rows the input reaches: found where the rows are counted.
      {"x beyond the largest real", "0 1\n10 2\ninf 3\n", 1, "ERROR: Reading data from the file: "},
  };
  for (const auto& c : cases) {
    const ScratchDir dir;
    ScratchDir::write("t.txt", c.bytes);
    IUNIT = 49;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
    b.solve = false;
    SETCOMPID(3, 33);
    b.dynamics = [&] {
      double o[10];
      // The input 5.0 lies between the points 0 and 10 of the last case, so its infinite x is not
      // needed for the lookup and still has to stop the run.
      XYTABLE("t.txt", 1, c.n, 0, 5.0, o);
    };
    b.run(3);
    EXPECT_TRUE(stopped_with_message(b, "XYTABLE", std::string(c.text) + "t.txt", 3, 33)) << c.what;
    // Table faults stop at step 0 wherever they lie in the file, unlike a series, whose later rows
    // are checked as they are reached.
    EXPECT_EQ(b.stop_step(), 0) << c.what;
  }
}

TEST(FileTables, TableInTheDataIsCheckedAtSetUp) {
  const struct {
    int n, m;
    std::vector<double> x;
    const char* text;
  } cases[] = {
      {2, 1, {1.0, 1.0}, "ERROR: Data in the table should be in ascending order"},
      {3, 1, {0.0, 2.0, 1.0}, "ERROR: Data in the table should be in ascending order"},
      // One point: x(2) is still checked against x(1).
      {1, 1, {5.0, 0.0}, "ERROR: Data in the table should be in ascending order"},
      {11, 1, {}, "ERROR: Number of points and outputs must be from 1 to 10"},
      {3, 0, {}, "ERROR: Number of points and outputs must be from 1 to 10"},
  };
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 128});
    SETCOMPID(4, 44);
    b.setup = [&] {
      // Slots not given stay 0, so the cases without x values hold equal x throughout. They expect
      // the message about the counts, which means the counts are checked before the order.
      double t[110] = {};
      for (std::size_t k = 0; k < c.x.size(); ++k) t[k] = c.x[k];
      XY_TABLE_T(c.n, c.m, t);
    };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, "XY_TABLE_T", c.text, 4, 44)) << c.n;
  }
  // x = (0, 1, 2), y = (0, 10, 40) at X = 1: the right end of the first
  // segment.
  ModelBench b({.nodes = 1, .branches = 1, .storage = 128});
  double out[10];
  b.setup = [] {
    double t[110] = {0.0, 1.0, 2.0};
    t[10] = 0.0;
    t[11] = 10.0;
    t[12] = 40.0;
    XY_TABLE_T(3, 1, t);
  };
  b.dynamics = [&] { XY_TABLE_T_RUN(3, 1, 0, 1.0, out); };
  // Set-up and run pass over the same 110 slots, so the run finds the table where the set-up
  // stored it.
  b.setup_advance = b.dynamics_advance = {.rtcf = 110};
  b.run(0);
  EXPECT_EQ(out[0], 10.0);
}

TEST(FileTables, PiecewiseLinearLookup) {
  const std::vector<Block> blocks = reference("pwl");
  ASSERT_EQ(blocks.size(), 1u);
  const double x[3] = {0.0, 1.0, 2.5}, y[3] = {1.0, -1.0, 4.0};
  for (const std::vector<double>& r : blocks[0].rows) EXPECT_NEAR(PWL_LOOKUP(3, x, y, r[0]), r[1], 1e-12) << r[0];
  // The single point is (7, 7), as one array serves for both x and y; it gives 7 for an input of 3
  // too. A count of zero or less gives 0.
  const double one[1] = {7.0}, narrow_x[2] = {0.0, 1.0e-21}, narrow_y[2] = {3.0, 5.0};
  EXPECT_EQ(PWL_LOOKUP(1, one, one, 3.0), 7.0);
  EXPECT_EQ(PWL_LOOKUP(0, x, y, 3.0), 0.0);
  EXPECT_EQ(PWL_LOOKUP(-2, x, y, 3.0), 0.0);
  // A segment narrower than 1e-20 gives its left value; beyond it, the
  // last value.
  EXPECT_EQ(PWL_LOOKUP(2, narrow_x, narrow_y, 5.0e-22), 3.0);
  EXPECT_EQ(PWL_LOOKUP(2, narrow_x, narrow_y, 1.0), 5.0);
  // Beyond the last point the last segment is extended: its slope of 2 gives 6 at x = 3. The
  // narrow segment above is the exception and holds its last value.
  const double two_x[2] = {0.0, 1.0}, two_y[2] = {0.0, 2.0};
  EXPECT_EQ(PWL_LOOKUP(2, two_x, two_y, 3.0), 6.0);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
