#include "models/sources/breaker.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"

namespace {

// BRANCH_R of a closed pole never reads below this, so that a meter
// dividing by it stays finite.
constexpr double kRmin = 1.0e-12;

// The arrays of a branch are all BRANCHES x SUBSYS, so that one offset
// names the branch's entry in each: a pole finds it once per call.
std::size_t branch_entry(int ss, int b) { return CBR.offset(b, ss); }

// A cycle of the slower power frequency, 50 Hz: a pole whose current has
// not reached its chopping band for that long after its opening was ordered
// has a current with no zero (an offset that does not decay) or one that
// misses its zeros for cycles.
constexpr double kCycle = 0.02;

// A pole ordered open (`begins`) or still waiting for its current to reach
// its chopping band ch (current I now): once its wait has lasted a cycle it
// says so, once in the run. The pole is timed by its SWTHR entry e.
[[gnu::cold, gnu::noinline]] void pole_waits(int ss, int b, std::size_t e, double ch, double I, bool begins) {
  const double* key = SWTHR.data() + e;
  const double since = STANDING_SINCE(key, begins);
  if (begins || TIME - DELT - since < kCycle * (1.0 - 1e-9) || !FIRST_IN_RUN(key)) return;
  std::string t = "BREAKER: the pole on branch " + ffmt::I(b, 0) + " of subsystem " + ffmt::I(ss, 0);
  ffmt::put_printf(t, ", ordered open at %.6g s, ", since);
  if (ch > 0.0)
    ffmt::put_printf(t, "has not had its current within its chopping level of %.6g kA", ch);
  else
    t += "has not had its current through zero";
  ffmt::put_printf(t, " for %.6g s", kCycle);
  ffmt::put_printf(t, " (it carries %.6g kA, as an offset that does not decay would): it stays closed until it has", I);
  MODEL_WARNING(t);
}

// The pole logic shared by the breaker family, on branch b. The pending
// opening left by the previous call is completed first when the current
// has crossed the chopping band since (whatever the command now is); then
// a close command closes an open pole, any command but 0 and 1 holds, and
// an open command opens at once (immed, or a current already inside the
// band) or leaves the crossing to the network solution. write_thr false
// leaves SWTHR as it stands (a pole that opens at the current zero keeps
// its threshold 0.0). Each way out sets BRANCH_R for the state it leaves
// the pole in, before any switching: the switch services leave BRANCH_R
// alone. Returns true when a pending opening was completed here.
//
// A handful of loads and stores in the common case, so it is compiled into
// each caller (and into the loop over a fault's switches) rather than
// called.
[[gnu::always_inline]] inline bool run_pole(int ss, int b, double ch, int immed, int cmd, bool write_thr, double ron,
                                            double roff) {
  const std::size_t e = branch_entry(ss, b);
  double& r = BRANCH_R.data()[e];
  const double I = CBR.data()[e];
  SWEVENT.data()[e] = kNoEvent;
  int& kind = IORV.data()[e];
  const int k = kind;
  if (OPENBR.data()[e]) {
    kind = swkind::OPERATED;
    if (cmd == 1) {
      r = ron > kRmin ? ron : kRmin;
      BRANCH_ON(ss, b, 6, 0.0);
    } else {
      r = roff;
    }
    return false;
  }
  if ((k == 13 && I >= -ch) || (k == -13 && I <= ch)) {
    r = roff;
    BRANCH_OFF(ss, b, 6, ch);
    return true;
  }
  if (cmd != 0) {
    kind = swkind::OPERATED;
  } else if (immed != 0 || (I >= -ch && I <= ch)) {
    r = roff;
    BRANCH_OFF(ss, b, 6, ch);
    return false;
  } else if (I > ch) {
    kind = swkind::CURRENT_FALLS;
    if (write_thr) SWTHR.data()[e] = ch;
    pole_waits(ss, b, e, ch, I, k != kind);
  } else {
    kind = swkind::CURRENT_RISES;
    if (write_thr) SWTHR.data()[e] = -ch;
    pole_waits(ss, b, e, ch, I, k != kind);
  }
  r = ron > kRmin ? ron : kRmin;
  return false;
}

// First step of a run started from a snapshot: the conductance of the state
// not in force is taken from the arguments; the one in force stays as the
// snapshot left it. An ideal ON state makes the subsystem one with ideal
// branches, as at time zero, so that the closing finds it factorised for
// them.
void renew_conductances(int ss, int b, double ron, double roff) {
  if (OPENBR(b, ss)) {
    if (1.0 / GSHORT(ss) > std::abs(ron)) {
      GON(b, ss) = 0.0;
      IDEALSS(ss) = true;
    } else {
      GON(b, ss) = 1.0 / ron;
    }
  } else {
    GOFF(b, ss) = 1.0 / roff;
  }
}

bool snapshot_start() { return FIRSTSTEP && !TIMEZERO; }

// The commands of a fault's six switches, in the pole order A-G, B-G, C-G,
// A-B, B-C, C-A: 1 close, 0 open.
std::array<int, 6> fault_commands(int fon, int ftype) {
  std::array<int, 6> c{};
  if (fon != 1 || ftype < fault::AG || ftype > fault::ABC) return c;
  constexpr int A = 1, B = 2, C = 4;
  constexpr std::array<int, 12> phases = {0, A, B, C, A | B, A | C, B | C, A | B | C, A | B, C | A, B | C, A | B | C};
  const int p = phases[static_cast<std::size_t>(ftype)];
  if (ftype <= fault::ABCG) {
    c[0] = (p & A) ? 1 : 0;
    c[1] = (p & B) ? 1 : 0;
    c[2] = (p & C) ? 1 : 0;
  } else {
    c[3] = (p & A) && (p & B) ? 1 : 0;
    c[4] = (p & B) && (p & C) ? 1 : 0;
    c[5] = (p & C) && (p & A) ? 1 : 0;
  }
  return c;
}

// A fault's ON resistance enters the ON conductance of its switches at time
// zero and at the first step after a snapshot start; a value that is not a
// number or infinite would go into the matrix, so it stops the run there.
void check_fault_ron(double ron, std::string_view name) {
  if (!(TIMEZERO || FIRSTSTEP) || std::isfinite(ron)) return;
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, "Fault ON resistance must be a finite number of ohms");
  ERRSTOP(name, stopkind::GENERAL);
}

