// The case's module frame on its shipped data set, through the engine's own
// run: the totals every walk leaves in the case pointers, the page data
// files opened and closed in the first step, and the refusal of a map file
// that gives the case less than it needs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case/case_modules.h"
#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "models/lines/line_arrays.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/case_data_set.h"
#include "tests/support/fake_front_end.h"  // ChildProcess
#include "tests/support/standin_case.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

struct Totals {
  int ntxfr, npage, nstoi, nstof, npgb, ncx, nnode, nsubs, ntrafo;
  std::vector<int> nbrch;
  bool operator==(const Totals&) const = default;
};

Totals now() {
  Totals t{NTXFR, NPAGE, NSTOI, NSTOF, NPGB, NCX, NNODE, NSUBS, NTRAFO, {}};
  for (int s = 1; s <= 5; ++s) t.nbrch.push_back(NBRCH(s));
  return t;
}

std::ostream& operator<<(std::ostream& o, const Totals& t) {
  o << t.ntxfr << ' ' << t.npage << ' ' << t.nstoi << ' ' << t.nstof << ' ' << t.npgb << ' ' << t.ncx << ' ' << t.nnode
    << ' ' << t.nsubs << ' ' << t.ntrafo << " /";
  for (int b : t.nbrch) o << ' ' << b;
  return o;
}

using CaseFrame = CaseDataSetRun;

TEST_F(CaseFrame, EveryWalkLeavesTheCaseTotals) {
  copy_case_data_set({{"FINISH_TIME = 1.0", "FINISH_TIME = 0.002"}}, true);
  const Totals begin{0, 6, 0, 0, 0, 0, 58, 5, 3, {15, 18, 30, 27, 15}};
  const Totals walk{5, 6, 117, 152, 70, 37, 58, 5, 3, {15, 18, 30, 27, 15}};
  std::vector<std::string> faults;
  auto expect = [&faults](const char* which, const Totals& want) {
    if (!(now() == want)) {
      std::ostringstream s;
      s << which << " at step " << ISTEP << ": " << now() << " want " << want;
      faults.push_back(s.str());
    }
  };
  int units_at_entry = 0;
  std::vector<int> unit_faults;
  standin_case().dsdyn_begin = [&] {
    MAIN_DSDYN_BEGIN();
    expect("DSDYN_BEGIN", begin);
    // The page's transformers and lines were read with it.
    EXPECT_EQ(NXFMR, 3);
    EXPECT_EQ(NTLINE, 6);
  };
  standin_case().dsout_begin = [&] {
    MAIN_DSOUT_BEGIN();
    expect("DSOUT_BEGIN", begin);
  };
  int steps = 0;
  standin_case().dsdyn = [&] {
    units_at_entry = IUNIT;
    MAIN_DSDYN();
    if (IUNIT != units_at_entry) unit_faults.push_back(ISTEP);
    expect("DSDYN", walk);
    ++steps;
  };
  standin_case().dsout = [&] {
    MAIN_DSOUT();
    if (IUNIT != units_at_entry) unit_faults.push_back(ISTEP);
    expect("DSOUT", walk);
    // The output walk ran on the dynamics walk's rows.
    EXPECT_EQ(TXFR(5, 2), 94);
    EXPECT_EQ(TXFR(5, 3), 135);
  };
  int status = 0;
  const std::string out = console_run(status);
  EXPECT_EQ(status, -1) << out;
  EXPECT_EQ(steps, 41);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_TRUE(unit_faults.empty());
  // The reader took the data set without a warning and reported its sizes.
  EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
  EXPECT_NE(out.find("DIMENSIONS:"), std::string::npos) << out;
}

TEST_F(CaseFrame, MapFileShortOfWhatTheCaseNeedsStops) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> edits;
    std::string message;
    std::pair<std::string, std::string> page_edit = {};  // of Main.dta, not grounded
  };
  const Case cases[] = {
      {{{"STOI = 117", "STOI = 116"}}, "ERROR: The case needs STOI of at least 117; the map file and data give 116"},
      {{{"STOF = 152", "STOF = 151"}}, "STOF of at least 152"},
      {{{"PGBS = 70", "PGBS = 69"}, {"FAULTTYPE\n", ""}}, "PGBS of at least 70"},
      {{{"NPAGES = 5", "NPAGES = 4"}}, "NPAGES of at least 5"},
      {{{"CXMAP:\n 37 1 2", "CXMAP:\n 37 38 2"}}, "ERROR: CXMAP entry 1 names CX 38; the map file gives CX = 37"},
      // Breaker 6's third pole left out of the page.
      {{}, "branches in subsystem 4 of at least 27", {"\n 42 45 S\n", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TearDown();
    SetUp();
    copy_case_data_set(c.edits, c.page_edit.first.empty());
    if (!c.page_edit.first.empty()) {
      std::string page = ScratchDir::read("Main.dta");
      const std::size_t at = page.find(c.page_edit.first);
      ASSERT_NE(at, std::string::npos);
      page.replace(at, c.page_edit.first.size(), c.page_edit.second);
      ScratchDir::write("Main.dta", page);
    }
    standin_case().dsdyn_begin = [] { MAIN_DSDYN_BEGIN(); };
    standin_case().dsdyn = [] { MAIN_DSDYN(); };
    standin_case().dsout = [] { MAIN_DSOUT(); };
    int status = 0;
    const std::string out = console_run(status);
    EXPECT_EQ(status, 2000) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by CASE"), std::string::npos) << out;
    CLOSE_ALL_UNITS();
  }
}

TEST_F(CaseFrame, PageFileWithoutItsSectionStopsAtItsOwnEnd) {
  copy_case_data_set({}, true);
  // Main.dta, open below it, holds the key: the search must not go on there.
  ScratchDir::write("Controls.dta", "C no output-side section here\nDATADSD:\nENDPAGE\n");
  standin_case().dsdyn_begin = [] { MAIN_DSDYN_BEGIN(); };
  standin_case().dsdyn = [] { MAIN_DSDYN(); };
  standin_case().dsout = [] { MAIN_DSOUT(); };
  int status = 0;
  const std::string out = console_run(status);
  EXPECT_EQ(status, 2000) << out;
  EXPECT_NE(out.find("ERROR: Could not find section: DATADSO:"), std::string::npos) << out;
  EXPECT_NE(out.find("Data file name: Controls.dta"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR: Abnormal termination of KAVEL by GOTOSECTION"), std::string::npos) << out;
}

// The program itself: a map file short of what the case needs ends the
// process with the fatal stop's exit code.
TEST_F(CaseFrame, ProgramRefusesAShortMapFileWithExitCodeTwo) {
  copy_case_data_set({{"STOF = 152", "STOF = 100"}}, true);
  ScratchDir::write("answers.txt", "0\n0\ncase.map\n1\n0\n0\n");
  ChildProcess run({"/bin/sh", "-c", "exec \"$0\" < answers.txt", std::string(KAVEL_BINARY_DIR) + "/kavel"});
  ASSERT_TRUE(run.Started());
  const auto status = run.Wait(std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << run.Stdout() << run.Stderr();
  EXPECT_EQ(*status, 2) << run.Stdout();
  EXPECT_NE(run.Stdout().find("ERROR: The case needs STOF of at least 152; the map file and data give 100"),
            std::string::npos)
      << run.Stdout();
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
