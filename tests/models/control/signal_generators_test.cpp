/*
 * Checks generators of sines, harmonic bands, triangles, pulses and impulses against closed
 * formulas, a reference table and literal texts. Several generators exist in two forms: a single
 * call that takes all its data on each step, and a set-up call whose constants a run call reads
 * from RTCF. The tests run both forms on the same data and hold them to the same wave. An output
 * pair carries the value and the time since an edge or impulse, which lets a change between two
 * steps be placed exactly. Notices follow two routes: SGEN11 and SIGNAL_GEN print their data
 * notices to the console, E_XSGEN_RUN sends its own to the bench's list.
 */
#include "models/control/signal_generators.h"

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

TEST(SignalGenerators, SineAndSquareWaveFromTheFirstStep) {
  const NetDims ms{.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-3};
  const std::vector<double> sine =
      run_steps(5, {.stor = 11}, [] { return SGEN11(1, 2.0, 50.0, 1, 0, 10, 0.0); }, ms);
  // At 50 Hz a step of 1 ms is 18 degrees, so step 1 is 2 * sin(18 deg) = 0.618 and step 5 is the
  // crest. The rounded table guards the formula below against a mistake shared with the generator.
  const double expect[] = {0.0, 0.618, 1.176, 1.618, 1.902, 2.0};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(sine[k], expect[k], 5e-4) << k;
    EXPECT_NEAR(sine[k], 2.0 * std::sin(2.0 * kPi * 50.0 * k * 1.0e-3), 1e-9) << k;
  }
  const std::vector<double> square =
      run_steps(5, {.stor = 11}, [] { return SGEN11(2, 2.0, 50.0, 1, 0, 10, 0.0); }, ms);
  // The square wave is compared exactly: it is 0 up to step 2 and at full amplitude from step 3,
  // with no value between.
  EXPECT_EQ(square, (std::vector<double>{0, 0, 0, 2, 2, 2}));
}

