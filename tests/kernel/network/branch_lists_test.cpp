#include "kernel/network/branch_lists.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/switch_services.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr int kSteps = 600;
constexpr int kRowEvery = 30;              // steps between the rows kept in the fixture
constexpr double kW = 376.99111843077515;  // rad/s

// The model-driven branches of the run and the amplitude (kA) and phase of
// the history current their model writes every step.
struct ModelBranch {
  int b;
  double amp, phase;
};

// What a run leaves: every recorded voltage and current and the branch and
// node histories at its end, folded into one 64-bit digest bit for bit, and
// the voltages and currents of every kRowEvery-th step in full.
struct RunPrint {
  std::uint64_t digest = 0xcbf29ce484222325;
  std::vector<std::vector<double>> rows;
  void fold(double x) {
    const auto bits = std::bit_cast<std::uint64_t>(x);
    for (int k = 0; k < 8; ++k) {
      digest ^= (bits >> (8 * k)) & 0xff;
      digest *= 0x100000001b3;
    }
  }
};

// A subsystem with a branch of every kind the solution tells apart, their
// numbers interleaved and sharing nodes, so that each node adds the terms
// of several kinds in branch order: series sources, model-driven branches
// (one with an inductive part its model owns, one with a source of its
// own), switch branches that open and close inside a step and at a step,
// plain R, R-L, R-C and R-L-C branches, an ideal branch, and a plain branch
// that a model takes over in the middle of the run.
RunPrint mixed_run(bool interpolate) {
  net_setup({.nodes = 7, .branches = 15});
  const int src = net_add_rlc(1, 0, 1, 0.5, 0.002, 0.0, 1.0);
  const int m1 = net_add_rlc(1, 1, 2, 2.0, 0.0, 0.0);
  const int s1 = net_add_switch(1, 2, 3, 1.0e3, 1.0e-6, true);
  net_add_rlc(1, 3, 0, 20.0, 0.01, 0.0);
  const int s2 = net_add_switch(1, 3, 4, 1.0e3, 1.0e-6, false);
  const int m2 = net_add_rlc(1, 4, 0, 10.0, 0.01, 0.0);
  const int m3 = net_add_rlc(1, 4, 5, 1.0, 0.0, 0.0, 1.0);
  const int m4 = net_add_rlc(1, 5, 0, 5.0, 0.0, 0.0);
  net_add_rlc(1, 5, 0, 30.0, 0.0, 20.0);
  net_add_rlc(1, 5, 6, 3.0, 0.005, 50.0);
  net_add_ideal(1, 6, 7);
  net_add_rlc(1, 7, 0, 15.0, 0.0, 0.0);
  const int m5 = net_add_rlc(1, 7, 1, 8.0, 0.0, 0.0);
  const int s3 = net_add_switch(1, 6, 0, 2.0, 1.0e-6, false);
  const int late = net_add_rlc(1, 2, 0, 40.0, 0.0, 0.0);
  static std::vector<ModelBranch> models;
  models = {{m1, 0.3, 0.2}, {m2, -0.1, 1.1}, {m3, 0.05, 2.0}, {m4, 0.2, -0.7}, {m5, 0.15, 0.4}};
  for (const ModelBranch& m : models) DEFRDBR(m.b, 1) = true;
  INTERP(1) = interpolate;
  REMCHAT(1) = true;
  DETCHAT(1) = true;
  CHATLEVEL(1) = 1.0e-3;

  reset_standin_network();
  StandinNetworkCase& c = standin_network();
  c.sources.push_back({.ss = 1, .branch = src, .kv = [](double t) { return 100.0 * std::sin(kW * t); }});
  c.sources.push_back({.ss = 1, .branch = m3, .kv = [](double t) { return 5.0 * std::cos(kW * t); }});
  c.switches.push_back(
      {.ss = 1, .branch = s1, .ron = 0.001, .roff = 1.0e6, .closed_at_start = true, .toggles = {4.37e-3, 11.61e-3}});
  c.switches.push_back({.ss = 1, .branch = s2, .ron = 0.01, .roff = 1.0e6, .toggles = {3.13e-3, 17.55e-3}});
  c.switches.push_back({.ss = 1, .branch = s3, .ron = 0.5, .roff = 1.0e6});
  static int fault = 0, takeover = 0;
  fault = s3;
  takeover = late;
  c.dsdyn_extra = [] {
    // A fault operated at the step, whatever the subsystem's interpolation.
    if (ISTEP == 160) BRANCH_ON(1, fault, swkind::OPERATED, 0.0);
    if (ISTEP == 420) BRANCH_OFF(1, fault, swkind::OPERATED, 0.0);
    // From step 300 a model gives the last branch its history.
    if (ISTEP == 300) DEFRDBR(takeover, 1) = true;
    for (const ModelBranch& m : models) {
      CCBR(m.b, 1) = m.amp * std::sin(kW * TIME + m.phase);
      if (TIMEZERO) CCBRD(m.b, 1) = CCBR(m.b, 1);
    }
    if (ISTEP >= 300) CCBR(takeover, 1) = 0.02 * std::cos(kW * TIME);
  };
  install_standin_network(kSteps);
  drive_run(kSteps);

  RunPrint p;
  const StandinRecord& r = standin_record();
  for (int k = 0; k < r.steps(); ++k) {
    std::vector<double> row;
    for (int j = 1; j <= NBUS(1); ++j) row.push_back(r.v(k, j));
    for (int b = 1; b <= NBRANCH(1); ++b) row.push_back(r.i(k, b));
    for (double x : row) p.fold(x);
    if (k % kRowEvery == 0) p.rows.push_back(row);
  }
  for (int b = 1; b <= NBRANCH(1); ++b)
    for (auto* a : {&CCBR, &CCBRD, &CCL, &CCC, &V12L, &V20L, &EBRD}) p.fold((*a)(b, 1));
  for (int j = 1; j <= NBUS(1); ++j) p.fold(HISTNODE(j, 1));
  return p;
}

