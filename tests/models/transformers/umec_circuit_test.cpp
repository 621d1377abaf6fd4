// The magnetic circuit of the saturable transformers: the inverse-inductance
// matrix of every core type, unequal turns, against the nodal solution of
// the core's magnetic network (tests/reference/umec_circuit.py), and the
// core data the set-up refuses.
#include "models/transformers/umec_circuit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "models/transformers/transformer_arrays.h"
#include "tests/support/model_bench.h"
#include "tests/support/network_fixture.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// One core of the fixture: its type, n windings and nb branches, the data the set-up is given, and
// in gamma the n by n matrix it should return.
struct Core {
  int type = 0, n = 0, nb = 0;
  std::vector<double> turns, leakage, satp;
  double slope = 0.0;
  std::vector<std::vector<double>> gamma;
};

// Reads up to the end of the line or the first word that is not a number; with none it returns an
// empty vector.
std::vector<double> values(std::istringstream& in) {
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

std::vector<Core> cores() {
  std::vector<Core> r;
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/transformers/umec_circuit.txt");
  // A "type" line opens a new core and each later line fills the last one opened, so "type" has to
  // come first. A file that cannot be opened gives an empty list.
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    if (key == "type") {
      r.emplace_back();
      in >> r.back().type >> r.back().n >> r.back().nb;
    } else if (key == "turns") {
      r.back().turns = values(in);
    } else if (key == "leakage") {
      r.back().leakage = values(in);
    } else if (key == "satp") {
      r.back().satp = values(in);
    } else if (key == "slope") {
      in >> r.back().slope;
    } else if (key != "gamma") {
      // The "gamma" line is only a heading. A line with no known key is a matrix row whose first
      // number was already taken as the key, so the whole line is read again.
      std::istringstream row(line);
      r.back().gamma.push_back(values(row));
    }
  }
  return r;
}

// Transformer 1 as the section reader leaves a saturable entry of `c`,
// its curve off.
void enter(const Core& c) {
  XFMR_NWDG(1) = c.n;
  XFMR_SATFLAG(1) = 1;
  XFMR_SATI2(1) = c.nb;
  XFMR_SATI3(1) = c.type;
  XFMR_BH_ON(1) = 0;
  XFMR_BH_SLOPE0(1) = c.slope;
  // The seven parameters live in separate arrays, so a table of pointers lets one loop fill them;
  // c.satp must hold at least seven values.
  double* satp[] = {&XFMR_SATP1(1), &XFMR_SATP2(1), &XFMR_SATP3(1), &XFMR_SATP4(1),
                    &XFMR_SATP5(1), &XFMR_SATP6(1), &XFMR_SATP7(1)};
  for (std::size_t i = 0; i < 7; ++i) *satp[i] = c.satp[i];
  for (int w = 1; w <= c.n; ++w) {
    XFMR_WDAT1(w, 1) = c.turns[static_cast<std::size_t>(w - 1)];
    XFMR_WDAT2(w, 1) = c.leakage[static_cast<std::size_t>(w - 1)];
  }
}

TEST(UmecCircuit, InverseInductancesOfEveryCoreTypeAreThoseOfItsMagneticNetwork) {
  const std::vector<Core> all = cores();
  // Without this a missing or short fixture would pass with little or nothing compared.
  ASSERT_EQ(all.size(), 6u);
  for (const Core& c : all) {
    SCOPED_TRACE("core type " + std::to_string(c.type));
    net_setup({.nodes = 6, .windings = 6});
    enter(c);
    Array<double, 2> d({6, 6});
    XFMR_SETUP(1, d);
    // The tolerance follows the largest entry of the matrix, so entries near zero are not held to
    // their own size: a largest entry of 200 allows 2e-8 everywhere.
    double big = 0.0;
    for (const auto& row : c.gamma)
      for (const double x : row) big = std::max(big, std::fabs(x));
    for (int i = 1; i <= c.n; ++i)
      for (int j = 1; j <= c.n; ++j)
        EXPECT_NEAR(d(i, j), c.gamma[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j - 1)], 1e-10 * big)
            << i << "," << j;
    net_release();
  }
}

// Core data that do not fit the core type stop the set-up before any slot
// of the circuit is indexed.
TEST(UmecCircuit, CoreDataThatDoNotFitTheCoreTypeStop) {
  const Core good = cores()[3];  // type 3: two windings, five branches
  struct Case {
    const char* what;
    void (*spoil)();
  };
  const Case cases[] = {
      {"core type 6", [] { XFMR_SATI3(1) = 6; }},
      {"core type -1", [] { XFMR_SATI3(1) = -1; }},
      {"windings of another type", [] { XFMR_NWDG(1) = 3; }},
      {"branches of another type", [] { XFMR_SATI2(1) = 7; }},
      {"no turns", [] { XFMR_WDAT1(2, 1) = 0.0; }},
      {"no limb length", [] { XFMR_SATP2(1) = 0.0; }},
      {"no yoke length", [] { XFMR_SATP4(1) = 0.0; }},
      {"flux falling on the curve",
       [] {
         // With the curve on, the current rises from 10 to 20 while the flux drops from 1.0 to
         // 0.9.
         XFMR_BH_ON(1) = 1;
         XFMR_BH_CURR(1, 1) = 10.0;
         XFMR_BH_FLUX(1, 1) = 1.0;
         XFMR_BH_CURR(2, 1) = 20.0;
         XFMR_BH_FLUX(2, 1) = 0.9;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a new bench and the good core again, so one spoiled value cannot carry over
    // to the next. Three windings leave room for the case that claims a third.
    ModelBench b({.nodes = 2, .windings = 3});
    enter(good);
    b.setup = [&] {
      // The expected message is looked up with these same two numbers, 4 and 12, so they are set
      // before the set-up can stop.
      SETCOMPID(4, 12);
      c.spoil();
      Array<double, 2> d({3, 3});
      XFMR_SETUP(1, d);
    };
    b.run(0);
    EXPECT_TRUE(stopped_with_message(b, "XFMR_SETUP", "Invalid UMEC core data in transformer 1", 4, 12));
  }
}

// A circuit without permeances has no inverse inductances.
TEST(UmecCircuit, SingularCircuitStops) {
  ModelBench b({.nodes = 2, .windings = 2});
  enter(cores()[3]);
  b.setup = [&] {
    SETCOMPID(4, 12);
    // Turns and lengths stay valid, so the core data checks pass; zero slope and zero leakage
    // leave the failure to the inversion, which has its own message.
    XFMR_BH_SLOPE0(1) = 0.0;
    XFMR_WDAT2(1, 1) = XFMR_WDAT2(2, 1) = 0.0;
    Array<double, 2> d({2, 2});
    XFMR_SETUP(1, d);
  };
  b.run(0);
  EXPECT_TRUE(stopped_with_message(b, "XFMR_SETUP", "Unrealisable Transformer Leakage Values", 4, 12));
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
