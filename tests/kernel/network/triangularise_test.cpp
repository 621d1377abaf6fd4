#include "kernel/network/triangularise.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/subsystem_matrices.h"
#include "tests/support/network_fixture.h"
#include "tests/support/network_reference.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

void solve_pass(int ss) {
  INJECT_SUBSYS_CURRENTS(ss, 0.0, false, false, false);
  FORMRHS(ss, 0.0, false, false, false);
}

// Runs f with the console captured; stopped tells whether it ended in the
// fatal stop.
template <class F>
std::string captured(F f, bool& stopped) {
  testing::internal::CaptureStdout();
  stopped = false;
  try {
    f();
  } catch (const FatalStop&) {
    stopped = true;
  }
  return testing::internal::GetCapturedStdout();
}

// What f printed before the fatal stop it must end in.
template <class F>
std::string fatal_output(F f) {
  bool stopped = false;
  const std::string out = captured(f, stopped);
  EXPECT_TRUE(stopped) << out;
  return out;
}

// What f printed; it must return normally.
template <class F>
std::string output_of(F f) {
  bool stopped = false;
  const std::string out = captured(f, stopped);
  EXPECT_FALSE(stopped) << out;
  return out;
}

// ---------------------------------------------------------------------------
// Random grounded networks against the dense reference.

struct RandomCase {
  int n;
  unsigned seed;
};

class RandomNetworks : public ::testing::TestWithParam<RandomCase> {};

// A connected network of mixed R, L, C branches (with some series sources,
// model-supplied histories and switches), grounded at a few nodes, with
// Norton terms and line injections; node numbers shuffled so that the
// pattern and its fill-in are irregular.
void build_random(int n, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> kind(0, 6);
  std::vector<int> perm(n);
  for (int k = 0; k < n; ++k) perm[k] = k + 1;
  std::shuffle(perm.begin(), perm.end(), rng);

  auto add = [&](int p, int q) {
    const double r = 1.0 + 99.0 * u(rng), l = 1.0e-3 + 9.0e-3 * u(rng), c = 1.0 + 99.0 * u(rng);
    const double e = u(rng) < 0.2 ? 10.0 * (u(rng) - 0.5) : 0.0;
    int b = 0;
    switch (kind(rng)) {
      case 0:
        b = net_add_rlc(1, p, q, r, 0.0, 0.0, e);
        break;
      case 1:
        b = net_add_rlc(1, p, q, 0.0, l, 0.0, e);
        break;
      case 2:
        b = net_add_rlc(1, p, q, 0.0, 0.0, c, e);
        break;
      case 3:
        b = net_add_rlc(1, p, q, r, l, 0.0, e);
        break;
      case 4:
        b = net_add_rlc(1, p, q, r, 0.0, c, e);
        break;
      case 5:
        b = net_add_rlc(1, p, q, 0.0, l, c, e);
        break;
      default:
        b = net_add_rlc(1, p, q, r, l, c, e);
        break;
    }
    if (u(rng) < 0.1) {
      DEFRDBR(b, 1) = true;
      CCBR(b, 1) = u(rng) - 0.5;
    }
  };
  for (int k = 1; k < n; ++k) {
    std::uniform_int_distribution<int> parent(0, k - 1);
    add(perm[parent(rng)], perm[k]);
  }
  std::uniform_int_distribution<int> node(1, n);
  for (int k = 0; k < n / 2; ++k) {
    const int p = node(rng), q = node(rng);
    if (p != q) add(p, q);
  }
  for (int k = 0; k < std::max(1, n / 4); ++k) add(node(rng), 0);
  for (int k = 0; k < 3; ++k) {
    const int p = node(rng), q = u(rng) < 0.3 ? 0 : node(rng);
    if (p != q) net_add_switch(1, p, q, 1.0 + 10.0 * u(rng), 1.0e-6, u(rng) < 0.5);
  }
  for (int k = 0; k < std::max(1, n / 5); ++k) net_add_norton(1, node(rng), 0.5 * u(rng), u(rng) - 0.5);
  for (int j = 1; j <= n; ++j) {
    CCNODE(j, 1) = 2.0 * (u(rng) - 0.5);
    HISTNODE(j, 1) = 0.5 * (u(rng) - 0.5);
  }
  NBUS(1) = n;
}

