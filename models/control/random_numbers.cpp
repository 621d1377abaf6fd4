#include "models/control/random_numbers.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

namespace {

constexpr int kModulus = 2147483647;  // 2^31 - 1

// The process-wide generator.
int state = 1;
bool seeded = false;
double spare = 0.0;
bool spare_ready = false;

}  // namespace

double RANDOM_UNIFORM(int& STATE) {
  // Schrage's method: 16807 S mod (2^31 - 1) without overflow.
  int s = 16807 * (STATE % 127773) - 2836 * (STATE / 127773);
  if (s <= 0) s += kModulus;
  STATE = s;
  return s / static_cast<double>(kModulus);
}

double RANDOM_GAUSS(int& STATE, double CLIP) {
  // Held to [1, 10]; a clip that is not a number takes 1, so that the
  // draw cannot go on for ever.
  const double l = CLIP > 10.0 ? 10.0 : (CLIP >= 1.0 ? CLIP : 1.0);
  for (;;) {
    double v;
    if (spare_ready) {
      v = spare;
      spare_ready = false;
    } else {
      // The polar method: a point inside the unit circle gives a pair.
      double v1, v2, r;
      do {
        v1 = 2.0 * RANDOM_UNIFORM(STATE) - 1.0;
        v2 = 2.0 * RANDOM_UNIFORM(STATE) - 1.0;
        r = v1 * v1 + v2 * v2;
      } while (!(r < 1.0 && r > 0.0));
      const double f = std::sqrt(-2.0 * std::log(r) / r);
      spare = v1 * f;
      spare_ready = true;
      v = v2 * f;
    }
    if (std::fabs(v) <= l) return v / l;
  }
}

int RANDOM_SEED_OF(int month, int day, int hour, int minute, int second, int millisecond) {
  // At most 2120803599 for valid fields: no overflow of 32 bits.
  const int n = ((((59 * second + minute) * 23 + hour) * 31 + day) * 12 + month) * 70 + millisecond;
  return n % 2 != 0 ? n : n - 1;
}

void RANDOM_SEED(int& STATE) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  // A leap second reads as 59.
  STATE = RANDOM_SEED_OF(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
                         static_cast<int>(ms));
}

void RANDOM_VALUE(int KIND, double LO, double HI, double CLIP, double& OUT) {
  if (!seeded) {
    RANDOM_SEED(state);
    seeded = true;
  }
  double b;
  if (KIND == 0)
    b = RANDOM_UNIFORM(state);
  else if (KIND == 1)
    b = 0.5 * (RANDOM_GAUSS(state, CLIP) + 1.0);
  else
    return;
  OUT = LO + b * (HI - LO);
}

void RANDOM_RESTART(int s) {
  state = s;
  seeded = true;
  spare_ready = false;
}

int RANDOM_STATE() { return state; }