TEST(SignalGenerators, SineRampsUpInsideItsWindow) {
  // From 5 ms: one period of ramp and one at full amplitude, then 0.
  const double delt = 1.0e-4, start = 0.005, amp = 3.0;
  const std::vector<double> y =
      run_steps(600, {.stor = 11}, [&] { return SGEN11(1, amp, 50.0, 1, 1, 1, start); },
                {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  // The run lasts 60 ms and the window closes at 45 ms, so the last 15 ms check that the signal
  // goes back to 0 and stays there.
  for (int k = 0; k <= 600; ++k) {
    const double t = k * delt;
    double e = 0.0;
    // The slack keeps rounding in k * delt from dropping a step that lies on an edge of the
    // window. Phase and ramp both count from the start: at 10 ms the ramp is at 0.25 and the sine
    // at its crest, giving 0.75.
    if (t >= start - 1e-12 && t <= 0.045 + 1e-12)
      e = amp * std::min(1.0, (t - start) / 0.02) * std::sin(2.0 * kPi * 50.0 * (t - start));
    ASSERT_NEAR(y[k], e, 1e-9) << k;
  }
}

TEST(SignalGenerators, HarmonicBandsMatchTheirSums) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/models/control/file_tables_reference.txt");
  int cases = 0;
  for (std::string line; std::getline(f, line);) {
    // Only header lines of this generator are taken; rows of other tables in the same file are
    // passed over here.
    if (line.rfind("sgen", 0) != 0) continue;
    std::istringstream head(line);
    std::string tag;
    int n = 0, h1 = 0, nr = 0, np = 0, steps = 0;
    double amp = 0.0, freq = 0.0, start = 0.0, delt = 0.0;
    // The order of these fields is the file's format. The last one, steps, tells how many rows
    // belong to the case.
    head >> tag >> n >> amp >> freq >> h1 >> nr >> np >> start >> delt >> steps;
    std::vector<double> ref;
    for (int k = 0; k <= steps; ++k) {
      // Reads from the same stream as the outer loop, so the steps + 1 rows are used up and the
      // outer loop resumes behind them. The row's own index j is read only to get past it.
      std::getline(f, line);
      std::istringstream in(line);
      int j = 0;
      double v = 0.0;
      in >> j >> v;
      ref.push_back(v);
    }
    const std::vector<double> y =
        run_steps(steps, {.stor = 11}, [&] { return SGEN11(n, amp, freq, h1, nr, np, start); },
                  {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    // The tolerance scales with the amplitude, so it is the same relative error for all four
    // cases.
    for (int k = 0; k <= steps; ++k) ASSERT_NEAR(y[k], ref[k], 1e-4 * amp) << "N " << n << " H1 " << h1 << " step " << k;
    ++cases;
  }
  // A file that cannot be opened ends the loop at once without any failure; this count is what
  // turns that into one.
  EXPECT_EQ(cases, 4);
}

TEST(SignalGenerators, TestSignalReportsWhatItMakes) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
  b.solve = false;
  // The first harmonic is 2, so the band starts at 2 * 50 = 100 Hz and its period is 0.01 s. Two
  // periods of ramp after the start at 0.01 s put the full amplitude at 0.03 s, the time the last
  // line reports.
  b.dynamics = [] { SGEN11(5, 2.0, 50.0, 2, 2, 3, 0.01); };
  b.dynamics_advance = {.stor = 11};
  // Steps 0 and 1 are both run, so the comparison also shows that the report is printed once and
  // not repeated on step 1.
  b.run(1);
  const std::vector<std::string> expect = {
      "", " ****  5 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****",
      " AND STARTING AT F =  100.0     HERTZ.", " **** EACH HARMONIC HAS AN AMPLITUDE OF  0.6863    ",
      "  3 PERIODS OF  0.1000E-01SECS START AT TIME = 0.3000E-01"};
  EXPECT_EQ(b.console(), expect);
}

TEST(SignalGenerators, ArgumentMistakesLeaveTheSignalAtZero) {
  // The first three rows are refused before anything is printed. The band row has N = 3 below its
  // lowest harmonic 5, which is found only after the heading has gone out.
  const struct {
    const char* what;
    int n, h1;
    double f, start;
    bool band;
  } cases[] = {{"frequency", 1, 1, 0.0, 0.0, false},
               {"start", 2, 1, 50.0, -1.0, false},
               {"no signal", 0, 1, 50.0, 0.0, false},
               {"band below its lowest harmonic", 3, 5, 50.0, 0.0, true}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
    b.solve = false;
    std::vector<double> y;
    b.dynamics = [&] { y.push_back(SGEN11(c.n, 1.0, c.f, c.h1, 0, 5, c.start)); };
    b.dynamics_advance = {.stor = 11};
    b.run(500);
    // A mistake must not end the run: the signal stays at 0 while the other components carry on.
    ASSERT_FALSE(b.stopped()) << c.what;
    for (const double v : y) ASSERT_EQ(v, 0.0) << c.what;
    const std::vector<std::string>& out = b.console();
    // For the band the blank line and the heading come first, so the mistake text begins two lines
    // later.
    const std::size_t first = c.band ? 2 : 0;
    // The exact count over 501 steps shows that the message comes once. It also has to hold before
    // the lines below are indexed.
    ASSERT_EQ(out.size(), first + 5) << c.what;
    if (c.band) {
      EXPECT_EQ(out[1], " ****  3 HARMONIC FUNCTION GENERATOR BASED ON F =  50.00     ****");
    }
    EXPECT_EQ(out[first], " **** YOU HAVE A MISTAKE IN THE SGEN11 ARGUMENTS! ****") << c.what;
    EXPECT_EQ(out[first + 1], "      SGEN11 IS THEREFORE INOPERATIVE FOR THIS CASE") << c.what;
    EXPECT_EQ(out[first + 3], " **** EXECUTION CONTINUING ****") << c.what;
  }
}

TEST(SignalGenerators, ImpulsesFallInTheStepTheyAreDue) {
  // 0.1 ms steps, impulses from 1.23 ms every 1/300 s, of area 2 (PERSTEP).
  const double delt = 1.0e-4, t0 = 1.23e-3, f = 300.0;
  // The two forms take the repetition differently: this one as a period, 1 / f, the set-up form
  // below as the frequency itself.
  std::vector<SignalPair> gen = run_pair_steps(
      400, {.storf = 2, .stori = 1}, [&](int, double(&o)[2]) { IMPULSE_GEN(1, 1, t0, 2.0, 1.0 / f, o); },
      {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  std::vector<SignalPair> run;
  b.setup = [&] { IMPULSE(1, t0, 2.0, f); };
  b.dynamics = [&] {
    double o[2];
    IMPULSE_RUN(o);
    run.push_back({o[0], o[1]});
  };
  b.setup_advance = {.rtcf = 4};
  b.dynamics_advance = {.stori = 1, .rtcf = 4};
  b.run(400);
  ASSERT_FALSE(b.stopped());
  int impulses = 0;
  for (int k = 0; k <= 400; ++k) {
    const double t = k * delt;
    // The impulse due in (t - DELT, t] comes at step k.
    const double m = std::floor((t - t0) * f + 1e-9);
    const double due = t0 + m / f;
    // The first impulse is due at 1.23 ms and so belongs to step 13, at 1.3 ms, with 0.07 ms since
    // it. Before the first one m is negative and nothing is due. The slack gives an impulse that
    // falls on a step to that step alone, not to the next one as well.
    const bool here = m >= 0.0 && due > t - delt + 1e-12;
    for (const auto* s : {&gen[k], &run[k]}) {
      // The area is spread over one step, so the height is 2 / 1e-4 = 20000.
      EXPECT_EQ(s->v, here ? 2.0 / delt : 0.0) << k;
      EXPECT_NEAR(s->t, here ? t - due : 0.0, 1e-12) << k;
    }
    impulses += here;
  }
  // Up to 40 ms there is room for (0.04 - 0.00123) * 300 = 11.6 intervals after the first impulse,
  // hence 12 in all. The count catches a loop in which no impulse was expected anywhere.
  EXPECT_EQ(impulses, 12);
}

// Generators at or beyond half the step's rate make another signal than
// their data ask for, which the set-up says (once; at 100 us, half the
// rate is 5 kHz). A pulse wave of 10 kHz is sampled as a constant, of 7
// kHz as one of 3 kHz; the sine of SGEN11 at 5 kHz falls on its zeros;
// impulses due every 50 us come one a step, every other one dropped.
TEST(SignalGenerators, FrequenciesTheStepCannotCarryAreSaid) {
  constexpr double kDelt = 100.0e-6;
  const std::string half = " is at or above half the step's rate (5000 Hz at the step 0.0001 s): ";
  // A pulse wave of frequency f, and impulses every period seconds.
  const auto pulse = [](double f) {
    // f is copied into the returned closure; a reference to the parameter would dangle by the time
    // the bench calls it.
    return [f] {
      double o[2];
      SIGNAL_GEN(2, 0, 0.0, f, 50.0, 1.0, 0.0, o);
      return o[0];
    };
  };
  const auto impulses = [](double period) {
    return [period] {
      double o[2];
      IMPULSE_GEN(0, 0, 0.0, 1.0, period, o);
      return o[0];
    };
  };
  // Rows on both sides of the limit: 4 and 4.9 kHz say nothing, 5 kHz does. Above it the sampled
  // frequency is the distance to the step's rate, 10 - 7 = 3 kHz, and for the band it is the
  // highest harmonic that counts, 5 * 1.2 = 6 kHz, seen as 4 kHz. An impulse period equal to the
  // step is still accepted. E_XSGEN has no frequency among its data, so its notice can only come
  // from the run half, while IMPULSE knows its frequency and speaks at set-up.
  const struct {
    const char* what;
    std::function<double()> call;
    Advance advance;
    std::function<void()> setup;
    Advance setup_advance;
    std::string said;  // empty: nothing said
  } cases[] = {
      {"pulse wave, 10 kHz",
       pulse(10000.0),
       {.storf = 6, .storl = 1},
       {},
       {},
       "SIGNAL_GEN: its frequency 10000 Hz" + half + "the steps sample it as a constant"},
      {"pulse wave, 7 kHz",
       pulse(7000.0),
       {.storf = 6, .storl = 1},
       {},
       {},
       "SIGNAL_GEN: its frequency 7000 Hz" + half + "the steps sample it as 3000 Hz"},
      {"pulse wave, 4 kHz",
       pulse(4000.0),
       {.storf = 6, .storl = 1},
       {},
       {},
       ""},
      {"set-up form, 7 kHz",
       [] {
         double o[2];
         E_XSGEN_RUN(1, 7000.0, o);
         return o[0];
       },
       {.storf = 6, .storl = 1, .rtcf = 4},
       [] { E_XSGEN(1, 0.0, 50.0, 1.0, 0.0); },
       {.rtcf = 4},
       "E_XSGEN_RUN: its frequency 7000 Hz" + half + "the steps sample it as 3000 Hz"},
      {"test sine, 5 kHz",
       [] { return SGEN11(1, 1.0, 5000.0, 1, 0, 100, 0.0); },
       {.stor = 11},
       {},
       {},
       "SGEN11: its frequency 5000 Hz" + half +
           "the steps sample it as alternating from step to step, or as nothing where they fall on its zeros"},
      {"test harmonics 1 to 5 of 1.2 kHz",
       [] { return SGEN11(5, 1.0, 1200.0, 1, 0, 100, 0.0); },
       {.stor = 11},
       {},
       {},
       "SGEN11: its highest harmonic 6000 Hz" + half + "the steps sample it as 4000 Hz"},
      {"test sine, 4.9 kHz", [] { return SGEN11(1, 1.0, 4900.0, 1, 0, 100, 0.0); }, {.stor = 11}, {}, {}, ""},
      {"impulses every 50 us",
       impulses(50.0e-6),
       {.storf = 2, .stori = 1},
       {},
       {},
       "IMPULSE_GEN: its period 5e-05 s is below the step 0.0001 s: it gives one impulse a step, and drops those due "
       "between"},
      {"impulses every 100 us",
       impulses(100.0e-6),
       {.storf = 2, .stori = 1},
       {},
       {},
       ""},
      {"impulses at 20 kHz, set-up form",
       [] {
         double o[2];
         IMPULSE_RUN(o);
         return o[0];
       },
       {.stori = 1, .rtcf = 4},
       [] { IMPULSE(0, 0.0, 1.0, 20000.0); },
       {.rtcf = 4},
       "IMPULSE: its period 5e-05 s is below the step 0.0001 s: it gives one impulse a step, and drops those due "
       "between"},
  };
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = kDelt});
    b.solve = false;
    std::vector<double> out;
    b.setup = c.setup;
    b.setup_advance = c.setup_advance;
    b.dynamics = [&] { out.push_back(c.call()); };
    b.dynamics_advance = c.advance;
    // 201 steps with the same data, so a notice repeated on each step would fail the count below.
    b.run(200);
    ASSERT_FALSE(b.stopped()) << c.what;
    if (c.said.empty()) {
      // The text is built only when the expectation fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(b.nonstd().empty()) << c.what << ": " << b.nonstd().front().text();
      continue;
    }
    ASSERT_EQ(b.nonstd().size(), 1u) << c.what;
    EXPECT_EQ(b.nonstd()[0].text(), c.said) << c.what;
  }
}

TEST(SignalGenerators, ImpulseEdgeTimes) {
  // T0 = 0: the first impulse at time zero, no time since it.
  const std::vector<SignalPair> at_zero = run_pair_steps(
      3, {.storf = 2, .stori = 1}, [](int, double(&o)[2]) { IMPULSE_GEN(0, 1, 0.0, 5.0, 1.0, o); },
      {.nodes = 1, .branches = 1, .storage = 64});
  // The height comes out as 5, not divided by the step: the first argument is 0 here, where the
  // test of due times passes 1.
  EXPECT_EQ(at_zero[0].v, 5.0);
  EXPECT_EQ(at_zero[0].t, 0.0);
  EXPECT_EQ(at_zero[1].v, 0.0);
  // Due half of the tolerance after a step: taken at that step with a
  // small negative time.
  const double delt = 1.0e-4, t0 = 3.0 * delt + 0.5e-4 * delt;
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  std::vector<SignalPair> out;
  // At 10 Hz the next impulse is 0.1 s away, far outside the run, so what step 4 shows belongs to
  // this one.
  b.setup = [&] { IMPULSE(0, t0, 1.0, 10.0); };
  b.dynamics = [&] {
    double o[2];
    IMPULSE_RUN(o);
    out.push_back({o[0], o[1]});
  };
  b.setup_advance = {.rtcf = 4};
  b.dynamics_advance = {.stori = 1, .rtcf = 4};
  b.run(5);
  EXPECT_EQ(out[3].v, 1.0);
  EXPECT_NEAR(out[3].t, -0.5e-4 * delt, 1e-15);
  EXPECT_EQ(out[4].v, 0.0);
}

TEST(SignalGenerators, ImpulseSetUpStops) {
  // One argument is wrong per row and the others are valid, so the text shows which check has
  // fired. Time zero is allowed for the first impulse, but anything below it is not, even -1e-9.
  const struct {
    double t0, h, f;
    const char* text;
  } cases[] = {{0.0, 1.0, 0.0, "Frequency must be greater than zero"},
               {-1e-9, 1.0, 50.0, "Time of first impulse cannot be negative"},
               {0.0, 0.0, 50.0, "Height of impulse must be greater than zero"}};
  for (const auto& c : cases) {
    ModelBench b;
    SETCOMPID(7, 70);
    b.setup = [&] { IMPULSE(1, c.t0, c.h, c.f); };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, "IMPULSE", c.text, 7, 70)) << c.text;
  }
}

