// The compiled case started from its fault snapshot changed in one value
// (or two that agree) that its reader takes, the program run in a process
// of its own as an engineer runs it. When the changed values stop the run
// in its first steps, or in the map file that the snapshot names, the
// stop's report says which snapshot the run started from and that its
// values led there; the stop keeps its own message and status. A stop
// that names the snapshot already, one that comes later than a snapshot's
// values can be blamed for, and a stop of a run from data say nothing of
// a snapshot.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/case_data_set.h"
#include "tests/support/doc_figures.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// From the snapshot changed.snp, no output files, for `seconds`.
ProgramRun from_changed_snapshot(const char* seconds) {
  return kavel(std::string("1\n0\n0\n1\n0\n0\nchanged.snp\n") + seconds + "\n");
}

// The snapshot the compiled case writes at 0.605 s, during its fault.
const std::string kFaultSnapshot = std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/snapshot/compiled_case_fault.snp";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> w;
  std::istringstream in(line);
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

// One word of a line of the snapshot: the line `skip` lines after the
// nth line that begins (after its blanks) with `after`, its word `word`
// (from 0) as it stands, and what it becomes. The line is written again
// with one blank before each word.
struct Edit {
  const char* after;
  int nth;
  std::size_t skip;
  std::size_t word;
  const char* was;
  const char* becomes;
};

// The fault snapshot with the edits, as changed.snp.
void write_changed_snapshot(const std::vector<Edit>& edits) {
  std::vector<std::string> v = lines_of(ScratchDir::read(kFaultSnapshot));
  ASSERT_GT(v.size(), 1000u);
  for (const Edit& e : edits) {
    const std::string after = e.after;
    std::size_t at = 0;
    for (int seen = 0; at < v.size(); ++at) {
      const std::size_t b = v[at].find_first_not_of(' ');
      if (b != std::string::npos && v[at].compare(b, after.size(), after) == 0 && ++seen == e.nth) break;
    }
    ASSERT_LT(at + e.skip, v.size()) << e.after;
    std::vector<std::string> w = words_of(v[at + e.skip]);
    ASSERT_LT(e.word, w.size()) << v[at + e.skip];
    ASSERT_EQ(w[e.word], e.was) << v[at + e.skip];
    w[e.word] = e.becomes;
    std::string line;
    for (const std::string& t : w) line.append(" ").append(t);
    v[at + e.skip] = line;
  }
  std::string text;
  for (const std::string& l : v) text += l + "\n";
  ScratchDir::write("changed.snp", text);
}

// The line the stop's report gives a run from changed.snp, taken at
// 0.605 s, that stopped that many steps after it.
std::string note_of_changed(const std::string& when) {
  return " The run started from snapshot changed.snp at 0.6050000000000000 s, " + when +
         ": the snapshot's values led to this stop";
}

const char* const kNoNote = nullptr;

class SnapshotStop : public testing::Test {
 protected:
  ScratchDir dir_;
};

