#include "models/control/angle_meters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "tests/support/model_bench.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kThird = 2.0 * kPi / 3.0;

TEST(AngleMeters, PeakHolderTakesTheFirstSampleAfterACrest) {
  const struct {
    const char* what;
    double q0;
    std::vector<double> x, held;
  } cases[] = {
      // The sample after the crest is held; for three steps after it
      // nothing new is taken.
      {"crest", 10.0, {1, 3, 5, 4, 2}, {10, 10, 10, 4, 4}},
      {"hold-off", 10.0, {1, 3, 2, 5, 4, 3, 6, 5}, {10, 10, 2, 2, 2, 2, 2, 5}},
      // A negative swing counts by its magnitude.
      {"magnitude", 1.0, {0.5, -2, -3, -2.5, 0}, {1, 1, 1, 2.5, 2.5}},
      // Starting above 0.9 of the initial peak: 5 ms of hold-off first.
      {"start", 10.0, {9.5, 12, 11, 3}, {10, 10, 10, 10}},
  };
  for (const auto& c : cases) {
    const std::vector<double> y =
        run_steps(static_cast<int>(c.x.size()) - 1, {.stor = 4}, [&] { return PEAK_HOLD(c.x[ISTEP], c.q0); });
    EXPECT_EQ(y, c.held) << c.what;
  }
}

TEST(AngleMeters, ZeroCrossingAngleIsTakenAtTheStepAfterEachCrossing) {
  // 200 steps per period: the input's crossing is seen at the step after
  // it and paired with the latest reference crossing before it.
  const double w = 2.0 * kPi * 50.0;
  const struct { double shift, angle; } cases[] = {{-0.3, -0.3142}, {0.3, -2.8274}, {0.0, 0.0}};
  for (const auto& c : cases) {
    const std::vector<double> y =
        run_steps(1000, {.stor = 10}, [&] { return ANGLE_ZC(10.0 * std::sin(w * TIME + c.shift), 0.0, w, 10.0); },
                  {.nodes = 1, .branches = 1, .storage = 64, .delt = 1.0e-4});
    for (int k = 300; k <= 1000; ++k) ASSERT_NEAR(y[k], c.angle, 1e-4) << c.shift << " step " << k;
  }
}

TEST(AngleMeters, ZeroCrossingAngleOfAnInputOfAnySizeAgainstItsReference) {
  // A 50 Hz input lagging 30 degrees, from 0.01 to 1000 times AMP, with its
  // magnitude stepped at 0.1 s in some rows. Each crossing is seen at the
  // step after the sample nearest to it, so the reading is the lag
  // quantised to whole steps: -W DELT round(lag / (W DELT)), the
  // reference crossing falling on a sample.
  const double w = 2.0 * kPi * 50.0, lag = kPi / 6.0, amp = 1.0;
  const struct {
    double before, after;  // input peak over AMP, up to and from 0.1 s
  } rows[] = {{0.01, 0.01},   {1.0, 1.0},       {5.0, 5.0},     {10.0, 10.0},
              {230.0, 230.0}, {1000.0, 1000.0}, {1000.0, 0.01}, {0.01, 1000.0}};
  for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
    const double want = -w * delt * std::round(lag / (w * delt));
    const int n = static_cast<int>(std::lround(0.3 / delt));
    for (const auto& r : rows) {
      const std::vector<double> y = run_steps(n, {.stor = 10},
                                              [&] {
                                                const double peak = (TIME < 0.1 ? r.before : r.after) * amp;
                                                return ANGLE_ZC(peak * std::sin(w * TIME - lag), 0.0, w, amp);
                                              },
                                              {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
      // Read from the first period on, and again a period after the step.
      int wrong = 0;
      double first_wrong = 0.0;
      for (int k = 0; k <= n; ++k) {
        const double t = k * delt;
        if (!((t >= 0.02 && t < 0.1) || t >= 0.12)) continue;
        if (std::fabs(y[k] - want) > 1e-9 && wrong++ == 0) first_wrong = y[k];
      }
      EXPECT_EQ(wrong, 0) << r.before << " then " << r.after << " times AMP, DELT " << delt << ": read " << first_wrong
                          << " for " << want;
    }
  }
}

// A 50 Hz input of peak 1 lagging its reference (AMP 1) by 30 degrees, with
// something on it, read at 10, 50, 100 and 200 us for 0.4 s. Each reading
// is W times the time from an input crossing back to the latest reference
// crossing before it; a clean crossing reads the lag quantised to whole
// steps (the reference crossing falls on a sample).
struct ZeroCrossingRun {
  std::vector<double> angle;
  std::vector<NonstdMessage> told;
};

// The meter on the input x(t) against that reference for `seconds`.
ZeroCrossingRun zero_crossing_run_of(double delt, double seconds, const std::function<double(double)>& x) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  ZeroCrossingRun r;
  b.dynamics = [&] { r.angle.push_back(ANGLE_ZC(x(TIME), 0.0, 2.0 * kPi * 50.0, 1.0)); };
  b.dynamics_advance = {.stor = 10};
  b.run(static_cast<int>(std::lround(seconds / delt)));
  EXPECT_FALSE(b.stopped());
  r.told = b.nonstd();
  return r;
}

ZeroCrossingRun zero_crossing_run(double delt, const std::function<double(double)>& on_top) {
  const double w = 2.0 * kPi * 50.0;
  return zero_crossing_run_of(delt, 0.4, [&](double t) { return std::sin(w * t - kPi / 6.0) + on_top(t); });
}

constexpr double kZcSteps[] = {10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6};

double quantised_lag(double delt) {
  const double wd = 2.0 * kPi * 50.0 * delt;
  return -wd * std::round((kPi / 6.0) / wd);
}