// The wave at the step times: time into the period r = (PHASE P / 360 +
// k DELT) mod P; pulse MAX while r < T1; each edge with its time since the
// change.
std::vector<SignalPair> analytic_wave(int kind, double phase, double f, double duty, double mx, double mn, double delt,
                                      int steps) {
  // For 47 Hz and a duty of 30 the period is 21.28 ms and t1 is 6.38 ms.
  const double p = 1.0 / f, t1 = duty * p / 100.0;
  std::vector<SignalPair> out;
  double last_cycle = 0.0;
  bool was_high = false;
  for (int k = 0; k <= steps; ++k) {
    const double tau = phase * p / 360.0 + k * delt;
    // The small addition counts a time that rounding has left just below a whole period as the
    // start of the next one.
    const double cycle = std::floor(tau / p + 1e-12);
    // After that addition the difference can come out slightly negative, which the max turns into
    // 0.
    const double r = std::max(0.0, tau - cycle * p);
    SignalPair s;
    if (kind == 2) {
      const bool high = r < t1;
      s.v = high ? mx : mn;
      // A new period is the rising edge. Step 0 is left out because no earlier step exists for a
      // change to be measured from.
      if (k > 0 && cycle > last_cycle) s.t = r;
      // With t1 = 6.383 ms and steps of 50 us, step 128 at 6.4 ms is the first low one, and its
      // time is 0.017 ms. was_high starts false, so a wave that begins low reports no edge on step
      // 0.
      if (!high && was_high) s.t = r - t1;
      was_high = high;
    } else {
      // Rises from mn to mx during t1 and falls back over the rest. With a duty of 100, t1 is the
      // whole period and r stays below it, so the division by p - t1 = 0 is not reached.
      s.v = r <= t1 ? mn + r * (mx - mn) / t1 : mx - (mx - mn) / (p - t1) * (r - t1);
    }
    last_cycle = cycle;
    out.push_back(s);
  }
  return out;
}

