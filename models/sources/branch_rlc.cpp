#include "models/sources/branch_rlc.h"

#include <cmath>
#include <string_view>

#include "kernel/network/subsystem_matrices.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"

namespace {

constexpr double kTiny = 1.0e-20;
constexpr double kTwoPi = 6.283185307179586;

void ideal_notice(int b, int ss, bool partial) {
  const char* rule = "-----------------------------------------------";
  ffmt::console(rule);
  ffmt::console("Branch ", b, " in SS ", ss);
  if (partial) ffmt::console("Resistive portion");
  ffmt::console("has been converted to an ideal branch because");
  ffmt::console("R value is less than the user defined limit!");
  ffmt::console(rule);
}

// The three phase branches with the one part flagged, of value v (or none).
void set_phases(int ss, int ba, int bb, int bc, int rflag, int lflag, int cflag, double v) {
  for (const int b : {ba, bb, bc}) SET_BRANCH_RLC(b, ss, rflag, lflag, cflag, v, v, v);
}

void disabled(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }

}  // namespace

void SET_BRANCH_RLC(int b, int ss, int rflag, int lflag, int cflag, double R, double L, double C) {
  // The branch indexes every branch array and the subsystem's matrix.
  CHKBRANCH("SET_BRANCH_RLC", b, ss);
  const int p = IEF(b, ss), q = IET(b, ss);
  const double gold = GEQ(b, ss);
  RESISTOR(b, ss) = INDUCTOR(b, ss) = CAPACITR(b, ss) = false;

  double xl = 0.0, xc = 0.0, r = 0.0;
  if (lflag != 0) {
    INDUCTOR(b, ss) = true;
    xl = 2.0 * L / DELT;
    if (std::fabs(xl) > kTiny) G2L(b, ss) = 1.0 / xl;
    BRANCH_L(b, ss) = L;
  } else {
    G2L(b, ss) = 0.0;
    BRANCH_L(b, ss) = 0.0;
  }
  // A series capacitor of no capacitance blocks the branch.
  const bool open = cflag != 0 && C == 0.0;
  if (cflag != 0) {
    CAPACITR(b, ss) = true;
    if (open) {
      G2C(b, ss) = 0.0;
    } else {
      xc = 500000.0 * DELT / C;
      if (std::fabs(xc) > kTiny) G2C(b, ss) = 1.0 / xc;
    }
    BRANCH_C(b, ss) = 1e-6 * C;
  } else {
    G2C(b, ss) = 0.0;
    BRANCH_C(b, ss) = 0.0;
  }
  if (rflag != 0) {
    RESISTOR(b, ss) = true;
    r = R;
    if (!(std::fabs(R) > 1.0 / GSHORT(ss))) {
      // Too small for the subsystem's short-circuit limit: the resistance
      // goes, and a branch with nothing else is a short circuit.
      r = 0.0;
      const bool partial = INDUCTOR(b, ss) || CAPACITR(b, ss);
      ideal_notice(b, ss, partial);
      if (partial) {
        RESISTOR(b, ss) = false;
      } else {
        IDEALBR(b, ss) = true;
        IDEALSS(ss) = true;
      }
    }
    BRANCH_R(b, ss) = r;
  } else {
    BRANCH_R(b, ss) = 0.0;
  }

  const double z = r + xl + xc;
  double k = std::fabs(z) > kTiny ? 1.0 / z : 0.0;
  if (IDEALBR(b, ss) || open) k = 0.0;
  // Old and new conductance alike: the step's changed-branch test passes
  // over a branch set before the first factorisation.
  GEQ(b, ss) = GEQD(b, ss) = GON(b, ss) = GOFF(b, ss) = k;
  RLG(b, ss) = k * xl;
  RCG(b, ss) = k * xc;
  RCL(b, ss) = k * xl * xc;
  RSC(b, ss) = k * xl * (r + xc);
  RSL(b, ss) = k * xc * (r + xl);

  // Switch conductances reach the matrix through the switch lists.
  if (SWITCH(b, ss)) return;
  const MatView<double> S = SSMAT_G(ss);
  const double dg = k - gold;
  if (p != 0 && q != 0) {
    S(p, q) += dg;
    S(q, p) += dg;
  } else {
    const int j = p != 0 ? p : q;
    S(j, j) += dg;
  }
}

namespace {

// The three phases as a load of one element (1 R, 2 L, 3 C) of value v, or,
// when the data are not usable, without any part, with the message.
void load3(int ss, int ba, int bb, int bc, bool usable, std::string_view text, int element, double v) {
  if (!usable) {
    disabled(text);
    set_phases(ss, ba, bb, bc, 0, 0, 0, 1.0);
    return;
  }
  set_phases(ss, ba, bb, bc, element == 1, element == 2, element == 3, v);
}

}  // namespace

void LOAD3_R(int ss, int ba, int bb, int bc, int triple, double P, double V) {
  const bool usable = P > kTiny && V > kTiny;
  const double r = usable ? V * V / std::fabs(P) : 0.0;
  load3(ss, ba, bb, bc, usable, "Resistive load disabled due to unrealistic data", 1, triple != 0 ? 3.0 * r : r);
}

void LOAD3_L(int ss, int ba, int bb, int bc, int triple, double Q, double V, double f) {
  const bool usable = std::fabs(Q) > kTiny && f > kTiny && V > kTiny;
  const double l = usable ? V * V / (kTwoPi * f * std::fabs(Q)) : 0.0;
  load3(ss, ba, bb, bc, usable, "Reactive load disabled due to unrealistic load or frequency", 2,
        triple != 0 ? l * 3.0 : l);
}

void LOAD3_C(int ss, int ba, int bb, int bc, int triple, double Q, double V, double f) {
  const bool usable = std::fabs(Q) > kTiny && V > kTiny && f > kTiny;
  const double c = usable ? 1e6 * std::fabs(Q) / (kTwoPi * f * V * V) : 0.0;
  load3(ss, ba, bb, bc, usable, "Capacitive load disabled due to unrealistic voltage or frequency", 3,
        triple != 0 ? c * 0.333333333333333 : c);
}
