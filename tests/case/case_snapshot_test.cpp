// The compiled case started again from its snapshots, the program run in
// processes of its own as an engineer runs it: five subsystems joined by
// Bergeron lines, the synchronous machine, breakers whose poles open at
// their current zeros inside the step. A run resumed from a snapshot goes
// on exactly as the run that never stopped, and the snapshots of a
// multiple run are those of a single run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/readme_blocks.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/snapshot_layouts.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

constexpr double kStep = 50.0e-6;  // s, the case's time step

// A time as an answer, to the last digit.
std::string answer(double t) {
  char b[40];
  std::snprintf(b, sizeof b, "%.17g", t);
  return b;
}

// The channel files of a run: the value fields of every channel at each
// step written, as written, and the channels' names.
struct Rows {
  std::vector<std::string> names;
  std::vector<std::pair<long, std::vector<std::string>>> rows;  // step, fields

  const std::vector<std::string>* at(long step) const {
    const auto it = std::lower_bound(rows.begin(), rows.end(), step, [](const auto& r, long s) { return r.first < s; });
    return it != rows.end() && it->first == step ? &it->second : nullptr;
  }
  int channel(const std::string& name) const {
    const auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? -1 : static_cast<int>(it - names.begin());
  }
  // The first step from which the channel holds `value` in every row.
  long first_step_holding(int c, double value) const {
    long first = -1;
    for (const auto& [step, f] : rows) {
      if (std::stod(f[static_cast<std::size_t>(c)]) != value)
        first = -1;
      else if (first < 0)
        first = step;
    }
    return first;
  }
};

std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \r"), b = s.find_last_not_of(" \r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

Rows read_rows(const std::string& base) {
  Rows r;
  std::ifstream inf(base + ".inf");
  for (std::string l; std::getline(inf, l);) r.names.push_back(trimmed(l));
  for (int f = 1;; ++f) {
    std::ifstream in(base + "_" + (f < 10 ? "0" : "") + std::to_string(f) + ".out");
    if (!in) break;
    std::string l;
    std::getline(in, l);  // title
    std::size_t k = 0;
    while (std::getline(in, l)) {
      std::istringstream fields(l);
      std::string t;
      if (!(fields >> t)) continue;
      const long step = std::lround(std::stod(t) / kStep);
      if (f == 1) r.rows.emplace_back(step, std::vector<std::string>{});
      if (k >= r.rows.size() || r.rows[k].first != step) {
        ADD_FAILURE() << base << " file " << f << " row " << k << " at step " << step;
        return r;
      }
      for (std::string x; fields >> x;) r.rows[k].second.push_back(x);
      ++k;
    }
  }
  return r;
}

// A snapshot holds its reals to 16 significant digits, a double needs 17:
// a run resumed from it starts off by up to half a unit in the 16th digit
// of each value and its rows and state carry that round-off on. (With 17
// digits the resumed run here repeats the uninterrupted one bit for bit.)
// The tolerances are those of that round-off over some thousand steps.
constexpr double kRowTolerance = 5e-12;       // of the channel's largest magnitude
constexpr double kSnapshotTolerance = 5e-11;  // of the block's largest magnitude

// Every row of `b` is the row of `a` at the same step: each value the same
// text, or within kRowTolerance of the channel's largest magnitude in `a`.
// With `by_phases` a meter's zero-sequence current (I10 ..) is held to
// its phase currents' largest magnitude instead: without a fault it is the
// small remainder of three large currents, and carries their round-off.
// Returns the number of rows compared.
int expect_rows_of(const Rows& b, const Rows& a, bool by_phases = false) {
  std::vector<double> peak;
  for (const auto& [step, f] : a.rows) {
    peak.resize(std::max(peak.size(), f.size()), 0.0);
    for (std::size_t c = 0; c < f.size(); ++c) peak[c] = std::max(peak[c], std::fabs(std::stod(f[c])));
  }
  for (std::size_t c = 0; by_phases && c < a.names.size() && c < peak.size(); ++c) {
    const std::string& n = a.names[c];
    if (n.size() != 3 || n[0] != 'I' || n[2] != '0') continue;
    for (const char* ph : {"A", "B", "C"}) {
      const int k = a.channel(n.substr(0, 2) + ph);
      if (k >= 0) peak[c] = std::max(peak[c], peak[static_cast<std::size_t>(k)]);
    }
  }
  int compared = 0, differing = 0;
  for (const auto& [step, f] : b.rows) {
    const std::vector<std::string>* same = a.at(step);
    if (same == nullptr || same->size() != f.size()) {
      ADD_FAILURE() << "no row of the same width at step " << step;
      continue;
    }
    for (std::size_t c = 0; c < f.size(); ++c) {
      if (f[c] == (*same)[c]) continue;
      if (std::fabs(std::stod(f[c]) - std::stod((*same)[c])) <= kRowTolerance * peak[c]) continue;
      if (++differing <= 5)
        ADD_FAILURE() << "step " << step << " channel " << c + 1 << ": " << f[c] << " against " << (*same)[c];
    }
    ++compared;
  }
  EXPECT_EQ(differing, 0);
  return compared;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

// A field that is a number with a decimal point.
bool is_real(const std::string& t) {
  if (t.find('.') == std::string::npos) return false;
  char* end = nullptr;
  (void)std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0';
}

// The value fields of a line: for a "KEY = used available" line of the
// dimensions the value in use only (what is available is each run's own
// allocation: a run from data allocates with room to spare).
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> f;
  const std::size_t eq = line.find('=');
  std::istringstream in(eq == std::string::npos ? line : line.substr(eq + 1));
  for (std::string t; in >> t;) f.push_back(t);
  if (eq != std::string::npos) {
    if (f.size() > 1 && !is_real(f[0])) f.resize(1);
    f.insert(f.begin(), line.substr(0, eq));
  }
  return f;
}

// Two snapshot files agree in every integer, logical and text field; each
// real lies within kSnapshotTolerance of the largest magnitude of its block
// (the values between two label lines).
void expect_same_snapshot(const std::string& file_b, const std::string& file_a) {
  const std::vector<std::string> b = lines_of(ScratchDir::read(file_b)), a = lines_of(ScratchDir::read(file_a));
  ASSERT_GT(a.size(), 100u) << file_a;
  ASSERT_EQ(b.size(), a.size());
  int differing = 0;
  std::size_t block = 0;
  while (block < a.size()) {
    std::size_t end = block + 1;
    while (end < a.size() && a[end].find('!') == std::string::npos) ++end;
    double scale = 0.0;
    for (std::size_t i = block; i < end; ++i)
      for (const std::string& t : fields(a[i]))
        if (is_real(t)) scale = std::max(scale, std::fabs(std::stod(t)));
    for (std::size_t i = block; i < end; ++i) {
      const std::vector<std::string> fb = fields(b[i]), fa = fields(a[i]);
      bool same = fb.size() == fa.size();
      for (std::size_t k = 0; same && k < fa.size(); ++k) {
        if (fb[k] == fa[k]) continue;
        same = is_real(fb[k]) && is_real(fa[k]) &&
               std::fabs(std::stod(fb[k]) - std::stod(fa[k])) <= kSnapshotTolerance * scale;
      }
      if (!same && ++differing <= 5) ADD_FAILURE() << "line " << i + 1 << ":\n" << b[i] << "\n" << a[i];
    }
    block = end;
  }
  EXPECT_EQ(differing, 0) << file_b << " against " << file_a;
}

// What the run reported in use of each store after its first step, in
// its dimension table: the pointers the storage checks then watch.
std::vector<std::string> storage_in_use(const std::string& out) {
  std::vector<std::string> used;
  for (const char* key : {"STOR", "STOL", "STOI", "STOF", "STOC", "STORL", "STORI", "STORF", "STORC", "RTCL", "RTCI",
                          "RTCF", "RTCC", "NNODES", "SUBSYSPAGE", "NPAGES", "TRAFOS"}) {
    std::string k = std::string("\n ") + key;
    k.resize(24, ' ');
    k += "=";
    const std::size_t at = out.find(k);
    used.push_back(at == std::string::npos ? "" : key + out.substr(at + k.size(), 8));
  }
  return used;
}

// The line before the one that begins with `label`.
std::string line_before(const std::string& file, const std::string& label) {
  const std::vector<std::string> v = lines_of(ScratchDir::read(file));
  for (std::size_t i = 1; i < v.size(); ++i)
    if (v[i].rfind(label, 0) == 0) return v[i - 1];
  return "";
}

// The two values ("Used", "Available") of a key in a snapshot's
// "DIMENSIONS:" section.
std::pair<int, int> dimension(const std::string& file, const std::string& key) {
  for (const std::string& l : lines_of(ScratchDir::read(file))) {
    if (l.rfind(" " + key + " ", 0) != 0) continue;
    std::istringstream v(l.substr(l.find('=') + 1));
    std::pair<int, int> d{-1, -1};
    v >> d.first >> d.second;
    return d;
  }
  return {-1, -1};
}

class CaseSnapshot : public testing::Test {
 protected:
  ScratchDir dir_;
};

// The snapshot the compiled case writes at 0.605 s, during its fault.
const std::string kFaultSnapshot = std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/snapshot/compiled_case_fault.snp";

