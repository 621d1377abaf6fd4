/*
 * Checks the transfer-function blocks COEF_TFUNC, TFDN10 and DESIGN_FILTER against sampled
 * responses computed with SciPy, and checks how they stop on bad data. Fixture files are parsed
 * into cases; for each case a ModelBench calls the blocks once per step, the lambda collects the
 * outputs, and the comparison follows after the run. Further tests cover the input modes, a corner
 * frequency changed during a run, and the messages and stop names of refused orders and
 * coefficients. A block of order n is given n * n + 2 n + 2 STORF slots, and the Advance figures
 * must match the blocks called.
 */
#include "models/control/transfer_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;

// One reference case: order n, corner w in rad/s, step dt, and the input and output samples for
// each step. numc[k] and denc[k] multiply (s/w)^k, lowest power first; eleven entries are enough
// for order 10.
struct TfCase {
  int n = 0;
  double w = 0.0, dt = 0.0;
  double numc[11] = {}, denc[11] = {};
  std::vector<double> u, y;
};

// The bilinear discretisations by SciPy (tests/reference/filters_scanner_reference.py).
std::vector<TfCase> transfer_functions() {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/transfer_function_reference.txt");
  std::vector<TfCase> out;
  // The first word of a line decides its meaning, and anything else is read as a sample. A tf line
  // has to come before the lines that belong to it, since they are all stored in out.back(). An
  // absent fixture gives an empty vector, which the count check in the test turns into a failure.
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string tag;
    if (line.rfind("tf", 0) == 0) {
      out.emplace_back();
      in >> tag >> out.back().n >> out.back().w >> out.back().dt;
    } else if (line.rfind("numc", 0) == 0) {
      in >> tag;
      // A list shorter than eleven numbers would leave the remaining entries at zero.
      for (double& c : out.back().numc) in >> c;
    } else if (line.rfind("denc", 0) == 0) {
      in >> tag;
      for (double& c : out.back().denc) in >> c;
    } else {
      int k = 0;
      double u = 0.0, y = 0.0;
      in >> k >> u >> y;
      out.back().u.push_back(u);
      out.back().y.push_back(y);
    }
  }
  return out;
}

TEST(TransferFunctions, BlocksAreTheBilinearTransformOfTheirFunction) {
  const std::vector<TfCase> cases = transfer_functions();
  ASSERT_EQ(cases.size(), 12u);
  for (std::size_t c = 0; c < cases.size(); ++c) {
    const TfCase& tc = cases[c];
    // STORF slots for one block of order n: 5 for order 1, 26 for order 4, 122 for order 10.
    const int n = tc.n, slots = n * n + 2 * n + 2;
    // The first ten are Butterworth low-passes, which the designed-filter
    // block makes itself.
    const bool designed = c < 10;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 512, .delt = tc.dt});
    b.solve = false;
    std::vector<double> by_coef, direct, by_design;
    b.dynamics = [&] {
      // Indexed by the step number, so the run must not go beyond the last sample; b.run gets the
      // sample count less one because step 0 is also computed.
      const double u = tc.u[ISTEP];
      const double x0[10] = {};
      double y = 0.0;
      COEF_TFUNC(n, tc.numc, tc.denc, x0, 1, tc.w, u, y);
      by_coef.push_back(y);
      // TFDN10 itself on the coefficients in powers of s, rebuilt on the
      // first step only (it reverses and scales what it is given).
      double num[11], den[11];
      for (int k = 0; k <= n; ++k) {
        // From powers of s/w to powers of s: numc[k] (s/w)^k = (numc[k] / w^k) s^k. The arrays are
        // local and filled anew on each step, so what TFDN10 does to them never reaches the
        // reference case.
        num[k] = tc.numc[k] / std::pow(tc.w, k);
        den[k] = tc.denc[k] / std::pow(tc.w, k);
      }
      TFDN10(n, num, den, x0, 1, FIRSTSTEP ? 1 : 0, u, y);
      direct.push_back(y);
      if (designed) {
        // DESIGN_FILTER takes its corner in Hz, hence w / (2 pi).
        DESIGN_FILTER(n, tc.w / (2.0 * kPi), 0.0, 0.0, 1, 1, 1, u, y);
        by_design.push_back(y);
      }
    };
    // The 56 STOR slots belong to COEF_TFUNC and the 25 to DESIGN_FILTER; TFDN10 called directly
    // adds none. Each of the two or three blocks adds its own STORF slots.
    b.dynamics_advance = {.stor = 56 + (designed ? 25 : 0), .storf = (designed ? 3 : 2) * slots};
    b.run(static_cast<int>(tc.u.size()) - 1);
    // Has to come before the comparison: a run that stopped early leaves the output vectors
    // shorter than tc.y, and the indexing below would run past their end.
    ASSERT_FALSE(b.stopped()) << c << " " << b.stop_name() << " at step " << b.stop_step();
    for (std::size_t k = 0; k < tc.y.size(); ++k) {
      ASSERT_NEAR(by_coef[k], tc.y[k], 1e-12) << "case " << c << " order " << n << " sample " << k;
      ASSERT_NEAR(direct[k], tc.y[k], 1e-12) << "case " << c << " order " << n << " sample " << k;
      if (designed) {
        ASSERT_NEAR(by_design[k], tc.y[k], 1e-12) << "case " << c << " order " << n << " sample " << k;
      }
    }
  }
}