// Gaussian numbers of a fixed sequence (a 64-bit linear congruential
// generator and Box-Muller), the same on every machine.
class Noise {
 public:
  double next() {
    if (spare_) {
      spare_ = false;
      return other_;
    }
    const double u1 = uniform(), u2 = uniform();
    const double m = std::sqrt(-2.0 * std::log(u1));
    other_ = m * std::sin(2.0 * kPi * u2);
    spare_ = true;
    return m * std::cos(2.0 * kPi * u2);
  }

 private:
  double uniform() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return (static_cast<double>(state_ >> 11) + 0.5) / 9007199254740992.0;
  }
  std::uint64_t state_ = 88;
  double other_ = 0.0;
  bool spare_ = false;
};

// A crossing is read once the input has held its new sign for an eighth
// of a period of the reference (s, at 50 Hz).
constexpr double kSignHoldTime = 0.02 / 8.0;

// The time a loss of the input was told at (s), from the meter's warning
// for a 50 Hz reference; a failure when the text is not that warning.
double loss_told_at(const std::string& text) {
  const std::string head = "ANGLE_ZC: the input has not crossed zero and risen to a tenth of its peak (";
  const std::string middle =
      ") with its sign held for an eighth of a period of the reference, for a period (0.02 s) up to ";
  const std::string tail =
      " s: its signal is taken as lost; the output holds its last reading until the input crosses zero with a"
      " signal again";
  const std::size_t m = text.find(middle), t = text.rfind(" s: ");
  if (text.compare(0, head.size(), head) != 0 || m == std::string::npos || t == std::string::npos ||
      text.substr(t) != tail) {
    ADD_FAILURE() << "not the loss warning: " << text;
    return -1.0;
  }
  EXPECT_GT(std::stod(text.substr(head.size())), 0.0) << text;
  return std::stod(text.substr(m + middle.size()));
}

TEST(AngleMeters, ZeroCrossingAngleHoldsThroughRingingAndNoise) {
  // Ringing: 10 ms of 10 % at 1.5 kHz from 0.187, 0.19 or 0.192 s (the
  // first and last add crossings, the second troughs). Its extra crossings lie
  // where the input is within 0.1 of zero, within asin(0.1) of the true
  // crossing, and are seen up to a step later; after it every crossing reads
  // the clean value again. Noise: 1 % white (Gaussian), the whole run; each
  // crossing it moves lies where the input is within its few standard
  // deviations of zero: 4 of them and a step's quantisation bound the
  // readings. Before, one extra crossing paired every later one with the
  // reference crossing half a period on: +150 degrees to the run's end.
  // Each reading comes when the input has held its sign for an eighth of a
  // period after its crossing: a crossing in the ringing is read up to that
  // long after the ringing's last period.
  const double w = 2.0 * kPi * 50.0;
  for (const double delt : kZcSteps) {
    const double want = quantised_lag(delt), step = w * delt;
    for (const double t0 : {0.187, 0.19, 0.192}) {
      const ZeroCrossingRun ringing = zero_crossing_run(delt, [t0](double t) {
        return t >= t0 && t < t0 + 0.01 ? 0.1 * std::sin(2.0 * kPi * 1500.0 * (t - t0)) : 0.0;
      });
      double worst = 0.0;
      for (std::size_t k = 0; k < ringing.angle.size(); ++k) {
        const double t = k * delt;
        if (t < 0.02) continue;
        if (t >= t0 && t < t0 + 0.02 + kSignHoldTime) {
          worst = std::max(worst, std::fabs(ringing.angle[k] - want));
        } else {
          ASSERT_NEAR(ringing.angle[k], want, 1e-9) << "ringing from " << t0 << ", DELT " << delt << " at " << t;
        }
      }
      EXPECT_LE(worst, std::asin(0.1) + 2.0 * step) << "ringing from " << t0 << ", DELT " << delt;
      EXPECT_TRUE(ringing.told.empty());
    }

    Noise noise;
    const ZeroCrossingRun noisy = zero_crossing_run(delt, [&](double) { return 0.01 * noise.next(); });
    double worst = 0.0;
    for (std::size_t k = static_cast<std::size_t>(std::lround(0.02 / delt)); k < noisy.angle.size(); ++k)
      worst = std::max(worst, std::fabs(noisy.angle[k] - want));
    EXPECT_LE(worst, std::asin(0.04) + step) << "noise, DELT " << delt;
    EXPECT_TRUE(noisy.told.empty()) << "DELT " << delt << ": " << (noisy.told.empty() ? "" : noisy.told[0].text());
  }
}

TEST(AngleMeters, ZeroCrossingAngleOfAnInputWithAnOffset) {
  // An offset c within the peak moves the crossings to sin(wt - lag) = -c:
  // the rising one reads -(lag - asin c), the falling one -(lag + asin c),
  // each to a step. Beyond the peak (1.2) the input never crosses: the
  // meter reads nothing (before, it read its troughs as crossings, -120
  // degrees) and tells so once, a period of the reference into the run.
  const double w = 2.0 * kPi * 50.0, lag = kPi / 6.0;
  for (const double delt : kZcSteps) {
    const double step = w * delt;
    const ZeroCrossingRun half = zero_crossing_run(delt, [](double) { return 0.5; });
    int rising = 0, falling = 0;
    for (std::size_t k = static_cast<std::size_t>(std::lround(0.03 / delt)); k < half.angle.size(); ++k) {
      const double a = half.angle[k];
      if (std::fabs(a + (lag - std::asin(0.5))) <= 1.5 * step) {
        ++rising;
      } else {
        ASSERT_NEAR(a, -(lag + std::asin(0.5)), 1.5 * step) << "DELT " << delt << " step " << k;
        ++falling;
      }
    }
    EXPECT_GT(rising, 0) << delt;
    EXPECT_GT(falling, 0) << delt;
    EXPECT_TRUE(half.told.empty());

    const ZeroCrossingRun beyond = zero_crossing_run(delt, [](double) { return 1.2; });
    for (const double a : beyond.angle) ASSERT_EQ(a, 0.0) << "DELT " << delt;
    ASSERT_EQ(beyond.told.size(), 1u) << "DELT " << delt;
    const double at = loss_told_at(beyond.told[0].text());
    EXPECT_GE(at, 0.02 - 1e-12);
    EXPECT_LE(at, 0.02 + delt + 1e-12);
  }
}

