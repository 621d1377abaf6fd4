// The shipped example: the example program run as a person runs it, with
// its dialogue answers on standard input, checked channel by channel
// against the bilinear discretisation of its network; and the stand-in
// case it links, driven in-process on other networks and settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "examples/standin_case.h"
#include "input/alloc_arrays.h"
#include "input/case_reader.h"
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
#include "kernel/run/engine_main.h"
#include "kernel/run/output_files.h"
#include "kernel/run/run_loop.h"
#include "tests/support/alloc_counter.h"
#include "tests/support/case_channels.h"
#include "tests/support/doc_figures.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/rl_closed_form.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snapshot_layouts.h"
#include "tests/support/standin_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

const fs::path kExamples = fs::path(KAVEL_SOURCE_DIR) / "examples";
const fs::path kOracles = fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/examples";
const std::string kProgram = std::string(KAVEL_BINARY_DIR) + "/kavel_example";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// The numbers of a line, in order; false when anything else stands there.
bool numbers_of(const std::string& line, std::vector<double>& v) {
  v.clear();
  const char* p = line.c_str();
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') return true;
    char* end = nullptr;
    v.push_back(std::strtod(p, &end));
    if (end == p) return false;
    p = end;
  }
}

// The channel descriptions of an example's map file ("PGBList:").
std::vector<std::string> channel_list(const fs::path& map_file) {
  const auto map = lines_of(ScratchDir::read(map_file.string()));
  std::vector<std::string> names;
  bool in = false;
  for (const std::string& l : map) {
    if (l == "ENDCASE:") break;
    if (in) names.push_back(l);
    if (l == "PGBList:") in = true;
  }
  return names;
}

// An example as the README runs it: the program in the scratch folder,
// which holds the example's case files, its console dialogue answered from
// the answers file. Returns the lines of its first output file, after
// checking its title line and its channel description file (one line per
// channel; ten channels fit one output file).
std::vector<std::string> run_example(const std::string& name, const std::string& title, const ScratchDir& dir) {
  const fs::path example = kExamples / name;
  for (const std::string ext : {".map", ".dat", ".answers"})
    fs::copy_file(example / (name + ext), dir.path() / (name + ext));
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < " + name + ".answers", kProgram});
  EXPECT_TRUE(run.Started());
  const auto status = run.Wait(std::chrono::seconds(120));
  EXPECT_TRUE(status.has_value()) << run.Stdout() << run.Stderr();
  if (!status.has_value()) return {};
  EXPECT_EQ(*status, 0) << run.Stdout() << run.Stderr();
  EXPECT_EQ(run.Stdout().find("ERROR"), std::string::npos) << run.Stdout();

  EXPECT_EQ(lines_of(ScratchDir::read(name + ".inf")), channel_list(example / (name + ".map")));
  EXPECT_FALSE(fs::exists(name + "_02.out"));
  const auto out = lines_of(ScratchDir::read(name + "_01.out"));
  EXPECT_FALSE(out.empty()) << run.Stdout();
  if (!out.empty()) {
    EXPECT_EQ(out[0], title + std::string(72 - title.size(), ' '));
  }
  return out;
}

// What docs/examples.md says of an example's output file: its rows, from
// and to (ms), and the distance from its reference its test holds, of each
// channel's peak.
struct ExampleDoc {
  std::vector<DocFigure> rows, within;
};
ExampleDoc example_doc(const std::string& rows, const std::string& within) {
  return {doc_figures("docs/examples.md", rows), doc_figures("docs/examples.md", within)};
}

constexpr double kWithinPeak = 1e-9;

// Every output row must be the trapezoidal solution of its step, the
// bilinear discretisation of the example's network in the oracle file, to
// 1e-9 of each channel's peak (the files carry 14 significant digits); the
// rows docs/examples.md says.
void check_example(const std::string& name, const std::string& title, const ExampleDoc& doc, std::size_t channels) {
  ASSERT_EQ(doc.rows.size(), 3u);
  EXPECT_TRUE(holds(doc.within, 0, {kWithinPeak}));
  ScratchDir dir;
  const auto out = run_example(name, title, dir);
  ASSERT_FALSE(out.empty());

  std::vector<std::vector<double>> ref;
  for (const std::string& l : lines_of(ScratchDir::read((kOracles / (name + "_bilinear.txt")).string()))) {
    if (l.empty() || l[0] == '#') continue;
    std::vector<double> v;
    ASSERT_TRUE(numbers_of(l, v) && v.size() == channels + 2) << l;
    ref.push_back(v);
  }
  ASSERT_EQ(out.size(), ref.size() + 1);
  EXPECT_TRUE(holds(doc.rows, 0, {static_cast<double>(ref.size()), ref.front()[1] * 1e3, ref.back()[1] * 1e3}))
      << "rows, from and to (ms)";

  // Each number of a row: a blank, then a field of the width the notes
  // give, its digits those they give, from the first that is not 0.
  const auto field = doc_figures("docs/examples.md", "each in a field of {} characters with {} significant digits");
  ASSERT_EQ(field.size(), 2u);
  const std::size_t width = 1 + static_cast<std::size_t>(field[0].value);
  for (std::size_t k = 1; k < out.size(); ++k) {
    ASSERT_EQ(out[k].size(), width * (channels + 1)) << out[k];
    for (std::size_t c = 0; c <= channels; ++c) {
      const std::string number = out[k].substr(c * width, width);
      const std::size_t digits = significant_digits(number);
      if (digits > 0) {
        ASSERT_EQ(static_cast<double>(digits), field[1].value) << number;
      }
    }
  }

  std::vector<double> peak(channels, 0.0);
  for (const auto& r : ref)
    for (std::size_t c = 0; c < channels; ++c) peak[c] = std::fmax(peak[c], std::fabs(r[c + 2]));
  for (std::size_t k = 0; k < ref.size(); ++k) {
    std::vector<double> row;
    ASSERT_TRUE(numbers_of(out[k + 1], row) && row.size() == channels + 1) << out[k + 1];
    const auto& r = ref[k];
    ASSERT_NEAR(row[0], r[1], 1e-12) << "time of row " << k + 1;
    for (std::size_t c = 0; c < channels; ++c)
      ASSERT_NEAR(row[c + 1], r[c + 2], kWithinPeak * peak[c]) << "channel " << c + 1 << " at step " << r[0];
  }
}

// The switched R-L-C network, with the switch operated at the same steps.
TEST(ExampleProgram, WritesTheBilinearSolutionOfItsNetwork) {
  check_example("rlc_switch", "Switched R-L-C example",
                example_doc("then one row per output sample, {} rows from {} to {} ms:",
                            "checks every row against it to {} of each channel's peak "
                            "(`ExampleProgram.WritesTheBilinearSolutionOfItsNetwork`)"),
                9);
}

