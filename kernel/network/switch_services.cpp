#include "kernel/network/switch_services.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"

bool ARRESTER_RECORD_OF(int i, int b, ArresterRecord& r, std::string& why) {
  const int n = STOR.extent(1);
  const auto field = [&why](double x, int lo, int hi, int& v, std::string_view what) {
    if (WHOLE_IN(x, lo, hi, v)) return true;
    why = NOT_WHOLE_IN(x, lo, hi, what);
    return false;
  };
  return field(EOFF(b, i), 1, (n - 1) / 3, r.nseg, "Surge arrester's number of segments (EOFF)") &&
         field(GOFF(b, i), 0, n - 3 * r.nseg - 1, r.k0, "Surge arrester's table start in STOR (GOFF)") &&
         field(SWTHR(b, i), 1 - r.nseg, r.nseg - 1, r.s, "Surge arrester's present segment (SWTHR)");
}

ArresterRecord ARRESTER_RECORD(int i, int b) {
  ArresterRecord r{};
  std::string why;
  if (!ARRESTER_RECORD_OF(i, b, r, why)) STORE_CORRUPT(why, "INTERPOL");
  return r;
}

namespace {

// Record codes 10 .. 19 in STORI: a power-electronic switch, 10 plus its
// device kind; kind 0 is the diode.
constexpr int kDeviceRecord = 10;
constexpr int kDiodeRecord = kDeviceRecord + 0;

// Consecutive reversals of an arrester or piecewise-linear branch within a
// step: the magnitude counts them, the sign is the last direction d.
void count_reversal(int b, int d) {
  int& c = SWCOUNT(b);
  if (d >= 1)
    c = c < 0 ? 1 - c : 0;
  else
    c = c < 0 ? 0 : -1 - c;
}

// A surge arrester moves to the neighbouring segment of its characteristic
// in the direction INTERPOL left in EON; it stays closed.
void arrester_event(int i, int b) {
  const int d = NINT(EON(b, i));
  const auto [nseg, k0, s0] = ARRESTER_RECORD(i, b);
  count_reversal(b, d);
  const int n = std::abs(SWCOUNT(b));
  if (n >= 10) {
    SWPEND(b) = false;
    ffmt::console("Arrester: Excess Switching:", i, b, TSOLVE);
  } else if (n == 5) {
    ffmt::console("Arrester: Repeat Switching:", i, b, TSOLVE);
  }
  const int s = s0 + d;
  const int sa = std::abs(s);
  GON(b, i) = STOR(k0 + sa + 1);
  const double e = STOR(k0 + nseg + sa + 1);
  EON(b, i) = BRANCH_VOLTAGE(i, b) < 0.0 ? e : -e;
  BRANCH_ON(i, b, swkind::ARRESTER, s);
}

// A piecewise-linear branch takes the trapezoidal conductance of its new
// segment's inductance, less that of the branch in parallel with it.
void pwl_event(int i, int b, int r, double F) {
  const int t0 = RTCI(r), N = RTCI(r + 1), d = RTCI(r + 3), b2 = RTCI(r + 4);
  count_reversal(b, d);
  if (std::abs(SWCOUNT(b)) >= 10) SWPEND(b) = false;
  const int s = RTCI(r + 2) + d;
  RTCI(r + 2) = s;
  if (s == 0) {
    GEQ(b, i) = 0.0;
  } else {
    GEQ(b, i) = 0.5 * DELT / RTCF(t0 + N + std::abs(s) + 1) - (b2 >= 1 ? GEQ(b2, i) : 0.0);
  }
  RTCF(t0 + 3 * N + 1) = ISTEP + F;
  MARK_REFACTOR(i, IEF(b, i), IET(b, i));
}

// A power-electronic switch turns off (a diode then waits for its forward
// voltage, any other device for its model) or turns on and then waits for
// its current to fall below the holding current.
void pe_switch_event(int i, int b, int rec, int code) {
  const int f = STORI(rec + 2), z = STORI(rec + 7);
  SWCOUNT(b) -= 1;
  if (SWCOUNT(b) <= 0) {
    SWPEND(b) = false;
    ffmt::console("PESwitch: Reached 10 (max) interp./step.", b);
  }
  if (!OPENBR(b, i)) {
    STOR(z + 11) = TSOLVE;
    const bool diode = code == kDiodeRecord;
    BRANCH_OFF(i, b, diode ? swkind::VOLTAGE_RISES : swkind::OPERATED, STORF(f + 2));
  } else {
    STOR(z + 10) = TSOLVE;
    BRANCH_ON(i, b, swkind::CURRENT_FALLS, STORF(f + 1));
  }
}

}  // namespace

