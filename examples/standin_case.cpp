#include "examples/standin_case.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kernel/base/dimensions.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/injections.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"
#include "models/sources/breaker.h"
#include "models/sources/sine_source.h"
#include "models/transformers/transformer_arrays.h"

namespace {

constexpr int kSS = 1;           // the subsystem the case drives
constexpr double kRoff = 1.0e6;  // ohm, every switch when open
// Instants within this share of a step count as reached.
constexpr double kTimeTol = 1.0e-9;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegree = kTwoPi / 360.0;

// Slots of one computed-source record in STORI, STORF and STORL.
constexpr int kRecI = 6, kRecF = 7, kRecL = 1;

// CX(k), or 0.0 when the case was given fewer controls.
double control(int k) { return k <= CX.extent(1) ? CX(k) : 0.0; }

bool breaker_poles() { return NINT(control(5)) == 1; }

// The state of the switches once every operation up to instant t has been
// made in time order: closing at CX(1), opening at CX(2) when positive.
bool closed_after(double t) {
  const double tc = control(1), to = control(2);
  const bool closed = tc <= t;
  const bool opened = to > 0.0 && to <= t;
  if (closed && opened) return to < tc;
  return closed;
}

// A source record is taken and evaluated in the same order at time zero and
// in every step, so the storage pointers advance by the same counts.
struct SourceRecord {
  int k, f, h;  // first STORI, STORF and STORL slots
};
SourceRecord take_source_record() {
  SourceRecord r{};
  r.k = TAKE_STORI(kRecI);
  r.f = TAKE_STORF(kRecF);
  r.h = TAKE_STORL(kRecL);
  return r;
}

// Brings every switch to state `closed` at once (an instant already reached).
void set_switches(bool closed) {
  for (int k = 1; k <= NSWITCH(kSS); ++k) {
    const int b = SWLIST(k, kSS);
    if (closed && OPENBR(b, kSS)) BRANCH_ON(kSS, b, swkind::OPERATED, 0.0);
    if (!closed && !OPENBR(b, kSS)) BRANCH_OFF(kSS, b, swkind::OPERATED, 0.0);
  }
}

// Interpolating subsystem: the operations up to the start of the step are
// made; the next one that changes the state is left to the solution as a
// timed event, which it executes at that instant when it lies in the step.
void schedule_switches() {
  const double t0 = (ISTEP - 1) * DELT + kTimeTol * DELT;
  const bool now = closed_after(t0);
  set_switches(now);
  double next = -1.0;
  for (double c : {control(1), control(2)}) {
    if (c > t0 && closed_after(c) != now && (next < 0.0 || c < next)) next = c;
  }
  if (next < 0.0) return;
  for (int k = 1; k <= NSWITCH(kSS); ++k) {
    const int b = SWLIST(k, kSS);
    IORV(b, kSS) = swkind::TIMED;
    SWTHR(b, kSS) = next;
  }
}

// The case code's maps and stores, claimed whole at every walk as a
// compiled case made for the map file claims them: its modules are the
// map's pages, so each walk enters every page (NTXFR) and takes every entry
// of the node map (NNODE) and of the subsystem map (NSUBS), and the
// dynamics walk every slot of STOL, STOI, STOF and STOC. A snapshot brings
// these totals back from the map file's dimensions, and the pointer checks
// hold every step of the run that goes on from it to them.
void claim_case_maps(bool dynamics) {
  NTXFR += ND(dim::NPAGES);
  NNODE += ND(dim::NNODES);
  NSUBS += ND(dim::SUBSYSPAGE);
  if (!dynamics) return;
  NSTOL += ND(dim::STOL);
  NSTOI += ND(dim::STOI);
  NSTOF += ND(dim::STOF);
  NSTOC += ND(dim::STOC);
}

}  // namespace