// The 50 Hz input lagging 30 degrees is lost at 0.105 s, in its positive
// half, into a noise floor (1 % white, the signal gone) or into nothing,
// and comes back at 0.215 s, lagging 47 degrees, in its negative half;
// lost again at 0.305 s and back at 0.415 s lagging 30 degrees, each time
// with the sign opposite to the one it was lost in. At 10, 50, 100 and
// 200 us: the output holds the last reading through each loss and reads
// the new lag from the first crossing after each return, and nothing else
// at any step; each loss is told once, a period after the last crossing
// that counts before it. Before, the noise floor's crossings were read (23,411 of the
// 10 us run's steps held a reading of the noise), the return out of
// nothing read -90 degrees for -47 until the next crossing, and only the
// first loss was told.
TEST(AngleMeters, ZeroCrossingAngleHoldsThroughALostInputAndSaysEachLoss) {
  const double w = 2.0 * kPi * 50.0;
  const double lost[2][2] = {{0.105, 0.215}, {0.305, 0.415}};
  for (const double delt : kZcSteps) {
    const double wd = w * delt;
    auto quantised = [wd](double deg) { return -wd * std::round(deg * kPi / 180.0 / wd); };
    const double want[3] = {quantised(30.0), quantised(47.0), quantised(30.0)};
    for (const bool noisy : {true, false}) {
      SCOPED_TRACE(testing::Message() << (noisy ? "noise floor" : "nothing") << ", DELT " << delt);
      Noise noise;
      const ZeroCrossingRun r = zero_crossing_run_of(delt, 0.5, [&](double t) {
        const double floor = noisy ? 0.01 * noise.next() : 0.0;
        if ((t >= lost[0][0] && t < lost[0][1]) || (t >= lost[1][0] && t < lost[1][1])) return floor;
        const double lag = t >= lost[0][1] && t < lost[1][0] ? 47.0 : 30.0;
        return std::sin(w * t - lag * kPi / 180.0);
      });
      // Back at b, the first crossing comes within a period: from there the
      // new lag, before it the one held.
      int wrong = 0;
      double first_wrong = 0.0, at = 0.0;
      for (std::size_t k = static_cast<std::size_t>(std::lround(0.02 / delt)); k < r.angle.size(); ++k) {
        const double t = k * delt, a = r.angle[k];
        const int part = t < lost[0][1] ? 0 : t < lost[1][1] ? 1 : 2;
        const double back = part == 0 ? -1.0 : lost[part - 1][1];
        const auto is = [a](double v) { return std::fabs(a - v) < 1e-9; };
        const bool ok = is(want[part]) || (t < back + 0.02 && is(want[part == 0 ? 0 : part - 1]));
        if (!ok && wrong++ == 0) first_wrong = a, at = t;
      }
      EXPECT_EQ(wrong, 0) << "first at " << at << " s: " << first_wrong * 180.0 / kPi << " degrees";
      // The last crossing that counts before a loss held its sign for an
      // eighth of a period: it came at most that long and half a period more
      // before the loss.
      ASSERT_EQ(r.told.size(), 2u);
      for (int k = 0; k < 2; ++k) {
        const double told = loss_told_at(r.told[k].text());
        EXPECT_GE(told, lost[k][0] + 0.01 - kSignHoldTime - delt) << "loss " << k + 1;
        EXPECT_LE(told, lost[k][0] + 0.02 - kSignHoldTime + delt) << "loss " << k + 1;
      }
    }
  }
}

// The meter against a 50 Hz reference whose amplitude and phase (degrees)
// are functions of time, on the input x(t), at DELT for `seconds`.
ZeroCrossingRun zero_crossing_run_against(double delt, double seconds, const std::function<double(double)>& x,
                                          const std::function<double(double)>& amp,
                                          const std::function<double(double)>& phi0) {
  ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  b.solve = false;
  ZeroCrossingRun r;
  b.dynamics = [&] { r.angle.push_back(ANGLE_ZC(x(TIME), phi0(TIME), 2.0 * kPi * 50.0, amp(TIME))); };
  b.dynamics_advance = {.stor = 10};
  b.run(static_cast<int>(std::lround(seconds / delt)));
  EXPECT_FALSE(b.stopped());
  r.told = b.nonstd();
  return r;
}