// Index of the first line from `from` on that begins with `what` (blanks
// before it passed over).
std::size_t line_at(const std::vector<std::string>& v, const std::string& what, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i)
    if (v[i].compare(v[i].find_first_not_of(' ') == std::string::npos ? 0 : v[i].find_first_not_of(' '), what.size(),
                     what) == 0)
      return i;
  ADD_FAILURE() << "no line " << what;
  return 0;
}

// The snapshot taken during the fault goes on from 0.605 s. Changed in one
// thing that the run would carry into wrong results, it is refused by the
// reader, which names the file, the line and what it refused: a storage
// line of NaN, a parameter that is no finite number, a row of a
// subsystem's sparsity matrix moved (as many entries, other columns), the
// start step that its time does not give, a transformer moved to another
// subsystem and a subsystem's transformer count that no longer matches, a
// real of the lines' state that is not a number.
TEST_F(CaseSnapshot, ChangedSnapshotOfTheFaultIsRefused) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);
  ScratchDir::write("good.snp", ScratchDir::read(kFaultSnapshot));
  const ProgramRun g = kavel("1\n0\n0\n1\n0\n0\ngood.snp\n0.001\n");
  ASSERT_EQ(g.status, 0) << g.out;
  EXPECT_NE(g.out.find("THIS CASE WILL START AT T =  0.605000 "), std::string::npos) << g.out;

  struct Case {
    const char* what;
    const char* after;  // the line changed is `skip` lines after this one
    std::size_t skip;
    std::string line;  // what it becomes
    const char* routine;
    std::string why;
  };
  const Case cases[] = {
      {"storage line of NaN", "!STORF:", 2, " NaN NaN NaN NaN NaN NaN NaN NaN", "READSTORS",
       "NaN is not a finite number"},
      {"sparsity row moved", "!*** Sparsity matrix", 1, "110110000", "READSNP",
       "Row 1 of the sparsity matrix of subsystem 1 is not the one its factor lists give"},
      {"short-circuit level", "SHORT_CIRCUIT", 0, " SHORT_CIRCUIT  = Infinity", "READSNP",
       "SHORT_CIRCUIT Infinity is not a finite number"},
      {"start step", "SNAP_IIISNP", 0, "  SNAP_IIISNP    =            0", "READSNP",
       "SNAP_IIISNP 0 is not the step of SNAP_TIME 0.6050000000000000 at TIME_STEP 0.5000000000000000E-04"},
      {"transformer moved", "!*** TRANSFORMER DATA", 1, "       2        1", "READSNP",
       "Transformer 1 names subsystem 1, which counts 0 transformers"},
      {"transformer count", "3  / Transformers", 0, "           4  / Transformers", "READSNP",
       "Subsystem 2 counts 4 transformers, 3 name it"},
      {"line history not a number", "!*** Modes:", 10, " -Infinity 0.0", "READSNP", "-Infinity is not a finite number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> v = good;
    const std::size_t at = line_at(good, c.after) + c.skip;
    v[at] = c.line;
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("changed.snp", text);
    const ProgramRun r = kavel("1\n0\n0\n1\n0\n0\nchanged.snp\n0.001\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(" Line " + std::to_string(at + 1) + ": " + c.why + "\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Following is the last read data line:\n " + c.line.substr(0, 30)), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Data file name: changed.snp"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("ERROR: Abnormal termination of KAVEL by ") + c.routine), std::string::npos)
        << r.out;
  }
}

// The saturation bank's turns code (STOR(1121): the directions of its
// phases' voltages over the step before, 1 to 27) changed to a real no
// integer holds, or to one that is no code: the bank takes it as no code,
// as it takes the slot of a state saved before the code was kept, and the
// run goes on as from the unchanged snapshot (which holds 0 there), with no
// integer overflow on the way.
TEST_F(CaseSnapshot, ATurnsCodeBeyondEveryIntegerIsNoCode) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);
  // STOR(1121): the first of the 141st line of eight.
  const std::size_t at = line_at(good, "!STOR:") + 141;
  ASSERT_EQ(good[at].substr(0, 20), "  0.000000000000000 ");
  const auto run = [&](const std::string& value, const std::string& out) {
    std::vector<std::string> v = good;
    v[at] = " " + value + v[at].substr(19);
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("turns.snp", text);
    const ProgramRun r = kavel("1\n0\n0\n1\n1\n" + out + "\n0\nturns.snp\n0.002\n");
    EXPECT_EQ(r.status, 0) << value << "\n" << r.out;
    return read_rows(out);
  };
  const Rows unchanged = run("0.000000000000000", "same");
  ASSERT_EQ(unchanged.rows.size(), 20u);
  for (const char* value : {"1.0E+19", "-1.0E+19", "0.2147483648E+10", "27.50000000000000", "28.00000000000000"}) {
    SCOPED_TRACE(value);
    const Rows r = run(value, "changed");
    EXPECT_EQ(r.names, unchanged.names);
    EXPECT_EQ(r.rows, unchanged.rows);
  }
}