// Designs whose corner lies far below the step's rate, as SciPy realises
// them (tests/reference/designed_filter_corners_scipy.py): in powers of s
// their leading denominator coefficient is 1/W^N, 2e-21 for order 8 at
// 60 Hz.
struct CornerCase {
  // The run takes steps steps, but the fixture holds only each every-th sample to stay small
  // enough to read; the comparison has to stride through the output in the same way.
  int kind = 0, band = 0, n = 0, steps = 0, every = 0;
  double f = 0.0, ripple = 0.0, dt = 0.0;
  std::vector<double> u, y;  // at steps 0, every, 2 every ...
};

std::vector<CornerCase> designed_corners() {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/designed_filter_corners.txt");
  std::vector<CornerCase> out;
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    if (line.rfind("case", 0) == 0) {
      std::string tag;
      // A case line opens a new entry and the sample lines after it go to that entry, so the
      // header must come first.
      CornerCase& c = out.emplace_back();
      in >> tag >> c.kind >> c.band >> c.n >> c.f >> c.ripple >> c.dt >> c.steps >> c.every;
      continue;
    }
    int k = 0;
    double u = 0.0, y = 0.0;
    in >> k >> u >> y;
    out.back().u.push_back(u);
    out.back().y.push_back(y);
  }
  return out;
}

TEST(TransferFunctions, DesignsWithTheirCornerFarBelowTheStepRateRunAsSciPyRealisesThem) {
  const std::vector<CornerCase> cases = designed_corners();
  ASSERT_EQ(cases.size(), 4u);
  for (const CornerCase& c : cases) {
    const int slots = c.n * c.n + 2 * c.n + 2;
    ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = c.dt});
    b.solve = false;
    std::vector<double> y;
    b.dynamics = [&] {
      const double t = ISTEP * c.dt;
      // The input is recomputed here because the filter needs it on every step and the fixture has
      // only some of them: a 37 Hz sine, a step of 0.5 after 3 ms and a 410 Hz cosine.
      const double u = std::sin(2.0 * kPi * 37.0 * t) + (t > 0.003 ? 0.5 : 0.0) + 0.3 * std::cos(2.0 * kPi * 410.0 * t);
      if (ISTEP % c.every == 0) {
        // Shows a mismatch of the input as such, not as an error of the filter. A failure only
        // leaves the lambda, which skips the filter and the push for that step; the size check
        // after the run then ends the test.
        ASSERT_NEAR(u, c.u[static_cast<std::size_t>(ISTEP / c.every)], 1e-14) << "step " << ISTEP;
      }
      double out = 0.0;
      DESIGN_FILTER(c.n, c.f, 0.0, c.ripple, c.kind, c.band, 1, u, out);
      y.push_back(out);
    };
    b.dynamics_advance = {.stor = 25, .storf = slots};
    b.run(c.steps);
    ASSERT_FALSE(b.stopped()) << "order " << c.n << " at " << c.f << " Hz: " << b.stop_name();
    ASSERT_EQ(y.size(), static_cast<std::size_t>(c.steps) + 1);
    for (std::size_t k = 0; k < c.y.size(); ++k)
      ASSERT_NEAR(y[k * static_cast<std::size_t>(c.every)], c.y[k], 1e-11)
          << "kind " << c.kind << " order " << c.n << " at " << c.f << " Hz, step " << k * c.every;
  }
}