// A reference of AMP 3 at PHI0 -35 degrees and an input of peak 4.1 lagging
// 100 degrees behind time zero's phase: the meter reads -65 degrees. The
// input is lost, or falls far, or the reference is lost, as each row says,
// at 20, 50 and 125 us: the meter says each loss once (the reference's
// five eighths of a period after its last crossing), reads nothing from
// what is no signal (noise up to 5 % of the former peak, sigma; a drift
// through zero), holds its reading through a loss of either, and reads the
// crossings of a signal that falls to 8 or 9 % of its peak and keeps
// crossing, as it reads them again after each loss: -65 degrees up to a
// change, the row's new reading a period and an eighth after it (a change
// of the input's lag, or of the reference's phase where the input stays;
// either reading between), each within a step and a half.
TEST(AngleMeters, ZeroCrossingAngleReadsNoNoiseAndSaysALostInputOrReference) {
  const double w = 2.0 * kPi * 50.0, peak = 4.1;
  const auto deg = [](double d) { return d * kPi / 180.0; };
  struct Row {
    const char* what;
    double from, to;       // the change: the loss or fall from `from` (s) to `to`, the new reading from `to`
    double noise;          // sigma over the peak while lost
    int drift;             // while lost, a drift through zero from -20 % (1) or +20 % (-1) of the peak
    double fall;           // the input's peak after `from` over its peak, 0 for none
    bool reference;        // the reference is what is lost (AMP 0)
    double lag, phi0;      // from `to`: the input's lag and the reference's phase (degrees)
    int inputs, references;  // the losses said
    double lag0 = 100.0;     // the input's lag up to the change (degrees)
  };
  // A crest of the input at 0.110556 s, a zero at 0.105556 s.
  const Row rows[] = {
      {"lost 2.5 periods into noise of 5 %", 0.1074, 0.1574, 0.05, 0, 0.0, false, 120.0, -35.0, 1, 0},
      {"lost 2.5 periods into noise of 2 %", 0.1074, 0.1574, 0.02, 0, 0.0, false, 120.0, -35.0, 1, 0},
      {"lost into a drift from -20 % to +20 % over 10 periods", 0.1074, 0.3074, 0.0, 1, 0.0, false, 120.0, -35.0, 1, 0},
      {"lost into a drift from +20 % to -20 % over 10 periods", 0.1074, 0.3074, 0.0, -1, 0.0, false, 120.0, -35.0, 1,
       0},
      {"falls to 8 % at a crest", 0.110556, 0.110556, 0.0, 0, 0.08, false, 100.0, -45.0, 0, 0},
      {"falls to 8 % just after a zero", 0.105756, 0.105756, 0.0, 0, 0.08, false, 100.0, -45.0, 0, 0},
      {"falls to 9 % just after a crest", 0.110756, 0.110756, 0.0, 0, 0.09, false, 100.0, -45.0, 0, 0},
      {"the reference lost (AMP 0) from 0.2 to 0.3 s", 0.2, 0.35, 0.0, 0, 0.0, true, 120.0, -35.0, 0, 1},
      {"the reference lost (AMP 0) from 0.2049 to 0.3 s", 0.2049, 0.35, 0.0, 0, 0.0, true, 120.0, -35.0, 0, 1},
      // An input crossing that comes 20 degrees into the reference's first
      // missed half period, before the loss is said.
      {"the reference lost, the input 20 degrees behind it", 0.2, 0.35, 0.0, 0, 0.0, true, 75.0, -35.0, 0, 1, 55.0},
  };
  for (const double delt : {20.0e-6, 50.0e-6, 125.0e-6}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << ", DELT " << delt);
      Noise noise;
      const ZeroCrossingRun r = zero_crossing_run_against(
          delt, 0.5,
          [&](double t) {
            const double n = noise.next();
            if (t < (row.reference ? row.to : row.from)) return peak * std::sin(w * t - deg(row.lag0));
            if (row.fall > 0.0) return row.fall * peak * std::sin(w * t - deg(row.lag));
            if (row.reference || t >= row.to) return peak * std::sin(w * t - deg(row.lag));
            return row.noise * peak * n + row.drift * peak * (-0.2 + 0.4 * (t - row.from) / (row.to - row.from));
          },
          [&](double t) { return row.reference && t >= row.from && t < 0.3 ? 0.0 : 3.0; },
          [&](double t) { return t < row.to ? -35.0 : row.phi0; });
      int inputs = 0, references = 0;
      for (const NonstdMessage& m : r.told) {
        const std::string text = m.text();
        if (text.rfind("ANGLE_ZC: the input has not crossed zero", 0) == 0) {
          ++inputs;
          const double at = loss_told_at(text);
          EXPECT_GT(at, row.from) << text;
          EXPECT_LE(at, row.from + 0.02 + delt) << text;
        } else {
          ++references;
          const std::string head =
              "ANGLE_ZC: the reference (AMP 0) has not crossed zero for more than five eighths of a period (0.0125 s)"
              " up to ";
          const std::string tail =
              " s: it is taken as lost; the output holds its last reading until the reference crosses zero again";
          ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
          ASSERT_GT(text.size(), head.size() + tail.size()) << text;
          EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
          const double at = std::stod(text.substr(head.size()));
          // Five eighths of a period after its last crossing (taken up to a
          // step and a half after it), at the first step past them.
          const double last = (std::floor((w * row.from + deg(-35.0)) / kPi) * kPi - deg(-35.0)) / w;
          EXPECT_GE(at, last + 0.0125) << text;
          EXPECT_LE(at, last + 0.0125 + 2.5 * delt) << text;
        }
      }
      EXPECT_EQ(inputs, row.inputs);
      EXPECT_EQ(references, row.references);
      const double before = deg(-(row.lag0 - 35.0)), after = deg(-(row.lag + row.phi0)), within = 1.5 * w * delt + 1e-12;
      int wrong = 0;
      double first_wrong = 0.0, at = 0.0;
      for (std::size_t k = static_cast<std::size_t>(std::lround(0.02 / delt)); k < r.angle.size(); ++k) {
        const double t = k * delt, a = r.angle[k];
        const bool was = std::fabs(a - before) <= within, is = std::fabs(a - after) <= within;
        const bool ok = t < row.to ? was : t < row.to + 0.02 + kSignHoldTime ? was || is : is;
        if (!ok && wrong++ == 0) first_wrong = a, at = t;
      }
      EXPECT_EQ(wrong, 0) << "first at " << at << " s: " << first_wrong * 180.0 / kPi << " degrees";
    }
  }
}