void STANDIN_DSDYN_BEGIN() {
  if (NSUBSYS < kSS) return;
  // A pole sets its branch up at its own first call; its ON resistance is
  // the branch's R as read, which the pole overwrites with the resistance
  // in force.
  for (int k = 1; k <= NSWITCH(kSS); ++k) {
    const int b = SWLIST(k, kSS);
    if (breaker_poles())
      RTCF(TAKE_RTCF(1)) = BRANCH_R(b, kSS);
    else
      SWITCH_INIT(kSS, b, BRANCH_R(b, kSS), kRoff, 0.0, 0.0, "STANDIN_CASE");
  }

  // A source branch becomes a computed sine: the case evaluates it at every
  // step's time and, with EXTRAPOLATE on, the solution at any instant it
  // solves, also inside a step.
  const double w = kTwoPi * control(3);
  if (!(w > 0.0)) return;
  for (int b = 1; b <= NBRANCH(kSS); ++b) {
    if (!SOURCE(b, kSS) || SWITCH(b, kSS)) continue;
    const SourceRecord r = take_source_record();
    const int k = r.k, g = r.f - 1, h = r.h;
    STORI(k) = kComputedSourceCode;
    STORI(k + 1) = h;
    STORI(k + 2) = g;
    STORI(k + 3) = 0;
    STORI(k + 4) = kSS;
    STORI(k + 5) = b;
    STORF(g + 1) = 0.0;  // no ramp
    STORF(g + 2) = 0.0;
    STORF(g + 3) = EBR(b, kSS);  // kV peak, the E value as read
    STORF(g + 4) = w;            // rad/s
    STORF(g + 5) = control(4) * kDegree;
    STORF(g + 6) = 0.0;  // s, last evaluation
    STORF(g + 7) = 0.0;  // rad, integrated phase
    STORL(h) = true;
    THISBR(b, kSS) = k;
    NSTORB = k;
    PVSRC_VALUE();
    EBRD(b, kSS) = EBR(b, kSS);
  }
}

void STANDIN_DSOUT_BEGIN() {}

void STANDIN_DSDYN() {
  claim_case_maps(true);
  if (NSUBSYS < kSS) return;
  // The computed sources, found once a run (a run from a snapshot has them
  // from the snapshot's storage), evaluated every step in branch order.
  static std::vector<int> computed;
  static bool found = false;
  if (FIRSTSTEP || !found) {
    computed.clear();
    for (int b = 1; b <= NBRANCH(kSS); ++b)
      if (is_computed_source(b, kSS)) computed.push_back(b);
    found = true;
  }
  for (std::size_t k = 0; k < computed.size(); ++k) {
    NSTORB = take_source_record().k;
    PVSRC_VALUE();
  }
  if (breaker_poles()) {
    const int cmd = closed_after(TIME + kTimeTol * DELT) ? 1 : 0;
    for (int k = 1; k <= NSWITCH(kSS); ++k) {
      const double ron = RTCF(TAKE_RTCF(1));
      BREAKER(kSS, SWLIST(k, kSS), ron, kRoff, 0.0, 0, cmd);
    }
  } else if (INTERP(kSS)) {
    schedule_switches();
  } else {
    set_switches(closed_after(TIME + kTimeTol * DELT));
  }
}

void STANDIN_DSOUT() {
  claim_case_maps(false);
  // Node voltages subsystem by subsystem, then branch currents in the same
  // order; channels beyond them stay at zero.
  int c = 0;
  for (int s = 1; s <= NSUBSYS; ++s) {
    const int m = std::min(NBUS(s), NPGBS - c);
    if (m > 0) c = static_cast<int>(std::copy_n(&VNODE(1, s), m, &PGB(c + 1)) - &PGB(1));
  }
  for (int s = 1; s <= NSUBSYS; ++s) {
    const int m = std::min(NBRANCH(s), NPGBS - c);
    if (m > 0) c = static_cast<int>(std::copy_n(&CBR(1, s), m, &PGB(c + 1)) - &PGB(1));
  }
  for (int t = 1; t <= NXFMR; ++t)
    for (int w = 1; w <= XFMR_NWDG(t) && c < NPGBS; ++w) PGB(++c) = XFMR_IWTOT(w, t);
  while (c < NPGBS) PGB(++c) = 0.0;
}
