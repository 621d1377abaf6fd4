#include "kernel/solution_step.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/fatal_stop.h"
#include "kernel/fortran_format.h"
#include "kernel/network_arrays.h"
#include "kernel/run_state.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/network_fixture.h"
#include "tests/support/standin_network_case.h"
#include "tests/support/step_driver.h"

namespace {

using testing::HasSubstr;

constexpr double kDelt = 50.0e-6;

// Rows of numbers after the step number, comment lines skipped.
std::vector<std::vector<double>> read_rows(const std::string& name) {
  std::ifstream in(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/kernel/" + name);
  if (!in) ADD_FAILURE() << "fixture " << name << " not found";
  std::vector<std::vector<double>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    int k;
    ls >> k;
    std::vector<double> r;
    double x;
    while (ls >> x) r.push_back(x);
    rows.push_back(r);
  }
  return rows;
}

// The switched network of the reference scripts: an ideal source to node
// 1, a series R-L-C branch to node 2, C2 and R3 at node 2, a switch from
// node 2 to node 3, a series R-L branch at node 3 and, when c3_uf is not 0,
// a capacitor there too. The switch toggles at the given instants.
struct SwitchedNetwork {
  int src, sw;
};

SwitchedNetwork build_switched(double ron, double c3_uf, double phase_deg, std::vector<double> toggles, bool interpolate,
                               bool remove_chatter) {
  net_setup({.nodes = 3, .branches = 7, .delt = kDelt});
  auto e = [phase_deg](double t) {
    return 10.0 * std::sin(2.0 * std::numbers::pi * 60.0 * t + phase_deg * std::numbers::pi / 180.0);
  };
  SwitchedNetwork n{};
  n.src = net_add_ideal_source(1, 0, 1, e(0.0));
  net_add_rlc(1, 1, 2, 1.0, 5.0e-3, 200.0);
  net_add_rlc(1, 2, 0, 0.0, 0.0, 20.0);
  net_add_rlc(1, 2, 0, 50.0, 0.0, 0.0);
  n.sw = net_add_switch(1, 2, 3, 100.0, 1.0e-6, false);
  net_add_rlc(1, 3, 0, 5.0, 2.0e-3, 0.0);
  if (c3_uf != 0.0) net_add_rlc(1, 3, 0, 0.0, 0.0, c3_uf);
  INTERP(1) = interpolate;
  REMCHAT(1) = remove_chatter;
  reset_standin_network();
  standin_network().sources.push_back({.ss = 1, .branch = n.src, .kv = e});
  standin_network().switches.push_back(
      {.ss = 1, .branch = n.sw, .ron = ron, .roff = 1.0e6, .toggles = std::move(toggles)});
  return n;
}

// With the switch operated at the steps and no interpolation, the
// trapezoidal solution is the bilinear discretisation of the network's state
// equations, step for step: every node voltage and branch current to 1e-12
// of its channel's peak.
TEST(NetworkSolution, SwitchedNetworkFollowsTheBilinearDiscretisation) {
  const auto ref = read_rows("switched_rlc_bilinear.txt");
  ASSERT_EQ(ref.size(), 401u);
  build_switched(1.0, 2.0, 30.0, {100 * kDelt, 280 * kDelt}, false, false);
  install_standin_network(400);
  drive_run(400);
  const StandinRecord& rec = standin_record();
  ASSERT_EQ(rec.steps(), 401);

  std::vector<double> peak(10, 0.0);
  for (const auto& r : ref)
    for (std::size_t c = 0; c < 10; ++c) peak[c] = std::fmax(peak[c], std::fabs(r[c]));
  for (int k = 0; k <= 400; ++k) {
    const auto& r = ref[static_cast<std::size_t>(k)];
    for (int j = 1; j <= 3; ++j)
      ASSERT_NEAR(rec.v(k, j), r[static_cast<std::size_t>(j - 1)], 1e-12 * peak[static_cast<std::size_t>(j - 1)])
          << "node " << j << " step " << k;
    for (int b = 1; b <= 7; ++b)
      ASSERT_NEAR(rec.i(k, b), r[static_cast<std::size_t>(b + 2)], 1e-12 * peak[static_cast<std::size_t>(b + 2)])
          << "branch " << b << " step " << k;
  }
  // One factorisation at time zero and one for each switching, in its step.
  EXPECT_EQ(rec.factorisations(99), 1);
  EXPECT_EQ(rec.factorisations(100), 2);
  EXPECT_EQ(rec.factorisations(279), 2);
  EXPECT_EQ(rec.factorisations(280), 3);
  EXPECT_EQ(rec.factorisations(400), 3);
}

}  // namespace