// The meter against the reference 2.2 sin(wt + 17 degrees) (50 Hz) on an
// input of peak 3.3 lagging it by 70 degrees before whatever a test does
// to it: the input's phase (rad) at t, its lag given in degrees.
constexpr double kW50 = 2.0 * kPi * 50.0;
double input_phase(double lag_deg) { return (17.0 - lag_deg) * kPi / 180.0; }
double lagging_input(double t, double lag_deg) { return 3.3 * std::sin(kW50 * t + input_phase(lag_deg)); }
ZeroCrossingRun lagging_input_run(double delt, double seconds, const std::function<double(double)>& x) {
  return zero_crossing_run_against(
      delt, seconds, x, [](double) { return 2.2; }, [](double) { return 17.0; });
}

// The first zero crossing at or after t of 3.3 sin(wt + phase).
double next_crossing(double t, double phase) { return (std::ceil((kW50 * t + phase) / kPi) * kPi - phase) / kW50; }

// How many readings a run holds that are wrong: each reading from 0.02 s
// on within `within` of `before` up to `from` (s), of `after` from `early`
// (s) before it up to `late` after it and two steps and a half more (each
// crossing, of the input and the reference, is taken at the sample after
// the one nearest it, and a reading at the step its hold ends), either
// between. The first wrong one is told.
int wrong_readings(const std::vector<double>& angle, double delt, double before, double after, double from,
                   double within, double early = 0.0, double late = 0.0) {
  int wrong = 0;
  for (std::size_t k = static_cast<std::size_t>(std::lround(0.02 / delt)); k < angle.size(); ++k) {
    const double t = k * delt, a = angle[k];
    const bool was = std::fabs(a - before) <= within, is = std::fabs(a - after) <= within;
    const bool ok = t < from - early ? was : t < from + late + 2.5 * delt ? was || is : is;
    if (!ok && wrong++ == 0) {
      ADD_FAILURE() << "at " << t << " s: " << a * 180.0 / kPi << " degrees, for "
                    << (t < from ? before : after) * 180.0 / kPi;
    }
  }
  return wrong;
}

// At 0.31239 s, a ninth of a period into its positive half, the input's
// phase jumps back by 140 to 170 degrees: its next crossing comes 0.89 to
// 0.97 of a period after its last (0.302944 s), and counts an eighth of a
// period later, past the period in which the meter looks for one. A
// crossing that is waiting out its hold is a signal's: nothing is said,
// -70 degrees is held up to that crossing and the new lag (-40 degrees for
// a jump of 150) read from it on, each within a step and a half; with a
// 60 Hz hum of 10 % and noise of 3 % (sigma) on the input, within what
// they shift a crossing by, asin(0.1 + 4 x 0.03), as well, and the new
// reading that much earlier or later. Before, the loss
// was said at the end of the period and the old reading held a period
// more (at 50 us: said at 0.323 s, -70.2 degrees up to 0.3439 s for -40
// from 0.3238 s).
TEST(AngleMeters, ZeroCrossingAngleReadsACrossingThatWaitsOutItsHoldWhenThePeriodIsUp) {
  const double jump_at = 0.31239;
  for (const double delt : {10.0e-6, 30.0e-6, 50.0e-6, 125.0e-6}) {
    for (const double jump : {140.0, 150.0, 160.0, 170.0}) {
      for (const bool hum : {false, true}) {
        SCOPED_TRACE(testing::Message() << "a jump of -" << jump << " degrees" << (hum ? ", hum and noise" : "")
                                        << ", DELT " << delt);
        Noise noise;
        const ZeroCrossingRun r = lagging_input_run(delt, 0.4, [&](double t) {
          const double on_top = hum ? 0.33 * std::sin(2.0 * kPi * 60.0 * t) + 0.099 * noise.next() : 0.0;
          return lagging_input(t, t < jump_at ? 70.0 : 70.0 + jump) + on_top;
        });
        const double next = next_crossing(jump_at, input_phase(70.0 + jump));
        EXPECT_GT(next - 0.302944, 0.875 * 0.02);
        const double shift = hum ? std::asin(0.22) : 1e-12;
        EXPECT_EQ(wrong_readings(r.angle, delt, -70.0 * kPi / 180.0, -(jump - 110.0) * kPi / 180.0,
                                 next + kSignHoldTime, 1.5 * kW50 * delt + shift, shift / kW50, shift / kW50),
                  0);
        EXPECT_TRUE(r.told.empty()) << r.told[0].text();
      }
    }
  }
}

// The input falls to exactly 0 for a while and comes back with its phase
// moved, or comes only at 0.0137 s. A run of samples of 0 that lasts an
// eighth of a period is no signal, and the sign the input comes back with
// is no crossing: -70 degrees (or nothing, 0, before the first reading)
// is held up to the new signal's first crossing and its lag read from it
// on, within a step and a half, where that crossing comes within a period
// of the last one counted. Where it does not, the loss is said once, a
// period after that one, and the crossing brings the signal back, the next
// one read. Before, the return was read as a crossing: -159.3 degrees for
// -70 at 50 us from 0.32045 to 0.32450 s, for a return at +18 degrees;
// at -9 degrees (the crossings 1.025 periods apart), -159.3 shown and the
// loss not said.
TEST(AngleMeters, ZeroCrossingAngleReadsNoCrossingWhereTheInputComesBackFromZero) {
  const struct {
    const char* what;
    double from, to;  // the input 0 (s)
    double lag;       // its lag from `to` (degrees)
    double last;      // the last crossing counted before `from`: 0 at time zero
  } rows[] = {
      {"0 from 0.30594 to 0.31794 s, back 18 degrees ahead", 0.30594, 0.31794, 52.0, 0.302944},
      {"0 from 0.30594 to 0.31794 s, back 9 degrees behind", 0.30594, 0.31794, 79.0, 0.302944},
      {"0 from 0.30094 to 0.31094 s, back 50 degrees ahead", 0.30094, 0.31094, 20.0, 0.292944},
      {"0 from 0.30094 to 0.30894 s, back 40 degrees behind", 0.30094, 0.30894, 110.0, 0.292944},
      {"0 up to 0.0137 s", 0.0, 0.0137, 70.0, 0.0},
  };
  for (const double delt : {10.0e-6, 30.0e-6, 50.0e-6, 125.0e-6}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << ", DELT " << delt);
      const ZeroCrossingRun r = lagging_input_run(delt, 0.45, [&](double t) {
        return t >= row.from && t < row.to ? 0.0 : lagging_input(t, t < row.to ? 70.0 : row.lag);
      });
      const double first = next_crossing(row.to, input_phase(row.lag));
      const bool lost = first - row.last > 0.02;
      const double read = lost ? first + 0.01 : first;
      const double before = row.from > 0.0 ? -70.0 * kPi / 180.0 : 0.0;
      const double within = 1.5 * kW50 * delt + 1e-12;
      EXPECT_EQ(
          wrong_readings(r.angle, delt, before, -std::fmod(row.lag, 180.0) * kPi / 180.0, read + kSignHoldTime, within),
          0);
      EXPECT_EQ(r.told.size(), lost ? 1u : 0u);
      if (lost && !r.told.empty()) {
        const double at = loss_told_at(r.told[0].text());
        EXPECT_GE(at, row.last + 0.02);
        EXPECT_LE(at, row.last + 0.02 + 2.5 * delt + 1e-12);
      }
    }
  }
}