// The synchronous machine's count of saturation curve points (B(91),
// STOR(156) of the case: 2, after its kind, windings and rotor in RTCI(9))
// changed to a value no set-up writes. Alone, the reader refuses it: no
// place of RTCI holds it. With its RTCI copy changed too, the run stops at
// its first step, naming the machine, the count and the value, before the
// count bounds a walk over the curve.
TEST_F(CaseSnapshot, AMachineCurveCountNoSetUpWritesStopsTheRun) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);
  // STOR(156): the fourth of the 20th line of eight; RTCI(9): the third
  // of the second line of six.
  const std::size_t at = line_at(good, "!STOR:") + 20, rtci = line_at(good, "!RTCI:") + 2;
  const auto words_of = [](const std::string& line) {
    std::vector<std::string> w;
    std::istringstream in(line);
    for (std::string t; in >> t;) w.push_back(t);
    return w;
  };
  const std::vector<std::string> words = words_of(good[at]), ints = words_of(good[rtci]);
  ASSERT_EQ(words.size(), 8u);
  ASSERT_EQ(words[3], "2.000000000000000");
  ASSERT_EQ(ints.size(), 6u);
  ASSERT_EQ(ints[2], "2");
  const auto with = [](const std::vector<std::string>& w, std::size_t k, const std::string& value) {
    std::string line;
    for (std::size_t i = 0; i < w.size(); ++i) line.append(" ").append(i == k ? value : w[i]);
    return line;
  };
  const auto run = [&](const std::string& value, const char* copy) {
    std::vector<std::string> v = good;
    v[at] = with(words, 3, value);
    if (copy != nullptr) v[rtci] = with(ints, 2, copy);
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("changed.snp", text);
    return kavel("1\n0\n0\n1\n0\n0\nchanged.snp\n0.001\n");
  };
  for (const char* value : {"-0.3000000000000000E+10", "11.00000000000000", "2.500000000000000"}) {
    SCOPED_TRACE(value);
    const ProgramRun r = run(value, nullptr);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(" Line " + std::to_string(at + 1) + ": STOR(156) "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" the points of its saturation curve, follows its kind"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << r.out;
  }
  const ProgramRun r = run("11.00000000000000", "11");
  EXPECT_EQ(r.status, 2) << r.out;
  EXPECT_NE(r.out.find(" ERROR: Synchronous machine's saturation curve points B(91) = 11.00000000000000 is not a "
                       "whole number from 0 to 10\n The run's storage is corrupt: a snapshot written by another "
                       "program or case, or changed by hand\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("ERROR: Abnormal termination of KAVEL by SYNC_MACHINE"), std::string::npos) << r.out;
}

// The snapshot's sizes are read by the readers of a map file's sizes and
// checked against the case at its first step: their refusals name the
// snapshot where a data start's name the map file (a size below zero, a
// subsystem larger than the nodes, fewer pages than the case has).
TEST_F(CaseSnapshot, RefusalsOfItsSizesNameTheSnapshot) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);
  struct Case {
    const char* after;  // the line changed is `skip` lines after this one
    std::size_t skip;
    std::string line;  // what it becomes
    const char* routine;
    const char* why;
  };
  const Case cases[] = {
      {"NODES", 0, " NODES                 =      -1              12", "RDDIM",
       " Negative dimesion           -1  for NODES"},
      {"SUBSYSDIM:", 1, "           5           9          13           9          12           6", "READSSDIM",
       " Subsystem dimension size is out of range:           13\n"},
      {"NPAGES", 0, " NPAGES                =       4               4", "CASE",
       " ERROR: The case needs NPAGES of at least 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routine);
    std::vector<std::string> v = good;
    v[line_at(good, c.after) + c.skip] = c.line;
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("changed.snp", text);
    const ProgramRun r = kavel("1\n0\n0\n1\n0\n0\nchanged.snp\n0.001\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(c.why), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n Map/snap file name: changed.snp "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(std::string("ERROR: Abnormal termination of KAVEL by ") + c.routine), std::string::npos)
        << r.out;
  }
}

// The same snapshot with a value changed that the file holds twice or
// derives from its other values, or changed together with what the file
// derives from it, one level up to the data and the time step: the
// changed values contradict the rest, and the reader refuses them on the
// line it names, which is a changed line or the one the change leaves
// without its reason. Each of these once restarted with no word, to
// channels off by orders of magnitude (or, for the sparsity row, is
// refused by the factor lists alone: the row's new entry joins no branch's
// nodes that are not joined already). The state too: a switch's or a
// model's branch carries the current that its conductance, its history and
// its nodes' voltages give, unless the file names it apart.
TEST_F(CaseSnapshot, SnapshotContradictingItselfIsRefused) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);

  // A line with its k-th blank-separated word (from 0) replaced, negated
  // when to is null, times ten when to is "TEN".
  const auto word_set = [](const std::string& line, int k, const char* to) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    std::string& x = w.at(static_cast<std::size_t>(k));
    if (to != nullptr && std::string(to) == "TEN") {
      char b[40];
      std::snprintf(b, sizeof b, "%.16E", 10.0 * std::stod(x));
      x = b;
    } else {
      x = to != nullptr ? std::string(to) : x[0] == '-' ? x.substr(1) : "-" + x;
    }
    std::string out;
    for (const std::string& t : w) out += " " + t;
    return out;
  };
  // A line: `skip` lines after the first that begins with `after`, that
  // first searched from the first line that begins with `within`.
  struct Place {
    const char* within;
    const char* after;
    std::size_t skip;
    std::size_t in(const std::vector<std::string>& v) const {
      return line_at(v, after, within == nullptr ? 0 : line_at(v, within)) + skip;
    }
  };
  struct Edit {
    Place at;
    int word;        // the word changed; -1: the whole line, which is read by its columns
    const char* to;  // what it becomes; null: the word negated
  };
  struct Case {
    const char* what;
    std::vector<Edit> edits;
    Place named;      // the line refused (after null: the first edit's)
    std::string why;  // the start of what is said of it
  };
  const char* const kGm = "!*** Node conductances [GM]";
  const char* const kSub2 = "!*** SUBSYSTEM:   2";
  const char* const kSub3 = "!*** SUBSYSTEM:   3";
  const char* const kSub4 = "!*** SUBSYSTEM:   4";
  // Each subsystem's line of branches apart, every one named.
  constexpr int kBranches[5] = {15, 18, 30, 27, 15};
  std::string kTrue[5];
  for (int k = 0; k < 5; ++k)
    for (int j = 0; j < kBranches[k]; ++j) kTrue[k] += " T";
  const Place kFirst{nullptr, nullptr, 0};
  // The end conductances follow the last travelling-wave data, the two
  // line counts of the other kinds and the six rows of the directory; each
  // conductance matrix column is a line.
  const Place kTmatRow1{nullptr, "!*** Additional bergeron data:", 12};
  // The lines' transformation terms, eight a line; subsystem 1's line
  // injections, the fifth of its node vectors of two lines each.
  const char* const kTiLabel = "!*** Constant transformation terms (TI):";
  const Place kTi{nullptr, kTiLabel, 1};
  const Place kCcnode1{nullptr, "!*** General node data", 1 + 4 * 2};
  const Case cases[] = {
      {"node conductance",
       {{{nullptr, kGm, 2}, 0, "1.0E+308"}},
       kFirst,
       "GM(1,2) of subsystem 1 0.1000000000000000+309 is not the 0.36538577373423"},
      {"diagonal conductance",
       {{{nullptr, kGm, 1}, 0, "-1.0E+308"}},
       kFirst,
       "GM(1,1) of subsystem 1 -0.1000000000000000+309 is not the 0.22618720259373"},
      {"open switch's conductance",
       {{{nullptr, "!GEQ", 1}, 1, "1.0E+308"}},
       kFirst,
       "GEQ 0.1000000000000000+309 of switch branch 2 of subsystem 1 is not the GOFF 0.1000000000000000E-05 of its "
       "open state"},
      {"to-node made the from-node",
       {{{nullptr, "!IET", 1}, 0, "1"}},
       kFirst,
       "Branch 1 of subsystem 1 runs from node 1 to the same node"},
      {"closed switch's end grounded",
       {{{nullptr, "!IET", 1}, 12, "0"}},
       {nullptr, "!*** Sparsity matrix", 1},
       "Row 1 of the sparsity matrix of subsystem 1 holds column 4, which no branch, transformer or line joins to it"},
      {"page node map",
       {{{nullptr, "! MAP", 2}, 13, "6"}},
       kFirst,
       "Node map entry 28 6 is not the 5 of map file case.map"},
      {"control map",
       {{{nullptr, "! MAP", 14}, 12, "14"}},
       kFirst,
       "Control map entry 13 14 is not the 13 of map file case.map"},
      {"line count",
       {{{nullptr, "TLINES ", 0}, 2, "3"}},
       kFirst,
       "TLINES 3 with 0 phase-domain and 0 MFDTD lines counts 3 lines; row 4 of the line directory of TLINES-TOTAL 6 "
       "names a line"},
      {"line mode's delay",
       {{{nullptr, "!*** Modes:", 6}, 0, "3"}},
       {nullptr, "!*** Dimensions:", 1},
       "The lines' 61 travelling-wave buffer words are not the 62 the line dimensions count"},
      {"sparsity row with an entry more",
       {{{nullptr, "!*** Sparsity matrix", 1}, -1, "111110000"}},
       kFirst,
       "Row 1 of the sparsity matrix of subsystem 1 is not the one its factor lists give"},
      // One level up: what the data and the time step give.
      {"source's phase conductance",
       {{{kSub3, "!GEQ", 4}, 0, "1.0E+308"}},
       kFirst,
       "GEQ 0.1000000000000000+309 of branch 25 of subsystem 3 is not the 0.3592756001251"},
      // Rs moves the positive sequence, which the coupling branches carry:
      // a phase branch's G+ + 3 ym is the zero sequence's G0 alone.
      {"source's element in the harmonic registry",
       {{{nullptr, "!*** HARMONIC SOLUTION DATA", 9}, 0, "61.0"}},
       {kSub3, "!GEQ", 4},
       "GEQ -0.1178837937848076E-01 of branch 28 of subsystem 3 is not the -0.11793994622927"},
      {"source's companion constant",
       {{{nullptr, "!RTCF:", 1}, 2, "0.5624218770682001E-02"}},
       kFirst,
       "RTCF(3) 0.5624218770682001E-02 is not the 0.56242187706820"},
      {"machine's rating in its run-time constants",
       {{{nullptr, "!RTCF:", 3}, 1, "0.0"}},
       kFirst,
       "RTCF(18) 0.000000000000000 and STOR(81) 35.28300000000000, its copy in the synchronous machine's storage "
       "block, differ"},
      {"machine's reactance in its storage block",
       {{{nullptr, "!STOR:", 12}, 3, "1.3"}},
       {nullptr, "!RTCF:", 4},
       "RTCF(26) 0.1300000000000000 and STOR(92) 1.300000000000000, its copy in the synchronous machine's storage "
       "block, differ"},
      {"source's phase history in its storage block",
       {{{nullptr, "!STOR:", 4}, 1, nullptr}},
       kFirst,
       "STOR(26) 4.564242403700592 of the storage block of the three-phase source of harmonic entry 1 is not the "
       "-4.564242403700592 that the history current -0.2479166442578400 of branch 26 of subsystem 3 gives with the "
       "zero sequence's STOR(32) 4.316325759442752"},
      {"source's zero-sequence history in its storage block",
       {{{nullptr, "!STOR:", 4}, 7, "0.0"}},
       kFirst,
       "STOR(32) 0.000000000000000 of the storage block of the three-phase source of harmonic entry 1 is not the "
       "4.316325759442750 that the history currents of its phase branches and their phases' histories give"},
      {"source's reactive power lag factor",
       {{{nullptr, "!STOR:", 6}, 7, "0.02496877602539915"}},
       kFirst,
       "STOR(48) 0.2496877602539915E-01 of the storage block of the three-phase source of harmonic entry 1 is not "
       "the 0.2496877602539915E-02 STOR(44) of its active power's lag: its active and reactive power lag with one "
       "time constant"},
      {"machine's step coefficient in its storage block",
       {{{nullptr, "!STOR:", 43}, 0, nullptr}},
       kFirst,
       "STOR(337) -24.18046112108910 of the synchronous machine's storage block is not the 24.18046112108910 that "
       "the block's other slots and TIME_STEP give"},
      {"machine's base power in its storage block",
       {{{nullptr, "!STOR:", 45}, 0, "10999.82808"}},
       kFirst,
       "STOR(353) 10999.82808000000 of the synchronous machine's storage block is not the 1099.982808000000 that "
       "the block's other slots and TIME_STEP give"},
      {"machine's speed beside its speed register",
       {{{nullptr, "!STOR:", 45}, 3, "3769.506740712923"}},
       kFirst,
       "STOR(356) 3769.506740712923 of the synchronous machine's storage block is not the 376.9506740712923 that "
       "the block's other slots and TIME_STEP give"},
      // The machine's release: released at time zero, its latch set from
      // its first step and no release time; each changed alone turned it
      // back into its start-up source (or released it again from its given
      // state). Its winding currents give its magnetising currents.
      {"machine's flag of a release at time zero cleared",
       {{{nullptr, "!STOR:", 45}, 5, "0.0"}},
       kFirst,
       "STOR(358) 0.000000000000000 of the synchronous machine's storage block, its flag of a release at time zero, "
       "is not the 1.000000000000000 that its release latch STOR(359) 1 and no release time STOR(383) give"},
      {"machine's release latch cleared",
       {{{nullptr, "!STOR:", 45}, 6, "0.0"}},
       kFirst,
       "STOR(359) 0.000000000000000 of the synchronous machine's storage block, its release latch, is not the "
       "1.000000000000000 of a machine released at time zero, as its STOR(358) 1 says"},
      {"machine's d-axis current ten times",
       {{{nullptr, "!STOR:", 46}, 5, "TEN"}},
       {nullptr, "!STOR:", 9},
       "STOR(68) 0.8061065439346194 of the synchronous machine's storage block is not the 0.9346404552686672 that its "
       "winding currents STOR(366) to STOR(371) give"},
      {"machine's count of saturation curve points",
       {{{nullptr, "!STOR:", 20}, 3, "0.0"}},
       kFirst,
       "STOR(156) 0.000000000000000 of the synchronous machine's storage block, the points of its saturation "
       "curve, follows its kind 1.000000000000000, windings 1.000000000000000 and rotor 1.000000000000000 at no "
       "place of RTCI"},
      {"saturation model's knee flux in its state",
       {{{nullptr, "!STOR:", 141}, 4, nullptr}},
       kFirst,
       "STOR(1125) -0.6223848497431027 of the three-phase saturation model's state is not the 0.6223848497431027 "
       "that its run-time constants from RTCF(179) give at its scale STOR(1130) 1.000000000000000"},
      {"line mode's end conductance negated",
       {{{nullptr, "!*** Modes:", 29}, 7, nullptr}},
       {nullptr, "!*** Additional bergeron data:", 18},
       "TL_TMAT(1,1) 0.2261872025937362E-02 of line directory row 3 is not the -0.12411383736247"},
      {"transformation term negated",
       {{{nullptr, "!*** Constant transformation terms (TI):", 1}, 1, nullptr}},
       kTmatRow1,
       "TL_TMAT(2,1) -0.3653857737342313E-03 of line directory row 1 is not the 0.13861194260468"},
      {"time step halved with its step",
       {{{nullptr, "! KAVEL SNAP-SHOT", 1}, 2, "0.2500000000000000E-04"},
        {{nullptr, "TIME_STEP", 0}, 2, "0.2500000000000000E-04"},
        {{nullptr, "SNAP_IIISNP", 0}, 2, "24200"}},
       {kSub3, "!GEQ", 4},
       "GEQ 0.3592756001251050E-01 of branch 25 of subsystem 3 is not the 0.35417614613718"},
      {"head line's time",
       {{{nullptr, "! KAVEL SNAP-SHOT", 1}, 1, "0.6000000000000000"}},
       kFirst,
       "The time 0.6000000000000000 and time step 0.5000000000000000E-04 of the head line are not the SNAP_TIME "
       "0.6050000000000000 and TIME_STEP 0.5000000000000000E-04"},
      {"head line's time step",
       {{{nullptr, "! KAVEL SNAP-SHOT", 1}, 2, "0.1000000000000000E-03"}},
       kFirst,
       "The time 0.6050000000000000 and time step 0.1000000000000000E-03 of the head line are not the SNAP_TIME "
       "0.6050000000000000 and TIME_STEP 0.5000000000000000E-04"},
      {"previous step's conductance",
       {{{nullptr, "!GEQD", 1}, 0, "0.1000000000000000E-04"}},
       kFirst,
       "GEQD 0.1000000000000000E-04 of branch 1 of subsystem 1 is not the 0.1000000000000000E-05 GEQ"},
      // The step's other copies of its end: a node's injection, a branch's
      // history current, a transformer's history current.
      {"previous step's node injection",
       {{{nullptr, "!*** General node data", 1 + 5 * 2}, 0, "TEN"}},
       kFirst,
       "CCNODED -13.24901203253425 of node 1 of subsystem 1 is not the -1.324901203253425 CCNODE that the node "
       "holds at the end of the step"},
      {"previous step's history current",
       {{{kSub3, "!CCBRD", 4}, 0, "TEN"}},
       kFirst,
       "CCBRD 138.9103465910584 of branch 25 of subsystem 3 is not the 13.89103465910584 CCBR that the branch "
       "holds at the end of the step"},
      {"transformer's previous history current",
       {{{nullptr, "!*** TRANSFORMER DATA", 1 + 5}, 1, "TEN"}},
       kFirst,
       "XFMR_IHIST_OLD(2) 19.25782795161449 of transformer 1 is not the 1.925782795161449 XFMR_IHIST that the "
       "transformer holds at the end of the step"},
      {"closed breaker's conductance with its ON conductance",
       {{{nullptr, "!GEQ", 2}, 4, "1000.0"}, {{nullptr, "!*** SWITCHING BRANCH DATA", 26}, 3, "1000.0"}},
       kFirst,
       "GEQ 1000.000000000000 of switch branch 13 of subsystem 1 is not the 10.00000000000000 that its BRANCH_R "
       "0.1000000000000000 gives, nor is its GON 1000.000000000000 or its GOFF 0.1000000000000000E-05"},
      // The state against itself: a switch's or a model's branch carries
      // the current its conductance, its history and its nodes give.
      {"node voltage times ten",
       {{{nullptr, "!*** General node data", 1}, 0, "382.8239414885847"}},
       {nullptr, "!CBR", 1},
       "CBR 0.5436420475804542E-04 of branch 1 of subsystem 1 is not the 0.3989057520977716E-03 that its GEQ, its "
       "CCBR and the voltages of its nodes 1 and 2 give"},
      {"open switch's history current",
       {{{nullptr, "!CCBR", 1}, 0, "1.0E+308"}},
       {nullptr, "!CBR", 1},
       "CBR 0.5436420475804542E-04 of branch 1 of subsystem 1 is not the 0.1000000000000000+309 that its GEQ"},
      {"open switch's current times ten",
       {{{nullptr, "!CBR", 1}, 0, "0.5436420475804542E-03"}},
       kFirst,
       "CBR 0.5436420475804542E-03 of branch 1 of subsystem 1 is not the 0.5436420475804542E-04 that its GEQ"},
      {"source branch's current times ten",
       {{{kSub3, "!CBR", 4}, 0, "138.2525504956230"}},
       kFirst,
       "CBR 138.2525504956230 of branch 25 of subsystem 3 is not the 13.82525504956230 that its GEQ, its CCBR and "
       "the voltages of its nodes 0 and 1 give"},
      {"machine branch moved to another node",
       {{{kSub2, "!IEF", 1}, 15, "9"}},
       {kSub2, "!CBR", 2},
       "CBR -0.4369131162640372E-05 of branch 16 of subsystem 2 is not the -34.64018223434731 that its GEQ, its "
       "CCBR and the voltages of its nodes 9 and 0 give"},
      // What the file holds twice of the state: each line's injections at
      // its end nodes are its modes' histories through its transformation
      // (line 1: subsystem 3's nodes 7 to 9 to subsystem 1's 1 to 3, its
      // terms the first nine), a transformer's winding currents what its
      // companion gives.
      {"line's transformation with one mode's column negated",
       {{kTi, 1, nullptr}, {kTi, 4, nullptr}, {kTi, 7, nullptr}},
       kCcnode1,
       "CCNODE -1.324901203253425 of node 1 of subsystem 1 is not the 0.77828233775"},
      {"line's transformation with two aerial modes exchanged",
       {{kTi, 1, "0.000000000000000"},
        {kTi, 2, "0.8164965809277261"},
        {kTi, 4, "0.7071067811865475"},
        {kTi, 5, "-0.4082482904638631"},
        {kTi, 7, "-0.7071067811865475"},
        {{nullptr, kTiLabel, 2}, 0, "-0.4082482904638631"}},
       kCcnode1,
       "CCNODE -1.324901203253425 of node 1 of subsystem 1 is not the -0.69260924713"},
      // The histories against the waves that arrived, which the loss
      // filter's states hold (the case's lines have the filter off and
      // their histories relaxed at once): the column turned with the
      // histories alone, which keeps the injections, once ran 205 % off.
      {"line's transformation with one mode's column negated, its histories with it",
       {{kTi, 1, nullptr},
        {kTi, 4, nullptr},
        {kTi, 7, nullptr},
        {{nullptr, "!*** Modes:", 14}, 1, nullptr},
        {{nullptr, "!*** Modes:", 17}, 1, nullptr}},
       {nullptr, "!*** Modes:", 14},
       "TL_HIST1 -1.604685319182233 of mode 2 is not the 1.604685319182233 that its TL_FILT1, TL_FILT2 and TL_MPAIR1 "
       "give with its loss filter off and its relaxation weight 1"},
      {"transformer 2's first winding current times ten",
       {{{nullptr, "!*** TRANSFORMER DATA", 1 + 33 + 3}, 0, "TEN"}},
       kFirst,
       "XFMR_IW(1) -3.488887842286119 of transformer 2 is not the -0.34888878422"},
      {"transformer 3's second winding current times ten",
       {{{nullptr, "!*** TRANSFORMER DATA", 1 + 66 + 3}, 1, "TEN"}},
       kFirst,
       "XFMR_IW(2) 19.41047983751576 of transformer 3 is not the 1.9410479837515"},
      // Only a model's branch can be named apart from its companion: every
      // branch named apart, a closed breaker pole's current (subsystem 3's
      // branch 4) turned; one pole of breaker 2 (subsystem 4's branch 10)
      // named apart, its current turned.
      {"every branch named apart, a closed pole's current turned",
       {{{nullptr, "APART:", 1}, -1, kTrue[0].c_str()},
        {{nullptr, "APART:", 2}, -1, kTrue[1].c_str()},
        {{nullptr, "APART:", 3}, -1, kTrue[2].c_str()},
        {{nullptr, "APART:", 4}, -1, kTrue[3].c_str()},
        {{nullptr, "APART:", 5}, -1, kTrue[4].c_str()},
        {{kSub3, "!CBR", 1}, 3, nullptr}},
       kFirst,
       "Branch 1 of subsystem 1 is named apart from its companion and nodes, which only a branch a model drives or a "
       "capacitor's can be"},
      {"a pole named apart, its current turned",
       {{{nullptr, "APART:", 4}, 9, "T"}, {{kSub4, "!CBR", 2}, 1, nullptr}},
       kFirst,
       "Branch 10 of subsystem 4 is named apart from its companion and nodes, which only a branch a model drives or "
       "a capacitor's can be"},
      // The carried state, each refusal on its line.
      {"another key where the carried state stands",
       {{{nullptr, "CARRIED:", 0}, -1, " CHATTER:"}},
       kFirst,
       "Neither the carried state (CARRIED:) nor the end of the file"},
      {"chatter count beyond any the detector holds",
       {{{nullptr, "CARRIED:", 2}, 0, "5000000"}},
       kFirst,
       "Chatter count 5000000 of node 1 of subsystem 1 is outside -1000000 to 1000000"},
      // A record of counts runs over several lines: each refusal on its own.
      {"node's chatter count on its record's second line",
       {{{nullptr, "CARRIED:", 3}, 1, "5000000"}},
       kFirst,
       "Chatter count 5000000 of node 8 of subsystem 1 is outside -1000000 to 1000000"},
      {"branch's chatter count on its record's second line",
       {{{nullptr, "CARRIED:", 5}, 2, "5000000"}},
       kFirst,
       "Chatter count 5000000 of branch 9 of subsystem 1 is outside -1000000 to 1000000"},
      {"transformer's smooth steps beyond two",
       {{{nullptr, "CARRIED:", 34}, 1, "3"}},
       kFirst,
       "Smooth steps 3 of transformer 1 is outside 0 to 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> v = good;
    for (const Edit& e : c.edits) {
      const std::size_t at = e.at.in(good);
      v[at] = e.word < 0 ? std::string(e.to) : word_set(v[at], e.word, e.to);
    }
    const std::size_t named = (c.named.after == nullptr ? c.edits.front().at : c.named).in(good);
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("changed.snp", text);
    const ProgramRun r = kavel("1\n0\n0\n1\n0\n0\nchanged.snp\n0.001\n");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find(" Line " + std::to_string(named + 1) + ": " + c.why), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Following is the last read data line:\n " + v[named].substr(0, 30)), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("Data file name: changed.snp"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << r.out;
  }

  // A branch of the bank's magnetising model named apart (its companion
  // moves inside the step), its current changed: taken as it stands.
  std::vector<std::string> apart = good;
  const std::size_t cbr = Place{kSub2, "!CBR", 2}.in(good), flags = Place{nullptr, "APART:", 2}.in(good);
  apart[cbr] = word_set(good[cbr], 4, "TEN");
  apart[flags] = word_set(good[flags], 12, "T");
  std::string text;
  for (const std::string& l : apart) text += l + "\n";
  ScratchDir::write("apart.snp", text);
  const ProgramRun r = kavel("1\n0\n0\n1\n0\n0\napart.snp\n0.001\n");
  EXPECT_EQ(r.status, 0) << r.out;
}