TEST(SignalGenerators, TriangleAndPulseWavesWithTheirEdges) {
  const double delt = 50.0e-6;
  // The rows include a triangle without a falling part and a pulse whose phase of 100 degrees
  // starts it inside its high part, 27.8 % into the period against a duty of 55 %. The 60 ms run
  // covers more than two periods of each.
  const struct {
    int kind;
    double phase, f, duty;
  } cases[] = {{1, 0.0, 47.0, 30.0}, {1, 45.0, 61.0, 100.0}, {2, 0.0, 47.0, 30.0}, {2, 100.0, 70.0, 55.0}};
  for (const auto& c : cases) {
    const std::vector<SignalPair> e = analytic_wave(c.kind, c.phase, c.f, c.duty, 2.0, -1.0, delt, 1200);
    const std::vector<SignalPair> one = run_pair_steps(
        1200, {.storf = 6, .storl = 1},
        [&](int, double(&o)[2]) { SIGNAL_GEN(c.kind, 1, c.phase, c.f, c.duty, 2.0, -1.0, o); },
        {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    b.solve = false;
    std::vector<SignalPair> pair;
    b.setup = [&] { E_XSGEN(c.kind, c.phase, c.duty, 2.0, -1.0); };
    b.dynamics = [&] {
      double o[2];
      // The frequency goes to the run half on each step and is not part of the set-up, so it can
      // change during a run.
      E_XSGEN_RUN(c.kind, c.f, o);
      pair.push_back({o[0], o[1]});
    };
    b.setup_advance = {.rtcf = 4};
    b.dynamics_advance = {.storf = 6, .storl = 1, .rtcf = 4};
    b.run(1200);
    ASSERT_FALSE(b.stopped());
    for (int k = 0; k <= 1200; ++k) {
      ASSERT_NEAR(one[k].v, e[k].v, 1e-9) << c.kind << " " << k;
      ASSERT_NEAR(one[k].t, e[k].t, 1e-9) << c.kind << " " << k;
      // The set-up form starts a phase of 0 a whole period on: the same.
      ASSERT_NEAR(pair[k].v, e[k].v, 1e-9) << c.kind << " " << k;
      // The time is compared on all steps, not just at edges, so one reported where no change took
      // place is caught as well.
      ASSERT_NEAR(pair[k].t, e[k].t, 1e-9) << c.kind << " " << k;
    }
  }
}

TEST(SignalGenerators, FrequencyNoticesAndChanges) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = 50.0e-6});
  b.solve = false;
  double f = -50.0;
  std::vector<SignalPair> y;
  // f is captured by reference: the test changes it between calls of step(), which is why this
  // bench is started and stepped by hand.
  b.dynamics = [&] {
    double o[2];
    SIGNAL_GEN(1, 0, 0.0, f, 50.0, 1.0, 0.0, o);
    y.push_back({o[0], o[1]});
  };
  b.dynamics_advance = {.storf = 6, .storl = 1};
  b.start(3000);
  for (int k = 0; k < 100; ++k) b.step();
  // Negative at time zero: the notice once, the wave at 50 Hz.
  EXPECT_EQ(b.console(), (std::vector<std::string>{" SIGNAL GENERATOR - Frequency is negative.", " Absolute value is assumed."}));
  // At 50 Hz and half duty the rise takes 10 ms, a slope of 100 per second, so step 99 at 4.95 ms
  // stands at 0.495.
  EXPECT_NEAR(y[99].v, 99 * 50.0e-6 * 100.0, 1e-9);
  // Only the sign changes: nothing is recomputed, and no notice.
  f = 50.0;
  for (int k = 0; k < 100; ++k) b.step();
  // One notice is two console lines, so 2 means still one notice and 4 below means two.
  EXPECT_EQ(b.console().size(), 2u);
  // Back to negative: the notice once more, the wave goes on.
  f = -50.0;
  for (int k = 0; k < 100; ++k) b.step();
  EXPECT_EQ(b.console().size(), 4u);
  // A rise from 50 Hz to 2 kHz leaves t several periods on: it is taken
  // modulo the new period, and the triangle stays between its limits.
  f = 2000.0;
  // Uses up what is left of the 3000 steps; step() returns false at the end.
  while (b.step()) {
  }
  // Step 300 is the first at the new frequency. 15 ms have passed by then, which is 30 of the new
  // periods of 0.5 ms.
  for (std::size_t k = 300; k < y.size(); ++k) {
    ASSERT_GE(y[k].v, -1e-12) << k;
    ASSERT_LE(y[k].v, 1.0 + 1e-12) << k;
  }
  // Zero: the notice of a frequency too small, and a period of 1e6 s.
  ModelBench z({.nodes = 1, .branches = 1, .storage = 64, .delt = 50.0e-6});
  z.solve = false;
  double last = 0.0;
  // MAX is 1e6 over an assumed period of 1e6 s, which makes the slope exactly 1 and the expected
  // value simply the time.
  z.dynamics = [&] {
    double o[2];
    SIGNAL_GEN(1, 0, 0.0, 0.0, 100.0, 1.0e6, 0.0, o);
    last = o[0];
  };
  z.dynamics_advance = {.storf = 6, .storl = 1};
  z.run(10);
  EXPECT_EQ(z.console(), (std::vector<std::string>{" SIGNAL GENERATOR - Frequency is too small", " 1.0E-6 is assumed."}));
  // A sawtooth (duty 100) rising 1 per second.
  EXPECT_NEAR(last, 10 * 50.0e-6, 1e-12);
}

