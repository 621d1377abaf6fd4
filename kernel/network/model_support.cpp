/*
 * Guards the numbers that models hand to the kernel, and gives them branch currents and small
 * numeric conversions. The node, branch and switch checks first run the subsystem check, because
 * they index per-subsystem arrays with that number; a number that passes returns silently, a bad
 * one prints and stops the run. Currents come either from the pass being solved, rebuilt from
 * VSOL, or from the accepted CBR.
 */
#include "kernel/network/model_support.h"

#include <cmath>
#include <string>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/run_state.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"

// One pair shared by the whole run, so it describes whichever component SETCOMPID named last.
Array<int, 1> COMPID{2};

namespace {

// The degree factors as the models have always used them.
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;

// A console line of texts and numbers in fixed widths.
void fixed_line(const std::string& s) { ffmt::put_console_line(" " + s); }

[[noreturn]] void stop(std::string_view name) { ERRSTOP(name, stopkind::GENERAL); }

}  // namespace

// Accepts 1 to NSUBSYS inclusive. It must come before any read such as NBUS(i), which a bad number
// would index outside its range.
void CHKSS(std::string_view name, int i) {
  if (i < 0) {
    fixed_line("Negative Subsystem Number:" + ffmt::I(i, 3));
    stop(name);
  }
  if (i == 0) {
    fixed_line("Zero Subsystem Number");
    stop(name);
  }
  if (i > NSUBSYS) {
    fixed_line("Current SS# (" + ffmt::I(i, 3) + " ) is greater than max SS# " + ffmt::I(NSUBSYS, 3));
    stop(name);
  }
}

// Ground is refused here although the voltage readers accept node 0, so a caller for which ground
// is valid must test for it first.
void CHKNODE(std::string_view name, int n, int i) {
  CHKSS(name, i);
  if (n < 0) {
    fixed_line("Negative Node Number:" + ffmt::I(n, 5));
    stop(name);
  }
  if (n == 0) {
    fixed_line("Zero Node Number");
    stop(name);
  }
  if (n > NBUS(i)) {
    fixed_line("Current Node# (" + ffmt::I(n, 5) + " ) > max Node#" + ffmt::I(NBUS(i), 5) + " in SS" + ffmt::I(i, 3));
    stop(name);
  }
}

void CHKBRANCH(std::string_view name, int b, int i) {
  CHKSS(name, i);
  if (b == 0) {
    fixed_line("Zero Branch Number");
    stop(name);
  }
  if (b > NBRANCH(i)) {
    fixed_line("Current Branch# (" + ffmt::I(b, 5) + " ) > max Br#" + ffmt::I(NBRANCH(i), 5) + " in SS" +
               ffmt::I(i, 3));
    stop(name);
  }
  if (b < 0) {
    fixed_line("Negative Branch #" + ffmt::I(b, 5) + " in SS" + ffmt::I(i, 3));
    stop(name);
  }
}

void CHKSWITCH(std::string_view name, int b, int i) {
  CHKSS(name, i);
  // A branch number without a branch has no switch flag to read.
  if (b < 1 || b > NBRANCH(i)) CHKBRANCH(name, b, i);
  // The flag is read only once b is known to lie in 1 to NBRANCH(i).
  if (!SWITCH(b, i)) {
    fixed_line("Branch#" + ffmt::I(b, 5) + " does not have a switch attribute.");
    fixed_line("FROM and TO Nodes: " + ffmt::I(IEF(b, i), 5) + " " + ffmt::I(IET(b, i), 5));
    stop(name);
  }
}

void DISCONTINUED(std::string_view name) {
  fixed_line(std::string(Text12(name).trimmed()) + " has been discontinued and cannot be supported");
  fixed_line("See Migrating to KAVEL 3.1 section in on-line help");
  stop(name);
}

// Applies the branch equation to the present pass: history current plus GEQ times the source and
// node voltages. With history 1, GEQ 0.5, source 10 and end voltages 4 and 2, the result is 1 +
// 0.5 * 12 = 7. Because NODEV reads VSOL, i must be the subsystem being solved.
double BRANCH_CURRENT(int i, int b, double E, bool stepstart, bool resolution) {
  // NSTORB is shared state and stays at this branch's THISBR value after the return.
  NSTORB = THISBR(b, i);
  const bool computed = is_computed_source(b, i);
  const double e = SOURCE(b, i) ? BRANCH_SOURCE_VOLTAGE(b, i, resolution, computed, true, false, stepstart, E) : 0.0;
  const double u = e + NODEV(IEF(b, i)) - NODEV(IET(b, i));
  return BRANCH_HIST_CURRENT(b, i, resolution, true, stepstart, E) + GEQ(b, i) * u;
}

double CDC(int n1, int n2, int i) {
  // Equal nodes select the branch between n2 and ground.
  if (n2 == n1) n1 = 0;
  const int nb = NBRANCH(i);
  // Parallel branches are looked for at time zero only, and finding them warns without stopping.
  if (TIMEZERO) {
    int joined = 0;
    for (int k = 1; k <= nb; ++k) {
      const int p = IEF(k, i), q = IET(k, i);
      if ((p == n1 && q == n2) || (p == n2 && q == n1)) ++joined;
    }
    if (joined > 1) {
      ffmt::console("Inappropriate use of obsolete function CDC");
      ffmt::console("to measure current across parallel branches");
      ffmt::console("between nodes: ", n1, n2);
      ffmt::console("Use CBR array to measure current through a branch");
      ffmt::console("See KAVEL Help on Writing Your Own Model");
    }
  }
  // The lowest-numbered match wins. CBR flows from IEF to IET, so a branch running from n1 to n2
  // has its sign turned.
  for (int k = 1; k <= nb; ++k) {
    if (IET(k, i) == n1 && IEF(k, i) == n2) return CBR(k, i);
    if (IEF(k, i) == n1 && IET(k, i) == n2) return -CBR(k, i);
  }
  ffmt::console("No branch between nodes", n1, n2);
  stop("CDC");
}

// Rounds halves away from zero: 0.5 and -0.5 give true, 0.49 gives false.
Logical REAL2LOG(double x) { return Logical(std::round(x) != 0.0); }

// With flag set, a negative value loses its sign bit: -1 becomes 32767 and -32768 becomes 0.
int I2_LOW15(int16_t v, Logical flag) {
  const int x = v;
  return (flag && x < 0) ? x + 32768 : x;
}

void SETCOMPID(int module, int id) {
  COMPID(1) = module;
  COMPID(2) = id;
}

double POLAR_RE(double magnitude, double degrees) { return magnitude * std::cos(kDegToRad * degrees); }
double POLAR_IM(double magnitude, double degrees) { return magnitude * std::sin(kDegToRad * degrees); }
double CMAG(double a, double b) { return std::sqrt(a * a + b * b); }

// Both parts must be tiny to count as vanishing; re 0 with im 1 still gives 90 degrees. Results
// lie between -180 and 180.
double CANG(double re, double im) {
  if (std::fabs(re) <= 1.0e-20 && std::fabs(im) <= 1.0e-20) return 0.0;
  return std::atan2(im, re) * kRadToDeg;
}