// BREAKER's first call of a run: the switch is set up at time zero, and
// after a snapshot start the conductance of the state not in force is
// renewed, before the pole runs. Kept apart so that the calls after it
// carry none of this.
[[gnu::noinline]] void breaker_first_step(int ss, int br, double ron, double roff, double ch, int immed, int cmd) {
  const int b = std::abs(br);
  if (TIMEZERO) {
    SWITCH_INIT(ss, br, ron, roff, 0.0, 0.0, "BREAKER");
  } else if (ron >= roff) {
    NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE,
                   "OFF resistance of switch must be larger than ON resistance, Proceeding with original values.");
  } else {
    renew_conductances(ss, b, ron, roff);
  }
  run_pole(ss, b, ch, immed, cmd, true, ron, roff);
}

// A fault's six switches, each run as BREAKER runs it, in the pole order
// of their commands c.
void fault_poles(int ss, const std::array<int, 6>& br, const std::array<int, 6>& c, double ron, double roff,
                 double chop, int immed) {
  if (TIMEZERO || FIRSTSTEP) {
    for (std::size_t k = 0; k < 6; ++k) BREAKER(ss, br[k], ron, roff, chop, immed, c[k]);
    return;
  }
  const double ch = std::abs(chop);
  for (std::size_t k = 0; k < 6; ++k) run_pole(ss, std::abs(br[k]), ch, immed, c[k], true, ron, roff);
}

}  // namespace