// The two-winding transformer read from the page's "TRANSFORMERS:"
// section: node voltages, branch currents and winding currents.
TEST(ExampleProgram, WritesTheBilinearSolutionOfItsTransformerCircuit) {
  check_example("xfmr_rl", "Two-winding transformer example",
                example_doc("transformer example\", then {} rows from {} to {} ms)",
                            "checks every row against it to {} of each channel's peak "
                            "(`ExampleProgram.WritesTheBilinearSolutionOfItsTransformerCircuit`)"),
                10);
}

// The transformer example with winding data no windings have: a value
// that is not a finite number is refused where it is read, and an
// inductance matrix that is not positive semi-definite (no inductance of
// winding 2 beside a mutual one of 0.49 H) is run as given, with a warning.
TEST(ExampleProgram, TheTransformerExampleRefusesOrWarnsOfWindingsNoTransformerHas) {
  struct Case {
    const char* from;
    const char* to;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {" 2 4 0.4 1.0 /", " 2 4 0.4 inf /", 2, " **** INVALID DATA LINE ****"},
      {" 3 0 0.01 0.49 0.1 0.25 /", " 3 0 0.01 1e400 0.1 0.25 /", 2, " **** INVALID DATA LINE ****"},
      {" 3 0 0.01 0.49 0.1 0.25 /", " 3 0 0.01 0.49 0.1 0 /", 0,
       " WARNING: Transformer 1 in subsystem 1: its winding inductance matrix L is not positive semi-definite\n"
       " (smallest eigenvalue -0.200071 H): the windings can give out energy never put in;\n"
       " the run goes on with the data as given\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    const ScratchDir dir;
    const fs::path example = kExamples / "xfmr_rl";
    for (const std::string ext : {".map", ".dat", ".answers"})
      fs::copy_file(example / ("xfmr_rl" + ext), dir.path() / ("xfmr_rl" + ext));
    std::string page = ScratchDir::read("xfmr_rl.dat");
    const std::size_t at = page.find(c.from);
    ASSERT_NE(at, std::string::npos);
    page.replace(at, std::string(c.from).size(), c.to);
    ScratchDir::write("xfmr_rl.dat", page);
    ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < xfmr_rl.answers", kProgram});
    ASSERT_TRUE(run.Started());
    const auto status = run.Wait(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << run.Stdout() << run.Stderr();
    EXPECT_EQ(*status, c.status) << run.Stdout() << run.Stderr();
    EXPECT_NE(run.Stdout().find(c.said), std::string::npos) << run.Stdout();
  }
}

// The breaker example: a 60 Hz source behind 1 ohm and 10 mH, shorted by a
// breaker pole commanded open at 50 ms. The pole current follows the closed
// circuit's closed-form current (the trapezoidal rule's error is far below
// the tolerance) up to that current's first zero after the command, and is
// the leakage through 1.0E6 ohm from the step holding the zero on: the pole
// opens inside that step, never before it.
TEST(ExampleProgram, BreakerOpensAtTheFirstCurrentZeroAfterItsCommand) {
  // What docs/examples.md says of it: the rows, the step and the finish;
  // the zero it opens at and the leakage after it (kA); the test's bound
  // while it is closed (A).
  const auto doc =
      doc_figures("docs/examples.md",
                  "and {} rows, one per {} us step up to {} ms: the time, V1 (source node), V2 (breaker), "
                  "then the currents of the source, the source impedance and the pole (kV, kA). The pole "
                  "current follows the closed circuit's current (steady state plus the decaying offset) up "
                  "to its first zero after {} ms, at {} ms, and is the leakage through the open pole, about "
                  "{} kA, from the step that holds the zero on; the example's test checks every row against "
                  "the closed-form current, to {} A while the pole is closed");
  ASSERT_EQ(doc.size(), 7u);
  ScratchDir dir;
  const auto out = run_example("rl_breaker", "Breaker opening at current zero", dir);
  ASSERT_EQ(static_cast<double>(out.size()), doc[0].value + 1);

  constexpr double delt = 50.0e-6, vm = 10.0, command = 0.05, within = 2.0e-4 * vm;
  EXPECT_TRUE(holds(doc, 1, {delt * 1e6, 1600 * delt * 1e3, command * 1e3}));
  EXPECT_TRUE(holds(doc, 6, {within * 1e3}));
  const RlCircuit closed{vm, 2.0 * M_PI * 60.0, 1.0 + 0.01, 0.01};
  const double tz = closed.zero_after(command);
  EXPECT_TRUE(quotes(doc[4], tz * 1e3));
  const int kz = static_cast<int>(std::ceil(tz / delt));
  ASSERT_GT(tz - (kz - 1) * delt, 0.1 * delt) << "the zero is well inside its step";
  double leakage = 0.0;
  for (int k = 0; k <= 1600; ++k) {
    std::vector<double> row;
    ASSERT_TRUE(numbers_of(out[static_cast<std::size_t>(k + 1)], row) && row.size() == 6) << out[k + 1];
    ASSERT_NEAR(row[0], k * delt, 1e-12);
    const double pole = row[5];
    if (k < kz) {
      ASSERT_NEAR(pole, closed.current(k * delt), within) << "closed at step " << k;
    } else {
      ASSERT_LE(std::fabs(pole), 1.01 * vm / 1.0e6) << "open at step " << k;
      leakage = std::fmax(leakage, std::fabs(pole));
    }
    // One current through the source, its impedance and the pole.
    ASSERT_NEAR(row[4], pole, 1e-9 * vm);
  }
  EXPECT_TRUE(quotes(doc[5], leakage));
}

// The example program on the examples' files in the present folder, its
// console dialogue answered with `answers`: its exit status (none when it
// did not end) and what it printed.
std::optional<int> run_answered(const std::string& answers, std::string& said) {
  ScratchDir::write("answers.txt", answers);
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", kProgram});
  EXPECT_TRUE(run.Started());
  const auto status = run.Wait(std::chrono::seconds(120));
  said = run.Stdout() + run.Stderr();
  return status;
}

// The rows of an output file by step number (of 50 us): time, then the
// channels.
std::map<long, std::vector<double>> rows_by_step(const std::string& file) {
  std::map<long, std::vector<double>> rows;
  const auto lines = lines_of(ScratchDir::read(file));
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::vector<double> v;
    EXPECT_TRUE(numbers_of(lines[k], v) && !v.empty()) << lines[k];
    if (!v.empty()) rows[std::lround(v[0] / 50.0e-6)] = v;
  }
  return rows;
}

// The example `name` run from its data in the scratch folder to its
// finish, writing "whole_01.out" and the snapshot "snap.snp" at time t.
std::optional<int> run_with_snapshot(const std::string& name, double t, const ScratchDir& dir, std::string& said,
                                     const std::vector<std::pair<std::string, std::string>>& map_edits = {},
                                     const std::vector<std::pair<std::string, std::string>>& page_edits = {}) {
  // Each edit of the map or page file replaces a line's text.
  for (const auto& [ext, edits] : {std::pair{".map", &map_edits}, std::pair{".dat", &page_edits}}) {
    fs::copy_file(kExamples / name / (name + ext), dir.path() / (name + ext));
    std::string text = ScratchDir::read(name + ext);
    for (const auto& [from, to] : *edits) {
      const std::size_t at = text.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    ScratchDir::write(name + ext, text);
  }
  std::ostringstream whole;
  whole.precision(17);
  whole << "0\n1\n" << t << "\nsnap\n" << name << ".map\n1\n1\nwhole\n0\n";
  return run_answered(whole.str(), said);
}

// Each example goes on from a snapshot of its own run. The run from data
// writes its output file and takes a snapshot on the way; the run started
// from that snapshot to the same finish writes every row after it, each
// the uninterrupted run's row at that time to 1e-12 of the channel's peak
// (the snapshot holds 16 digits of each value, the rows 14).
TEST(ExampleProgram, EachExampleGoesOnFromItsSnapshot) {
  struct Case {
    const char* name;
    double snap, rest;  // s: the snapshot's time, the run after it
    long first, last;   // steps of the resumed run's first and last rows
    std::vector<std::pair<std::string, std::string>> map_edits = {};
    const char* apart = nullptr;  // the snapshot's branches apart
  };
  const Case cases[] = {
      // The switch opens at 50.13 ms, in the resumed run.
      {"rlc_switch", 0.03, 0.05, 602, 1600},
      // Interpolated, the switch closes at 25.07 ms, inside the
      // snapshot's step, where the network is solved again with each
      // capacitor's voltage held: the writer names both capacitors apart
      // from their nodes' voltages.
      {"rlc_switch",
       0.0251,
       0.01,
       504,
       702,
       {{" INTERPOLATE = NO", " INTERPOLATE = YES"}, {" 1 0.025\n", " 1 0.02507\n"}},
       " F F T F F T"},
      {"xfmr_rl", 0.05, 0.05, 1002, 2000},
      // The pole is commanded open at 50 ms and opens at the next zero of
      // its current, after the snapshot.
      {"rl_breaker", 0.051, 0.029, 1021, 1600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string said;
    EXPECT_EQ(run_with_snapshot(c.name, c.snap, dir, said, c.map_edits), 0) << said;
    EXPECT_NE(said.find("File: snap.snp"), std::string::npos) << said;
    if (c.apart != nullptr) {
      EXPECT_NE(ScratchDir::read("snap.snp").find(std::string("APART:\n") + c.apart + "\n"), std::string::npos);
    }
    std::ostringstream resumed;
    resumed.precision(17);
    resumed << "1\n0\n0\n1\n1\nresumed\n0\nsnap.snp\n" << c.rest << "\n";
    EXPECT_EQ(run_answered(resumed.str(), said), 0) << said;
    EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;

    const auto a = rows_by_step("whole_01.out"), b = rows_by_step("resumed_01.out");
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty()) << said;
    EXPECT_EQ(b.begin()->first, c.first);
    EXPECT_EQ(b.rbegin()->first, c.last);
    std::vector<double> peak;
    for (const auto& [step, r] : a) {
      peak.resize(r.size(), 0.0);
      for (std::size_t k = 1; k < r.size(); ++k) peak[k] = std::fmax(peak[k], std::fabs(r[k]));
    }
    for (const auto& [step, r] : b) {
      const auto same = a.find(step);
      ASSERT_NE(same, a.end()) << "step " << step;
      ASSERT_EQ(r.size(), same->second.size()) << "step " << step;
      for (std::size_t k = 1; k < r.size(); ++k)
        ASSERT_NEAR(r[k], same->second[k], 1e-12 * peak[k]) << "channel " << k << " at step " << step;
    }
  }
}

// A run from a snapshot that stops within the steps docs/snapshots.md says
// of it names the snapshot in its report, and one that stops a step later
// does not. The switch of the switched R-L-C example, made ideal and put
// across the ideal source, shorts the source where it closes, at 25 ms
// (step 500); the snapshot is taken that many steps before. The run from
// data that took it names no snapshot.
TEST(ExampleProgram, AStopNamesTheSnapshotWithinItsStepsAfterIt) {
  const auto doc = doc_figures("docs/snapshots.md", "a fatal stop within {} steps of the snapshot's step");
  ASSERT_EQ(doc.size(), 1u);
  const long window = std::lround(doc[0].value);
  for (const long before : {window, window + 1}) {
    SCOPED_TRACE(testing::Message() << "taken " << before << " steps before the stop");
    ScratchDir dir;
    std::string said;
    EXPECT_EQ(run_with_snapshot("rlc_switch", static_cast<double>(500 - before) * 50.0e-6, dir, said, {},
                                {{" 2 3 RS 0.05\n", " 1 0 S\n"}}),
              2)
        << said;
    EXPECT_NE(said.find("Short circuited voltage source"), std::string::npos) << said;
    EXPECT_EQ(said.find("The run started from snapshot"), std::string::npos) << said;
    EXPECT_EQ(run_answered("1\n0\n0\n1\n0\n0\nsnap.snp\n0.01\n", said), 2) << said;
    EXPECT_NE(said.find("Short circuited voltage source"), std::string::npos) << said;
    const std::size_t note = said.find(" The run started from snapshot snap.snp at ");
    if (before > window) {
      EXPECT_EQ(note, std::string::npos) << said;
      continue;
    }
    EXPECT_NE(note, std::string::npos) << said;
    EXPECT_NE(
        said.find(" s, " + std::to_string(before) + " steps before: the snapshot's values led to this stop\n", note),
        std::string::npos)
        << said;
  }
}

// A snapshot's lines with the places of its values, for edits by hand.
struct SnapLines {
  std::vector<std::string> v;

  // Index of the first line whose text (blanks before it passed over)
  // begins with `what`.
  std::size_t at(const std::string& what) const {
    for (std::size_t i = 0; i < v.size(); ++i) {
      const std::size_t b = v[i].find_first_not_of(' ');
      if (b != std::string::npos && v[i].compare(b, what.size(), what) == 0) return i;
    }
    ADD_FAILURE() << "no line " << what;
    return 0;
  }
  // Word k (from 0) of line i: read as a number, or set to x to the last
  // digit.
  double get(std::size_t i, int k) const {
    std::istringstream in(v[i]);
    std::string w;
    for (int n = 0; n <= k; ++n) in >> w;
    return std::stod(w);
  }
  void set(std::size_t i, int k, double x) {
    std::istringstream in(v[i]);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    char b[40];
    std::snprintf(b, sizeof b, "%.17E", x);
    w.at(static_cast<std::size_t>(k)) = b;
    v[i].clear();
    for (const std::string& t : w) v[i] += " " + t;
  }
  void scale(std::size_t i, int k, double f) { set(i, k, f * get(i, k)); }
  // Branch j carrying `factor` times its current, each of the histories
  // `moved` moved by the change, and, given its resistance r, its
  // inductor's voltage taking what the resistance's drop took.
  void current_times(int j, double factor, std::initializer_list<const char*> moved, double r = 0.0) {
    const auto [c, ck] = branch("!CBR", j);
    const double d = (factor - 1.0) * get(c, ck);
    set(c, ck, get(c, ck) + d);
    for (const char* label : moved) {
      const auto [h, hk] = branch(label, j);
      set(h, hk, get(h, hk) + d);
    }
    if (r == 0.0) return;
    const auto [l, lk] = branch("!V12L", j);
    set(l, lk, get(l, lk) - r * d);
  }
  // The place of branch j's entry of the real branch array `label` (eight
  // a line) of the one subsystem.
  std::pair<std::size_t, int> branch(const std::string& label, int j) const {
    return {at(label) + 1 + static_cast<std::size_t>((j - 1) / 8), (j - 1) % 8};
  }
  // The line of the stored matrix's entry (r, c): one a line, in the order
  // of the pattern's rows.
  std::size_t gm(int r, int c) const {
    const std::size_t rows = at("!*** Sparsity matrix") + 1;
    std::size_t e = at("!*** Node conductances [GM]") + 1;
    for (int i = 1; i <= r; ++i)
      for (int j = 1; j <= static_cast<int>(v[rows + static_cast<std::size_t>(i - 1)].size()); ++j) {
        if (v[rows + static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)] != '1') continue;
        if (i == r && j == c) return e;
        ++e;
      }
    ADD_FAILURE() << "no entry " << r << "," << c;
    return 0;
  }
  void add_gm(int r, int c, double d) { set(gm(r, c), 0, get(gm(r, c), 0) + d); }
  std::string text() const {
    std::string t;
    for (const std::string& l : v) t += l + "\n";
    return t;
  }
};

// A snapshot of an example changed together with what the file derives
// from the changed value, one level up to the data and the time step, is
// refused on the line the reader names, with what that line should hold;
// each of these once ran on with no word, to channels many times their
// peaks. An edit that changes a branch's data and everything the file
// derives from it consistently is a snapshot of another network, which
// restarts, as the snapshot as written does.
TEST(ExampleProgram, ASnapshotContradictingItsDataIsRefusedAndAConsistentEditGoesOn) {
  struct Case {
    const char* example;
    double snap;  // s: the snapshot's time
    const char* what;
    std::function<void(SnapLines&)> edit;
    std::function<std::size_t(const SnapLines&)> named;  // the line refused; null: accepted
    std::string why;                                     // the start of what is said of it
    std::string from;                                    // and its end
    std::vector<std::pair<std::string, std::string>> map_edits = {};
  };
  const auto geq_line = [](const SnapLines& s) { return s.at("!GEQ") + 1; };
  // The line of the branches' flags apart from their companions, and one of
  // them set.
  const auto apart_line = [](const SnapLines& s) { return s.at("APART:") + 1; };
  const auto name_apart = [](SnapLines& s, int j) {
    s.v[s.at("APART:") + 1][static_cast<std::size_t>(2 * j - 1)] = 'T';
  };
  // The file as a build wrote it before its head gave its layout and
  // before it kept its end's carried state, branches apart, renewed step
  // ends and switchings that held a subsystem.
  const auto older = [](SnapLines& s) {
    std::size_t end = s.v.size();
    while (end > 0 && s.v[end - 1].rfind("!====", 0) != 0) --end;
    ASSERT_GT(end, s.at("! Carried"));
    s.v.erase(s.v.begin() + static_cast<std::ptrdiff_t>(s.at("! Carried")),
              s.v.begin() + static_cast<std::ptrdiff_t>(end - 1));
    s.v[1].resize(s.v[1].size() - 8);
  };
  const std::string no_hold =
      " is named apart from its companion and nodes, but no switching inside its subsystem's last step held its "
      "capacitor's voltage, nor was the step's end solved again";
  const std::string cbr_from = " that its GEQ, its CCBR and the voltages of its nodes 3 and 0 give";
  // The nodes' voltages, three on their line.
  const auto node_line = [](const SnapLines& s) { return s.at("!*** General node data") + 1; };
  const std::string unbalanced = ") do not balance: its branches', transformers' and lines' currents leave ";
  // Interpolated, the switch closes at 25.07 ms, inside the snapshot's
  // step, which holds both capacitors' voltages there.
  const std::vector<std::pair<std::string, std::string>> held = {{" INTERPOLATE = NO", " INTERPOLATE = YES"},
                                                                 {" 1 0.025\n", " 1 0.02507\n"}};
  const std::string data = " that its BRANCH_R, BRANCH_L, BRANCH_C and TIME_STEP give";
  // rlc_switch at 30 ms: the switch (branch 4, 0.05 ohm) is closed; the
  // load is branch 5 (20 ohm, 50 mH, node 3 to ground) with its capacitor
  // branch 6; branch 2 is the line (1 ohm, 5 mH).
  const Case cases[] = {
      {"rlc_switch", 0.03, "load's conductance 1000 times, the stored matrix with it",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!GEQ", 5);
         s.add_gm(3, 3, 0.495 - s.get(i, k));
         s.set(i, k, 0.495);
       },
       geq_line, "GEQ 0.4950000000000000 of branch 5 of subsystem 1 is not the 0.4950495049504951E-03", data},
      {"rlc_switch", 0.03, "capacitor's section and branch conductances 10 times, the stored matrix with them",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!GEQ", 6);
         s.add_gm(3, 3, 9.0 * s.get(i, k));
         s.scale(i, k, 10.0);
         const auto [c, m] = s.branch("!G2C", 6);
         s.scale(c, m, 10.0);
       },
       geq_line, "GEQ 4.000000000000000 of branch 6 of subsystem 1 is not the 0.", data},
      {"rlc_switch", 0.03, "closed switch's ON conductance 100 times, its conductance with it",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!GEQ", 4);
         s.set(i, k, 2000.0);
         s.set(s.at("!*** SWITCHING BRANCH DATA") + 2, 3, 2000.0);
       },
       geq_line,
       "GEQ 2000.000000000000 of switch branch 4 of subsystem 1 is not the 20.00000000000000 that its BRANCH_R "
       "0.5000000000000000E-01 gives, nor is its GON 2000.000000000000 or its GOFF 0.1000000000000000E-05",
       ""},
      {"rlc_switch", 0.03, "time step halved in the head line and the parameters, the step with it",
       [](SnapLines& s) {
         s.set(1, 2, 25.0e-6);
         s.set(s.at("TIME_STEP"), 2, 25.0e-6);
         const std::size_t n = s.at("SNAP_IIISNP");
         s.v[n] = "  SNAP_IIISNP = " + std::to_string(2 * std::lround(s.get(n, 2)));
       },
       geq_line, "GEQ 0.4975124378109453E-02 of branch 2 of subsystem 1 is not the 0.24937655860349", data},
      {"xfmr_rl", 0.05, "transformer's companion doubled, the stored matrix with it",
       [](SnapLines& s) {
         // The one transformer's block: its winding nodes, then after the
         // saturation data its four matrices' columns, winding by winding.
         const std::size_t x = s.at("!*** TRANSFORMER DATA") + 1, mats = x + 25;
         const int from[2] = {static_cast<int>(s.get(x + 1, 0)), static_cast<int>(s.get(x + 1, 1))};
         const int to[2] = {static_cast<int>(s.get(x + 2, 0)), static_cast<int>(s.get(x + 2, 1))};
         // Winding w's current is its row of G times the windings'
         // voltages, each between its two nodes: each node of w takes
         // G(w, m) against each node of m, as the stored matrix holds it.
         for (int w = 0; w < 2; ++w)
           for (int m = 0; m < 2; ++m) {
             const double g = s.get(mats + 4 * static_cast<std::size_t>(m) + 1, w);
             for (const auto& [p, sp] : {std::pair{from[w], 1}, std::pair{to[w], -1}})
               for (const auto& [q, sq] : {std::pair{from[m], 1}, std::pair{to[m], -1}})
                 if (p > 0 && q > 0) s.add_gm(p, q, (p == q ? 1 : -1) * sp * sq * g);
           }
         for (int m = 0; m < 2; ++m)
           for (int w = 0; w < 2; ++w) s.scale(mats + 4 * static_cast<std::size_t>(m) + 1, w, 2.0);
       },
       [](const SnapLines& s) { return s.at("!*** TRANSFORMER DATA") + 1 + 25 + 4 + 1; },
       "XFMR_GMAT(2,2) 0.5048130910266016E-02 of transformer 1 is not the 0.2524065455133008E-02 that its R and L "
       "rows and TIME_STEP give",
       ""},
      // The state against itself: a branch's voltage lies across its
      // sections, its resistance's drop and its inductor's and capacitor's
      // voltages.
      {"rlc_switch", 0.03, "load capacitor's voltage doubled",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!V20L", 6);
         s.scale(i, k, 2.0);
       },
       [](const SnapLines& s) { return s.branch("!V20L", 6).first; }, "V20L ",
       " of branch 6 of subsystem 1 is not the"},
      {"rlc_switch", 0.03, "line inductor's voltage doubled",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!V12L", 2);
         s.scale(i, k, 2.0);
       },
       [](const SnapLines& s) { return s.branch("!V12L", 2).first; }, "V12L ",
       " of branch 2 of subsystem 1 is not the"},
      {"rlc_switch", 0.03, "load's resistance doubled with everything the file derives from it",
       [](SnapLines& s) {
         // 40 ohm and the 2 L/dt = 2000 ohm of its inductance; its inductor
         // takes the voltage its resistor no longer does, and its history
         // is the one under which the step's solution gave it its current
         // (its node, 3, at 0.03 s).
         const double r = 40.0, xl = 2.0 * 0.05 / 50.0e-6, g = 1.0 / (r + xl);
         const double old = s.get(s.branch("!GEQ", 5).first, s.branch("!GEQ", 5).second);
         const auto [c, ck] = s.branch("!CBR", 5);
         const auto [l, lk] = s.branch("!V12L", 5);
         s.set(l, lk, s.get(l, lk) - (r - 20.0) * s.get(c, ck));
         const double v3 = s.get(s.at("!*** General node data") + 1, 2);
         for (const char* label : {"!CCBR", "!CCBRD"}) {
           const auto [h, hk] = s.branch(label, 5);
           s.set(h, hk, s.get(c, ck) - g * v3);
         }
         for (const auto& [label, x] : std::vector<std::pair<std::string, double>>{
                  {"!GEQ", g}, {"!GEQD", g}, {"!RLG", g * xl}, {"!RSC", g * xl * r}, {"!BRANCH_R", r}}) {
           const auto [i, k] = s.branch(label, 5);
           s.set(i, k, x);
         }
         s.add_gm(3, 3, g - old);
         // The node's conductance of time zero, the second node vector.
         const std::size_t gd = s.at("!*** General node data") + 2;
         s.set(gd, 2, s.get(gd, 2) + g - old);
       },
       nullptr, "", ""},
      // The switch open again, its BRANCH_R the page's ON resistance.
      {"rlc_switch", 0.06, "snapshot as written, the switch open", [](SnapLines&) {}, nullptr, "", ""},
      // A capacitor is named apart only where its subsystem's last step
      // held its voltage, and keeps its current's relation all the same.
      {"rlc_switch", 0.03, "load capacitor named apart without a switching, its current 10 times",
       [&](SnapLines& s) {
         name_apart(s, 6);
         const auto [i, k] = s.branch("!CBR", 6);
         s.scale(i, k, 10.0);
       },
       apart_line, "Branch 6 of subsystem 1" + no_hold, ""},
      {"rlc_switch", 0.03, "load capacitor named apart without a switching, its voltage 10 times",
       [&](SnapLines& s) {
         name_apart(s, 6);
         const auto [i, k] = s.branch("!V20L", 6);
         s.scale(i, k, 10.0);
       },
       apart_line, "Branch 6 of subsystem 1" + no_hold, ""},
      {"rlc_switch", 0.0251, "snapshot as written, both capacitors held by the switching", [](SnapLines&) {}, nullptr,
       "", "", held},
      {"rlc_switch", 0.0251, "held load capacitor's current 10 times",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!CBR", 6);
         s.scale(i, k, 10.0);
       },
       [](const SnapLines& s) { return s.branch("!CBR", 6).first; }, "CBR ", cbr_from, held},
      // The hold taken off: the line's inductor, which it held, no longer
      // carries what the file then says the step's solution gave it.
      {"rlc_switch", 0.0251, "the switching's hold taken off its subsystem",
       [](SnapLines& s) { s.v[s.at("HELD:") + 1] = " F"; },
       [](const SnapLines& s) { return s.branch("!CBR", 2).first; }, "CBR ", " of branch 2 of subsystem 1 is not the",
       held},
      // A file of a build before the capacitors held were named: each
      // capacitor's current is one its nodes, its conductance and its
      // history give, held or not.
      {"rlc_switch", 0.03, "older file, load capacitor's current 10 times",
       [&](SnapLines& s) {
         older(s);
         const auto [i, k] = s.branch("!CBR", 6);
         s.scale(i, k, 10.0);
       },
       [](const SnapLines& s) { return s.branch("!CBR", 6).first; }, "CBR ", cbr_from},
      {"rlc_switch", 0.0251, "older file, held by the switching", older, nullptr, "", "", held},
      // The currents at each node balance: a current changed with what
      // keeps its own branch's relations breaks that. The line's current
      // doubled with its inductor's voltage fitted is the step's solution's
      // no more (no switching held it); with its history fitted too, node
      // 1 (at the ideal source) and node 2 do not balance. The load
      // capacitor's with its histories fitted (node 3).
      {"rlc_switch", 0.03, "line's current doubled, its inductor's voltage with it",
       [](SnapLines& s) { s.current_times(2, 2.0, {}, 1.0); },
       [](const SnapLines& s) { return s.branch("!CBR", 2).first; }, "CBR ", " of branch 2 of subsystem 1 is not the"},
      {"rlc_switch", 0.03, "line's current doubled, its inductor's voltage and its history with it",
       [](SnapLines& s) {
         s.current_times(2, 2.0, {"!CCBR", "!CCBRD"}, 1.0);
       },
       node_line, "The currents at node 1 of subsystem 1 (VNODE ", unbalanced},
      {"rlc_switch", 0.03, "load capacitor's current doubled, its histories with it",
       [](SnapLines& s) {
         s.current_times(6, 2.0, {"!CCBR", "!CCBRD", "!CCC", "!CCCD"});
       },
       node_line, "The currents at node 3 of subsystem 1 (VNODE ", unbalanced},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.example) + ": " + c.what);
    ScratchDir dir;
    std::string said;
    ASSERT_EQ(run_with_snapshot(c.example, c.snap, dir, said, c.map_edits), 0) << said;
    SnapLines s{lines_of(ScratchDir::read("snap.snp"))};
    ASSERT_GT(s.v.size(), 100u);
    const SnapLines good = s;
    c.edit(s);
    ScratchDir::write("changed.snp", s.text());
    EXPECT_EQ(run_answered("1\n0\n0\n1\n1\nresumed\n0\nchanged.snp\n0.01\n", said), c.named ? 2 : 0) << said;
    if (!c.named) {
      EXPECT_EQ(said.find("ERROR"), std::string::npos) << said;
      // Every row of its 10 ms, one each 100 us.
      const auto rows = rows_by_step("resumed_01.out");
      EXPECT_EQ(rows.size(), 100u) << said;
      EXPECT_EQ(rows.empty() ? 0 : rows.rbegin()->first, std::lround((c.snap + 0.01) / 50.0e-6)) << said;
      continue;
    }
    const std::size_t named = c.named(good);
    const std::size_t line = said.find(" Line " + std::to_string(named + 1) + ": " + c.why);
    EXPECT_NE(line, std::string::npos) << said;
    EXPECT_NE(said.find(c.from, line), std::string::npos) << said;
    EXPECT_NE(said.find("Following is the last read data line:\n " + s.v[named].substr(0, 30)), std::string::npos)
        << said;
    EXPECT_NE(said.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << said;
  }
}