// Where the lists put branch b of subsystem 1: "R", "L", "C" or "LC" for
// the plain runs by their parts, "model" for the model-driven runs,
// "other", or "none"; with "+hist" when the solution forms its history.
std::string place(int b) {
  std::string where = "none";
  const std::pair<int, const char*> parts[] = {
      {brparts::R, "R"}, {brparts::L, "L"}, {brparts::C, "C"}, {brparts::LC, "LC"}};
  for (const auto& [k, name] : parts)
    for (int r = 1; r <= NPLAINRUN(k, 1); ++r)
      if (PLAINRUN(2 * r - 1, k, 1) <= b && b <= PLAINRUN(2 * r, k, 1)) where = name;
  for (int r = 1; r <= NMODELRUN(1); ++r)
    if (MODELRUN(2 * r - 1, 1) <= b && b <= MODELRUN(2 * r, 1)) where = "model";
  for (int k = 1; k <= NOTHERBR(1); ++k)
    if (OTHERBR(k, 1) == b) where = "other";
  for (int k = 1; k <= NHISTBR(1); ++k)
    if (HISTBR(k, 1) == b) where += "+hist";
  return where;
}

// Each branch goes where the passes treat it alike: a switch branch that
// is nothing else is a plain branch of its parts; a model-driven branch
// runs with the model-driven ones whatever parts it has, its history being
// the model's; a source, an ideal branch or an arrester, model-driven or
// not, is an other branch, its history formed by the solution unless a
// model gives it.
TEST(BranchLists, EachBranchGoesWhereThePassesTreatItAlike) {
  struct Case {
    const char* name;
    double l, c_uf;  // H, uF (0: none)
    bool sw, model, source, ideal, arrester;
    const char* where;
  };
  const Case cases[] = {
      {"resistor", 0.0, 0.0, false, false, false, false, false, "R"},
      {"R-L", 0.01, 0.0, false, false, false, false, false, "L+hist"},
      {"R-C", 0.0, 10.0, false, false, false, false, false, "C+hist"},
      {"R-L-C", 0.01, 10.0, false, false, false, false, false, "LC+hist"},
      {"switch", 0.0, 0.0, true, false, false, false, false, "R"},
      {"switch with an inductive part", 0.01, 0.0, true, false, false, false, false, "L+hist"},
      {"switch with a source", 0.0, 0.0, true, false, true, false, false, "other"},
      {"closed ideal switch", 0.0, 0.0, true, false, false, true, false, "other"},
      {"arrester", 0.0, 0.0, true, false, false, false, true, "other"},
      {"model-driven", 0.0, 0.0, false, true, false, false, false, "model"},
      {"model-driven with an inductive part", 0.01, 0.0, false, true, false, false, false, "model"},
      {"model-driven switch", 0.0, 0.0, true, true, false, false, false, "model"},
      {"model-driven with a source", 0.0, 0.0, false, true, true, false, false, "other"},
      {"model-driven arrester", 0.0, 0.0, true, true, false, false, true, "other"},
      {"R-L source", 0.01, 0.0, false, false, true, false, false, "other+hist"},
  };
  net_setup({.nodes = 2, .branches = static_cast<int>(std::size(cases))});
  for (const Case& c : cases) {
    const int b = net_add_rlc(1, 1, 2, 1.0, c.l, c.c_uf);
    SWITCH(b, 1) = c.sw;
    DEFRDBR(b, 1) = c.model;
    SOURCE(b, 1) = c.source;
    IDEALBR(b, 1) = c.ideal;
    if (c.arrester) IORV(b, 1) = swkind::ARRESTER;
  }
  BRANCH_LISTS(1);
  for (int b = 1; b <= NBRANCH(1); ++b) EXPECT_EQ(place(b), cases[b - 1].where) << cases[b - 1].name;
}