TEST_P(RandomNetworks, FullAndPartialFactorisationMatchDenseSolve) {
  const auto [n, seed] = GetParam();
  std::mt19937 rng(seed);
  net_setup({.nodes = n, .branches = 2 * n + 10});
  build_random(n, rng);
  net_time_zero_diagonal();

  ITRIANG(1);
  EXPECT_EQ(MXINV(1), n + 1);
  EXPECT_EQ(NTRIANG(1), 1);
  solve_pass(1);
  EXPECT_LE(netref::relative_error(n, netref::reference_voltages(1)), 1e-12) << "full factorisation";

  // Changes confined to nodes from m on leave the factors of the rows
  // above valid: only those rows may be rebuilt.
  for (int m : {std::max(1, n / 2), n}) {
    net_next_step();
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int b = 1; b <= NBRANCH(1); ++b) {
      const int p = IEF(b, 1), q = IET(b, 1);
      const int lo = (p == 0 || q == 0) ? std::max(p, q) : std::min(p, q);
      if (lo < m || IDEALBR(b, 1) || u(rng) < 0.5) continue;
      if (SWITCH(b, 1))
        net_set_switch(1, b, static_cast<bool>(OPENBR(b, 1)));
      else
        net_change_conductance(1, b, GEQ(b, 1) * (0.5 + u(rng)));
    }
    net_add_norton(1, m, GNORTON(m, 1) + 0.25, CNORTON(m, 1) + 0.1);
    MXINV(1) = m;

    const auto tri = SSMAT_TRI(1);
    std::vector<double> kept;
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r < m; ++r) kept.push_back(tri(r, c));

    ITRIANG(1);
    solve_pass(1);
    EXPECT_LE(netref::relative_error(n, netref::reference_voltages(1)), 1e-12) << "partial from row " << m;
    std::size_t k = 0;
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r < m; ++r) ASSERT_EQ(tri(r, c), kept[k++]) << "row " << r << " above " << m << " rebuilt";
    EXPECT_EQ(MXINV(1), n + 1);
  }
}

// ---------------------------------------------------------------------------
// The factorisation walks the hulls of the patterns; with hulls that span
// the whole matrix it is the walk over every entry. Both must leave the
// same bits everywhere (zeros' signs included): the time-zero sums, every
// entry of the factor matrix (outside the hull, the value its row stands
// for there) and its pattern, the lists, the factors in list order and the
// solution, through a full and a partial factorisation, with and without
// ideal branches, a conductance of exactly zero in the pattern, and a
// fill-in far from the diagonal.

struct HullCase {
  int n;
  unsigned seed;
  bool ideal;
};

void PrintTo(const HullCase& c, std::ostream* os) {
  *os << c.n << " nodes, seed " << c.seed << (c.ideal ? ", ideal branches" : "");
}

class HullWalk : public ::testing::TestWithParam<HullCase> {};

void span_whole_matrix(const PatternHull& h) {
  for (int k = 1; k <= h.n; ++k) {
    h.row_first(k) = h.col_first(k) = 1;
    h.row_last(k) = h.col_last(k) = h.n;
  }
}

