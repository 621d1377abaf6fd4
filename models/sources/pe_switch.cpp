/*
 * Runs power-electronic switch branches through one shared path. On each call run_device claims
 * storage, builds the branch's record at time zero, settles the gate state and edge instant, and
 * passes the record through NSTORB to PESWITCH_LOGIC. The logic reads the branch voltage and
 * current, then either switches the branch at once or leaves a request in IORV and SWTHR for the
 * network solution to act on inside a step. PESWITCH_STORE must run before PESWITCH3, which reads
 * the same constants back in the same order.
 */
#include "models/sources/pe_switch.h"

#include <cmath>
#include <string>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/stability_warning.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/switch_services.h"
#include "models/control/instrument_helpers.h"

void PESWITCH_LABEL(int kind, Text12& label) {
  switch (kind) {
    case pesw::DIODE:
      label = "Diode:      ";
      return;
    case pesw::THYRISTOR:
      label = "Thyristor   ";
      return;
    case pesw::GTO:
      label = "GTO:        ";
      return;
    case pesw::IGBT:
      label = "IGBT:       ";
      return;
    case pesw::MOSFET:
      label = "MOSFET:     ";
      return;
    case pesw::TRANSISTOR:
      label = "Transistor: ";
      return;
    default:
      label = "PESwitch:   ";
      return;
  }
}

namespace {


void report(std::string_view text) { NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text); }

// A record code of 10 + kind must stay inside the band the network
// solution reads as a power-electronic switch.
void check_kind(int kind, std::string_view name) {
  if (kind < 0 || kind > 9) MODEL_REJECT(name, "Invalid PESwitch device kind");
}

// A closed device whose current is already below its holding current:
// with interpolation on the turn-off belonged inside the last step.
void late_turn_off(int ss, int br, int n, int kind) {
  // With interpolation on, the turn-off is dated one step back and a warning is given; otherwise
  // the present time stands.
  BRANCH_OFF(ss, br, 6, 0.0);
  if (INTERP(ss)) {
    STOR(n + 11) = TIME - DELT;
    PESWITCH_SAFETY_MSG(STOR(n + 1), kind, br, ss);
  } else {
    STOR(n + 11) = TIME;
  }
}

// Closes the branch and sets n+24, which makes PESWITCH_LOGIC return early on every later call, so
// the device stays shorted. The survive option has no effect here.
void reverse_break_down(int ss, int br, int n) {
  BRANCH_ON(ss, br, 6, 0.0);
  STOR(n + 24) = 1.0;
  report("Reverse break down of PESwitch");
  STOR(n + 10) = TIME - DELT;
}

// A gate edge that comes with no time since it (TG of 0 or less) has no
// instant inside the step: the device switches at its call, at the step's
// start, a whole step before an edge that lies at the step's end (where a
// gate sampled at the step's end has it, TG = 0). Said once in the run,
// with interpolation on, where the edge could have been placed.
[[gnu::cold, gnu::noinline]] void edge_without_instant(std::string_view name, int ss, int br, int n, int w, double tg) {
  if (!FIRST_IN_RUN(&STOR(n + 1))) return;
  std::string t(name);
  t += ": the gate of the device on branch " + ffmt::I(br, 0) + " of subsystem " + ffmt::I(ss, 0);
  t += w == 1 ? " turned on" : " turned off";
  ffmt::put_printf(t, " at %.6g s", TIME);
  ffmt::put_printf(t, " with no time since its edge (TG = %.6g s)", tg);
  t += ": the device switches at its call, at the step's start, a whole step before an edge at the step's end;"
       " a TG with 0 < TG <= DELT places the edge inside the step";
  MODEL_WARNING(t);
}

// The device data an interface hands over.
struct Device {
  double ron, roff, vfb, vrb, vf, trec;
  bool survive;
};