void BREAKER(int ss, int br, double ron, double roff, double chop, int immed, int cmd) {
  const double ch = std::abs(chop);
  if (TIMEZERO || FIRSTSTEP)
    breaker_first_step(ss, br, ron, roff, ch, immed, cmd);
  else
    run_pole(ss, std::abs(br), ch, immed, cmd, true, ron, roff);
}

void BREAKER1(double ron, double roff, double chop) {
  if (ron >= roff) {
    ffmt::console("Open resistance must be greater than closed resistance");
    ERRSTOP("BREAKER1    ", stopkind::GENERAL);
  }
  RTCF(TAKE_RTCF(1)) = std::abs(chop);
}

void BREAKER1_RUN(int ss, int br, double ron, double roff, int immed, int cmd) {
  const int b = std::abs(br);
  const double ch = RTCF(TAKE_RTCF(1));
  if (TIMEZERO) {
    SWITCH_INIT(ss, br, ron, roff, 0.0, 0.0, "BREAKER");
  } else if (snapshot_start()) {
    if (ron >= roff) {
      ffmt::console("OFF resistance of switch must be larger than ON res.");
      ffmt::console("Proceeding with original values.");
    } else {
      renew_conductances(ss, b, ron, roff);
    }
  }
  run_pole(ss, b, ch, immed, cmd, true, ron, roff);
}

void BREAKER_SAFETY(int ss, int br, double ron, double roff, int immed, int cmd) {
  const int b = std::abs(br);
  if (TIMEZERO) SWITCH_INIT(ss, br, ron, roff, 0.0, 0.0, "BREAKER");
  // The solution was to open the pole at the zero inside the last step;
  // an opening completed here came later than that.
  if (run_pole(ss, b, 0.0, immed, cmd, false, ron, roff) && INTERP(ss))
    ffmt::console("BREAKER:Safety turnoff at nodes:", IEF(b, ss), IET(b, ss), "ss:", ss);
}

void CHK_PREINSERT(double ron, double roff, double rpre, std::string_view name) {
  if (ron < rpre && rpre < roff) return;
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE,
                 "Pre-insertion resistance must be between ON and OFF resistances");
  ERRSTOP(name, stopkind::GENERAL);
}

void SWINT5(int, int, int, double, double, int, double) { DISCONTINUED("SWINT5"); }

void FAULT3_SETUP(double roff, double chop) {
  const int r = TAKE_RTCF(2);
  RTCF(r) = roff;
  RTCF(r + 1) = chop;
}

void FAULT3(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, int immed, int fon, int ftype,
            double ron) {
  const int r = TAKE_RTCF(2);
  const double roff = RTCF(r), chop = RTCF(r + 1);
  check_fault_ron(ron, "FAULT3");
  // A closed fault switch never has more than a hundredth of its OFF
  // resistance.
  const double r_on = 0.01 * roff < ron ? 0.01 * roff : ron;
  const std::array<int, 6> c = fault_commands(fon, ftype);
  fault_poles(ss, {brag, brbg, brcg, brab, brbc, brca}, c, r_on, roff, chop, immed);
}

void FAULT3_CHOP(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, int immed, int fon, int ftype,
                 double chop, double ron, double roff) {
  check_fault_ron(ron, "FAULT3_CHOP");
  const std::array<int, 6> c = fault_commands(fon, ftype);
  fault_poles(ss, {brag, brbg, brcg, brab, brbc, brca}, c, ron, roff, chop, immed);
}

void FAULT3_SAFE(int ss, int brab, int brbc, int brca, int brag, int brbg, int brcg, double ron, double roff, int immed,
                 int fon, int ftype) {
  check_fault_ron(ron, "FAULT3_SAFE");
  const std::array<int, 6> c = fault_commands(fon, ftype);
  const std::array<int, 6> br = {brag, brbg, brcg, brab, brbc, brca};
  for (std::size_t k = 0; k < 6; ++k) BREAKER_SAFETY(ss, br[k], ron, roff, immed, c[k]);
}