// The fault snapshot changed consistently, as the snapshot of another
// state of the same network, goes on: line 1's second mode turned (its
// column of the transformation with its histories, its loss filter's
// states and its waves) runs as the file as written, each row the same
// text. Transformer 2's first winding current ten times with its history,
// which an older file's reader once took as consistent too (its node's
// balance was not held in a file of that layout), is refused on its node's
// voltage: the currents there no longer balance. Cut before the part of its end that its layout holds (the
// carried state, the branches apart), the same file is refused, naming
// itself and the section it lacks.
TEST_F(CaseSnapshot, AConsistentEditGoesOnAndACutOneIsRefused) {
  copy_case_data_set({}, false);
  const std::vector<std::string> good = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(good.size(), 1000u);
  // Word k (from 0) of a line taken through f, to the last digit.
  const auto with = [](const std::string& line, int k, const std::function<double(double)>& f) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string t; in >> t;) w.push_back(t);
    char b[40];
    std::snprintf(b, sizeof b, "%.17E", f(std::stod(w.at(static_cast<std::size_t>(k)))));
    w[static_cast<std::size_t>(k)] = b;
    std::string out;
    for (const std::string& t : w) out += " " + t;
    return out;
  };
  const auto negated = [](double x) { return -x; };
  const auto run = [&](const std::vector<std::string>& v, const std::string& name, const std::string& out) {
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write(name, text);
    return kavel("1\n0\n0\n1\n1\n" + out + "\n0\n" + name + "\n0.002\n");
  };
  const ProgramRun a = run(good, "good.snp", "good");
  ASSERT_EQ(a.status, 0) << a.out;
  const Rows unchanged = read_rows("good");
  ASSERT_EQ(unchanged.rows.size(), 20u);

  // Line 1's mode 2: its transformation terms (conductor i, mode j) at
  // 3 (i - 1) + j; its histories, loss filter states (the third to sixth
  // real arrays of its modes, three lines each) and its three buffer words
  // after the four of mode 1, in the first two of the four buffers (62
  // words, eight lines each).
  std::vector<std::string> turned = good;
  const std::size_t ti = line_at(good, "!*** Constant transformation terms (TI):") + 1;
  const std::size_t modes = line_at(good, "!*** Modes:"), waves = line_at(good, "!*** Travelling wave buffers:");
  for (const int k : {1, 4, 7}) turned[ti] = with(turned[ti], k, negated);
  for (const std::size_t at : {modes + 14, modes + 17, modes + 20, modes + 23})
    turned[at] = with(turned[at], 1, negated);
  for (const std::size_t at : {waves + 1, waves + 9})
    for (const int k : {4, 5, 6}) turned[at] = with(turned[at], k, negated);
  const ProgramRun b = run(turned, "turned.snp", "turned");
  ASSERT_EQ(b.status, 0) << b.out;
  const Rows r = read_rows("turned");
  EXPECT_EQ(r.names, unchanged.names);
  EXPECT_EQ(r.rows, unchanged.rows);

  // Transformer 2's block (33 lines after the first's): its winding
  // currents, histories and histories of the step before on lines 4 to 6.
  std::vector<std::string> wound = good;
  const std::size_t iw = line_at(good, "!*** TRANSFORMER DATA") + 1 + 33 + 3;
  const double i1 = std::stod(good[iw].substr(0, 24));
  wound[iw] = with(good[iw], 0, [](double x) { return 10.0 * x; });
  for (const std::size_t at : {iw + 1, iw + 2}) wound[at] = with(good[at], 0, [&](double h) { return h + 9.0 * i1; });
  const ProgramRun c = run(wound, "wound.snp", "wound");
  EXPECT_EQ(c.status, 2) << c.out;
  EXPECT_NE(c.out.find("The currents at node 8 of subsystem 2 (VNODE "), std::string::npos) << c.out;

  // A closed pole's current turned (subsystem 3's branch 4), the file cut
  // before the state its layout holds at its end.
  std::vector<std::string> pole = good;
  const std::size_t cbr = line_at(good, "!CBR", line_at(good, "!*** SUBSYSTEM:   3")) + 1;
  pole[cbr] = with(good[cbr], 3, negated);
  for (const auto& [label, section] :
       {std::pair{"! Carried from step to step", "CARRIED:"}, std::pair{"! Branches whose state", "APART:"}}) {
    SCOPED_TRACE(section);
    const std::vector<std::string> cut(pole.begin(), pole.begin() + static_cast<std::ptrdiff_t>(line_at(pole, label)));
    const ProgramRun d = run(cut, "cut.snp", "cut");
    EXPECT_EQ(d.status, 2) << d.out;
    EXPECT_NE(d.out.find(std::string(" Snapshot cut.snp ends before its section ") + section +
                         ", which every snapshot of its layout holds: the file is cut\n"),
              std::string::npos)
        << d.out;
    EXPECT_NE(d.out.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << d.out;
  }
  // Cut so, with the layout taken off its head too, it reads as a file
  // written before the layout was marked, which goes on as written; its
  // switches are held to their relation all the same, and the turned
  // pole is refused on its line.
  const auto older_form = [&](const std::vector<std::string>& v) {
    std::vector<std::string> o(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(line_at(v, "! Carried")));
    EXPECT_EQ(o[1].substr(o[1].size() - 8), "       1");
    o[1].resize(o[1].size() - 8);
    return o;
  };
  const ProgramRun as_written = run(older_form(good), "older.snp", "older");
  EXPECT_EQ(as_written.status, 0) << as_written.out;
  const ProgramRun e = run(older_form(pole), "older.snp", "older");
  EXPECT_EQ(e.status, 2) << e.out;
  EXPECT_NE(e.out.find("Line " + std::to_string(cbr + 1) + ":"), std::string::npos) << e.out;
  EXPECT_NE(e.out.find(" of branch 4 of subsystem 3 is not the "), std::string::npos) << e.out;
  // So are a three-phase source's branches, as their writer kept them:
  // subsystem 3's branch 25, its current ten times (which ran 6 % off).
  std::vector<std::string> source = good;
  const std::size_t src = cbr + 3;
  source[src] = with(good[src], 0, [](double x) { return 10.0 * x; });
  const ProgramRun f = run(older_form(source), "older.snp", "older");
  EXPECT_EQ(f.status, 2) << f.out;
  EXPECT_NE(f.out.find("Line " + std::to_string(src + 1) + ": CBR "), std::string::npos) << f.out;
  EXPECT_NE(f.out.find(" of branch 25 of subsystem 3 is not the "), std::string::npos) << f.out;
}