// The same input quantised to 64ths of its peak sits at exactly 0 for up to
// 50 us about each crossing: that is a crossing, taken at the first sample
// after it (within asin(1/128) and a step and a half of the lag).
TEST(AngleMeters, ZeroCrossingAngleOfAQuantisedInput) {
  for (const double delt : {5.0e-6, 10.0e-6, 50.0e-6}) {
    SCOPED_TRACE(testing::Message() << "DELT " << delt);
    const double q = 3.3 / 64.0;
    const ZeroCrossingRun r =
        lagging_input_run(delt, 0.2, [&](double t) { return q * std::round(lagging_input(t, 70.0) / q); });
    const double lag = -70.0 * kPi / 180.0;
    EXPECT_EQ(wrong_readings(r.angle, delt, lag, lag, 0.0, std::asin(1.0 / 128.0) + 1.5 * kW50 * delt), 0);
    EXPECT_TRUE(r.told.empty());
  }
}

// Spikes of the other sign inside each half period of the input, well
// after its crossing has counted (at 60 and 120 degrees past it): 100 us of
// -0.5 or -1.2 times the input. Each starts a crossing that waits for its
// hold, and the input's sign coming back ends it: no crossing, whatever
// the input does next. The meter reads -70 degrees within a step and a
// half throughout and says nothing.
TEST(AngleMeters, ZeroCrossingAngleReadsNoSpikeOfTheOtherSignInsideAHalfPeriod) {
  for (const double delt : {10.0e-6, 50.0e-6, 100.0e-6}) {
    for (const double past : {60.0, 120.0}) {
      for (const double depth : {-0.5, -1.2}) {
        SCOPED_TRACE(testing::Message() << depth << " times the input " << past << " degrees past each crossing, DELT "
                                        << delt);
        const ZeroCrossingRun r = lagging_input_run(delt, 0.2, [&](double t) {
          const double x = lagging_input(t, 70.0);
          const double since = std::fmod(kW50 * t + input_phase(70.0) + 2.0 * kPi, kPi);
          const double spike = past * kPi / 180.0;
          return since >= spike && since < spike + kW50 * 100.0e-6 ? depth * x : x;
        });
        const double lag = -70.0 * kPi / 180.0;
        EXPECT_EQ(wrong_readings(r.angle, delt, lag, lag, 0.0, 1.5 * kW50 * delt + 1e-12), 0);
        EXPECT_TRUE(r.told.empty());
      }
    }
  }
}

// An input off the reference's frequency (52 and 48 Hz against 50 Hz) slips
// against it: each crossing is read against the latest reference crossing
// before it, W times the time between the two. At 52 Hz two input
// crossings now and then follow one reference crossing, and the second is
// read against that one again; at 48 Hz a reference crossing now and then
// comes between two input crossings without one. Checked at 50 us from the
// crossing times (each crossing of the input and the reference taken up to
// 1.5 steps late), just before the next input crossing, for every crossing
// at least three steps from a reference crossing.
TEST(AngleMeters, ZeroCrossingAngleOfAnInputOffTheReferencesFrequency) {
  const double w = 2.0 * kPi * 50.0, delt = 50.0e-6, lag = 0.4;
  for (const double f : {52.0, 48.0}) {
    SCOPED_TRACE(testing::Message() << f << " Hz");
    const double wi = 2.0 * kPi * f;
    const ZeroCrossingRun r = zero_crossing_run_of(delt, 0.5, [&](double t) { return std::sin(wi * t - lag); });
    EXPECT_TRUE(r.told.empty());
    int checked = 0, reused = 0;
    for (int k = 1;; ++k) {
      const double tx = (k * kPi + lag) / wi, next = ((k + 1) * kPi + lag) / wi;
      if (next > 0.5) break;
      // The latest reference crossing at or before the input's.
      const double tr = std::floor(tx / 0.01) * 0.01;
      if (tx - tr < 3.0 * delt || tr + 0.01 - tx < 3.0 * delt || tr == 0.0) continue;
      if (tr < ((k - 1) * kPi + lag) / wi) ++reused;
      const double a = r.angle[static_cast<std::size_t>(std::floor(next / delt)) - 1];
      EXPECT_NEAR(a, -w * (tx - tr), 1.5 * w * delt) << "crossing at " << tx << " s";
      ++checked;
    }
    EXPECT_GT(checked, 30);
    if (f > 50.0) {
      EXPECT_GT(reused, 0);
    }
  }
}

