/*
 * Finds the source value that, behind the chosen impedance, gives the specified terminal voltage
 * and power. The impedance is first reduced to a magnitude and angle in degrees; the drop that the
 * terminal current causes across it is then added to the terminal voltage. The per-unit entry only
 * converts its data to one phase and hands it to the same calculation.
 */
#include "models/sources/source_behind_impedance.h"

#include <cmath>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/model_support.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kDegToRad = 0.017453292519943;

void message(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }


}  // namespace

void ACSRC_SETUP(int ac, int zflag, int ztype, double v, double f, double ph, double r, double l, double x3, double p,
                 double q, double extra) {
  const bool is_ac = ac == 1;
  if (is_ac && v < 0.0) message("Negative manitude specified for an AC source");
  // The drop over the impedance is divided by the terminal voltage and, for
  // reactances, by the angular frequency: neither may vanish.
  if (zflag != 0) {
    // Written as a negated comparison so that a negative or NaN frequency is refused along with
    // zero.
    if (is_ac && !(f > 0.0)) MODEL_REJECT("ACSRC_SETUP", "Frequency cannot be zero.");
    if (v == 0.0) MODEL_REJECT("ACSRC_SETUP", "Terminal voltage cannot be zero.");
  }
  const double w = is_ac ? kTwoPi * f : 0.0;

  double zm = 0.0, th = 0.0;  // ohm, degrees
  if (zflag != 0) {
    if (ztype == acsrc::R) {
      zm = r;
    } else if (ztype == acsrc::R_RPAR_L) {
      if (is_ac && l > 1.0e-10 && x3 > 1.0e-10) {
        // Parallel part in polar form: with x3 = xl = 10 ohm, pm is 7.07 and pa is 45 degrees,
        // adding 5 + j5 to r.
        const double xl = w * l;
        const double pm = 1.0 / CMAG(1.0 / x3, 1.0 / xl), pa = CANG(xl, x3);
        const double re = r + POLAR_RE(pm, pa), im = POLAR_IM(pm, pa);
        zm = CMAG(re, im);
        th = CANG(re, im);
      } else {
        // At DC the inductor shorts x3, leaving r alone.
        zm = r;
      }
    } else if (is_ac && ztype == acsrc::R_L_C) {
      const double x = x3 > 1.0e-10 ? w * l - 1.0e6 / (w * x3) : w * l;
      zm = CMAG(r, x);
      th = CANG(r, x);
    } else if (is_ac && ztype == acsrc::L) {
      zm = w * l;
      th = 90.0;
    } else if (is_ac && ztype == acsrc::C && x3 > 1.0e-10) {
      zm = 1.0e6 / (w * x3);
      th = -90.0;
    }
  }

  const int k = TAKE_RTCF(4);
  if (zflag != 0 && is_ac) {
    // E = V + Z conj(S / V): the drop Z I with I = conj(S) / conj(V).
    const double s = CMAG(p, q), ths = CANG(p, q);
    // MVA over kV gives kA, so d is in kV. With v = 100, ph = 0, p = 100, q = 0 and Z = 10 at 90
    // degrees, the EMF is 100 + j10: peak 142.1 kV, phase 0.0997 rad.
    const double d = zm * s / v, thd = th + ph - ths;
    const double er = POLAR_RE(v, ph) + POLAR_RE(d, thd), ei = POLAR_IM(v, ph) + POLAR_IM(d, thd);
    RTCF(k) = kSqrt2 * CMAG(er, ei);
    RTCF(k + 1) = w;
    RTCF(k + 2) = CANG(er, ei) * kDegToRad;
  } else if (zflag != 0) {
    // At DC, q plays no part; v = 100, p = 50 and r = 2 give 101 kV.
    RTCF(k) = zm * p / v + v;
    RTCF(k + 1) = 0.0;
    RTCF(k + 2) = 0.0;
  } else if (is_ac) {
    RTCF(k) = kSqrt2 * v;
    RTCF(k + 1) = w;
    RTCF(k + 2) = ph * kDegToRad;
  } else {
    RTCF(k) = v;
    RTCF(k + 1) = 0.0;
    RTCF(k + 2) = 0.0;
  }
  RTCF(k + 3) = extra;
}

void ACSRC_SETUP_PU(int ztype, double vb, double f, double ph, double r, double l, double x3, double p, double q,
                    double vpu, double sb, double extra) {
  constexpr double kInvSqrt3 = 0.577350269189626, kThird = 0.333333333333333;
  ACSRC_SETUP(1, 1, ztype, vb * vpu * kInvSqrt3, f, ph, r, l, x3, p * sb * kThird, q * sb * kThird, extra);
}