TEST(TransferFunctions, ModesFeedThePresentInputTheMeanOrNothing) {
  // 1.5 (1 + 0.5 s/W) / (1 + 2 s/W): D = 0.375 and a DC gain of 1.5.
  const double numc[11] = {1.5, 0.75}, denc[11] = {1.0, 2.0}, x0[10] = {};
  const double w = 500.0;
  for (const int mode : {0, 1, 2}) {
    const std::vector<double> y = run_steps(4000, {.stor = 56, .storf = 5},
                                            [&] {
                                              double out = 0.0;
                                              COEF_TFUNC(1, numc, denc, x0, mode, w, 2.0, out);
                                              return out;
                                            },
                                            {.nodes = 1, .branches = 1, .storage = 128});
    // With input 2 the output is 0.375 * 2 = 0.75 from the first step on. The comparison is exact,
    // so the slightest contribution from the state would show.
    if (mode == 2) {
      // The state stays at rest and only D U reaches the output.
      for (const double v : y) ASSERT_EQ(v, 0.375 * 2.0);
    } else {
      // Modes 0 and 1 differ only while the input changes. For a constant input both settle at 1.5
      // * 2 = 3, which the last of the 4000 steps must have reached.
      EXPECT_NEAR(y.back(), 1.5 * 2.0, 1e-9) << mode;
    }
  }
}

TEST(TransferFunctions, ADesignKeepsItsStateAndChangesOnlyBeyondItsTolerance) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = 50.0e-6});
  b.solve = false;
  double f = 50.0, y = 0.0;
  std::vector<double> den_slot;
  b.dynamics = [&] {
    // Taken before the call, because DESIGN_FILTER moves the storage pointer on by its 25 slots.
    const int p = NEXC;
    DESIGN_FILTER(4, f, 0.0, 0.0, 1, 1, 1, 1.0, y);
    den_slot.push_back(STOR(p + 5));  // DEN(1)
  };
  b.dynamics_advance = {.stor = 25, .storf = 26};
  b.start(6000);
  // Steps 0 to 4000 let the filter settle at its DC gain of 1 before the corner is touched; f is
  // captured by reference, so changing it between steps is enough.
  for (int k = 0; k <= 4000; ++k) b.step();
  EXPECT_NEAR(y, 1.0, 1e-9);
  const double d50 = den_slot.back();
  // A change of 0.9e-6 Hz lies within the tolerance: the stored coefficient must stay the same to
  // the last bit.
  f = 50.0 + 0.9e-6;
  b.step();
  EXPECT_EQ(den_slot.back(), d50);
  f = 60.0;
  b.step();
  // Designed again at once; the state carries on, so the settled output
  // of a constant input does not move.
  EXPECT_NEAR(den_slot.back(), d50 * 50.0 / 60.0, 1e-15);
  EXPECT_NEAR(y, 1.0, 1e-9);
  while (b.step()) ASSERT_NEAR(y, 1.0, 1e-9);
  EXPECT_FALSE(b.stopped());
}