// Consecutive branches of one kind make one run; a branch of another kind
// between them starts a new one. A model taking a branch over, or a
// switch becoming an arrester, moves it at the next check; a switch whose
// watched kind changes otherwise stays where it is.
TEST(BranchLists, RunsAndTheirRemakingWhenAKindChanges) {
  net_setup({.nodes = 2, .branches = 6});
  for (int b = 1; b <= 6; ++b) net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  for (int b : {1, 2, 4, 5}) DEFRDBR(b, 1) = true;
  SWITCH(6, 1) = true;
  BRANCH_LISTS(1);
  ASSERT_EQ(NMODELRUN(1), 2);
  EXPECT_EQ(MODELRUN(1, 1), 1);
  EXPECT_EQ(MODELRUN(2, 1), 2);
  EXPECT_EQ(MODELRUN(3, 1), 4);
  EXPECT_EQ(MODELRUN(4, 1), 5);
  ASSERT_EQ(NPLAINRUN(brparts::R, 1), 2);
  EXPECT_EQ(PLAINRUN(1, brparts::R, 1), 3);
  EXPECT_EQ(PLAINRUN(3, brparts::R, 1), 6);

  DEFRDBR(3, 1) = true;
  IORV(6, 1) = swkind::TIMED;
  BRANCH_LISTS_CHECK(1);
  ASSERT_EQ(NMODELRUN(1), 1);
  EXPECT_EQ(MODELRUN(1, 1), 1);
  EXPECT_EQ(MODELRUN(2, 1), 5);
  EXPECT_EQ(place(6), "R");

  IORV(6, 1) = swkind::ARRESTER;
  BRANCH_LISTS_CHECK(1);
  EXPECT_EQ(place(6), "other");
  EXPECT_EQ(NPLAINRUN(brparts::R, 1), 0);
}

std::string fixture_path() { return std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/branch_kinds_run.txt"; }

// The fixture: per run "run NAME DIGEST" and its rows "STEP VALUES...".
struct FixtureRun {
  std::string name;
  std::uint64_t digest = 0;
  std::vector<std::vector<double>> rows;
};

std::vector<FixtureRun> read_fixture() {
  std::vector<FixtureRun> runs;
  std::ifstream in(fixture_path());
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    if (line.rfind("run ", 0) == 0) {
      std::string word, hex;
      ls >> word >> runs.emplace_back().name >> hex;
      runs.back().digest = std::stoull(hex, nullptr, 16);
      continue;
    }
    std::vector<double> row;
    int step = 0;
    ls >> step;
    for (std::string x; ls >> x;) row.push_back(std::strtod(x.c_str(), nullptr));
    if (!runs.empty()) runs.back().rows.push_back(row);
  }
  return runs;
}

std::string print_rows(const std::string& name, const RunPrint& p) {
  std::string s = "run " + name + " ";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx\n", static_cast<unsigned long long>(p.digest));
  s += buf;
  for (std::size_t k = 0; k < p.rows.size(); ++k) {
    s += std::to_string(k * kRowEvery);
    for (double x : p.rows[k]) {
      std::snprintf(buf, sizeof buf, " %.17g", x);
      s += buf;
    }
    s += "\n";
  }
  return s;
}

// Every branch is solved to the same bits whatever list it is solved in:
// the run of the mixed subsystem, with and without interpolation, gives
// the voltages, currents and histories of the build before the switch and
// model-driven branches had lists of their own, in every bit. When it does
// not, the rows of this build are left in the test's working folder.
TEST(BranchKinds, MixedSubsystemRunsAsTheEarlierBuild) {
  const std::vector<FixtureRun> fixture = read_fixture();
  std::string actual = "# The mixed subsystem of branch_lists_test: per run its digest and every " +
                       std::to_string(kRowEvery) + "th step's node voltages and branch currents\n";
  bool same = true;
  for (const auto& [name, interpolate] : {std::pair{"interpolated", true}, std::pair{"at_the_step", false}}) {
    SCOPED_TRACE(name);
    const RunPrint p = mixed_run(interpolate);
    actual += print_rows(name, p);
    const FixtureRun* f = nullptr;
    for (const FixtureRun& r : fixture)
      if (r.name == name) f = &r;
    if (f == nullptr) {
      ADD_FAILURE() << "no run " << name << " in " << fixture_path();
      same = false;
      continue;
    }
    ASSERT_EQ(f->rows.size(), p.rows.size());
    for (std::size_t k = 0; k < p.rows.size(); ++k) {
      ASSERT_EQ(f->rows[k].size(), p.rows[k].size());
      for (std::size_t x = 0; x < p.rows[k].size(); ++x)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(p.rows[k][x]), std::bit_cast<std::uint64_t>(f->rows[k][x]))
            << "step " << k * kRowEvery << " value " << x + 1 << ": " << p.rows[k][x] << " against " << f->rows[k][x];
    }
    EXPECT_EQ(p.digest, f->digest) << "a step between the rows, or the histories at the end";
    same = same && p.digest == f->digest;
  }
  if (!same) {
    std::ofstream("branch_kinds_run.txt") << actual;
    ADD_FAILURE() << "this build's rows are in branch_kinds_run.txt of the working folder";
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