std::uint64_t bits(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Everything the factorisation leaves, as bits.
std::vector<std::uint64_t> factorisation_state(int n) {
  std::vector<std::uint64_t> out;
  const auto t = SSMAT_TRI(1);
  const auto tp = SSMAT_TRIPAT(1);
  const double* rest = SSMAT_TRIREST(1);
  for (int c = 1; c <= n; ++c)
    for (int r = 1; r <= n; ++r) {
      const bool in = c >= tp.hull.row_first(r) && c <= tp.hull.row_last(r);
      out.push_back(bits(in ? t(r, c) : rest[r - 1]));
      out.push_back(static_cast<bool>(tp(r, c)));
    }
  for (int r = 1; r <= n; ++r) {
    for (auto* a : {&LFIRST, &LLAST, &UFIRST, &ULAST}) out.push_back(static_cast<std::uint64_t>((*a)(r, 1)));
    out.push_back(bits(PIVINV(r, 1)));
  }
  for (int p = 1; p <= LLAST(n, 1); ++p) out.push_back(static_cast<std::uint64_t>(LCOL(p, 1)) << 32 | bits(LVAL(p, 1)));
  for (int p = 1; p <= ULAST(n, 1); ++p) out.push_back(static_cast<std::uint64_t>(UCOL(p, 1)) << 32 | bits(UVAL(p, 1)));
  solve_pass(1);
  for (int r = 1; r <= n; ++r) out.push_back(bits(VSOL(r)));
  return out;
}

std::vector<std::uint64_t> run_hull_case(const HullCase& hc, bool whole) {
  std::mt19937 rng(hc.seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const int n = hc.n;
  net_setup({.nodes = n, .branches = 3 * n + 20});
  if (whole) {
    span_whole_matrix(SSMAT_GPAT(1).hull);
    span_whole_matrix(SSMAT_TRIPAT(1).hull);
  }
  build_random(n, rng);
  // A branch between the first and the last node fills in far from the
  // diagonal; one branch's conductance is exactly zero.
  net_add_rlc(1, 1, n, 5.0, 0.0, 0.0);
  net_change_conductance(1, 1 + static_cast<int>(u(rng) * (NBRANCH(1) - 1)), 0.0);
  if (hc.ideal) {
    net_add_ideal_source(1, 0, 1 + n / 3, 2.0);
    std::uniform_int_distribution<int> node(1, n);
    for (int k = 0; k < 3; ++k) {
      const int p = node(rng), q = node(rng);
      if (p != q) net_add_ideal(1, p, q);
    }
    net_add_switch(1, node(rng), node(rng), 0.0, 1.0e-6, false);
  }
  std::vector<std::uint64_t> out;
  net_time_zero_diagonal();
  const auto g = SSMAT_G(1);
  for (int j = 1; j <= n; ++j) out.push_back(bits(g(j, j)));

  ITRIANG(1);
  const std::vector<std::uint64_t> first = factorisation_state(n);
  out.insert(out.end(), first.begin(), first.end());

  // Every switch changes state from the middle on (an ideal one closes).
  net_next_step();
  const int m = std::max(1, n / 2);
  for (int k = 1; k <= NSWITCH(1); ++k) {
    const int b = SWLIST(k, 1);
    if (std::max(IEF(b, 1), IET(b, 1)) >= m) net_set_switch(1, b, static_cast<bool>(OPENBR(b, 1)));
  }
  MXINV(1) = std::min(MXINV(1), m);
  ITRIANG(1);
  const std::vector<std::uint64_t> second = factorisation_state(n);
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

TEST_P(HullWalk, LeavesTheBitsOfTheWholeMatrixWalk) {
  const std::vector<std::uint64_t> hull = run_hull_case(GetParam(), false);
  const std::vector<std::uint64_t> whole = run_hull_case(GetParam(), true);
  ASSERT_EQ(hull.size(), whole.size());
  for (std::size_t k = 0; k < hull.size(); ++k) ASSERT_EQ(hull[k], whole[k]) << "item " << k;
}

INSTANTIATE_TEST_SUITE_P(Random, HullWalk,
                         ::testing::Values(HullCase{2, 21, false}, HullCase{8, 22, false}, HullCase{30, 23, false},
                                           HullCase{60, 24, false}, HullCase{8, 25, true}, HullCase{30, 26, true},
                                           HullCase{60, 27, true}, HullCase{60, 28, true}),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "n" << info.param.n << "_seed" << info.param.seed
                                << (info.param.ideal ? "_ideal" : "");
                           return name.str();
                         });

// The factors in list order have room for exactly the longest lists of the
// first subsystem factorised; a second one with more fill-in makes them
// grow, and the first one's factors survive the move (its solution keeps
// every bit).
TEST(Triangularise, FactorRoomGrowsWithTheFillInAndKeepsTheOtherSubsystems) {
  net_setup({.nodes = 12, .branches = 80, .subsys = 2});
  for (int j = 1; j < 4; ++j) net_add_rlc(1, j, j + 1, 1.0, 1.0e-3, 0.0);
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0, 5.0);
  for (int p = 1; p <= 12; ++p) {
    net_add_rlc(2, p, 0, 20.0 + p, 0.0, 0.0, p % 3 == 0 ? 2.0 : 0.0);
    for (int q = p + 3; q <= 12; q += 4) net_add_rlc(2, p, q, 1.0 + 0.1 * q, 2.0e-3, 0.0);
  }
  NSUBSYS = 2;
  for (int j = 1; j <= 12; ++j) CCNODE(j, 2) = 0.01 * j;
  net_time_zero_diagonal();

  ITRIANG(1);
  EXPECT_EQ(LVAL.extent(1), std::max({LLAST(4, 1), ULAST(4, 1), 1}));
  EXPECT_EQ(UVAL.extent(1), LVAL.extent(1));
  solve_pass(1);
  std::vector<double> before(&VSOL(1), &VSOL(1) + 4);

  ITRIANG(2);
  const int need = std::max(LLAST(12, 2), ULAST(12, 2));
  ASSERT_GT(need, LLAST(4, 1));
  EXPECT_GE(LVAL.extent(1), need);
  EXPECT_GE(UVAL.extent(1), need);
  solve_pass(2);
  EXPECT_LE(netref::relative_error(12, netref::reference_voltages(2)), 1e-12);
  solve_pass(1);
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(bits(VSOL(j)), bits(before[j - 1])) << "node " << j;
}

// The first step of a run from a snapshot has no factors (they are not in
// the file) but the same matrix: every row is factorised, and only a row
// that had changed when the snapshot was taken counts as a change.
TEST(Triangularise, FirstFactorisationFromASnapshotRebuildsEveryRow) {
  std::mt19937 rng(12);
  const int n = 20;
  for (const int pending : {n + 1, n / 2}) {
    SCOPED_TRACE(pending);
    net_setup({.nodes = n, .branches = 2 * n + 10});
    build_random(n, rng);
    net_time_zero_diagonal();
    ITRIANG(1);
    net_next_step();
    // The factors a new process has: none.
    NTRIANG(1) = 0;
    RETRI(1) = false;
    MXINV(1) = pending;
    const auto tri = SSMAT_TRI(1);
    for (int c = 1; c <= n; ++c)
      for (int r = 1; r <= n; ++r) tri(r, c) = 0.0;
    ITRIANG(1);
    solve_pass(1);
    EXPECT_LE(netref::relative_error(n, netref::reference_voltages(1)), 1e-12);
    EXPECT_EQ(NTRIANG(1), 1);
    EXPECT_EQ(MXINV(1), n + 1);
    EXPECT_EQ(static_cast<bool>(RETRI(1)), pending <= n);
  }
}

INSTANTIATE_TEST_SUITE_P(Grounded, RandomNetworks,
                         ::testing::Values(RandomCase{1, 1}, RandomCase{2, 2}, RandomCase{3, 3}, RandomCase{8, 4},
                                           RandomCase{8, 5}, RandomCase{20, 6}, RandomCase{20, 7}, RandomCase{35, 8},
                                           RandomCase{50, 9}, RandomCase{50, 10}, RandomCase{50, 11}),
                         [](const auto& info) {
                           std::ostringstream name;
                           name << "n" << info.param.n << "_seed" << info.param.seed;
                           return name.str();
                         });

TEST(Triangularise, NothingToRebuildChangesNothing) {
  net_setup({.nodes = 3});
  net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  net_add_rlc(1, 2, 3, 2.0, 0.0, 0.0);
  net_add_rlc(1, 3, 0, 4.0, 0.0, 0.0);
  net_time_zero_diagonal();
  ITRIANG(1);
  net_next_step();
  const auto tri = SSMAT_TRI(1);
  std::vector<double> before;
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= 3; ++r) before.push_back(tri(r, c));
  SSMAT_G(1)(3, 3) += 1.0;  // not marked: must not be seen
  ITRIANG(1);
  std::size_t k = 0;
  for (int c = 1; c <= 3; ++c)
    for (int r = 1; r <= 3; ++r) EXPECT_EQ(tri(r, c), before[k++]);
  EXPECT_EQ(NTRIANG(1), 1);
}