TEST(TransferFunctions, BadOrdersAndCoefficientsStop) {
  const double one[11] = {1.0, 1.0}, zero_lead[11] = {1.0, 1.0, 0.0}, x0[10] = {};
  // Each case makes one faulty call. With several entries in lines, the console is compared with
  // them from its first line; with a single entry, that text may stand anywhere; with none, only
  // the stop itself is checked. Stop names are held to 12 characters, so DESIGN_FILTER appears as
  // DESIGN_FILTE.
  const struct {
    const char* what;
    std::function<void()> call;
    const char* name;
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"TFDN10 order 11",
       [] {
         double n[12] = {1.0}, d[12] = {1.0}, x[11] = {}, y;
         TFDN10(11, n, d, x, 1, 1, 0.0, y);
       },
       "TFDN10",
       "TFDN10 Error: Check Non-Standard Messages",
       {"", " TRANSFER FUNCTION:", " ARRAY OVERFLOW: ORDER OF DENOMINATOR", " CANNOT BE GREATER THAN  10.",
        " TRY FACTORING THE TRANSFER FUNCTION AND", " USE TWO OR MORE CASCADED BLOCKS."}},
      {"COEF_TFUNC order 11",
       [&] {
         double y;
         // Order 11 would need twelve coefficients and these arrays hold eleven, so the case
         // relies on the order being refused before they are read.
         COEF_TFUNC(11, one, one, x0, 1, 1.0, 0.0, y);
       },
       "COEF_TFUNC",
       "TFDN10 Error: Check Non-Standard Messages",
       {" CANNOT BE GREATER THAN  10."}},
      {"DESIGN_FILTER order 11",
       [] {
         double y;
         DESIGN_FILTER(11, 50.0, 0.0, 0.0, 1, 1, 1, 0.0, y);
       },
       "DESIGN_FILTE",
       "TFDN10 Error: Check Non-Standard Messages",
       {" CANNOT BE GREATER THAN  10."}},
      {"negative order",
       [] {
         double n[1] = {1.0}, d[1] = {1.0}, y;
         TFDN10(-1, n, d, nullptr, 1, 1, 0.0, y);
       },
       "TFDN10",
       "Order of transfer function cannot be negative",
       {}},
      {"zero leading coefficient",
       [&] {
         double y;
         COEF_TFUNC(2, one, zero_lead, x0, 1, 10.0, 0.0, y);
       },
       "TFDN10",
       "TFDN10 Error: Check Non-Standard Messages",
       {" Ill conditioned coeffficient matrix in", " non-linear transfer function block.",
        " Denominator should be of higher order than", " than the order of Numerator. Do you have zero",
        " coefficients in the Denominator?"}},
      // 1 / (1e10 + 1e-10 s): its pole lies 1e20 rad/s out, where the
      // trapezoidal rule puts it on z = -1 to the last digit, an undamped
      // alternation the function does not have.
      {"leading coefficient lost at the time step",
       [] {
         // At DELT = 1/1024 the s term counts as 1e-10 * 2048, about 2e-7, beside 1e10. That ratio
         // of 2e-17 is below the double precision of 2.2e-16, so adding the term changes nothing.
         double n[2] = {1.0, 0.0}, d[2] = {1.0e10, 1.0e-10}, x[1] = {}, y;
         TFDN10(1, n, d, x, 1, 1, 0.0, y);
       },
       "TFDN10",
       "TFDN10 Error: Check Non-Standard Messages",
       {" Ill conditioned coeffficient matrix in"}},
      {"band form unknown",
       [] {
         double y;
         DESIGN_FILTER(4, 50.0, 1.0, 0.0, 1, 5, 1, 0.0, y);
       },
       "TFDN10",
       "TFDN10 Error: Check Non-Standard Messages",
       {" Ill conditioned coeffficient matrix in"}},
      {"W zero",
       [&] {
         double y;
         COEF_TFUNC(1, one, one, x0, 1, 0.0, 0.0, y);
       },
       "COEF_TFUNC",
       "W must not be zero",
       {}},
      // A pole at 2/DELT makes I - (DELT/2) A singular.
      {"singular",
       [] {
         // 1 / (s - 2048): with DELT/2 = 1/2048 the matrix is 1 - 2048/2048 = 0.
         double n[2] = {1.0, 0.0}, d[2] = {-2048.0, 1.0}, x[1] = {}, y;
         TFDN10(1, n, d, x, 1, 1, 0.0, y);
       },
       "TFDN10_INVER",
       "Singular matrix in filter discretisation",
       {}},
  };
  for (const auto& c : cases) {
    // A power of two, so that the singular case cancels to exactly zero instead of leaving a
    // rounding residue.
    ModelBench b({.nodes = 1, .branches = 1, .storage = 256, .delt = 1.0 / 1024.0});
    b.solve = false;
    SETCOMPID(8, 21);
    b.dynamics = c.call;
    b.run(2);
    EXPECT_TRUE(stopped_with_message(b, c.name, c.text, 8, 21)) << c.what;
    // The fault has to be caught on the very first step, although the run asks for more.
    EXPECT_EQ(b.stop_step(), 0) << c.what;
    const std::vector<std::string>& out = b.console();
    for (std::size_t k = 0; k < c.lines.size(); ++k) {
      ASSERT_LT(k, out.size()) << c.what;
      if (c.lines.size() > 1) {
        EXPECT_EQ(out[k], c.lines[k]) << c.what;
      }
    }
    if (c.lines.size() == 1) {
      EXPECT_TRUE(b.printed(c.lines[0])) << c.what;
    }
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