TEST(SignalGenerators, SetUpFormChecksItsDataAndSendsItsNotices) {
  // The limits on the duty cycle hold for a pulse only: kind 1 with a duty of 100 is run as a
  // valid wave in the test of triangles and pulses.
  const struct {
    int kind;
    double duty, mx, mn;
    const char* text;
  } cases[] = {{1, 50.0, 1.0, 1.0, "Maximum must be greater than Minimim"},
               {2, 0.0, 1.0, 0.0, "Duty cycle cannot be 0 or 100 for a pulse"},
               {2, 100.0, 1.0, 0.0, "Duty cycle cannot be 0 or 100 for a pulse"}};
  for (const auto& c : cases) {
    ModelBench b;
    SETCOMPID(5, 55);
    b.setup = [&] { E_XSGEN(c.kind, 0.0, c.duty, c.mx, c.mn); };
    b.run(1);
    EXPECT_TRUE(stopped_with_message(b, "E_XSGEN", c.text, 5, 55)) << c.text;
  }
  // Phases kept in (0, 360]: 0 gives a whole period, -90 gives 270.
  for (const double phase : {0.0, -90.0, 450.0}) {
    ModelBench b;
    b.setup = [&] { E_XSGEN(1, phase, 50.0, 1.0, 0.0); };
    b.setup_advance = {.rtcf = 4};
    b.run(0);
    // The stored phase is read back from the first RTCF slot of the set-up. 450 loses a whole turn
    // and becomes 90; 0 lies outside the half-open range and moves up to 360.
    EXPECT_NEAR(RTCF(1), phase == 0.0 ? 360.0 : (phase < 0.0 ? 270.0 : 90.0), 1e-9) << phase;
  }
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64});
  b.solve = false;
  SETCOMPID(5, 56);
  b.setup = [] { E_XSGEN(2, 90.0, 50.0, 1.0, 0.0); };
  b.dynamics = [] {
    double o[2];
    // Two different faults, each lasting about 50 steps. The count of 2 below shows that a notice
    // comes when the frequency changes and not on each step.
    E_XSGEN_RUN(2, ISTEP < 50 ? -60.0 : 0.0, o);
  };
  b.setup_advance = {.rtcf = 4};
  b.dynamics_advance = {.storf = 6, .storl = 1, .rtcf = 4};
  b.run(100);
  ASSERT_EQ(b.nonstd().size(), 2u);
  EXPECT_EQ(b.nonstd()[0].text(), "Frequency is negative, Absolute value is assumed");
  EXPECT_EQ(b.nonstd()[1].text(), "Frequency is too small, 1.0E-6 is assumed");
  // The notice carries the component's number from SETCOMPID, here 56, which the console texts of
  // SIGNAL_GEN do not.
  EXPECT_EQ(b.nonstd()[1].id, 56);
  // The set-up form must not print as well, or the same notice would appear twice.
  EXPECT_TRUE(b.console().empty());
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