TEST(Triangularise, NonPositiveMxinvWarnsAndFactorisesEverything) {
  net_setup({.nodes = 2});
  net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 1.0, 0.0, 0.0);
  net_time_zero_diagonal();
  MXINV(1) = 0;
  const std::string out = output_of([] { ITRIANG(1); });
  EXPECT_THAT(out, HasSubstr("Possible error in a user model, check Non-std messages["));
  EXPECT_THAT(out, HasSubstr("WARNING: Zero or negative MXINV by a user model"));
  EXPECT_THAT(out, HasSubstr("Model is used in subsystem:           1"));
  EXPECT_THAT(out, HasSubstr("Correct this problem to increase simulation speed!"));
  CCNODE(1, 1) = 1.0;
  solve_pass(1);
  EXPECT_NEAR(VSOL(1), 2.0, 1e-14);
  EXPECT_NEAR(VSOL(2), 1.0, 1e-14);

  // A subsystem without nodes has no pivot to invert, whatever a model
  // wrote into its MXINV.
  net_setup({.nodes = 2, .subsys = 2});
  net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
  net_time_zero_diagonal();
  net_next_step();
  MXINV(2) = 0;
  EXPECT_THAT(output_of([] { ITRIANG(2); }), HasSubstr("Model is used in subsystem:           2"));
  EXPECT_EQ(MXINV(2), 1);
}