namespace {

// The row a change between nodes p and q (0 is ground) starts from.
int lowest_row(int p, int q) {
  if (p == 0) return q;
  if (q == 0) return p;
  return p < q ? p : q;
}

}  // namespace

void MARK_REFACTOR(int i, int p, int q) {
  const int r = lowest_row(p, q);
  if (r < MXINV(i)) MXINV(i) = r;
}

void MARK_RELINEARISED(int i, int p, int q) {
  const int r = lowest_row(p, q);
  if (r >= 1 && (MXLIN(i) < 1 || r < MXLIN(i))) MXLIN(i) = r;
}

void BRANCH_OFF(int i, int b, int code, double thr) {
  OPENBR(b, i) = true;
  GEQ(b, i) = GOFF(b, i);
  EBR(b, i) = EOFF(b, i);
  EBRD(b, i) = EBR(b, i);
  SOURCE(b, i) = std::abs(EBR(b, i)) > 1.0e-20;
  IORV(b, i) = code;
  SWTHR(b, i) = thr;
  IDEALBR(b, i) = false;
  MARK_REFACTOR(i, IEF(b, i), IET(b, i));
}

void BRANCH_ON(int i, int b, int code, double thr) {
  OPENBR(b, i) = false;
  GEQ(b, i) = GON(b, i);
  EBR(b, i) = EON(b, i);
  EBRD(b, i) = EBR(b, i);
  SOURCE(b, i) = std::abs(EBR(b, i)) > 1.0e-20;
  IORV(b, i) = code;
  SWTHR(b, i) = thr;
  if (GON(b, i) == 0.0) IDEALBR(b, i) = true;
  MARK_REFACTOR(i, IEF(b, i), IET(b, i));
}

void SWITCH_INIT(int i, int b, double Ron, double Roff, double Eon, double Eoff, std::string_view name) {
  const int bb = std::abs(b);
  CHKBRANCH(name, bb, i);
  CHKSWITCH(name, bb, i);
  const double rshort = 1.0 / GSHORT(i);
  // A resistance that is not a finite number would pass the tests below or
  // turn the switch into an ideal one unnoticed.
  if (!std::isfinite(Ron)) {
    ffmt::console("ON resistance of switch must be a finite number");
    ERRSTOP(name, stopkind::GENERAL);
  }
  if (!std::isfinite(Roff)) {
    ffmt::console("OFF resistance of switch must be a finite number");
    ERRSTOP(name, stopkind::GENERAL);
  }
  if (Roff <= Ron) {
    ffmt::console("OFF resistance of switch must be larger than ON res.");
    ERRSTOP(name, stopkind::GENERAL);
  }
  if (Roff < rshort) {
    ffmt::console("OFF resistance of switch must be > ", rshort);
    ERRSTOP(name, stopkind::GENERAL);
  }
  GOFF(bb, i) = 1.0 / Roff;
  // The branch's source drives v(IET) - v(IEF), so the given voltages
  // enter with their sign reversed.
  EON(bb, i) = -Eon;
  EOFF(bb, i) = -Eoff;
  SWTHR(bb, i) = 0.0;
  SWEVENT(bb, i) = kNoEvent;
  IDEALBR(bb, i) = false;
  BRANCH_OFF(i, bb, swkind::OPERATED, 0.0);
  // An ON resistance below the short-circuit resistance is taken as zero:
  // the closed switch becomes a constraint of the factorisation.
  if (std::abs(Ron) >= rshort) {
    GON(bb, i) = 1.0 / Ron;
  } else {
    GON(bb, i) = 0.0;
    IDEALSS(i) = true;
  }
}

void SWITCHBR(int i, double F) {
  const int ns = NSWITCH(i);
  for (int k = 1; k <= ns; ++k) {
    const int b = SWLIST(k, i);
    if (SWEVENT(b, i) > F || !SWPEND(b)) {
      SWEVENT(b, i) = kNoEvent;
      continue;
    }
    const int k5 = std::abs(IORV(b, i));
    const int rec = THISBR(b, i);
    NSTORB = rec;
    const int code = rec >= 1 ? STORI(rec) : 0;
    if (k5 == swkind::ARRESTER) {
      arrester_event(i, b);
    } else if (k5 == swkind::PIECEWISE) {
      pwl_event(i, b, -rec, F);
    } else if (code >= kDeviceRecord && code <= kDeviceRecord + 9) {
      pe_switch_event(i, b, rec, code);
    } else if (OPENBR(b, i)) {
      BRANCH_ON(i, b, swkind::OPERATED, 0.0);
    } else {
      BRANCH_OFF(i, b, swkind::OPERATED, 0.0);
    }
  }
}