// Every snapshot the case writes restarts, whatever its instant: before,
// during and after the fault, the breakers open and closing again, the
// machine released. Each derived value the reader checks is one the run
// keeps as its data give it. A snapshot every 93.7 ms of the shipped run
// to new files, each restarted for 2 ms.
TEST_F(CaseSnapshot, EverySnapshotOfTheRunRestarts) {
  copy_case_data_set({}, false);
  const ProgramRun a = kavel("0\n-2\n0.0937\ninc\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(a.status, 0) << a.out;
  int restarted = 0;
  for (int k = 1; k <= 10; ++k) {
    const std::string name = std::string("inc_") + (k < 10 ? "0" : "") + std::to_string(k) + ".snp";
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(name)) << a.out;
    const ProgramRun r = kavel("1\n0\n0\n1\n0\n0\n" + name + "\n0.002\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
    restarted += r.status == 0 ? 1 : 0;
  }
  EXPECT_EQ(restarted, 10);
}

// Breakers 1 and 2 trip at 0.65 s and their poles open at their current
// zeros, which interpolation places inside the step. Run A goes from data
// to 0.7 s; run B starts from a snapshot taken just before a pole opens,
// with the page files gone, and runs to the same end. B's rows are A's;
// each pole opens at the same step; both use the same storage after their
// first step and pass the pointer checks; a snapshot both take at 0.69 s
// is the same. The recorders are given no window (their stop time, CX 15,
// 0): a recording cannot go on from a snapshot, so their state would
// differ by design.
TEST_F(CaseSnapshot, ResumedRunGoesOnAsTheUninterruptedOne) {
  const double tend = 0.7, late = 0.69;
  const auto data_set = [](double finish) {
    copy_case_data_set({{"PRINT_STEP = 1E-4", "PRINT_STEP = 50E-6"},
                        {"FINISH_TIME = 1.0", "FINISH_TIME = " + answer(finish)},
                        {" PRINT_DIMENSIONS = YES", " PRINT_DIMENSIONS = YES\n INTERPOLATE = YES"},
                        {"\n 15 0.85\n", "\n 15 0\n"}},
                       false);
  };
  data_set(tend);
  const ProgramRun a = kavel("0\n1\n" + answer(late) + "\nlate_a\ncase.map\n1\n1\na\n0\n");
  ASSERT_EQ(a.status, 0) << a.out;
  const Rows ra = read_rows("a");
  ASSERT_EQ(ra.rows.size(), 14001u);

  // The pole that opens first: its state channel (2 open, 0 closed) is set
  // before the step's network solution, so it shows an opening from the
  // step after the one inside which the pole opened.
  const char* const poles[] = {"BR1A", "BR1B", "BR1C", "BR2A", "BR2B", "BR2C"};
  long shown = 0;
  for (const char* p : poles) {
    const int c = ra.channel(p);
    ASSERT_GE(c, 0) << p;
    const long s = ra.first_step_holding(c, 2.0);
    ASSERT_GT(s, 13000) << p;
    shown = shown == 0 ? s : std::min(shown, s);
  }
  // The snapshot at step S; the pole opens inside step S + 1.
  const long S = shown - 2;
  const double T = static_cast<double>(S) * kStep;

  // The same run from data to just past S, with a snapshot at S.
  data_set(T + 10 * kStep);
  const ProgramRun a1 = kavel("0\n1\n" + answer(T) + "\nsnap\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(a1.status, 0) << a1.out;
  ASSERT_NE(a1.out.find("File: snap.snp"), std::string::npos) << a1.out;
  for (const char* f : {"Main.dta", "Plots_B1.dta", "Plots_B2.dta", "Plots_1.dta", "Controls.dta"}) fs::remove(f);

  // Its planned snapshot time counts from the start snapshot, as its
  // finish time does.
  const ProgramRun b =
      kavel("1\n1\n" + answer(late - T) + "\nlate_b\n0\n1\n1\nb\n0\nsnap.snp\n" + answer(tend - T) + "\n");
  ASSERT_EQ(b.status, 0) << b.out;
  EXPECT_NE(b.out.find("Reading data for snap file: snap.snp"), std::string::npos) << b.out;
  EXPECT_EQ(b.out.find("Storage Pointers"), std::string::npos) << b.out;
  EXPECT_EQ(storage_in_use(b.out), storage_in_use(a.out));
  EXPECT_EQ(storage_in_use(a.out).front(), "STOR    1259");

  const Rows rb = read_rows("b");
  ASSERT_FALSE(rb.rows.empty()) << b.out;
  EXPECT_EQ(rb.rows.front().first, S + 1);
  EXPECT_EQ(rb.rows.back().first, 14000);
  EXPECT_EQ(rb.names, ra.names);
  EXPECT_EQ(expect_rows_of(rb, ra), 14000 - S);
  // Each pole opens at the same step in both runs, the first inside B's
  // first step.
  long first_in_b = 0;
  for (const char* p : poles) {
    const int c = ra.channel(p);
    const long s = rb.first_step_holding(c, 2.0);
    EXPECT_EQ(s, ra.first_step_holding(c, 2.0)) << p;
    first_in_b = first_in_b == 0 ? s : std::min(first_in_b, s);
  }
  EXPECT_EQ(first_in_b, S + 2);

  // The registry holds what it held when the snapshot was taken.
  const std::string registry = line_before("snap.snp", " !*** HARMONIC SOLUTION DATA");
  EXPECT_NE(registry, "");
  EXPECT_EQ(line_before("late_b.snp", " !*** HARMONIC SOLUTION DATA"), registry);
  expect_same_snapshot("late_b.snp", "late_a.snp");
}

// Word k (from 0) of a line as a number, and the line with it set to x
// to the last digit.
double word_of(const std::string& line, int k) {
  std::istringstream in(line);
  std::string w;
  for (int n = 0; n <= k; ++n) in >> w;
  return std::stod(w);
}
std::string with_word(const std::string& line, int k, double x) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  char b[40];
  std::snprintf(b, sizeof b, "%.17E", x);
  w.at(static_cast<std::size_t>(k)) = b;
  std::string out;
  for (const std::string& t : w) out += " " + t;
  return out;
}

// The node count of subsystem k and the line of node j's entry of its
// node vector `vector` (0: VNODE .. 5: CCNODED, each eight a line).
int nodes_of(const std::vector<std::string>& v, int k) {
  return static_cast<int>(word_of(v[line_at(v, "!*** SUBSYSTEM:   " + std::to_string(k)) + 1], 0));
}
std::size_t node_line(const std::vector<std::string>& v, int k, int vector, int j) {
  const std::size_t data = line_at(v, "!*** General node data", line_at(v, "!*** SUBSYSTEM:   " + std::to_string(k)));
  const std::size_t per = static_cast<std::size_t>((nodes_of(v, k) + 7) / 8);
  return data + 1 + static_cast<std::size_t>(vector) * per + static_cast<std::size_t>((j - 1) / 8);
}
// The place (line, word) of branch j's entry of subsystem k's real branch
// array `label` (eight a line).
std::pair<std::size_t, int> branch_at(const std::vector<std::string>& v, int k, const std::string& label, int j) {
  const std::size_t at = line_at(v, label, line_at(v, "!*** SUBSYSTEM:   " + std::to_string(k)));
  return {at + 1 + static_cast<std::size_t>((j - 1) / 8), (j - 1) % 8};
}
// Entry (line, word) of `v` moved by d.
void move_by(std::vector<std::string>& v, std::pair<std::size_t, int> e, double d) {
  v[e.first] = with_word(v[e.first], e.second, word_of(v[e.first], e.second) + d);
}
// Branch j of subsystem k carrying `factor` times its current, its
// history currents (this step's and the step before's) moved with it so
// that its conductance, history and nodes' voltages still give it.
void current_times(std::vector<std::string>& v, int k, int j, double factor) {
  const auto c = branch_at(v, k, "!CBR", j);
  const double d = (factor - 1.0) * word_of(v[c.first], c.second);
  move_by(v, c, d);
  for (const char* h : {"!CCBR", "!CCBRD"}) move_by(v, branch_at(v, k, h, j), d);
}

// A snapshot whose currents at a node do not balance, each current
// changed with what keeps the relations of its own element, is refused on
// the line of that node's voltage, whatever the file's layout and its
// flags of holds and renewals say: as written, lowered to each older
// layout (its head's layout value and the sections that layout lacks),
// with the subsystem's flag of a switching's hold turned, and with it
// flagged as renewed, the voltages its step ended with its own (refused
// on that flag's line: no voltage moved). At 0.605 s: breaker 1's pole A
// (subsystem 3's branch 4) carrying ten times its current, its history
// (0 for a switch) made to give it; line 1's first mode's histories and
// loss-filter states ten times, the injections at its ends moved with
// them; transformer 2's first winding current ten times, its history
// moved with it; line 1's first mode's end conductance made 1e-300 (a
// surge impedance of 1e300 ohm), its end conductances and the stored
// matrix at both its ends made to agree. At 0.6533 s, where the pole's
// opening held subsystem 3: its branches 5 and 6 each carrying ten times
// its current, its history made to give it. Each ran on with no word from
// some of these forms, to 155 % to 4.75 times a channel's peak off. The
// sanitizer build, ten times slower, tries the edits at 0.605 s as
// written, in the oldest layout and with the hold's flag turned.
TEST_F(CaseSnapshot, NoLayoutOrFlagLetsAnUnbalancedNodeThrough) {
#if defined(KAVEL_SANITIZED)
  constexpr bool kShort = true;
#else
  constexpr bool kShort = false;
#endif
  copy_case_data_set({{"FINISH_TIME = 1.0", kShort ? "FINISH_TIME = 0.606" : "FINISH_TIME = 0.654"}}, false);
  ASSERT_EQ(kavel("0\n1\n0.605\nfault\ncase.map\n1\n0\n0\n").status, 0);
  if (!kShort) {
    ASSERT_EQ(kavel("0\n1\n0.6533\nopening\ncase.map\n1\n0\n0\n").status, 0);
  }
  const std::vector<std::string> fault = lines_of(ScratchDir::read("fault.snp")),
                                 opening = kShort ? fault : lines_of(ScratchDir::read("opening.snp"));
  ASSERT_EQ(fault[1].substr(fault[1].size() - 8), "       3");
  // The pole's opening held subsystem 3 (and nothing else).
  if (!kShort) {
    ASSERT_EQ(trimmed(opening[line_at(opening, "HELD:") + 1]), "F F T F F");
  }
  const auto run = [&](const std::vector<std::string>& v) {
    std::string text;
    for (const std::string& l : v) text += l + "\n";
    ScratchDir::write("changed.snp", text);
    return kavel("1\n0\n0\n1\n0\n0\nchanged.snp\n0.0005\n");
  };
  for (const auto* v : {&fault, &opening}) EXPECT_EQ(run(*v).status, 0);

  std::vector<std::string> pole = fault;
  current_times(pole, 3, 4, 10.0);

  // Line 1 runs from subsystem 3's nodes 7 to 9 to subsystem 1's 1 to 3;
  // its transformation's terms (conductor i, mode q) are the first nine,
  // eight a line. Its modes' reals are nine arrays of 18, three lines
  // each, after their integers: the histories at ends 1 and 2 the third
  // and fourth, the loss-filter states the fifth and sixth, the end
  // conductances the eighth.
  const std::size_t modes = line_at(fault, "!*** Modes:") + 8,
                    ti = line_at(fault, "!*** Constant transformation terms (TI):") + 1;
  const auto t1 = [&](int i) {
    return word_of(fault[ti + static_cast<std::size_t>(3 * (i - 1)) / 8], (3 * (i - 1)) % 8);
  };
  std::vector<std::string> waves = fault;
  for (int a : {2, 3, 4, 5}) {
    const std::size_t at = modes + 3 * static_cast<std::size_t>(a);
    const double h = word_of(fault[at], 0);
    waves[at] = with_word(fault[at], 0, 10.0 * h);
    if (a > 3) continue;
    // The injection at each end's conductor i moves by Ti(i, 1) times the
    // history's change, this step's and the step before's.
    for (int i = 1; i <= 3; ++i)
      for (int vector : {4, 5}) {
        const int k = a == 2 ? 3 : 1, node = a == 2 ? 6 + i : i;
        move_by(waves, {node_line(fault, k, vector, node), (node - 1) % 8}, t1(i) * 9.0 * h);
      }
  }

  std::vector<std::string> wound = fault;
  const std::size_t iw = line_at(fault, "!*** TRANSFORMER DATA") + 1 + 33 + 3;
  const double i1 = word_of(fault[iw], 0);
  wound[iw] = with_word(fault[iw], 0, 10.0 * i1);
  for (const std::size_t at : {iw + 1, iw + 2}) move_by(wound, {at, 0}, 9.0 * i1);

  // Its end conductances the first three columns of the directory's rows,
  // a column a line; each stored matrix one entry a line, in the order of
  // its pattern's rows.
  std::vector<std::string> open = fault;
  const std::size_t gend = modes + 21, tmat = line_at(fault, "!*** Additional bergeron data:") + 12;
  const double dg = 1.0e-300 - word_of(fault[gend], 0);
  open[gend] = with_word(fault[gend], 0, 1.0e-300);
  const auto gm = [&](const std::string& sub, int r, int c) {
    const std::size_t s = line_at(fault, sub), rows = line_at(fault, "!*** Sparsity matrix", s) + 1;
    std::size_t e = line_at(fault, "!*** Node conductances [GM]", s) + 1;
    for (int i = 1; i <= r; ++i) {
      const std::string row = trimmed(fault[rows + static_cast<std::size_t>(i - 1)]);
      for (int j = 1; j <= static_cast<int>(row.size()); ++j) {
        if (row[static_cast<std::size_t>(j - 1)] != '1') continue;
        if (i == r && j == c) return e;
        ++e;
      }
    }
    ADD_FAILURE() << "no entry " << r << "," << c;
    return e;
  };
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      const double d = t1(i) * dg * t1(j);
      move_by(open, {tmat + static_cast<std::size_t>(j - 1), i - 1}, d);
      for (const auto& [sub, base] : {std::pair{"!*** SUBSYSTEM:   1", 0}, std::pair{"!*** SUBSYSTEM:   3", 6}})
        move_by(open, {gm(sub, base + i, base + j), 0}, i == j ? d : -d);
    }

  std::vector<std::string> held5 = opening, held6 = opening;
  current_times(held5, 3, 5, 10.0);
  current_times(held6, 3, 6, 10.0);

  const struct {
    const char* what;
    const std::vector<std::string>* file;
    int subsystem, node;
  } cases[] = {{"breaker 1's pole A ten times its current, its history with it", &pole, 3, 1},
               {"line 1's first mode's histories ten times, its injections with them", &waves, 1, 1},
               {"transformer 2's first winding current ten times, its history with it", &wound, 2, 8},
               {"line 1's first mode's end conductance 1e-300 with what is made from it", &open, 1, 1},
               {"held subsystem 3's branch 5 ten times its current, its history with it", &held5, 3, 2},
               {"held subsystem 3's branch 6 ten times its current, its history with it", &held6, 3, 3}};
  for (const auto& c : cases) {
    if (kShort && c.file == &held5) break;
    for (const auto& [form, v] : snapshot_layouts::forms(*c.file, c.subsystem, nodes_of(*c.file, c.subsystem))) {
      if (kShort && form != "as written" && form != "layout 0" && form != "hold flag turned") continue;
      SCOPED_TRACE(std::string(c.what) + ", " + form);
      const ProgramRun r = run(v);
      EXPECT_EQ(r.status, 2) << r.out;
      EXPECT_NE(r.out.find("ERROR: Abnormal termination of KAVEL by READSNP"), std::string::npos) << r.out;
      if (form == "renewal flag turned") {
        EXPECT_NE(r.out.find(" Line " + std::to_string(line_at(v, "RENEWED:") + 1 + c.subsystem) + ": Subsystem " +
                             std::to_string(c.subsystem) +
                             " is flagged as having its step's end solved again with every state held, but the "
                             "voltages VSTEPEND its step ended with are its VNODE at every node\n"),
                  std::string::npos)
            << r.out;
        continue;
      }
      EXPECT_NE(
          r.out.find(" Line " + std::to_string(node_line(v, c.subsystem, 0, c.node) + 1) + ": The currents at node " +
                     std::to_string(c.node) + " of subsystem " + std::to_string(c.subsystem) + " (VNODE "),
          std::string::npos)
          << r.out;
      EXPECT_NE(r.out.find(") do not balance: its branches', transformers' and lines' currents leave "),
                std::string::npos)
          << r.out;
    }
  }
}