// ---------------------------------------------------------------------------
// Grounding, singularity and the sparsity dimension.

TEST(Triangularise, UngroundedSubsystemStopsAtStepZero) {
  net_setup({.nodes = 3});
  net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
  net_add_rlc(1, 2, 3, 0.0, 0.01, 0.0);
  net_time_zero_diagonal();
  const std::string out = fatal_output([] { ITRIANG(1); });
  EXPECT_THAT(out, HasSubstr(" ERROR: Ungrounded subsystem:            1\n"));
  EXPECT_THAT(out, HasSubstr(" Check for open switch in ground path\n"));
  EXPECT_THAT(out, HasSubstr("ERROR: Abnormal termination of KAVEL by ITRIANG"));
}

// The only path to ground is an open switch: its OFF conductance is what
// the entries of the matrix sum to.
TEST(Triangularise, GroundThroughOpenSwitchCountsAboveTheLimit) {
  for (double goff : {2.0e-8, 1.0e-8, 5.0e-9}) {
    SCOPED_TRACE(goff);
    net_setup({.nodes = 2});
    net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
    net_add_switch(1, 2, 0, 10.0, goff, false);
    net_time_zero_diagonal();
    if (goff > 1.0e-8) {
      ITRIANG(1);
      EXPECT_EQ(MXINV(1), 3);
    } else {
      EXPECT_THAT(fatal_output([] { ITRIANG(1); }), HasSubstr("ERROR: Ungrounded subsystem: "));
    }
  }
}

// A zero pivot, and one that is not a number (a model's Norton
// conductance gone bad), stop at their node.
TEST(Triangularise, SingularPivotReportsTheNodeAndStops) {
  for (bool nan : {false, true}) {
    SCOPED_TRACE(nan ? "NaN pivot" : "zero pivot");
    net_setup({.nodes = 3});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    net_add_rlc(1, 1, 3, 1.0, 0.0, 0.0);
    if (nan) {
      net_add_rlc(1, 1, 2, 1.0, 0.0, 0.0);
      net_add_norton(1, 2, std::numeric_limits<double>::quiet_NaN(), 0.0);
    }
    NBUS(1) = 3;  // without the NaN: node 2 has no branch at all
    net_time_zero_diagonal();
    const std::string out = fatal_output([] { ITRIANG(1); });
    EXPECT_THAT(out, HasSubstr(" ERROR: Singularity (a zero diagonal) encountered\n"));
    EXPECT_THAT(out, HasSubstr(" This occurred at node:            2  in subsystem:            1 .\n"));
    EXPECT_THAT(out, HasSubstr(" - Isolated nodes or branches in the circuit.\n"));
    EXPECT_THAT(out, HasSubstr(" " + std::string(52, '*') + "\n"));
    EXPECT_THAT(out, HasSubstr("by ITRIANG"));
  }
}

