// TEMPORARY stand-ins (see pending_model_support.h): only what the switch
// and variable-branch services and their tests need.
#include "kernel/pending_model_support.h"

#include <cstdio>

#include "input/dimensions.h"
#include "kernel/fatal_stop.h"
#include "kernel/network_arrays.h"

void CHKBRANCH(std::string_view name, int b, int i) {
  if (i < 1 || i > NSUBSYS || b < 1 || b > NBRANCH(i)) {
    std::puts(" Bad subsystem or branch number");
    ERRSTOP(name, 0);
  }
}

void CHKSWITCH(std::string_view name, int b, int i) {
  if (!SWITCH(b, i)) {
    std::puts(" Branch does not have a switch attribute.");
    ERRSTOP(name, 0);
  }
}

double BRANCH_VOLTAGE(int i, int b) {
  const int p = IEF(b, i), q = IET(b, i);
  return (p != 0 ? VNODE(p, i) : 0.0) - (q != 0 ? VNODE(q, i) : 0.0);
}

// A branch without a series source in an ordinary pass: its own history
// current plus its conductance times the pass voltage.
double BRANCH_CURRENT(int i, int b, double, bool, bool) {
  const int p = IEF(b, i), q = IET(b, i);
  const double u = (p != 0 ? VSOL(p) : 0.0) - (q != 0 ? VSOL(q) : 0.0);
  return CCBR(b, i) + GEQ(b, i) * u;
}

void PESWITCH_LABEL(int KIND, Text12& LABEL) {
  static const char* const labels[] = {"Diode:", "Thyristor", "GTO:", "IGBT:", "MOSFET:", "Transistor:"};
  LABEL = (KIND >= 0 && KIND <= 5) ? labels[KIND] : "PESwitch:";
}