TEST(AngleMeters, AngleBetweenTwoThreePhaseSets) {
  const double v = 7.0;
  const double leads[] = {0.0, kPi / 6.0, -kPi / 4.0, 2.0, -3.1};
  for (const double lead : leads) {
    for (const double t : {0.0, 0.3, 1.9}) {
      double s1[3], s2[3];
      for (int k = 0; k < 3; ++k) {
        s1[k] = v * std::cos(t + lead - k * kThird);
        s2[k] = 3.0 * std::cos(t - k * kThird);
      }
      double m1 = 0.0, m2 = 0.0;
      const double a = ANGLE3PH(s1[0], s1[1], s1[2], s2[0], s2[1], s2[2], m1, m2);
      EXPECT_NEAR(a, lead, 1e-12) << lead << " at " << t;
      EXPECT_NEAR(m1, v / std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(m2, 3.0 / std::sqrt(2.0), 1e-12);
      EXPECT_NEAR(RMS3PH(s1[0], s1[1], s1[2]), m1, 0.0);
    }
  }
  double m1 = -1.0, m2 = -1.0;
  EXPECT_EQ(ANGLE3PH(1.0, 2.0, 3.0, 0.0, 0.0, 0.0, m1, m2), 0.0);
  EXPECT_EQ(m2, 0.0);
}

TEST(AngleMeters, SinglePhasePowerOfALaggingAndALeadingCurrent) {
  // 100 cos(wt) kV and 10 cos(wt -+ 0.5) kA at 50 Hz, T = 0.2 s, 10 us
  // steps: averaged over the period after 2.5 s, P = 500 cos 0.5 and
  // Q = +-500 sin 0.5.
  const double w = 2.0 * kPi * 50.0, delt = 10.0e-6;
  const int settle = 250000, period = 2000;
  for (const double shift : {-0.5, 0.5}) {
    ModelBench b({.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    const int br = net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    double p_sum = 0.0, q_sum = 0.0, p0 = 0.0;
    b.output = [&] {
      VNODE(1, 1) = 100.0 * std::cos(w * TIME);
      // The branch runs into node 1: the meter takes its current negated.
      CBR(br, 1) = -10.0 * std::cos(w * TIME + shift);
      PQVI1PH(1, 1, -br, 0.2);
      const double p = STORF(NSTORF - 2), q = STORF(NSTORF - 1);
      if (ISTEP == 0) p0 = p;
      if (ISTEP > settle) {
        p_sum += p;
        q_sum += q;
      }
    };
    b.output_advance = {.stor = 13, .storf = 2};
    b.run(settle + period);
    ASSERT_FALSE(b.stopped());
    EXPECT_NEAR(p0, 1000.0 * std::cos(shift), 1e-9);
    EXPECT_NEAR(p_sum / period, 500.0 * std::cos(0.5), 0.001 * 438.8) << shift;
    EXPECT_NEAR(q_sum / period, -500.0 * std::sin(shift), 0.01 * 239.7) << shift;
  }
}

TEST(AngleMeters, SinglePhasePowerStopsOnABadBranchOrNode) {
  const struct {
    int node, br;
    const char* line;
  } cases[] = {{1, 2, "Current Branch# (    2 ) > max Br#    1 in SS  1"},
               {1, -2, "Current Branch# (    2 ) > max Br#    1 in SS  1"},
               {1, 0, "Zero Branch Number"},
               {4, 1, "Current Node# (    4 ) > max Node#    1 in SS  1"}};
  for (const auto& c : cases) {
    ModelBench b({.nodes = 1, .branches = 1});
    net_add_rlc(1, 1, 0, 1.0, 0.0, 0.0);
    b.solve = false;
    b.output = [&] { PQVI1PH(1, c.node, c.br, 0.02); };
    b.run(2);
    EXPECT_TRUE(b.stopped()) << c.line;
    EXPECT_EQ(b.stop_step(), 0);
    EXPECT_EQ(b.stop_name(), "PQVI1PH");
    EXPECT_TRUE(b.printed(c.line)) << c.line;
  }
}

TEST(AngleMeters, RmsFilterSettlesAtTheRmsOfASine) {
  const double w = 2.0 * kPi * 60.0;
  const std::vector<double> y =
      run_steps(40000, {.stor = 3}, [&] { return RMS_FILTER(5.0 * std::sin(w * TIME), 0.05); });
  // The filter's ripple at twice the frequency is about K / (2 w DELT)
  // of the value around its mean.
  double mean = 0.0;
  for (int k = 40000 - 833; k <= 40000; ++k) mean += y[k];
  EXPECT_NEAR(mean / 834.0, 5.0 / std::sqrt(2.0), 2e-3);
}

// The rotating-reference meters on a set V cos(wt + phi), B and C lagging
// by a third of a turn each (one signal: phase A alone), the reference
// turning at the same speed from 0 (REF 0) or -pi/2 (REF 1) at time zero.
enum class Dq { THREE, ONE };
constexpr Advance kDqSlots[] = {{.storf = 11, .stori = 4}, {.storf = 13, .stori = 4}};

double dq_angle(Dq m, int deg, int ref, double v, double w_in, double phi, double t, double f) {
  const double x = w_in * TIME + phi;
  double a = 0.0;
  if (m == Dq::THREE) {
    ANGLE3_DQ(deg, ref, v * std::cos(x), v * std::cos(x - kThird), v * std::cos(x + kThird), t, f, a);
  } else {
    ANGLE1_DQ(deg, ref, v * std::cos(x), t, f, a);
  }
  return a;
}

// The difference of two angles (rad), within half a turn.
double angle_off(double a, double b) { return std::remainder(a - b, 2.0 * kPi); }

TEST(AngleMeters, RotatingReferenceMetersSettleAtThePhaseOfTheirInput) {
  // T = 20 ms; both read from 15 T on, when the one-signal meter's start
  // (its input taken as 0 before time zero) has died away.
  const struct {
    int deg, ref;
    double v, phi, f, delt, angle;
  } cases[] = {
      {0, 0, 100.0, 0.5, 50.0, 1.0e-4, 0.5},
      {0, 0, 100.0, -0.3, 60.0, 50.0e-6, -0.3},
      {0, 1, 100.0, 0.5, 50.0, 1.0e-4, 0.5 + kPi / 2.0},
      {1, 0, 0.01, 0.5, 60.0, 50.0e-6, 0.5},
      {1, 1, 230.0, -0.3, 50.0, 50.0e-6, -0.3 + kPi / 2.0},
      // One component passes through 0 alone: still a true angle.
      {0, 1, 100.0, 0.0, 50.0, 1.0e-4, kPi / 2.0},
      {0, 0, 100.0, -kPi / 2.0, 60.0, 1.0e-4, -kPi / 2.0},
      {0, 0, 100.0, 0.0, 50.0, 1.0e-4, 0.0},
  };
  for (const Dq m : {Dq::THREE, Dq::ONE}) {
    for (const auto& c : cases) {
      const double w = 2.0 * kPi * c.f;
      const int n = static_cast<int>(std::lround(0.5 / c.delt));
      const std::vector<double> y = run_steps(n, kDqSlots[static_cast<int>(m)],
                                              [&] { return dq_angle(m, c.deg, c.ref, c.v, w, c.phi, 0.02, c.f); },
                                              {.nodes = 1, .branches = 1, .storage = 64, .delt = c.delt});
      ASSERT_EQ(static_cast<int>(y.size()), n + 1);
      const double unit = c.deg == 1 ? 180.0 / kPi : 1.0;
      for (int k = static_cast<int>(std::lround(0.3 / c.delt)); k <= n; ++k) {
        ASSERT_NEAR(angle_off(y[k] / unit, c.angle), 0.0, 1e-4)
            << (m == Dq::THREE ? "three-phase" : "one signal") << " phi " << c.phi << " ref " << c.ref << " deg "
            << c.deg << " step " << k;
      }
    }
  }
}

TEST(AngleMeters, ThreePhaseRotatingMeterFollowsAPhaseStepAsAFirstOrderLag) {
  // A balanced set projects onto constant components, so after a step of
  // the phase from p1 to p2 at step m each follows the lag exactly, with
  // the input held over each step: at step k the weight of the old value
  // is exp(-(k - m + 1) DELT / T).
  const double f = 50.0, w = 2.0 * kPi * f, delt = 1.0e-4, t = 0.01, p1 = 0.4, p2 = -1.9;
  const int m = 1000;
  const std::vector<double> y =
      run_steps(1500, kDqSlots[0], [&] { return dq_angle(Dq::THREE, 0, 0, 50.0, w, ISTEP < m ? p1 : p2, t, f); },
                {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
  for (int k = 0; k < m; ++k) ASSERT_NEAR(y[k], p1, 1e-9) << k;
  for (int k = m; k <= 1500; ++k) {
    const double e = std::exp(-(k - m + 1) * delt / t);
    const double want =
        std::atan2(e * std::sin(p1) + (1 - e) * std::sin(p2), e * std::cos(p1) + (1 - e) * std::cos(p2));
    ASSERT_NEAR(y[k], want, 1e-9) << k;
  }
}

TEST(AngleMeters, RotatingReferenceMetersLagASlipByTheFilterPhase) {
  // An input 1 Hz above the reference turns against it at dw = 2 pi; the
  // lag 1/(1 + sT) holds it atan(dw T) behind: dw t + phi - atan(dw T)
  // (0.125 rad here), within the half step the held input adds. The one
  // signal's rate is scaled for the reference's speed, 2 % off, which
  // leaves a ripple at the sum frequency of about 8e-4 rad.
  const double f = 50.0, w = 2.0 * kPi * 51.0, dw = 2.0 * kPi, delt = 50.0e-6, t = 0.02, phi = 0.2;
  for (const Dq m : {Dq::THREE, Dq::ONE}) {
    const double tol = m == Dq::THREE ? 3e-4 : 1.5e-3;
    const std::vector<double> y =
        run_steps(10000, kDqSlots[static_cast<int>(m)], [&] { return dq_angle(m, 0, 0, 10.0, w, phi, t, f); },
                  {.nodes = 1, .branches = 1, .storage = 64, .delt = delt});
    for (int k = 6000; k <= 10000; ++k) {
      const double want = dw * k * delt + phi - std::atan(dw * t);
      ASSERT_NEAR(angle_off(y[k], want), 0.0, tol) << (m == Dq::THREE ? "three-phase" : "one signal") << k;
    }
  }
}

TEST(AngleMeters, RotatingReferenceMetersReadZeroWithoutASignal) {
  for (const Dq m : {Dq::THREE, Dq::ONE}) {
    const std::vector<double> y =
        run_steps(50, kDqSlots[static_cast<int>(m)], [&] { return dq_angle(m, 1, 1, 0.0, 314.0, 0.0, 0.02, 50.0); });
    for (const double a : y) EXPECT_EQ(a, 0.0);
  }
}

TEST(AngleMeters, OneSignalRotatingMeterStopsOnAFrequencyItCannotUse) {
  for (const double f : {0.0, -50.0}) {
    ModelBench b({.nodes = 1, .branches = 1});
    b.solve = false;
    SETCOMPID(4, 78);
    b.dynamics = [&] {
      double a = 0.0;
      ANGLE1_DQ(0, 0, 1.0, 0.02, f, a);
    };
    b.run(2);
    EXPECT_TRUE(stopped_with_message(b, "ANGLE1_DQ", "Frequency must be greater than zero", 4, 78)) << f;
    EXPECT_EQ(b.stop_step(), 0);
  }
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