// What PESWITCH, PESWITCH2 and PESWITCH3 share: the record at time zero,
// the gate state and instant, the logic and the on-state output.
// gate2_sets_kind: a diode given the off command becomes a GTO for the
// caller.
void run_device(std::string_view name, int ss, int br, int gate, double tg, int& kind, const Device& d,
                bool gate2_sets_kind) {
  if (TIMEZERO) check_kind(kind, name);
  // Claimed on every call, not just at time zero, so that this device and the models after it find
  // their slots at the same offsets each step.
  const int k = TAKE_STORI(8);
  const int h = TAKE_STORL(2);
  const int g = TAKE_STORF(7);
  const int n = TAKE_STOR(25) - 1;
  if (TIMEZERO) {
    // This voltage plus ron times the holding current vf / roff equals vf exactly, so the on-state
    // and off-state lines meet at VF.
    SWITCH_INIT(ss, br, d.ron, d.roff, d.vf * (d.roff - d.ron) / d.roff, 0.0, "PESWITCH");
    THISBR(br, ss) = k;
    STORI(k) = kind + 10;
    STORI(k + 1) = h;
    STORI(k + 2) = g;
    STORI(k + 3) = 0;
    STORI(k + 4) = ss;
    STORI(k + 5) = br;
    STORI(k + 6) = gate;
    STORI(k + 7) = n;
    STORL(h) = false;
    STORL(h + 1) = d.survive;
    STORF(g) = TIME;
    // The holding current is the off-state leakage at VF: 0.001 kV across 1e6 ohm gives 1e-9 kA.
    STORF(g + 1) = d.vf / d.roff;
    STORF(g + 2) = d.vf;
    // Either sign is accepted from the caller: break-over is stored positive here and break-down
    // negative below, so the logic can compare V directly.
    STORF(g + 3) = std::fabs(d.vfb);
    STORF(g + 4) = d.trec;
    STORF(g + 5) = tg;
    STORF(g + 6) = -std::fabs(d.vrb);
    for (int j = 1; j <= 25; ++j) STOR(n + j) = 0.0;
    // Two steps back keeps both edge instants outside the window from TIME - DELT to TIME, so no
    // edge is pending at the start.
    STOR(n + 4) = -2.0 * DELT;
    STOR(n + 6) = d.vf / d.roff;
    STOR(n + 7) = d.vf;
    STOR(n + 15) = -2.0 * DELT;
    BRANCH_R(br, ss) = d.roff;
  }

  int w = gate;
  if (gate == 2) {
    if (gate2_sets_kind && kind <= 0) kind = pesw::GTO;
    w = -1;
  } else if (kind == pesw::DIODE) {
    // A diode counts as permanently gated on, leaving its voltage and current alone to switch it.
    w = 1;
    tg = 0.0;
  }
  // From GTO upward anything but 1 means off. A thyristor given 0 keeps 0, which neither fires it
  // nor interrupts it while it conducts.
  if (kind > 1 && w != 1) w = -1;

  double tfire = 0.0;
  int flag = 0;
  // With DELT 50 us and tg 20 us at TIME 1000 us, the edge lies at 980 us.
  if (tg > 0.0 && tg <= DELT) {
    tfire = TIME - tg;
    flag = 1;
    if (w == 1) STOR(n + 4) = tfire;
    if (w == -1) STOR(n + 15) = tfire;
  } else if (TIME - DELT < STOR(n + 4) && STOR(n + 4) < TIME) {
    tfire = STOR(n + 4);
    w = 1;
    flag = 1;
  } else if (TIME - DELT < STOR(n + 15) && STOR(n + 15) < TIME) {
    tfire = STOR(n + 15);
    w = -1;
    flag = 1;
  }
  // Must come before k+6 is overwritten, since it compares the new gate state with the previous
  // call's.
  if (flag == 0 && tg <= 0.0 && w != STORI(k + 6) && (w == 1 || (w == -1 && kind > pesw::THYRISTOR)) && !TIMEZERO &&
      INTERP(ss))
    edge_without_instant(name, ss, br, n, w, tg);
  STORI(k + 6) = w;
  STORF(g + 5) = tg;
  NSTORB = k;
  PESWITCH_LOGIC(tfire, flag);

  const double geq = GEQ(br, ss), gon = GON(br, ss), goff = GOFF(br, ss);
  // When ron is below 1 / GSHORT, conduction shows as a conductance under half of GOFF; otherwise
  // as one above the midpoint of GON and GOFF.
  const bool ideal = 1.0 / GSHORT(ss) > std::fabs(d.ron);
  STOR(n + 14) = (ideal ? geq < 0.5 * goff : geq > 0.5 * (gon + goff)) ? 1.0 : 0.0;
}

}  // namespace

