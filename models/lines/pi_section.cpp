#include "models/lines/pi_section.h"

#include <cmath>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/model_support.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kThird = 0.333333333333333;
constexpr double kTiny = 1e-32;     // the smallest inductance, travel time or y accepted
constexpr double kNonZero = 1e-20;  // below it a result counts as zero

void warn(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }
void check(bool ok, std::string_view text) {
  if (ok) return;
  warn(text);
  ERRSTOP("PI_SECTION", stopkind::GENERAL);
}

// Per-length series resistance, inductance and shunt capacitance of one
// sequence from its data in the formats of PI_SECTION; zero for any other
// format.
struct PerLength {
  double r = 0.0, l = 0.0, c = 0.0;
};
PerLength per_length(int format, double zb, double w, double len, double r, double x, double y) {
  switch (format) {
    case 0:
      return {r * zb, x * zb / w, 1.0 / (y * zb * w)};
    case 1:
      return {r, x / w, 1.0e-6 / (y * w)};
    case 2:  // travel time in ms over the whole length
      return {r, y * x / (1000.0 * len), (x / y) / (1000.0 * len)};
    case 3:
      return {r * zb, x * zb / w, y / (zb * w)};
    default:
      return {};
  }
}

}  // namespace

void PI_SECTION(int format, int coupled, int estimate, double kv, double mva, double freq, double len, double r1,
                double x1, double y1, double r0, double x0, double y0, double& rs, double& ls, double& cm, double& rm,
                double& lm, double& cs, int& coupling, int& inductive, int& has_cs, int& has_cm) {
  const bool per_unit = format == 0 || format == 3;
  const bool reactance = format == 0 || format == 1;  // y the capacitive reactance
  check(freq >= 1e-6, "Frequency too small");
  check(len >= 1e-6, "Length too small");
  if (per_unit) {
    check(kv >= 1e-6, "Voltage too small");
    check(mva >= 1e-6, "MVA too small");
  }
  check(x1 >= kTiny, format == 2 ? "+ve Seq. Travel Time too small" : "+ve Seq. Inductance too small");
  if (format == 2) check(y1 >= kTiny, "+ve Seq. Surge Impedance too small");
  if (reactance) check(y1 >= kTiny, "+ve Seq. Capacitive Reactance too small");
  if (estimate == 0) {
    check(x0 >= kTiny, format == 2 ? "0 Seq. Travel Time too small" : "0 Seq. Inductance too small");
    if (format == 2) check(y0 >= kTiny, "0 Seq. Surge Impedance too small");
    if (reactance) check(y0 >= kTiny, "0 Seq. Capacitive Reactance too small");
  } else {
    check(x0 >= kTiny && y0 >= kTiny, "Unrealistic 0 Seq. Estimation Parameters");
  }

  const double w = kTwoPi * freq;
  const double zb = per_unit ? kv * kv / mva : 0.0;  // ohm
  PerLength p1 = per_length(format, zb, w, len, r1, x1, y1);
  // A negative susceptance stands for no shunt capacitance.
  if (format == 3 && y1 / (zb * w) < 0.0) p1.c = 0.0;
  PerLength p0;
  if (estimate == 0) {
    p0 = per_length(format, zb, w, len, r0, x0, y0);
  } else {
    // r0, x0, y0 are the zero sequence's ratios to the positive one of
    // resistance, travel time and surge impedance.
    p0 = {r0 * p1.r, x0 * y0 * p1.l, x0 * p1.c / y0};
  }

  rm = len * (p0.r - p1.r) * kThird;
  lm = len * (p0.l - p1.l) * kThird;
  cs = 500000.0 * len * p0.c;  // uF: half the line's capacitance at each end
  if (rm < 0.0) warn("Resistance[0] less than Resistance[+]");
  if (lm < 0.0) warn("Inductance[0] less than Inductance[+]");
  if (coupled == 0) {
    rs = len * p1.r;
    ls = len * p1.l;
  } else {
    rs = len * (p0.r + 2.0 * p1.r) * kThird;
    ls = len * (p0.l + 2.0 * p1.l) * kThird;
  }
  cm = -(500000.0 * len * (p0.c - p1.c) * kThird);

  if (std::fabs(rm) <= kNonZero) rm = 0.0;
  if (std::fabs(lm) <= kNonZero) lm = 0.0;
  coupling = lm != 0.0 || rm != 0.0 ? 1 : 0;
  if (lm == 0.0) inductive = 0;
  has_cs = std::fabs(cs) > kNonZero ? 1 : 0;
  has_cm = std::fabs(cm) > kNonZero ? 1 : 0;
}

void PI_SECTION_ZSEQ(int format, int estimate, double len, double kv, double mva, double freq, double r_kr, double x_kt,
                     double y_kz, double c, double d, double e, double& r, double& l, double& csh, int& has_csh) {
  if (estimate == 0) {
    // This routine numbers the formats from the per-unit susceptance form.
    static constexpr int kPiFormat[] = {3, 0, 1, 2};
    const int format_pi = format >= 0 && format <= 3 ? kPiFormat[format] : -1;
    const bool per_unit = format_pi == 0 || format_pi == 3;
    const double zb = per_unit ? kv * kv / mva : 0.0;
    const PerLength p = per_length(format_pi, zb, kTwoPi * freq, len, r_kr, x_kt, y_kz);
    r = len * p.r * kThird;
    l = len * p.l * kThird;
    csh = 500000.0 * len * p.c * kThird;
  } else {
    check(r_kr >= kNonZero && x_kt >= kNonZero && y_kz >= kNonZero, "Unrealistic 0 Seq Estimation Parameters");
    r = r_kr * (kv + 2.0 * c) * kThird;
    l = y_kz * (mva + 2.0 * d) * x_kt * kThird;
    csh = x_kt * e / (3.0 * y_kz);
  }
  has_csh = csh >= kNonZero ? 1 : 0;
}