// A huge conductance between two nodes leaves almost nothing of the second
// pivot: flagged during the run, reported on the last step only.
TEST(Triangularise, SmallDiagonalIsReportedOnTheLastStep) {
  net_setup({.nodes = 2});
  net_add_rlc(1, 1, 2, 1.0e-14, 0.0, 0.0);
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  net_add_rlc(1, 2, 0, 2.0, 0.0, 0.0);
  net_time_zero_diagonal();
  EXPECT_THAT(output_of([] { ITRIANG(1); }), Not(HasSubstr("WARNING")));
  EXPECT_TRUE(SMALLDIAG(2, 1));
  EXPECT_FALSE(SMALLDIAG(1, 1));
  net_next_step();
  LASTSTEP = true;
  const std::string out = output_of([] { ITRIANG(1); });
  EXPECT_THAT(out, HasSubstr(" Check Non-Standard Messages["));
  EXPECT_THAT(out, HasSubstr(" WARNING: A very small diagonal was encountered\n"));
  EXPECT_THAT(out, HasSubstr(" For subsystem            1 , this occurred at nodes:\n           2\n The simulation"));
  EXPECT_THAT(out, HasSubstr(" Try:\n"));
}

// Non-zero upper entries of the dense symbolic elimination of the pattern.
int upper_fill_count(int n) {
  const auto gp = SSMAT_GPAT(1);
  std::vector<std::vector<bool>> p(n + 1, std::vector<bool>(n + 1));
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) p[r][c] = gp(r, c);
  int count = 0;
  for (int k = 1; k <= n; ++k)
    for (int r = k + 1; r <= n; ++r) {
      if (!p[r][k]) continue;
      for (int c = k + 1; c <= n; ++c)
        if (p[k][c]) p[r][c] = true;
    }
  for (int r = 1; r <= n; ++r)
    for (int c = r + 1; c <= n; ++c) count += p[r][c] ? 1 : 0;
  return count;
}

// A 4 x 5 grid: its fill-in needs far more than its branches.
void build_grid() {
  const int rows = 4, cols = 5;
  auto id = [&](int r, int c) { return r * cols + c + 1; };
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      if (c + 1 < cols) net_add_rlc(1, id(r, c), id(r, c + 1), 1.0, 0.0, 0.0);
      if (r + 1 < rows) net_add_rlc(1, id(r, c), id(r + 1, c), 2.0, 0.0, 0.0);
    }
  net_add_rlc(1, 1, 0, 5.0, 0.0, 0.0);
  net_add_rlc(1, 20, 0, 5.0, 0.0, 0.0);
}

TEST(Triangularise, SparsityDimensionExactlyAtTheNeedPasses) {
  net_setup({.nodes = 20, .branches = 40, .sparsity = 1000});
  build_grid();
  const int need = upper_fill_count(20) + 1;
  ASSERT_GT(need, 40);

  for (int given : {need, need - 1, 3}) {
    SCOPED_TRACE(given);
    net_setup({.nodes = 20, .branches = 40, .sparsity = given});
    build_grid();
    net_time_zero_diagonal();
    CCNODE(7, 1) = 1.0;
    if (given >= need) {
      ITRIANG(1);
      EXPECT_EQ(ND(dim::SPARSITY), need);
      solve_pass(1);
      EXPECT_LE(netref::relative_error(20, netref::reference_voltages(1)), 1e-12);
    } else {
      const std::string out = fatal_output([] { ITRIANG(1); });
      EXPECT_THAT(out, HasSubstr(" Sparsity dimension ND19 =" + ffmt::list(given) + "  exceeded\n"));
      EXPECT_THAT(out, HasSubstr(" ND19 should be greater than " + ffmt::list(need) + "\n"));
      EXPECT_THAT(out, HasSubstr("by ITRIANG"));
      EXPECT_EQ(ND(dim::SPARSITY), need) << "the full need is counted";
    }
  }
}