// Splits on whether the branch is open. OPERATED is written to IORV first as the default, and a
// timed, voltage or current request then replaces it where the solution has something to watch.
void PESWITCH_LOGIC(double tfire, int flag) {
  const int k = NSTORB;
  const int h = STORI(k + 1), g = STORI(k + 2), ss = STORI(k + 4), br = STORI(k + 5), w = STORI(k + 6);
  const int n = STORI(k + 7);
  const int kind = STORI(k) - 10;
  // Done before the early return below, so a broken-down device also leaves the pointers past its
  // record.
  NSTORI = k + 8;
  NSTORL = h + 2;
  NSTORF = g + 7;
  NEXC = n + 25;
  if (STOR(n + 24) > 0.5) return;

  const double V = BRANCH_VOLTAGE(ss, br);
  const double I = CBR(br, ss);
  const double P = SWEVENT(br, ss);
  // Cleared once read, so each reported switching is dated only once.
  SWEVENT(br, ss) = kNoEvent;
  if (w != -1) STOR(n + 20) = 1.0;
  const double ih = STOR(n + 6), vf = STOR(n + 7);
  const bool interp = INTERP(ss);
  const bool timed = (flag & 1) != 0 && interp;

  // The instant the forward voltage rose through VF, interpolated inside
  // the last step.
  const double vp = STOR(n + 22);
  if (V > vf && vp <= vf) {
    // With vp = -1, V = 3 and vf = 1, s is 0.5 and the rise is dated 1.5 steps before TIME. The
    // guard avoids dividing by a vanishing difference.
    const double s = std::fabs(vp - V) > 1.0e-20 ? (vf - vp) / (V - vp) : 0.0;
    STOR(n + 21) = TIME - (2.0 - s) * DELT;
    if (STOR(n + 11) <= STOR(n + 21)) STOR(n + 23) = STOR(n + 21) - STOR(n + 11);
  }
  const double since_off_us = (TIME - STOR(n + 11)) * 1.0e6;

  if (OPENBR(br, ss)) {
    // P is the fraction of the step that ended at TIME - DELT: 0.25 puts the turn-off 1.75 steps
    // before TIME.
    if (P <= 1.0) STOR(n + 11) = TIME - (2.0 - P) * DELT;
    IORV(br, ss) = swkind::OPERATED;
    if (w == 1) {
      if (V > vf) {
        if (timed) {
          IORV(br, ss) = swkind::TIMED;
          SWTHR(br, ss) = tfire;
        } else {
          BRANCH_ON(ss, br, -13, ih);
          STOR(n + 10) = TIME;
        }
      } else if (V < STORF(g + 6)) {
        reverse_break_down(ss, br, n);
      } else if (interp) {
        IORV(br, ss) = swkind::VOLTAGE_RISES;
        SWTHR(br, ss) = vf;
      }
    } else if (V > STORF(g + 3)) {
      BRANCH_ON(ss, br, 6, 0.0);
      report("Forward break down of PESwitch");
      if (!STORL(h + 1)) {
        report("Permanent break down of PESwitch");
        STOR(n + 24) = 1.0;
      }
    } else if (V > vf) {
      // Forward voltage back within the recovery time refires the device.
      if (since_off_us < STORF(g + 4) && STORL(h)) {
        BRANCH_ON(ss, br, -13, ih);
        STOR(n + 10) = TIME - DELT;
      }
    } else if (V < STORF(g + 6)) {
      reverse_break_down(ss, br, n);
    }
  } else {
    STORL(h) = true;
    if (P <= 1.0) {
      STOR(n + 10) = TIME - (2.0 - P) * DELT;
      // A diode needs no firing delay, so its voltage rise is dated at its turn-on and n+25 comes
      // out as zero.
      if (kind == pesw::DIODE) STOR(n + 21) = STOR(n + 10);
    }
    IORV(br, ss) = swkind::OPERATED;
    if (w == -1) {
      if (I >= ih) {
        if (timed) {
          IORV(br, ss) = swkind::TIMED;
          SWTHR(br, ss) = tfire;
        } else {
          BRANCH_OFF(ss, br, 6, 0.0);
          STOR(n + 11) = TIME;
        }
      } else {
        late_turn_off(ss, br, n, kind);
      }
    } else if (I >= ih) {
      if (interp) {
        IORV(br, ss) = swkind::CURRENT_FALLS;
        SWTHR(br, ss) = ih;
      }
    } else {
      late_turn_off(ss, br, n, kind);
      // A gated device turns on again when forward biased.
      if (w == 1) {
        IORV(br, ss) = swkind::VOLTAGE_RISES;
        SWTHR(br, ss) = vf;
      }
    }
  }

  // Kept for the next call's crossing test. The intervals are then redone because this call may
  // have moved the turn-on or turn-off time; the order tests keep them from going negative.
  STOR(n + 22) = V;
  if (STOR(n + 11) <= STOR(n + 21)) STOR(n + 23) = STOR(n + 21) - STOR(n + 11);
  if (STOR(n + 21) <= STOR(n + 10)) STOR(n + 25) = STOR(n + 10) - STOR(n + 21);
}

