#include "models/transformers/bh_curve.h"

#include "models/transformers/transformer_arrays.h"

namespace {

// Segments whose slopes differ by no more than these shares are one line.
constexpr double kSameSlope = 0.999999;
constexpr double kSteeper = 1.000001;
// Currents closer than this are one point; fluxes at most this end the curve.
constexpr double kTiny = 1.0e-20;

}  // namespace

BhConditioning XFMR_BH_CONDITION(int t) {
  BhConditioning found;
  auto C = [t](int k) -> double& { return XFMR_BH_CURR(k, t); };
  auto F = [t](int k) -> double& { return XFMR_BH_FLUX(k, t); };

  int first = 1;
  while (first <= kBhPoints && !(C(first) > 0.0)) ++first;
  if (first > kBhPoints) {
    XFMR_BH_ON(t) = 0;
    found.no_data = true;
    return found;
  }
  if (first > 1) {
    for (int k = first; k <= kBhPoints; ++k) {
      C(k - first + 1) = C(k);
      F(k - first + 1) = F(k);
    }
    // The point after the moved ones ends the curve; those behind it are
    // never reached.
    C(kBhPoints + 2 - first) = F(kBhPoints + 2 - first) = 0.0;
  }

  int n = kBhPoints + 1 - first;
  double s = F(1) / C(1);
  for (int i = 2; i <= n;) {
    if (F(i) <= kTiny) break;
    const double dc = C(i) - C(i - 1);
    const double slope = dc > kTiny ? (F(i) - F(i - 1)) / dc : s;
    if (slope > kSameSlope * s) {
      // A point on or above the line of the segment before adds nothing a
      // saturation curve can use: it goes, and its follower takes its place.
      if (slope > kSteeper * s) found.unrealistic = true;
      for (int k = i; k < n; ++k) {
        C(k) = C(k + 1);
        F(k) = F(k + 1);
      }
      C(n) = F(n) = 0.0;
      --n;
    } else {
      s = slope;
      ++i;
    }
  }
  XFMR_BH_SLOPE0(t) = F(1) / C(1);
  return found;
}