// Where a switching did not hold the example's network, a value changed
// with what keeps its own element's relations is refused naming the value
// and its line, whatever the file's layout and its flags of holds and
// renewals say: as written, lowered to each older layout (its head's
// layout value and the sections that layout lacks), with its subsystem's
// flag of a switching's hold turned on, and flagged as renewed with the
// voltages its step ended with its own (refused on that flag's line: no
// voltage moved). rlc_switch at 30 ms: the line's current (branch 2)
// doubled with its inductor's voltage fitted, which a switching's hold
// alone leaves apart, and held every other inductor's with it; the load
// capacitor's current (branch 6) doubled with its histories fitted, which
// breaks the balance at its node; its voltage ten times alone, which only
// a hold or a renewal leaves apart from its nodes'. Each ran on with no
// word from some of these forms, 50 % and 41.5 % and 60.3 % of a
// channel's peak off.
TEST(ExampleProgram, NoLayoutOrFlagLetsAContradictedStateThrough) {
  ScratchDir dir;
  std::string said;
  ASSERT_EQ(run_with_snapshot("rlc_switch", 0.03, dir, said), 0) << said;
  const SnapLines good{lines_of(ScratchDir::read("snap.snp"))};
  const struct {
    const char* what;
    std::function<void(SnapLines&)> edit;
    std::function<std::size_t(const SnapLines&)> named;
    std::string why;
  } cases[] = {
      {"line's current doubled, its inductor's voltage with it", [](SnapLines& s) { s.current_times(2, 2.0, {}, 1.0); },
       [](const SnapLines& s) { return s.branch("!CBR", 2).first; }, "CBR "},
      {"load capacitor's current doubled, its histories with it",
       [](SnapLines& s) {
         s.current_times(6, 2.0, {"!CCBR", "!CCBRD", "!CCC", "!CCCD"});
       },
       [](const SnapLines& s) { return s.at("!*** General node data") + 1; },
       "The currents at node 3 of subsystem 1 (VNODE "},
      {"load capacitor's voltage ten times",
       [](SnapLines& s) {
         const auto [i, k] = s.branch("!V20L", 6);
         s.scale(i, k, 10.0);
       },
       [](const SnapLines& s) { return s.branch("!V20L", 6).first; }, "V20L "},
  };
  for (const auto& c : cases) {
    SnapLines edited = good;
    c.edit(edited);
    for (const auto& [form, v] : snapshot_layouts::forms(edited.v, 1, 3)) {
      SCOPED_TRACE(std::string(c.what) + ", " + form);
      const SnapLines s{v};
      ScratchDir::write("changed.snp", s.text());
      EXPECT_EQ(run_answered("1\n0\n0\n1\n1\nresumed\n0\nchanged.snp\n0.01\n", said), 2) << said;
      EXPECT_NE(said.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << said;
      const bool renewed = form == "renewal flag turned";
      const std::size_t named = renewed ? s.at("RENEWED:") + 1 : c.named(s);
      const std::string why = renewed ? "Subsystem 1 is flagged as having its step's end solved again" : c.why;
      EXPECT_NE(said.find(" Line " + std::to_string(named + 1) + ": " + why), std::string::npos) << said;
    }
  }
}

// The compiled case's snapshot given to the example program, with the
// case's own files beside it: the snapshot reads, but the example's case
// takes other storage in a step. The program says that the snapshot was
// written by another program or case, not that its models are at fault.
TEST(ExampleProgram, ASnapshotOfAnotherCaseIsToldAsSuch) {
  ScratchDir dir;
  for (const auto& e : fs::directory_iterator(fs::path(KAVEL_SOURCE_DIR) / "case/data"))
    fs::copy_file(e.path(), dir.path() / e.path().filename());
  fs::copy_file(fs::path(KAVEL_SOURCE_DIR) / "tests/fixtures/snapshot/compiled_case_fault.snp",
                dir.path() / "snap.snp");
  std::string said;
  EXPECT_EQ(run_answered("1\n0\n0\n1\n1\nout\n0\nsnap.snp\n0.02\n", said), 2) << said;
  EXPECT_NE(said.find(" ERROR: Storage Pointers have become Corrupt!\n"), std::string::npos) << said;
  EXPECT_NE(said.find("\n The snapshot file snap.snp was written by another program or case:\n"
                      " this program's case takes other amounts of storage in a step.\n"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("Check user-written models"), std::string::npos) << said;
  EXPECT_NE(said.find("ERROR: Abnormal termination of KAVEL by CHKNEXC"), std::string::npos) << said;
}

// ---------------------------------------------------------------------------
// The stand-in case in-process, on a network of two switches (one with an
// ON resistance, one ideal when closed), read from a map file of the test.

struct CaseSettings {
  bool interpolate = false;
  double close = 0.0, open = 0.0;   // s: CX(1), CX(2)
  double freq = 50.0, phase = 0.0;  // Hz, degrees: CX(3), CX(4)
  int channels = 9;                 // PGBS
  double finish = 0.01;             // s
};

void write_case(const CaseSettings& s) {
  std::ostringstream m;
  m.precision(17);
  m << "DIMENSIONS:\n NODES = 3\n SUBSYS = 1\n BRANCHES = 6\n NNODES = 5\n PGBS = " << s.channels
    << "\n CX = 4\n STORL = 1\n STORI = 6\n STORF = 7\nPARAMETERS:\n TITLE = 'two switches'\n TIME_STEP = 50e-6\n "
       "PRINT_STEP = 50e-6\n"
    << " FINISH_TIME = " << s.finish << "\n INTERPOLATE = " << (s.interpolate ? "YES" : "NO")
    << "\n REMOVE_CHATTER = NO\nSUBSYSDIM:\n 1 3\nMAP: two_switches.dat\n 1 3 1 2 3\nCX:\n 1 " << s.close << "\n 2 "
    << s.open << "\n 3 " << s.freq << "\n 4 " << s.phase << "\nENDCASE:\n";
  ScratchDir::write("two_switches.map", m.str());
  ScratchDir::write("two_switches.dat",
                    "BRANCHES:\n"
                    " 0 1 E 10.0\n"       // 1: source
                    " 1 2 RL 1.0 0.01\n"  // 2: line
                    " 2 3 RS 0.5\n"       // 3: switch of 0.5 ohm
                    " 3 0 R 10.0\n"       // 4: load
                    " 3 0 S\n"            // 5: ideal switch across the load
                    " 2 0 C 5.0\n"        // 6: capacitor
                    "ENDPAGE\n");
}

class StandinCaseRun : public ::testing::Test {
 protected:
  void SetUp() override {
    release();
    IUNIT = 49;
    IRUN = NRUNS = 1;
    START_MODE = "DATA";
    USE_SUBSYSDIM = false;
    ECHO_DATA = false;
    reset_standin_case();
  }
  void TearDown() override {
    CLOSE_ALL_UNITS();
    IUNIT = 49;
    reset_standin_case();
    release();
  }
  static void release() {
    DEALLOCALL();
    int st = 0;
    SSMAT_FREEALL(st);
  }
  // Reads the case and sets up its run from data, with the stand-in case
  // hooked in; after_dsdyn runs between the case's dynamics and the
  // network solution of every step.
  static void start(const CaseSettings& s, std::function<void()> after_dsdyn = {},
                    const char* map = "two_switches.map") {
    write_case(s);
    CASEFILE = map;
    testing::internal::CaptureStdout();
    try {
      READDATA();
    } catch (const FatalStop&) {
      ADD_FAILURE() << "unexpected fatal stop";
    }
    testing::internal::GetCapturedStdout();
    standin_case().dsdyn_begin = STANDIN_DSDYN_BEGIN;
    standin_case().dsout_begin = STANDIN_DSOUT_BEGIN;
    standin_case().dsdyn = [after_dsdyn] {
      STANDIN_DSDYN();
      if (after_dsdyn) after_dsdyn();
    };
    standin_case().dsout = STANDIN_DSOUT;
    drive_case_run(static_cast<int>(std::lround(FINTIM / DELT)));
  }
  ScratchDir dir_;
};

constexpr int kSwitch = 3, kIdealSwitch = 5;

// Both switches are set up open from the branch data: the ON conductance
// from the branch's R (none: ideal), 1.0E6 ohm OFF.
TEST_F(StandinCaseRun, SetsUpEverySwitchFromItsBranch) {
  start({.close = 1.0});
  for (int b : {kSwitch, kIdealSwitch}) {
    EXPECT_TRUE(OPENBR(b, 1)) << b;
    EXPECT_DOUBLE_EQ(GOFF(b, 1), 1.0e-6) << b;
  }
  EXPECT_DOUBLE_EQ(GON(kSwitch, 1), 2.0);
  EXPECT_EQ(GON(kIdealSwitch, 1), 0.0);
}

// Where the switches operate: without interpolation the case closes and
// opens them itself in the first step that reaches the instant; with it,
// the solution does inside the step at the instant, from the timed event
// the case leaves; instants before time zero or on the step grid included.
TEST_F(StandinCaseRun, OperatesTheSwitchesAtTheControlInstants) {
  struct Case {
    bool interpolate;
    double close, open;
    int close_step, open_step;  // first step that ends with the new state
  };
  const Case cases[] = {
      {false, 0.02501, 0.05013, 501, 1003},
      {true, 0.02501, 0.05013, 501, 1003},
      {false, 0.0250, 0.0, 500, -1},
      {true, 0.0250, 0.0, 500, -1},
      {false, -1.0, 0.0004, 0, 8},
      {true, -1.0, 0.0004, 0, 8},
      {true, 0.0, 0.0, 0, -1},
      {false, 0.002, 0.001, 40, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "interpolate " << c.interpolate << " close " << c.close << " open " << c.open);
    // The state the case has left for the solution at every step.
    std::vector<int> code;
    std::vector<bool> open_before;
    start({.interpolate = c.interpolate, .close = c.close, .open = c.open, .finish = 0.06}, [&] {
      code.push_back(IORV(kSwitch, 1));
      open_before.push_back(OPENBR(kSwitch, 1));
    });
    std::vector<bool> open_after;
    while (ISTEP <= NSTEP_LAST) {
      const int n = ISTEP;
      drive_step();
      open_after.push_back(OPENBR(kSwitch, 1));
      ASSERT_EQ(OPENBR(kIdealSwitch, 1), open_after.back()) << "step " << n;
    }
    ASSERT_EQ(open_after.size(), 1201u);
    for (int n = 0; n <= 1200; ++n) {
      const auto k = static_cast<std::size_t>(n);
      const bool closed = n >= c.close_step && (c.open_step < 0 || n < c.open_step);
      ASSERT_EQ(open_after[k], !closed) << "step " << n;
      // An instant inside the step is the solution's, from a timed event at
      // the instant; one already passed (or no interpolation) the case's.
      const bool changes = n == c.close_step || n == c.open_step;
      const double instant = n == c.close_step ? c.close : c.open;
      if (c.interpolate && changes && instant > (n - 1) * DELT + 1e-9 * DELT) {
        EXPECT_EQ(code[k], 8) << "step " << n;
        EXPECT_EQ(open_before[k], n == c.close_step) << "step " << n;
      } else {
        EXPECT_EQ(open_before[k], open_after[k]) << "step " << n;
      }
    }
    TearDown();
    SetUp();
  }
}

// The source branch is a sine of its E value as the peak, at the frequency
// and phase of the controls, at every step's time; with no frequency it
// keeps its value as read.
TEST_F(StandinCaseRun, DrivesTheSourcesAsSines) {
  std::vector<double> e, t;
  start({.close = 1.0, .freq = 60.0, .phase = 30.0}, [&] {
    e.push_back(EBR(1, 1));
    t.push_back(TIME);
  });
  while (ISTEP <= NSTEP_LAST) drive_step();
  ASSERT_EQ(e.size(), 201u);
  for (std::size_t k = 0; k < e.size(); ++k)
    ASSERT_NEAR(e[k], 10.0 * std::sin(2.0 * M_PI * 60.0 * t[k] + M_PI / 6.0), 1e-12) << "step " << k;
  // The solution holds the source node at the source voltage.
  EXPECT_NEAR(VNODE(1, 1), e.back(), 1e-9);

  TearDown();
  SetUp();
  e.clear();
  start({.close = 1.0, .freq = 0.0}, [&] { e.push_back(EBR(1, 1)); });
  while (ISTEP <= NSTEP_LAST) drive_step();
  EXPECT_EQ(THISBR(1, 1), 0);
  for (double x : e) ASSERT_EQ(x, 10.0);
}

// The output channels: the node voltages, then the branch currents, as
// many as there are channels; channels beyond them stay at zero.
TEST_F(StandinCaseRun, FillsTheChannelsWithVoltagesThenCurrents) {
  for (int channels : {4, 9, 12}) {
    SCOPED_TRACE(channels);
    start({.close = 0.002, .channels = channels});
    for (int n = 0; n < 60; ++n) drive_step();
    std::vector<double> expect = {VNODE(1, 1), VNODE(2, 1), VNODE(3, 1)};
    for (int b = 1; b <= 6; ++b) expect.push_back(CBR(b, 1));
    expect.resize(12, 0.0);
    ASSERT_EQ(NPGBS, channels);
    for (int c = 1; c <= channels; ++c) EXPECT_EQ(PGB(c), expect[static_cast<std::size_t>(c - 1)]) << c;
    // The ideal switch across the load, closed, holds node 3 at ground.
    EXPECT_NEAR(VNODE(3, 1), 0.0, 1e-9);
    TearDown();
    SetUp();
  }
}

// With several subsystems the channels take the node voltages subsystem by
// subsystem, then the branch currents in the same order: here two
// resistive dividers fed by sources of 10 and 6 kV.
TEST_F(StandinCaseRun, ChannelsCoverEverySubsystem) {
  ScratchDir::write("two_ss.map",
                    "DIMENSIONS:\n NODES = 3\n SUBSYS = 2\n BRANCHES = 4\n NNODES = 10\n NPAGES = 2\n PGBS = 13\n"
                    "PARAMETERS:\n TITLE = 'two subsystems'\n TIME_STEP = 50e-6\n PRINT_STEP = 50e-6\n"
                    " FINISH_TIME = 0.001\nSUBSYSDIM:\n 2 2 3\nMAP: first.dat\n 1 2 1 2\nMAP: second.dat\n"
                    " 2 3 1 2 3\nENDCASE:\n");
  ScratchDir::write("first.dat", "BRANCHES:\n 0 1 E 10.0\n 1 2 R 1.0\n 2 0 R 4.0\nENDPAGE\n");
  ScratchDir::write("second.dat", "BRANCHES:\n 0 1 E 6.0\n 1 2 R 2.0\n 2 3 R 1.0\n 3 0 R 3.0\nENDPAGE\n");
  start({.freq = 0.0}, {}, "two_ss.map");
  for (int n = 0; n < 3; ++n) drive_step();
  const double expect[] = {10.0, 8.0, 6.0, 4.0, 3.0, 2.0, 2.0, 2.0, 1.0, 1.0, 1.0, 1.0, 0.0};
  ASSERT_EQ(NPGBS, 13);
  for (int c = 1; c <= 13; ++c) EXPECT_NEAR(PGB(c), expect[c - 1], 1e-12) << c;
}

// Nothing in the time step allocates: the run loop steps the network of
// the two switches as the program does (the case's dynamics and output, the
// solution with both switches closing and opening, at the step or inside
// it, the output rows and progress lines, the pointer checks), and every
// operator new from the second step to the last is counted. A first run
// builds what the process keeps (the message catalogue, the file buffers
// at their working size); the runs after it are counted.
TEST_F(StandinCaseRun, TimeStepsAllocateNothing) {
  struct Case {
    const char* what;
    bool interpolate, counted;
  };
  const Case cases[] = {{"first run", false, false}, {"at the step", false, true}, {"interpolated", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool interpolate = c.interpolate;
    write_case({.interpolate = interpolate, .close = 0.00501, .open = 0.01013, .finish = 0.02});
    CASEFILE = "two_switches.map";
    OUTFILE_ON = true;
    OUTFILE_NAME = "two_switches";
    testing::internal::CaptureStdout();
    READDATA();
    RUN_SETUP();
    long mark = 0, counted = -1;
    int changes = 0;
    bool open = true;
    standin_case().dsdyn_begin = STANDIN_DSDYN_BEGIN;
    standin_case().dsout_begin = STANDIN_DSOUT_BEGIN;
    standin_case().dsdyn = [&] {
      if (ISTEP == 2) mark = allocations_on_this_thread();
      STANDIN_DSDYN();
    };
    standin_case().dsout = [&] {
      STANDIN_DSOUT();
      if (OPENBR(kSwitch, 1) != open) ++changes;
      open = OPENBR(kSwitch, 1);
      if (LASTSTEP) counted = allocations_on_this_thread() - mark;
    };
    bool aborted = false;
    RUNLOOP(false, aborted);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("100% complete"), std::string::npos) << said;
    EXPECT_EQ(NSTEPS, 400);
    if (c.counted) {
      EXPECT_EQ(counted, 0);
    }
    EXPECT_EQ(changes, 2) << "closed at 5 ms, open again at 10 ms";
    TearDown();
    SetUp();
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