void PESWITCH_SAFETY_MSG(double& counter, int kind, int br, int ss) {
  // The first warning is plain, the second adds "(Multiple)", and later ones are dropped.
  if (counter >= 2.0) return;
  counter += 1.0;
  Text12 label;
  PESWITCH_LABEL(kind, label);
  std::string line = ffmt::A(label.view(), 12);
  line += "Safety off: SS# ";
  line += ffmt::I(ss, 2);
  line += "   Br# ";
  line += ffmt::I(br, 4);
  if (counter == 2.0) line += " (Multiple)";
  ffmt::put_console_line(line);
}

void PESWITCH(int ss, int br, double ron, double roff, int gate, double tg, int& kind, int survive, double vfb,
              double vrb, double vf, double trec) {
  run_device("PESWITCH", ss, br, gate, tg, kind, {ron, roff, vfb, vrb, vf, trec, static_cast<bool>(INT2LOG(survive))},
             true);
}

void PESWITCH2(int ss, int br, double ron, double roff, int gate, double tg, int& kind, double vb, double vf,
               double trec) {
  run_device("PESWITCH2", ss, br, gate, tg, kind, {ron, roff, vb, vb, vf, trec, false}, true);
}

void PESWITCH_STORE(int kind, int survive, double ron, double roff, double vfb, double vrb, double vf, double trec) {
  check_kind(kind, "PESWITCH_STORE");
  RTCL(TAKE_RTCL(1)) = INT2LOG(survive);
  RTCI(TAKE_RTCI(1)) = kind;
  const int f = TAKE_RTCF(6);
  // PESWITCH3 unpacks these by position, so both orders must change together.
  const double v[6] = {ron, roff, vfb, vrb, vf, trec};
  for (int j = 0; j < 6; ++j) RTCF(f + j) = v[j];
}

void PESWITCH3(int ss, int br, int gate, double tg) {
  const bool survive = RTCL(TAKE_RTCL(1));
  // A local copy suffices, because run_device is told not to turn a diode into a GTO here.
  int kind = RTCI(TAKE_RTCI(1));
  const int f = TAKE_RTCF(6);
  const Device d{RTCF(f), RTCF(f + 1), RTCF(f + 2), RTCF(f + 3), RTCF(f + 4), RTCF(f + 5), survive};
  run_device("PESWITCH3", ss, br, gate, tg, kind, d, false);
}

void THYR25(int, int, int, double, double, int, double, double, double, double, double, double) {
  DISCONTINUED("THYR25");
}