// Each change reaches a fatal stop of its own: a value of a line's
// travelling-wave buffer set to 1E+308 reaches the solution in the first
// step or, from further back in the buffer, in the fifth; a sparsity
// dimension below what the factors fill stops the triangularisation; the
// synchronous machine's curve point count changed with its copy stops the
// machine; a branch count that the map file of the map update does not
// have, or that map file (named anew) with a count that is no number,
// stops the map update; an output interval of 1E+308, made the finish
// time, stops the set-up. Each report says, in the line before the
// routine's name, which snapshot the run started from and how many steps
// before. The reader's refusals name the snapshot already, and say no
// more than before: among them a switch list naming a branch that is no
// switch, which the reader took once and which stopped the solution 65
// steps on.
TEST_F(SnapshotStop, StopsTheSnapshotsValuesLedToNameIt) {
  // The refusal and the note as docs/snapshots.md shows them: a
  // snapshot's step count changed to 0, and a stop a step after the
  // snapshot's; with the status of a fatal stop.
  const auto status = doc_figures("docs/snapshots.md", "with the reader's fatal stop (exit status {})");
  ASSERT_EQ(status.size(), 1u);
  const auto refusal =
      doc_figures("docs/snapshots.md",
                  "a snapshot of the shipped case taken at {} s whose step count was changed to {}: ``` "
                  "KAVEL: Error while reading snap file: Line {}: SNAP_IIISNP {} is not the step of "
                  "SNAP_TIME {} at TIME_STEP {}");
  ASSERT_EQ(refusal.size(), 6u);
  EXPECT_EQ(refusal[1].value, 0.0) << "the step count it was changed to";
  EXPECT_EQ(refusal[3].value, refusal[1].value);
  EXPECT_EQ(refusal[4].value, refusal[0].value);
  const std::string refused = " KAVEL: Error while reading snap file:\n Line " + refusal[2].text + ": SNAP_IIISNP " +
                              refusal[3].text + " is not the step of SNAP_TIME " + refusal[4].text + " at TIME_STEP " +
                              refusal[5].text + "\n";
  const auto note = doc_figures("docs/snapshots.md",
                                "\" The run started from snapshot changed.snp at {} s, {} step before: the snapshot's "
                                "values led to this stop\"");
  ASSERT_EQ(note.size(), 2u);
  EXPECT_EQ(" The run started from snapshot changed.snp at " + note[0].text + " s, " + note[1].text +
                " step before: the snapshot's values led to this stop",
            note_of_changed("1 step before"));

  copy_case_data_set({}, false);
  std::string other_map = ScratchDir::read("case.map");
  other_map.replace(other_map.find(" PGBS = 70"), 10, " PGBS = x70");
  ScratchDir::write("other.map", other_map);

  struct Case {
    const char* what;
    std::vector<Edit> edits;
    const char* seconds;
    const char* message;
    const char* routine;  // as the report writes it, in 12 columns
    const char* steps;    // the note's count of steps; kNoNote: no note
  };
  const Case cases[] = {
      {"a wave due in the first step",
       {{"!*** Travelling wave buffers:", 1, 1, 1, "-0.4825220646634644", "1.0E+308"}},
       "0.001",
       " ERROR: The solution of subsystem           1  is not a number at  0.60504999999999998       s:\n"
       "        the voltage of node           1  is not finite\n",
       "NETSOLVE    ",
       "1 step before"},
      {"a wave due in the fifth step",
       {{"!*** Travelling wave buffers:", 1, 7, 1, "0.2336321635322624", "1.0E+308"}},
       "0.001",
       " ERROR: The solution of subsystem           4  is not a number at  0.60525000000000007       s:\n",
       "NETSOLVE    ",
       "5 steps before"},
      {"sparsity below the factors' fill",
       {{"SPARSITY", 1, 0, 2, "67", "30"}},
       "0.001",
       " Sparsity dimension ND19 =          30  exceeded\n ND19 should be greater than           31\n",
       "ITRIANG     ",
       "1 step before"},
      {"the machine's curve point count and its copy",
       {{"!STOR:", 1, 20, 3, "2.000000000000000", "11.00000000000000"}, {"!RTCI:", 1, 2, 2, "2", "11"}},
       "0.001",
       " ERROR: Synchronous machine's saturation curve points B(91) = 11.00000000000000 is not a whole number from 0 "
       "to 10\n",
       "SYNC_MACHINE",
       "1 step before"},
      {"a branch count the map file does not have",
       {{"BRANCHES", 1, 0, 2, "30", "10"}},
       "0.001",
       " Snapshot file is incompatible.\n This may be due to modifications done to the project\n",
       "UPDATE_MAP  ",
       "before its first step"},
      {"a map file whose channel count is no number",
       {{"MAP_UPDATE:", 1, 1, 0, "case.map", "other.map"}},
       "0.001",
       " Error while reading data from line:\n =========================================================\n"
       " Following is the last read data line:\n  PGBS = x70",
       "UPDATE_MAP  ",
       "before its first step"},
      {"an output interval past every finish time",
       {{"PRINT_STEP", 1, 0, 2, "0.1000000000000000E-03", "1.0E+308"}},
       "0.001",
       " ERROR: Finish time   1.0000000000000000E+308  is too many time steps of   5.0000000000000002E-005\n",
       "RUN_SETUP   ",
       "before its first step"},
      {"a start step its time does not give",
       {{"SNAP_IIISNP", 1, 0, 2, "12100", "0"}},
       "0.001",
       refused.c_str(),
       "READSNP     ",
       kNoNote},
      {"a switch list naming a branch that is no switch",
       {{"!*** SWITCHING BRANCH DATA", 2, 23, 0, "18", "9"}},
       "0.005",
       " Line 910: Switching branch 9 of subsystem 2 is no switch branch (its SWITCH is F)\n",
       "READSNP     ",
       kNoNote},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_changed_snapshot(c.edits);
    const ProgramRun r = from_changed_snapshot(c.seconds);
    EXPECT_EQ(r.status, status[0].value) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    const std::string end = " ERROR: Abnormal termination of KAVEL by " + std::string(c.routine) + "\n";
    if (c.steps != kNoNote) {
      EXPECT_NE(r.out.find("\n" + note_of_changed(c.steps) + "\n" + end), std::string::npos) << r.out;
    } else {
      EXPECT_NE(r.out.find(end), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("The run started from snapshot"), std::string::npos) << r.out;
    }
  }
}

// The same output interval of 1E+308 stops the set-up of a run from data
// as it stops that of a run from the snapshot: only the latter names a
// snapshot.
TEST_F(SnapshotStop, AStopFromDataNamesNoSnapshot) {
  copy_case_data_set({{"PRINT_STEP = 1E-4", "PRINT_STEP = 1.0E+308"}}, false);
  const std::string message =
      " ERROR: Finish time   1.0000000000000000E+308  is too many time steps of   5.0000000000000002E-005\n"
      " =========================================================\n";
  const std::string end = " ERROR: Abnormal termination of KAVEL by RUN_SETUP   \n";

  const ProgramRun data = kavel("0\n0\ncase.map\n1\n0\n0\n");
  EXPECT_EQ(data.status, 2) << data.out;
  EXPECT_NE(data.out.find(message + end), std::string::npos) << data.out;
  EXPECT_EQ(data.out.find("The run started from snapshot"), std::string::npos) << data.out;

  write_changed_snapshot({{"PRINT_STEP", 1, 0, 2, "0.1000000000000000E-03", "1.0E+308"}});
  const ProgramRun snap = from_changed_snapshot("0.001");
  EXPECT_EQ(snap.status, 2) << snap.out;
  EXPECT_NE(snap.out.find(message + note_of_changed("before its first step") + "\n" + end), std::string::npos)
      << snap.out;
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
