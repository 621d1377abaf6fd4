// Every integer of a snapshot of the compiled case set to 100000 and to -3
// in turn, each copy read and run for three steps as the program starts
// from a snapshot: every run ends normally or in a fatal stop with its
// message, never in a crash, a sanitizer's report or a run that does not
// end. The copies are shared among the shards so that they run side by
// side.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/doc_figures.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr int kShards = 16;

// The offsets and lengths of the snapshot's integers: tokens of digits with
// an optional sign, outside the comment lines.
struct Token {
  std::size_t at, len;
};
std::vector<Token> integers(const std::string& s) {
  std::vector<Token> out;
  std::size_t line = 0;
  while (line < s.size()) {
    std::size_t end = s.find('\n', line);
    if (end == std::string::npos) end = s.size();
    std::size_t first = s.find_first_not_of(' ', line);
    const bool comment = first < end && s[first] == '!';
    for (std::size_t i = line; !comment && i < end;) {
      while (i < end && s[i] == ' ') ++i;
      const std::size_t b = i;
      while (i < end && s[i] != ' ') ++i;
      std::size_t d = b;
      if (d < i && (s[d] == '-' || s[d] == '+')) ++d;
      bool digits = d < i;
      for (std::size_t k = d; k < i; ++k) digits = digits && std::isdigit(static_cast<unsigned char>(s[k]));
      if (digits) out.push_back({b, i - b});
    }
    line = end + 1;
  }
  return out;
}

class SnapshotSweep : public testing::TestWithParam<int> {};

TEST_P(SnapshotSweep, EveryIntegerAtHundredThousandAndMinusThree) {
  const std::string seed =
      ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/tests/fuzz/seeds/snapshot_reader/compiled_case");
  const std::vector<Token> tokens = integers(seed);
  ASSERT_GT(tokens.size(), 1000u);
  const ScratchDir dir;
  for (std::size_t k = static_cast<std::size_t>(GetParam()); k < tokens.size(); k += kShards) {
    for (const char* value : {"100000", "-3"}) {
      std::string copy = seed;
      copy.replace(tokens[k].at, tokens[k].len, value);
      SCOPED_TRACE("integer " + std::to_string(k) + " at byte " + std::to_string(tokens[k].at) + " set to " + value);
      testing::internal::CaptureStdout();
      const int r = FUZZ_SNAPSHOT_READER(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(r, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, SnapshotSweep, testing::Range(0, kShards));

// Each snapshot that once crashed the program, ran on with results off by
// orders of magnitude, dropped a transformer or allocated gigabytes
// (tests/fuzz/make_snapshot_findings.py) now ends in a fatal stop that
// names what it refused.
TEST(SnapshotFindings, EachEndsInAFatalStop) {
  const std::filesystem::path dir = std::filesystem::path(KAVEL_SOURCE_DIR) / "tests/fixtures/fuzz/snapshot_reader";
  const ScratchDir scratch;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    SCOPED_TRACE(e.path().filename().string());
    const std::string copy = ScratchDir::read(e.path().string());
    testing::internal::CaptureStdout();
    const int r = FUZZ_SNAPSHOT_READER(reinterpret_cast<const uint8_t*>(copy.data()), copy.size());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by"), std::string::npos) << out;
    ++n;
  }
  EXPECT_GE(n, 12);
}

// The sweep by hand over the compiled case's fault snapshot
// (tests/fuzz/snapshot_mutation_sweep.py) makes as many changes as
// docs/testing.md says it runs, to the hundred: all its kinds, and the
// moderate changes alone.
TEST(SnapshotMutationSweep, MakesTheChangesTheTestingNotesCount) {
  if (!std::filesystem::exists("/usr/bin/python3")) GTEST_SKIP() << "no /usr/bin/python3";
  const auto doc =
      doc_figures("docs/testing.md",
                  "listing the last with the label of their block: some {} runs, {} minutes with three "
                  "jobs on eight processors shared with other work (`--kinds moderate` makes only the some "
                  "{} changes by a factor)");
  ASSERT_EQ(doc.size(), 3u);
  const std::string source = KAVEL_SOURCE_DIR;
  ChildProcess p({"/usr/bin/python3", "-c",
                  "import sys\n"
                  "sys.path.insert(0, sys.argv[1])\n"
                  "import snapshot_mutation_sweep as sweep\n"
                  "lines = open(sys.argv[2]).read().split('\\n')\n"
                  "print(len(sweep.mutants(lines, {'integers', 'extreme', 'moderate'})),"
                  " len(sweep.mutants(lines, {'moderate'})))\n",
                  source + "/tests/fuzz", source + "/tests/fixtures/snapshot/compiled_case_fault.snp"},
                 "/dev/null");
  ASSERT_TRUE(p.Started());
  ASSERT_EQ(p.Wait(std::chrono::seconds(120)), 0) << p.Stdout() << p.Stderr();
  std::istringstream counts(p.Stdout());
  double all = 0.0, moderate = 0.0;
  ASSERT_TRUE(counts >> all >> moderate) << p.Stdout();
  EXPECT_EQ(std::round(all / 100.0) * 100.0, doc[0].value) << all << " changes";
  EXPECT_EQ(std::round(moderate / 100.0) * 100.0, doc[2].value) << moderate << " moderate changes";
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