// The flags of a snapshot's "RENEWED:" section, subsystem by subsystem:
// whether its step end was solved again with every state held.
std::vector<bool> renewed_flags(const std::string& file) {
  std::ifstream in(file);
  std::vector<bool> flags;
  bool inside = false;
  for (std::string l; std::getline(in, l);) {
    const std::string t = trimmed(l);
    if (t == "RENEWED:") {
      inside = true;
    } else if (inside && !t.empty() && t[0] == '!') {
      break;
    } else if (inside && (t == "T" || t == "F")) {
      flags.push_back(t == "T");
    }
  }
  return flags;
}

// Snapshots written right after subsystem 2's step end was solved again
// with every state held (its magnetising bank past a knee) hold the
// voltages the step ended with beside the renewed ones, and the
// transformers' winding currents of the step's end: each restarts and goes
// on as the run that never stopped. Its checks took the renewed voltages
// for the winding currents' and refused all three (every one of the 82
// such instants among the steps from 0.595 s to 0.75 s;
// tests/fuzz/snapshot_restart_scan.py scans them).
TEST_F(CaseSnapshot, SnapshotsAtARenewedStepEndGoOn) {
  copy_case_data_set({{"PRINT_STEP = 1E-4", "PRINT_STEP = 50E-6"}, {"FINISH_TIME = 1.0", "FINISH_TIME = 0.735"}},
                     false);
  const ProgramRun a = kavel("0\n1\n0.682\ns682\ncase.map\n1\n1\na\n0\n");
  ASSERT_EQ(a.status, 0) << a.out;
  const Rows ra = read_rows("a");
  // The next two from the one before, each a run of its own.
  const ProgramRun b = kavel("1\n1\n0.02\ns702\n0\n1\n0\n0\ns682.snp\n0.02\n");
  ASSERT_EQ(b.status, 0) << b.out;
  const ProgramRun c = kavel("1\n1\n0.03\ns732\n0\n1\n0\n0\ns702.snp\n0.03\n");
  ASSERT_EQ(c.status, 0) << c.out;
  for (const char* s : {"s682", "s702", "s732"}) {
    SCOPED_TRACE(s);
    const std::vector<bool> flags = renewed_flags(std::string(s) + ".snp");
    ASSERT_EQ(flags.size(), 5u);
    EXPECT_TRUE(flags[1]) << "subsystem 2's step end was solved again";
    const ProgramRun r = kavel("1\n0\n0\n1\n1\nr\n0\n" + std::string(s) + ".snp\n0.001\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(expect_rows_of(read_rows("r"), ra, true), 20);
  }
}

// The machine on the network (CX 7 = 0), from a snapshot taken while it is
// held at its speed, goes on as the run that never stopped, through its
// release at 0.5 s: its rotor goes on from the angle the snapshot holds
// (a machine released at time zero is set a step back at that step only).
TEST_F(CaseSnapshot, TheMachineOnTheNetworkGoesOnFromASnapshot) {
  const double tend = 0.55, at = 0.45;
  copy_case_data_set(
      {{"\n 7 1\n", "\n 7 0\n"}, {"FINISH_TIME = 1.0", "FINISH_TIME = " + answer(tend)}, {"\n 15 0.85\n", "\n 15 0\n"}},
      false);
  const ProgramRun a = kavel("0\n1\n" + answer(at) + "\nsnap\ncase.map\n1\n1\na\n0\n");
  ASSERT_EQ(a.status, 0) << a.out;
  const ProgramRun b = kavel("1\n0\n0\n1\n1\nb\n0\nsnap.snp\n" + answer(tend - at) + "\n");
  ASSERT_EQ(b.status, 0) << b.out;
  const Rows ra = read_rows("a"), rb = read_rows("b");
  ASSERT_FALSE(rb.rows.empty()) << b.out;
  EXPECT_EQ(rb.rows.back().first, 11000);
  EXPECT_EQ(expect_rows_of(rb, ra, true), 1000);
  // The machine delivers power on the network and is free at the end.
  const int p = ra.channel("S2W");
  ASSERT_GE(p, 0);
  EXPECT_GT(std::stod(ra.at(9000)->at(static_cast<std::size_t>(p))), 0.1);
}

// A multiple run from data whose map file sizes the lines otherwise than
// the lines need: the pre-scan of the first run sizes the line arrays, the
// later run reads the map file's sizes again. The snapshot the second run
// writes is the one a single run writes, its line keys the sizes in use;
// a two-run multiple run from it, with the page files gone, gives two
// identical runs.
TEST_F(CaseSnapshot, MultipleRunsWriteAndReadTheSingleRunsSnapshot) {
  const std::pair<const char*, int> keys[] = {{"TLINES", 6}, {"MAXMODES", 3}, {"NUMMODES", 18}, {"TRANSFORMS", 54}};
  copy_case_data_set({{"FINISH_TIME = 1.0", "FINISH_TIME = 0.02"},
                      {"TLINES = 6", "TLINES = 9"},
                      {"MAXMODES = 3", "MAXMODES = 4"},
                      {"NUMMODES = 18", "NUMMODES = 24"},
                      {"TRANSFORMS = 54", "TRANSFORMS = 60"},
                      {"PGBList:", "MPGBS:\n 3 1 16 70\nPGBList:"}},
                     false);
  const ProgramRun one = kavel("0\n1\n0.01\none\ncase.map\n1\n0\n0\n");
  ASSERT_EQ(one.status, 0) << one.out;
  const ProgramRun two = kavel("0\n1\n0.01\ntwo\ncase.map\n2\n0\n0\n");
  ASSERT_EQ(two.status, 0) << two.out;
  for (const auto& [key, n] : keys) EXPECT_EQ(dimension("two.snp", key), std::make_pair(n, n)) << key;
  EXPECT_EQ(ScratchDir::read("two.snp"), ScratchDir::read("one.snp"));

  for (const char* f : {"Main.dta", "Plots_B1.dta", "Plots_B2.dta", "Plots_1.dta", "Controls.dta"}) fs::remove(f);
  const ProgramRun r = kavel("1\n0\n0\n2\n1\nr\n0\ntwo.snp\n0.005\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
  // The first run writes the channels the map file lists, the last every
  // channel.
  const Rows first = read_rows("r_r00001"), last = read_rows("r");
  ASSERT_EQ(first.rows.size(), 50u) << r.out;
  ASSERT_EQ(last.rows.size(), first.rows.size());
  for (std::size_t k = 0; k < first.rows.size(); ++k) {
    const std::vector<std::string>& all = last.rows[k].second;
    ASSERT_EQ(all.size(), 70u);
    EXPECT_EQ(first.rows[k].first, last.rows[k].first);
    EXPECT_EQ(first.rows[k].second, (std::vector<std::string>{all[0], all[15], all[69]})) << k;
  }
}

// The README's example of going on from a snapshot, run from the README's
// own text as a user pastes it from the raw file (the lines of its code
// blocks between its markers, as they stand) in a folder laid out as the
// clone: the shipped data set under case/data, the program at
// build/kavel. The run from data leaves one snapshot, taken during the
// fault; the run from it starts at the step after the snapshot's, goes on
// through the breakers' openings, and its rows are the first run's.
TEST_F(CaseSnapshot, TheReadmesExampleGoesOnFromTheFaultSnapshot) {
  const std::string commands = readme_blocks("snapshot example");
  ASSERT_FALSE(commands.empty());
  ScratchDir::write("example.sh", commands);
  fs::create_directory_symlink(fs::path(KAVEL_SOURCE_DIR) / "case", "case");
  fs::create_directory("build");
  fs::create_symlink(fs::path(KAVEL_BINARY_DIR) / "kavel", "build/kavel");

  ChildProcess run({"/bin/bash", "-e", "example.sh"}, "/dev/null");
  ASSERT_TRUE(run.Started());
  const std::optional<int> status = run.Wait(std::chrono::seconds(900));
  const std::string out = run.Stdout() + run.Stderr();
  ASSERT_EQ(status, 0) << commands << out;
  EXPECT_EQ(out.find("MAXIMUM OF FOUR ATTEMPTS"), std::string::npos) << out;

  // The study folder: where the one snapshot is.
  std::vector<fs::path> snapshots;
  for (const auto& e : fs::recursive_directory_iterator("."))
    if (e.path().extension() == ".snp") snapshots.push_back(e.path());
  ASSERT_EQ(snapshots.size(), 1u) << commands << out;
  const fs::path study = snapshots.front().parent_path();
  // Its two runs: the one from data starts at time zero, the other at the
  // step after the snapshot's.
  Rows whole, resumed;
  for (const auto& e : fs::directory_iterator(study)) {
    if (e.path().extension() != ".inf") continue;
    Rows r = read_rows((study / e.path().stem()).string());
    ASSERT_FALSE(r.rows.empty()) << e.path();
    (r.rows.front().first == 0 ? whole : resumed) = std::move(r);
  }
  ASSERT_EQ(whole.rows.size(), 10001u) << out;
  ASSERT_FALSE(resumed.rows.empty()) << out;
  // The snapshot's step, taken during the shipped fault (0.6 s to 0.7 s);
  // the resumed rows begin at the first output step after it.
  long S = -1;
  for (const std::string& l : lines_of(ScratchDir::read(snapshots.front().string())))
    if (l.find("SNAP_IIISNP") != std::string::npos) S = std::stol(l.substr(l.find('=') + 1));
  EXPECT_GT(S, 12000);
  EXPECT_LT(S, 14000);
  EXPECT_GT(resumed.rows.front().first, S);
  EXPECT_LE(resumed.rows.front().first, S + 2);
  // Taken at 0.605 s and run on for 0.1 s: its rows go from 0.6051 s to
  // 0.705 s.
  EXPECT_EQ(S, 12100);
  EXPECT_EQ(resumed.rows.front().first, 12102);
  EXPECT_EQ(resumed.rows.back().first, 14100);
  char start[64];
  std::snprintf(start, sizeof start, "THIS CASE WILL START AT T = %9.6f ", static_cast<double>(S) * kStep);
  EXPECT_NE(out.find(start), std::string::npos) << out;
  EXPECT_EQ(resumed.names, whole.names);
  EXPECT_EQ(expect_rows_of(resumed, whole), static_cast<int>(resumed.rows.size()));
  for (const char* p : {"BR1A", "BR2A"}) {
    const int c = whole.channel(p);
    ASSERT_GE(c, 0) << p;
    const long opens = whole.first_step_holding(c, 2.0);
    EXPECT_GT(opens, S + 1) << p;
    EXPECT_EQ(resumed.first_step_holding(c, 2.0), opens) << p;
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