// ---------------------------------------------------------------------------
// Ideal branches.

// Nodes 1..5 grounded through resistors, an injection at node 2, and the
// ideal branches a case adds.
void ideal_base() {
  net_setup({.nodes = 6, .branches = 16});
  net_add_rlc(1, 1, 0, 10.0, 0.0, 0.0);
  net_add_rlc(1, 2, 1, 5.0, 0.0, 0.0);
  net_add_rlc(1, 3, 2, 7.0, 0.0, 0.0);
  net_add_rlc(1, 5, 0, 20.0, 0.0, 0.0);
  net_add_rlc(1, 4, 0, 0.0, 0.02, 0.0);
  CCNODE(2, 1) = 1.5;
}

TEST(IdealBranches, ChainedSourcesAddTheirVoltages) {
  struct Case {
    bool flip1, flip2;
  };
  for (const Case& k : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(k.flip1) + std::to_string(k.flip2));
    ideal_base();
    // 3 -> 4 with 3 kV, 4 -> 5 with 4 kV; a flipped branch runs the other
    // way with the negated voltage.
    if (k.flip1)
      net_add_ideal_source(1, 4, 3, -3.0);
    else
      net_add_ideal_source(1, 3, 4, 3.0);
    if (k.flip2)
      net_add_ideal_source(1, 5, 4, -4.0);
    else
      net_add_ideal_source(1, 4, 5, 4.0);
    net_time_zero_diagonal();
    const std::string out = output_of([] { ITRIANG(1); });
    EXPECT_THAT(out, HasSubstr(" Subsystem           1  has ideal branches\n"));
    solve_pass(1);
    EXPECT_NEAR(VSOL(5) - VSOL(3), 7.0, 1e-12);
    EXPECT_NEAR(VSOL(4) - VSOL(3), 3.0, 1e-12);
    EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1)), 1e-12);
  }
}

TEST(IdealBranches, SourceToGroundFixesTheChain) {
  ideal_base();
  net_add_ideal_source(1, 0, 3, 2.0);
  net_add_ideal_source(1, 3, 4, 3.0);
  net_add_ideal_source(1, 4, 5, 4.0);
  net_time_zero_diagonal();
  output_of([] { ITRIANG(1); });
  solve_pass(1);
  EXPECT_NEAR(VSOL(3), 2.0, 1e-13);
  EXPECT_NEAR(VSOL(4), 5.0, 1e-13);
  EXPECT_NEAR(VSOL(5), 9.0, 1e-13);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1)), 1e-12);
}

TEST(IdealBranches, ParallelIdealBranchesSolve) {
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed);
    ideal_base();
    net_add_ideal(1, 3, 4);
    const int second = reversed ? net_add_ideal(1, 4, 3) : net_add_ideal(1, 3, 4);
    net_time_zero_diagonal();
    output_of([] { ITRIANG(1); });
    EXPECT_EQ(NIDL_SS(1), 2);
    EXPECT_EQ(IDLLIST(2, 1), 0) << "the second closes a loop and is dropped";
    solve_pass(1);
    EXPECT_NEAR(VSOL(3), VSOL(4), 1e-13);
    EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1, {second})), 1e-12);
  }
}

TEST(IdealBranches, LoopWithoutSourcePasses) {
  ideal_base();
  net_add_ideal(1, 3, 4);
  net_add_ideal(1, 4, 5);
  const int closing = net_add_ideal(1, 5, 3);
  net_add_ideal(1, 0, 1);
  const int to_ground = net_add_ideal(1, 1, 0);
  net_time_zero_diagonal();
  output_of([] { ITRIANG(1); });
  solve_pass(1);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1, {closing, to_ground})), 1e-12);
  EXPECT_NEAR(VSOL(1), 0.0, 1e-15);
}

TEST(IdealBranches, LoopOfIdealSourcesStops) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> branches;  // from, to, voltage (0: no source)
    const char* nodes;
  };
  const Case cases[] = {
      {"source parallel to ideal", {{3, 4, 1.0}, {3, 4, 0.0}}, "between nodes:            3  &           4  in ss "},
      {"two sources in parallel", {{3, 4, 1.0}, {4, 3, -1.0}}, "between nodes: "},
      {"triangle", {{3, 4, 0.0}, {4, 5, 0.0}, {5, 3, 2.0}}, "between nodes:            5  &           3  in ss "},
      {"through ground", {{0, 3, 1.0}, {3, 0, 0.0}}, "between nodes:            0  &           3  in ss "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ideal_base();
    for (const auto& b : k.branches) {
      const int p = static_cast<int>(b[0]), q = static_cast<int>(b[1]);
      if (b[2] != 0.0)
        net_add_ideal_source(1, p, q, b[2]);
      else
        net_add_ideal(1, p, q);
    }
    net_time_zero_diagonal();
    const std::string out = fatal_output([] { ITRIANG(1); });
    EXPECT_THAT(out, HasSubstr(" Short circuited voltage source\n"));
    EXPECT_THAT(out, HasSubstr(k.nodes));
    EXPECT_THAT(out, HasSubstr("by SCTEST"));
  }
}

// A node reached by nothing but one ideal branch takes the constraint row.
TEST(IdealBranches, NodeOnlyOnAnIdealBranchBecomesTheConstraintRow) {
  ideal_base();
  const int b = net_add_ideal_source(1, 2, 6, 2.5);
  net_time_zero_diagonal();
  output_of([] { ITRIANG(1); });
  EXPECT_TRUE(FLIPIDLBR(b, 1));
  EXPECT_EQ(IDLLIST(1, 1), -b);
  EXPECT_EQ(SSMAT_TRIPAT(1)(6, 2).v, -1);
  solve_pass(1);
  EXPECT_NEAR(VSOL(6) - VSOL(2), 2.5, 1e-13);
  EXPECT_LE(netref::relative_error(6, netref::reference_voltages(1)), 1e-12);
}

TEST(IdealBranches, StraddlingIdealBranchLowersTheRebuiltBlock) {
  ideal_base();
  net_add_ideal(1, 5, 2);
  net_add_ideal(1, 4, 3);
  IDEALSS(1) = true;
  MXINV(1) = 4;
  IDLMXINV(1);
  EXPECT_EQ(MXINV(1), 2);
  MXINV(1) = 6;
  IDLMXINV(1);
  EXPECT_EQ(MXINV(1), 6) << "nothing straddles row 6";
}

// After a full factorisation the ideal branches of the low rows stay as
// they were factorised while a switch at high nodes is re-triangularised:
// a dropped parallel branch stays dropped.
TEST(IdealBranches, PartialRefactorisationKeepsTheIdealRowsOfTheLowBlock) {
  ideal_base();
  net_add_ideal(1, 1, 2);
  const int second = net_add_ideal(1, 2, 1);
  const int sw = net_add_switch(1, 4, 5, 2.0, 1.0e-6, false);
  net_add_ideal_source(1, 0, 3, 1.0);
  net_time_zero_diagonal();
  output_of([] { ITRIANG(1); });
  solve_pass(1);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1, {second})), 1e-12);

  net_next_step();
  net_set_switch(1, sw, true);
  EXPECT_EQ(MXINV(1), 4);
  ITRIANG(1);
  EXPECT_EQ(IDLLIST(2, 1), 0);
  solve_pass(1);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1, {second})), 1e-12);
}

// An ideal switch closing between high nodes becomes a constraint row at
// the next factorisation, and opening it again removes it.
TEST(IdealBranches, IdealSwitchClosesAndOpens) {
  ideal_base();
  const int sw = net_add_switch(1, 4, 5, 0.0, 1.0e-6, false);
  net_time_zero_diagonal();
  output_of([] { ITRIANG(1); });
  solve_pass(1);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1)), 1e-12);

  net_next_step();
  net_set_switch(1, sw, true);
  ITRIANG(1);
  solve_pass(1);
  EXPECT_NEAR(VSOL(4), VSOL(5), 1e-13);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1)), 1e-12);

  net_set_switch(1, sw, false);
  ITRIANG(1);
  solve_pass(1);
  EXPECT_LE(netref::relative_error(5, netref::reference_voltages(1)), 1e-12);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
