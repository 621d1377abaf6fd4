#include "models/transformers/three_phase_saturation.h"

#include <cmath>
#include <string_view>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nint.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_steps.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"
#include "models/control/limiters.h"
#include "models/transformers/transformer_arrays.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kSqrt2 = 1.414213562373095;
constexpr double kInvSqrt3 = 0.577350269189626;

// Slots of the 21-slot state (from 1).
enum Slot : int {
  HELD = 1,      // node-connected forms: the zero-sequence removal of the
                 // companion the stored matrix holds (2 with it, -2
                 // without; 1 and -1 in a state that kept no current
                 // sources, 0 in one that kept neither); branches:
                 // unused (it held the directions of the last step's
                 // voltages, which no step reads now)
  S2 = 2,        // 4 La D (scaled)
  S3 = 3,        // 0.5 / La (scaled)
  S4 = 4,        // branches: current of the characteristic at zero flux
  S5 = 5,        // knee flux
  SLOPE = 6,     // branches: slope in force of phase x (kA per kV s) at
                 // SLOPE + x; 0 unset
  S9 = 9,        // branches: flux-hold threshold current; node-connected
                 // forms: unused (as HELD on branches)
  BASE = 10,     // scale or voltage the characteristic's slots were
                 // computed for
  FLUX = 11,     // phase x (0, 1, 2): FLUX + 2x, its integrand one after
  CURRENT = 17,  // phase x: CURRENT + x
};
constexpr int kSlots = 21;
// The node-connected forms' slopes in force of phases A, B and C: the
// bank's one slope stood in slot 6 before each phase had its own, and the
// slots of the half step and the current at zero flux, which are worked
// out every step, took B's and C's, so that a state saved then still reads.
constexpr int kNodeSlope[3] = {6, 7, 4};
// The node-connected forms' current sources of phases A, B and C at the
// end of the last step, which the subsystem's previous Norton currents
// hold: a run from a snapshot needs them where its first step is cut. The
// decay rate and the phase advance that stood there before are worked out
// from the arguments every step.
constexpr int kNodeSource[3] = {8, 20, 21};
constexpr int kConstants = 15;
static_assert(kSlots == kSat3phSlots && BASE == kSat3phScaleSlot && kConstants == kSat3phConstants);

// The magnetising branch is solved with the network as a companion
// conductance of the slope in force, linearised about the flux the branch
// would reach if its voltage kept its last value: an explicit current, one
// step behind the network, grows by the ratio of the network's inductance
// to the branch's in every step as soon as the one exceeds the other. The
// slope in force is never below the characteristic's (below it the growing
// mode returns) and is renewed, with a new factorisation, when the
// characteristic's slope leaves the band from it down to it over
// (1 + 20 %)^2; it never falls below a tenth of the air-core slope, the
// slope at about 1.15 times the rated flux, so that a bank at its normal
// flux keeps its factors.
constexpr double kBand = 1.2;
constexpr double kFloor = 0.1;

// The characteristic of one phase from its data.
struct Curve {
  double w = 0.0;    // rad/s
  double x3 = 0.0;   // per unit
  double im = 0.0;   // per unit
  double vk = 0.0;   // per unit
  double la = 0.0;   // H
  double ipk = 0.0;  // kA
  double lk = 0.0;   // kV s
  double d = 0.0;    // the offset of the hyperbola, kV s
};

// Rating, voltage and frequency must be positive and the hyperbola through
// the rated point must exist; otherwise the constants are not finite.
Curve curve(std::string_view name, double S, double V, double Xair, double Vk, double f, double im) {
  Curve c;
  c.w = kTwoPi * f;
  c.x3 = std::fabs(Xair) < 0.002 ? 0.002 : std::fabs(Xair);
  c.im = LIMITER(1.0e-5, 0.99, im);
  c.vk = std::fabs(Vk) < 1.01 ? 1.25 : std::fabs(Vk);
  const bool rated = S > 0.0 && V > 0.0 && f > 0.0;
  c.la = c.x3 * V * V / (S * c.w);
  c.ipk = c.im * S * kSqrt2 / V;
  const double lr = kSqrt2 * V / c.w;
  c.lk = c.vk * lr;
  const double qa = c.la / (c.lk * c.lk), qb = (c.la * c.ipk - lr) / c.lk, qc = c.ipk * (c.la * c.ipk - lr + c.lk);
  const double disc = qb * qb - 4.0 * qa * qc;
  MODEL_CHECK(rated && disc >= 0.0, name, "Unrealistic saturation data");
  c.d = -0.5 * (qb + std::sqrt(disc)) / qa;
  return c;
}

double decay_rate(double T) {
  if (T > 5.0) return 0.1;
  if (T < -1.0e-8) return 0.5 / (-T);
  if (T < 0.01) return 0.0;
  return 0.5 / T;
}

// The current of the characteristic at zero flux, which it is made to pass
// through the origin with: from the hyperbola's two constants and the knee
// flux.
double zero_flux_current(double s2, double s3, double s5) { return s3 * (std::sqrt(s2 + s5 * s5) - s5); }

// The characteristic's slots from the hyperbola's two constants, the knee
// flux and the hold current, at the scale in force.
void fill_curve(int s, double s2, double s3, double s5) {
  STOR(s + S2 - 1) = s2;
  STOR(s + S3 - 1) = s3;
  STOR(s + S5 - 1) = s5;
}

// The prediction of one step for the three phases: the current of the
// characteristic at the predicted flux, the characteristic's slope there
// and the voltage the prediction held.
struct Prediction {
  double i[3] = {}, slope[3] = {}, v[3] = {};
  // The predicted flux and the characteristic's current there, before the
  // zero sequence is taken from the currents.
  double lam[3] = {}, c[3] = {};
};

// One step of the three phases of the state at STOR(s): the voltages v of
// the present phases, solved at the last instant, integrated with the
// decay rate r0 over the half step h into the stored fluxes and turned into
// their currents; then each phase's flux predicted one step on, from its
// voltage advanced by (a1, a2), which stands for the voltage of the coming
// instant in a balanced bank. A phase's flux is held while its current
// reaches the current hold (infinite: never); s4 is the characteristic's current
// at zero flux. With `start` the voltages are those of the run's start:
// they become the integrand, and the fluxes stay where they stand.
void integrate(int s, const bool (&present)[3], const double (&v)[3], double a1, double a2, double r0, double h,
               double s4, double hold, bool zero_sequence, Prediction& pr, bool start = false) {
  auto st = [s](int slot) -> double& { return STOR(s + slot - 1); };
  double vs[3] = {v[0], v[1], v[2]};
  double va[3] = {a1 * v[0] + a2 * (v[2] - v[1]), a1 * v[1] + a2 * (v[0] - v[2]), a1 * v[2] + a2 * (v[1] - v[0])};
  if (zero_sequence) {
    const double zs = (vs[0] + vs[1] + vs[2]) / 3.0, za = (va[0] + va[1] + va[2]) / 3.0;
    for (int x = 0; x < 3; ++x) {
      vs[x] -= zs;
      va[x] -= za;
    }
  }
  // The characteristic at the flux l: its current and slope.
  const double s2 = st(S2), s3 = st(S3), s5 = st(S5);
  auto current = [=](double l, double& slope) {
    const double d = std::fabs(l) - s5, root = std::sqrt(s2 + d * d);
    slope = s3 * (1.0 + d / root);
    const double i = s3 * (d + root) - s4;
    return l < 0.0 ? -i : i;
  };
  for (int x = 0; x < 3; ++x) {
    double& cur = st(CURRENT + x);
    if (!present[x]) {
      cur = pr.i[x] = pr.slope[x] = pr.v[x] = 0.0;
      continue;
    }
    double& flux = st(FLUX + 2 * x);
    double& integrand = st(FLUX + 2 * x + 1);
    const double lold = flux, uold = integrand;
    const double u = vs[x] - r0 * lold;
    integrand = u;
    const double l = start ? lold : lold + h * (uold + u);
    double slope = 0.0;
    cur = current(l, slope);
    if (!(std::fabs(cur) >= hold)) flux = l;
    pr.v[x] = va[x];
    pr.lam[x] = flux + h * (u + va[x] - r0 * flux);
    pr.i[x] = pr.c[x] = current(pr.lam[x], pr.slope[x]);
  }
  if (zero_sequence) {
    const double z = (st(CURRENT) + st(CURRENT + 1) + st(CURRENT + 2)) / 3.0;
    const double zp = (pr.i[0] + pr.i[1] + pr.i[2]) / 3.0;
    for (int x = 0; x < 3; ++x) {
      st(CURRENT + x) -= z;
      pr.i[x] -= zp;
    }
  }
}

// The slope in force after a step whose predicted flux has the
// characteristic's slope sl: the one in force (su, 0 when unset) while sl
// lies in its band, else the band's top over sl, never below the floor.
double slope_in_force(double su, double sl, double floor) {
  if (su > 0.0 && sl <= su && sl * (kBand * kBand) >= su) return su;
  return std::fmax(kBand * sl, floor);
}

// The magnetising branches the network solution settles inside the step.
// A companion linearised about the predicted flux is solved with the
// network; where the current the characteristic gives at the flux solved
// for is not the companion's, the difference, carried into the next step,
// grows from step to step past a knee and sets the voltage swinging below
// it. Such an interval is linearised again about the point it reached and
// solved again (SAT_SETTLE), until the trapezoidal rule holds on the
// characteristic itself. Where the engine cuts the step (at a switching,
// or at half an interval to damp an alternation) the fluxes follow the
// network's states to the cut (SAT_CUT), the companion is made again for
// the interval from there (SAT_RESTART), and the step's end keeps the flux
// of the cut back to it (SAT_SOLVED). Where the characteristic's slope
// changes inside a step the trapezoidal rule alternates after it,
// undamped: the step's end is solved again with every state held there
// (SAT_KINKED, SAT_HELD, SAT_RENEWED).
//
// Each call of a model finds its entry by its first storage slot, which
// the case's fixed order of calls keeps, and writes the linearisation its
// companion stands for; the calls come in that order, so the entry after
// the last one found is nearly always the next.
struct Settled {
  int s = 0, ss = 0;
  bool fresh = false;  // linearised for this step, the step not yet solved
  bool node = false, zero_sequence = false;
  bool present[3] = {};
  int p[3] = {}, q[3] = {}, b[3] = {};
  int slot[3] = {};  // the slopes in force
  double h = 0.0, r0 = 0.0, s4 = 0.0;
  // The interval solved for: its start as a share of the step, and per
  // phase the flux and integrand there; the flux where the solution was
  // last cut inside it.
  double ea = 0.0;
  double la[3] = {}, ua[3] = {}, lcut[3] = {};
  // Restarted inside the step; the node forms' current sources of the
  // step before.
  bool restarted = false;
  double jd[3] = {};
  // The rated peak voltage of a phase; the current the tolerance of a
  // settled step is a share of below the knee.
  double peak = 0.0, hold = 0.0;
  // Per phase, the flux of the step before the step's start (none at time
  // zero; a run from a snapshot has it in the state) and the fluxes'
  // second difference over a step about the step's start.
  bool before_known = false;
  double lp[3] = {}, curv[3] = {};
  double w = 0.0;  // the rated angular frequency
  // Per phase, the point of the linearisation: flux, the characteristic's
  // current there (with its zero sequence), the voltage (without), and the
  // companion's current source.
  double lam[3] = {}, c[3] = {}, v[3] = {}, j[3] = {};
  // The characteristic kinked inside the step (SAT_KINKED); per phase the
  // flux of the step's end. `solved`: the step was solved for, so that its
  // end can be solved again with every state held.
  bool kinked = false, solved = false;
  double lend[3] = {};
};
constexpr int kMaxSettled = 512;
Settled settled[kMaxSettled];
int nsettled = 0, next_settled = 0;

Settled& settled_entry(std::string_view name, int s) {
  if (next_settled < nsettled && settled[next_settled].s == s) return settled[next_settled++];
  for (int k = 0; k < nsettled; ++k)
    if (settled[k].s == s) {
      next_settled = k + 1;
      return settled[k];
    }
  if (nsettled == kMaxSettled) {
    ffmt::console("ERROR: More than ", kMaxSettled, " saturable magnetising banks in the case");
    ERRSTOP(name, stopkind::GENERAL);
  }
  settled[nsettled] = Settled{};
  settled[nsettled].s = s;
  next_settled = nsettled + 1;
  return settled[nsettled++];
}

// Calls f(e) for each entry of subsystem ss linearised for this step.
template <class F>
void for_fresh(int ss, F&& f) {
  for (int k = 0; k < nsettled; ++k)
    if (settled[k].fresh && settled[k].ss == ss) f(settled[k]);
}

// The companion's current source of each present phase from its point of
// linearisation and slope in force: P c - P (g v) without zero sequence,
// c - g v with it.
void companion_sources(const Settled& e, const double (&g)[3], double (&j)[3]) {
  double cz = 0.0, wz = 0.0;
  if (e.zero_sequence) {
    cz = (e.c[0] + e.c[1] + e.c[2]) / 3.0;
    wz = (g[0] * e.v[0] + g[1] * e.v[1] + g[2] * e.v[2]) / 3.0;
  }
  for (int x = 0; x < 3; ++x) j[x] = e.present[x] ? (e.c[x] - cz) - (g[x] * e.v[x] - wz) : 0.0;
}

// The characteristic's current and slope at the flux l (the slots of the
// state at s).
double characteristic(int s, double s4, double l, double& slope) {
  const double s2 = STOR(s + S2 - 1), s3 = STOR(s + S3 - 1), s5 = STOR(s + S5 - 1);
  const double d = std::fabs(l) - s5, root = std::sqrt(s2 + d * d);
  slope = s3 * (1.0 + d / root);
  const double i = s3 * (d + root) - s4;
  return l < 0.0 ? -i : i;
}

// A solved flux is on the slope its companion assumed while the current
// the characteristic gives there is the companion's within the first share
// of it, or within the second of the hold current, the scale of the
// currents below the knee. Looser, the companion's error is carried into
// the network's history as a current one step behind: after a knee its
// voltage then swings for a few cycles of the source inductance with the
// companion's floor. Without chatter removal the tighter pair, since
// nothing damps the alternation that the looser error feeds (beside a
// model's bus it stood 12 % of the source's peak off the rule). Elsewhere
// the looser, where each step's end is solved again at a kink (below):
// there the tighter pair moved the banks' figures against their stiff
// solutions by 0.03 % of the peak at most, and cost a second
// factorisation at most steps of a bank near its rated voltage.
constexpr double kLooseTol = 1.0e-4, kLooseHold = 1.0e-3;
constexpr double kSettleTol = 1.0e-6;
constexpr double kSettleHold = 1.0e-6;
// A slope at the step's end beyond this factor of the one at its start, or
// below its inverse, is a kink of the characteristic.
constexpr double kKink = 1.2;

// Moves the node-connected bank's companion in the nodal matrix by the
// conductance dg[x] of each present phase x between its nodes p and q.
// Without zero sequence the bank's currents are the projection P that
// removes it of the phases' currents, and these follow the projected
// voltages: the companion is P diag(dg) P, whose entries are
// dg[x] on the diagonal less (dg[x] + dg[y]) / 3 plus the sum of dg / 9.
// A renewed linearisation also when the companion comes or goes (the
// injection switched, Vk made zero or not): the step's injection stands
// for the bank at the step's end, and a step re-solved at its start or cut
// at half an interval with it would put the bank's history at the wrong
// instant.
void stamp_bank(int ss, const int (&p)[3], const int (&q)[3], const bool (&present)[3], bool zero_sequence,
                const double (&dg)[3]) {
  const double sum = zero_sequence ? dg[0] + dg[1] + dg[2] : 0.0;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) {
      if (!present[x] || !present[y]) continue;
      double m = x == y ? dg[x] : 0.0;
      if (zero_sequence) m += sum / 9.0 - (dg[x] + dg[y]) / 3.0;
      if (m != 0.0) MODEL_PORT_G(ss, p[x], q[x], p[y], q[y], m, true);
    }
}

// Each present phase's voltage in the node voltages v(j) of the entry's
// subsystem, less their zero sequence where the bank removes it.
template <class V>
void phase_voltages(const Settled& e, V v, double (&out)[3]) {
  for (int x = 0; x < 3; ++x)
    out[x] = e.present[x] ? (e.p[x] > 0 ? v(e.p[x]) : 0.0) - (e.q[x] > 0 ? v(e.q[x]) : 0.0) : 0.0;
  if (e.zero_sequence) {
    const double z = (out[0] + out[1] + out[2]) / 3.0;
    for (double& y : out) y -= z;
  }
}
void solved_voltages(const Settled& e, double (&out)[3]) {
  phase_voltages(
      e, [](int j) { return VSOL(j); }, out);
}
void node_voltages(const Settled& e, double (&out)[3]) {
  phase_voltages(
      e, [ss = e.ss](int j) { return VNODE(j, ss); }, out);
}

// What a bank's step gives its entry besides its phases' nodes, branches,
// slots and current sources.
struct StepOf {
  int ss;
  double h, r0, s4, peak, hold, w;
};

// A step's first interval begins, the entry's phases set: the constants of
// the step, each phase's flux and integrand at its start from the state at
// e.s, the prediction pr its companion was linearised about, the voltages
// of the start, the directions of the step before from the state, and the
// fluxes lp of the step before.
void start_step(Settled& e, const StepOf& k, const Prediction& pr, const double (&lp)[3]) {
  e.ss = k.ss;
  e.fresh = true;
  e.ea = 0.0;
  e.h = k.h;
  e.r0 = k.r0;
  e.s4 = k.s4;
  e.peak = k.peak;
  e.hold = k.hold;
  e.w = k.w;
  e.before_known = !TIMEZERO;
  for (int x = 0; x < 3; ++x) {
    e.la[x] = e.lcut[x] = STOR(e.s + FLUX + 2 * x - 1);
    e.ua[x] = STOR(e.s + FLUX + 2 * x);
    e.lam[x] = pr.lam[x];
    e.c[x] = pr.c[x];
    e.v[x] = pr.v[x];
    e.lp[x] = lp[x];
    e.curv[x] = 0.0;
  }
}

// Phase x's flux at the end of the interval solved for, its voltage there v.
double interval_end(const Settled& e, int x, double v) { return e.la[x] + e.h * (e.ua[x] + v - e.r0 * e.la[x]); }

// Phase x's flux at the share G of the interval solved for, its voltage at
// the end v. The engine takes the network's states there on the straight
// line between the interval's ends, which misses a flux by G (1 - G) / 2
// times its second difference over a step, always the same way near a
// flux peak: summed over the cuts of an inrush's cycles the fluxes drain
// their offset like a loss. The second difference is the fluxes' of the
// step before, the step's start and the first interval's end: a flux does
// not carry the trapezoidal rule's alternation, which a voltage's change
// over the interval would take for curvature.
double cut_flux(const Settled& e, int x, double v, double G) {
  return e.la[x] + G * (interval_end(e, x, v) - e.la[x]) - 0.5 * G * (1.0 - G) * e.curv[x];
}

// The entry's companion linearised again, for each phase of `which`, about
// the flux lam reached with the voltage v, where the characteristic gives
// the current c at the slope sl: its matrix entries (marked as a renewed
// linearisation) and current sources moved.
void relinearise_at(Settled& e, const bool (&which)[3], const double (&lam)[3], const double (&c)[3],
                    const double (&sl)[3], const double (&v)[3]) {
  const int ss = e.ss;
  double dg[3] = {}, g[3] = {};
  for (int x = 0; x < 3; ++x) {
    if (!e.present[x]) continue;
    double& su = STOR(e.s + e.slot[x] - 1);
    if (which[x]) {
      dg[x] = e.h * (sl[x] - su);
      su = sl[x];
      e.lam[x] = lam[x];
      e.c[x] = c[x];
      e.v[x] = v[x];
    }
    g[x] = e.h * su;
  }
  double j[3];
  companion_sources(e, g, j);
  if (e.node) stamp_bank(ss, e.p, e.q, e.present, e.zero_sequence, dg);
  // Inside the step the engine carries a model's current source from one
  // interval to the next by extrapolation from its value of the step
  // before: there both hold the companion's, which then stands for the
  // whole interval.
  const bool inside = e.ea > 0.0;
  for (int x = 0; x < 3; ++x) {
    if (!e.present[x]) continue;
    if (e.node) {
      const double dj = j[x] - e.j[x];
      const double dd = inside ? j[x] - e.jd[x] : 0.0;
      if (e.q[x] > 0) {
        CNORTON(e.q[x], ss) += dj;
        CNORTOND(e.q[x], ss) += dd;
      }
      if (e.p[x] > 0) {
        CNORTON(e.p[x], ss) -= dj;
        CNORTOND(e.p[x], ss) -= dd;
      }
      if (inside) e.jd[x] = j[x];
    } else {
      MODEL_BRANCH_G(ss, e.b[x], g[x], true);
      CCBR(e.b[x], ss) = j[x];
      if (inside) CCBRD(e.b[x], ss) = j[x];
    }
    e.j[x] = j[x];
  }
}

}  // namespace

void SAT3PH_SETUP(int ba, int bb, int bc, int ss, double S, double V, double Xair, double Vk, double f, double T,
                  double Im, double Tclip) {
  constexpr std::string_view name = "SAT3PH_SETUP";
  const int b[3] = {ba, bb, bc};
  for (const int x : b)
    if (x != 0) CHKBRANCH(name, x, ss);
  const Curve c = curve(name, S, V, Xair, Vk, f, 0.01 * Im);

  const int r = TAKE_RTCF(kConstants);
  RTCF(r) = decay_rate(T);
  const double eps = ba != 0 && bb != 0 && bc != 0 ? c.w * DELT : 0.0;
  RTCF(r + 1) = 1.0 - eps * eps;
  RTCF(r + 2) = eps * kInvSqrt3;
  // The model supplies each branch's conductance, in the stored matrix
  // too, and its history current: at first the floor's, which the run
  // half's first step moves where the flux needs it.
  for (const int x : b) {
    if (x == 0) continue;
    MODEL_BRANCH_G(ss, x, 0.5 * DELT * kFloor * 0.5 / c.la);
    DEFRDBR(x, ss) = true;
    const int h = HARM_APPEND(name);
    HARM_KIND(h) = 9;
    HARM_SS(h) = ss;
    HARM_BR(h) = x;
  }
  RTCF(r + 3) = c.x3;
  RTCF(r + 4) = c.im;
  RTCF(r + 5) = c.vk;
  RTCF(r + 6) = Tclip;
  RTCF(r + 7) = c.w;
  RTCF(r + 8) = S;
  RTCF(r + 9) = 4.0 * c.la * c.d;
  RTCF(r + 10) = 0.5 / c.la;
  RTCF(r + 11) = c.lk;
  RTCF(r + 12) = RTCF(r + 13) = 0.0;
  RTCF(r + 14) = 1.2 * c.ipk;
}

std::array<Sat3phSlot, 5> SAT3PH_CURVE_SLOTS(int r, double k) {
  const double s2 = RTCF(r + 9) * k * k, s3 = RTCF(r + 10) / (k * k), s5 = RTCF(r + 11) * k;
  return {{{S2, s2}, {S3, s3}, {S5, s5}, {S9, RTCF(r + 14) / k}, {S4, zero_flux_current(s2, s3, s5)}}};
}

void SAT3PH_RUN(int ba, int bb, int bc, int ss, double K, int inject) {
  const int r = TAKE_RTCF(kConstants);
  const int s = TAKE_STOR(kSlots);
  auto st = [s](int slot) -> double& { return STOR(s + slot - 1); };
  const double k = K < 0.001 ? 0.001 : K;
  // The characteristic at the flux base K: knee and slopes move with it,
  // the slopes in force too.
  if (TIMEZERO || std::fabs(k - st(BASE)) >= 0.001) {
    const double s3 = st(S3);
    for (const Sat3phSlot& c : SAT3PH_CURVE_SLOTS(r, k)) st(c.slot) = c.value;
    if (s3 > 0.0)
      for (int x = 0; x < 3; ++x) st(SLOPE + x) *= st(S3) / s3;
    st(BASE) = k;
  }
  const int b[3] = {ba, bb, bc};
  const bool present[3] = {ba != 0, bb != 0, bc != 0};
  double v[3];
  for (int x = 0; x < 3; ++x) v[x] = present[x] ? BRANCH_VOLTAGE(ss, b[x]) : 0.0;
  // The zero-sequence removal is kept for a state that holds no air-core
  // reactance; the set-up always stores at least 0.002.
  const bool zero_sequence = present[0] && present[1] && present[2] && RTCF(r + 3) <= 1.0e-6;
  const double h = 0.5 * DELT;
  Prediction pr;
  double lp[3];
  for (int x = 0; x < 3; ++x) lp[x] = st(FLUX + 2 * x);
  integrate(s, present, v, RTCF(r + 1), RTCF(r + 2), RTCF(r), h, st(S4), TIME <= RTCF(r + 6) ? st(S9) : HUGE_VAL,
            zero_sequence, pr);
  const double floor = kFloor * st(S3);
  for (int x = 0; x < 3; ++x) {
    double& su = st(SLOPE + x);
    if (inject == 0) {
      // No saturation branch at all.
      st(CURRENT + x) = 0.0;
      su = 0.0;
      if (present[x]) {
        MODEL_BRANCH_G(ss, b[x], 0.0);
        CCBR(b[x], ss) = 0.0;
      }
      continue;
    }
    if (!present[x]) continue;
    su = slope_in_force(su, pr.slope[x], floor);
    const double g = h * su;
    MODEL_BRANCH_G(ss, b[x], g, true);
    // The branch then carries the predicted current moved by the
    // companion's current for the voltage's departure from the predicted.
    CCBR(b[x], ss) = pr.i[x] - g * pr.v[x];
  }
  // Settled by the network solution, unless the removal of the zero
  // sequence, which the set-up never leaves, couples the branches.
  if (inject == 0 || zero_sequence) return;
  Settled& e = settled_entry("SAT3PH_RUN", s);
  e.node = e.zero_sequence = false;
  for (int x = 0; x < 3; ++x) {
    e.present[x] = present[x];
    e.b[x] = b[x];
    e.p[x] = present[x] ? IEF(b[x], ss) : 0;
    e.q[x] = present[x] ? IET(b[x], ss) : 0;
    e.slot[x] = SLOPE + x;
    e.j[x] = present[x] ? CCBR(b[x], ss) : 0.0;
  }
  // The knee flux at the rated frequency over the knee in per unit.
  start_step(e, {ss, h, RTCF(r), st(S4), RTCF(r + 11) * RTCF(r + 7) / RTCF(r + 5), st(S9), RTCF(r + 7)}, pr, lp);
}

namespace {

// The node-connected forms: phase x between nodes p[x] and q[x]; br the
// branches of TSAT21B (null for TSAT21), nll TSAT21's no-load losses.
void node_saturation(std::string_view name, const int (&p)[3], const int (&q)[3], const int* br, int ss, double S,
                     double V, double Xair, double Vk, double f, double T, double Im, double nll, int inject) {
  const int s = TAKE_STOR(kSlots);
  auto st = [s](int slot) -> double& { return STOR(s + slot - 1); };
  const int n = NBUS(ss);
  bool present[3];
  for (int x = 0; x < 3; ++x) present[x] = p[x] >= 0 && q[x] >= 0 && p[x] + q[x] != 0 && p[x] <= n && q[x] <= n;
  const bool all = present[0] && present[1] && present[2];

  if (TIMEZERO) {
    if (!present[0] && !present[1] && !present[2]) OUTMSG(403, 0, 0, 0, 0.0, 0.0, "TSAT21");
    (void)curve(name, S, V, Xair, Vk, f, Im);
    if (br == nullptr && nll > 1.0e-10) {
      ffmt::console("Warning - The No Load Losses specified in the");
      ffmt::console("TSAT21 argument list are non-zero!");
      ffmt::console("This feature has been disabled in TSAT21 because");
      ffmt::console("the losses should be placed across each winding,");
      ffmt::console("not to ground.  Update your MIRVO component to");
      ffmt::console("make the NLL argument 0.0 and then put");
      ffmt::console("resistors across each winding.");
    }
    for (int x = 0; x < 3; ++x) {
      if (!present[x]) continue;
      if (p[x] > 0) NORTONFLAG(p[x], ss) = true;
      if (q[x] > 0) NORTONFLAG(q[x], ss) = true;
    }
    // A high resistance across each winding branch, whatever its phase.
    if (br != nullptr) {
      const double rv = 50.0 * V * V / S;
      for (int x = 0; x < 3; ++x)
        if (br[x] > 0) VARR_INIT(ss, br[x], rv, 5000000.0 * DELT / rv);
    }
  }

  // The companion may come at any step (the injection switched on, Vk made
  // non-zero, the zero sequence removed), but the matrix's pattern is fixed
  // at a run's first factorisation: every entry it may move is placed
  // then, at zero while it is off.
  if (FIRSTSTEP)
    for (int x = 0; x < 3; ++x)
      for (int y = 0; y < 3; ++y)
        if (present[x] && present[y] && (x == y || all)) MODEL_PORT_PLACE(ss, p[x], q[x], p[y], q[y]);

  // The slopes in force that the stored matrix holds.
  const double h = 0.5 * DELT;
  double stamped[3], su[3];
  // A state that never kept its removal (slot 1) held the bank's one slope.
  for (int x = 0; x < 3; ++x) stamped[x] = su[x] = st(st(HELD) == 0.0 ? kNodeSlope[0] : kNodeSlope[x]);
  const bool stands = stamped[0] != 0.0 || stamped[1] != 0.0 || stamped[2] != 0.0;
  // The characteristic follows the voltage and the knee: a knee set during
  // the run (from 0, which stands for 1.25, say) is the knee in force.
  const double knee = (std::fabs(Vk) < 1.01 ? 1.25 : std::fabs(Vk)) * (kSqrt2 * V / (kTwoPi * f));
  if (TIMEZERO || std::fabs(V - st(BASE)) >= 1.0e-6 || std::fabs(knee - st(S5)) > 1.0e-9 * std::fabs(knee)) {
    const double s3 = st(S3);
    const Curve c = curve(name, S, V, Xair, Vk, f, Im);
    fill_curve(s, 4.0 * c.la * c.d, 0.5 / c.la, c.lk);
    if (s3 > 0.0)
      for (double& u : su) u *= st(S3) / s3;
    st(BASE) = V;
  }
  const bool zero_sequence = Xair <= 1.0e-6 && all;
  // A state that never kept the removal its companion was stamped with had
  // it from Xair, as now.
  const bool held = st(HELD) == 0.0 ? zero_sequence : st(HELD) > 0.0;
  // The current sources of the last step, where the state kept them.
  double jd[3] = {};
  if (std::fabs(st(HELD)) == 2.0)
    for (int x = 0; x < 3; ++x) jd[x] = st(kNodeSource[x]);
  // Switched off, or injecting nothing: no saturation branch at all. A
  // companion of the other removal is taken out whole, to be stamped anew.
  const bool off = std::fabs(Vk) < 1.0e-6;
  if (stands && (off || inject == 0 || held != zero_sequence)) {
    const double dg[3] = {-h * stamped[0], -h * stamped[1], -h * stamped[2]};
    stamp_bank(ss, p, q, present, held, dg);
    for (double& u : stamped) u = 0.0;
  }
  if (off || inject == 0) {
    for (int x = 0; x < 3; ++x) st(kNodeSlope[x]) = st(kNodeSource[x]) = 0.0;
    if (off) return;
  }

  double v[3];
  for (int x = 0; x < 3; ++x)
    v[x] = present[x] ? (p[x] != 0 ? VNODE(p[x], ss) : 0.0) - (q[x] != 0 ? VNODE(q[x], ss) : 0.0) : 0.0;
  Prediction pr;
  // A run from data starts its fluxes at the voltages of time zero: an
  // integrand from zero there would add half a step of them.
  const double hold = 1.2 * LIMITER(1.0e-5, 0.99, Im) * S * kSqrt2 / V;
  double lp[3];
  for (int x = 0; x < 3; ++x) lp[x] = st(FLUX + 2 * x);
  const double eps = all ? kTwoPi * f * DELT : 0.0, r0 = decay_rate(T);
  integrate(s, present, v, 1.0 - eps * eps, eps * kInvSqrt3, r0, h, zero_flux_current(st(S2), st(S3), st(S5)),
            Vk < 0.0 ? hold : HUGE_VAL, zero_sequence, pr, TIMEZERO);
  if (inject == 0) {
    for (int x = 0; x < 3; ++x) st(CURRENT + x) = 0.0;
    return;
  }
  // Each phase's own slope in force: the companion is the step's Jacobian
  // with each slope moved into its band. A slope shared by the bank, that
  // of its steepest phase, would hold the voltages of the phases below
  // their knee (without zero sequence, their difference) at the predicted
  // ones while one phase saturates.
  double dg[3] = {}, w[3] = {};
  bool moved = false;
  for (int x = 0; x < 3; ++x) {
    if (!present[x]) {
      st(kNodeSlope[x]) = 0.0;
      continue;
    }
    su[x] = slope_in_force(su[x], pr.slope[x], kFloor * st(S3));
    dg[x] = h * (su[x] - stamped[x]);
    moved = moved || su[x] != stamped[x];
    st(kNodeSlope[x]) = su[x];
    w[x] = h * su[x] * pr.v[x];
  }
  if (moved) stamp_bank(ss, p, q, present, zero_sequence, dg);
  st(HELD) = zero_sequence ? 2.0 : -2.0;
  // The companion's current at the predicted voltages, which hold no zero
  // sequence when it is removed: P diag(g) P v = P diag(g) v.
  const double wz = zero_sequence ? (w[0] + w[1] + w[2]) / 3.0 : 0.0;
  Settled& e = settled_entry(name, s);
  e.node = true;
  e.zero_sequence = zero_sequence;
  for (int x = 0; x < 3; ++x) {
    e.present[x] = present[x];
    e.p[x] = p[x];
    e.q[x] = q[x];
    e.b[x] = br != nullptr ? br[x] : 0;
    e.slot[x] = kNodeSlope[x];
    e.j[x] = 0.0;
    e.jd[x] = jd[x];
    if (!present[x]) continue;
    const double i = pr.i[x] - (w[x] - wz);
    e.j[x] = i;
    if (q[x] > 0) CNORTON(q[x], ss) += i;
    if (p[x] > 0) CNORTON(p[x], ss) -= i;
  }
  start_step(e, {ss, h, r0, zero_flux_current(st(S2), st(S3), st(S5)), kSqrt2 * V, hold, kTwoPi * f}, pr, lp);
}

}  // namespace

void TSAT21(int pa, int qa, int pb, int qb, int pc, int qc, int ss, double S, double V, double Xair, double Vk,
            double f, double T, double Im, double nll, int inject) {
  if (TIMEZERO) CHKSS("TSAT21", ss);
  node_saturation("TSAT21", {pa, pb, pc}, {qa, qb, qc}, nullptr, ss, S, V, Xair, Vk, f, T, Im, nll, inject);
}

void TSAT21B(int ba, int bb, int bc, int ss, double S, double V, double Xair, double Vk, double f, double T, double Im,
             int inject) {
  const int b[3] = {ba, bb, bc};
  // Checked once, before the branches' end nodes are read.
  if (TIMEZERO)
    for (const int x : b)
      if (x != 0) CHKBRANCH("TSAT21B", x, ss);
  int p[3], q[3];
  for (int x = 0; x < 3; ++x) {
    p[x] = b[x] != 0 ? IEF(b[x], ss) : 0;
    q[x] = b[x] != 0 ? IET(b[x], ss) : 0;
  }
  node_saturation("TSAT21B", p, q, b, ss, S, V, Xair, Vk, f, T, Im, 0.0, inject);
}

void SAT_RUN_START() { nsettled = next_settled = 0; }

bool SAT_PENDING(int ss) {
  for (int k = 0; k < nsettled; ++k)
    if (settled[k].fresh && settled[k].ss == ss) return true;
  return false;
}

bool SAT_SETTLE(int ss, bool relinearise) {
  bool unsettled = false;
  for_fresh(ss, [&](Settled& e) {
    const int s = e.s;
    // The point the solution reached: each phase's flux as the trapezoidal
    // rule carries it over the interval to the solved voltages.
    double v[3];
    solved_voltages(e, v);
    double lam[3] = {}, c[3] = {}, sl[3] = {};
    bool off[3] = {};
    bool any = false;
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      lam[x] = interval_end(e, x, v[x]);
      c[x] = characteristic(s, e.s4, lam[x], sl[x]);
      // The current the branch draws there, less the companion's.
      const double su = STOR(s + e.slot[x] - 1), dl = lam[x] - e.lam[x];
      const double miss = c[x] - e.c[x] - su * dl;
      const bool tight = !REMCHAT(ss);
      off[x] = std::fabs(miss) > std::fmax((tight ? kSettleTol : kLooseTol) * std::fabs(c[x]),
                                           (tight ? kSettleHold : kLooseHold) * e.hold);
      any = any || off[x];
    }
    if (!any) return;
    unsettled = true;
    if (relinearise) relinearise_at(e, off, lam, c, sl, v);
  });
  return unsettled;
}

void SAT_CUT(int ss, double G) {
  for_fresh(ss, [&](Settled& e) {
    double v[3];
    solved_voltages(e, v);
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      if (e.ea == 0.0 && e.before_known) {
        // A knee's edge is no curvature the other states share.
        const double d2 = interval_end(e, x, v[x]) - 2.0 * e.la[x] + e.lp[x], dt = 2.0 * e.h;
        e.curv[x] = std::fabs(d2) <= 2.0 * e.w * e.peak * dt * dt ? d2 : 0.0;
      }
      e.lcut[x] = cut_flux(e, x, v[x], G);
    }
  });
}

namespace {

// Every present phase of entry e linearised again about the flux lam it
// reaches at the voltages v, at the characteristic's slope there.
void relinearise_all(Settled& e, const double (&lam)[3], const double (&v)[3]) {
  double c[3] = {}, sl[3] = {};
  bool all[3] = {};
  for (int x = 0; x < 3; ++x) {
    if (!e.present[x]) continue;
    c[x] = characteristic(e.s, e.s4, lam[x], sl[x]);
    all[x] = true;
  }
  relinearise_at(e, all, lam, c, sl, v);
}

}  // namespace

void SAT_SWITCHED(int ss, double E) {
  for_fresh(ss, [&](Settled& e) {
    double v[3];
    node_voltages(e, v);
    // The companion holds for the interval's remainder from here on: the
    // engine's injection at the instant takes it whole.
    e.ea = E;
    relinearise_all(e, e.lcut, v);
  });
}

void SAT_RESTART(int ss, double E) {
  for_fresh(ss, [&](Settled& e) {
    double v[3];
    node_voltages(e, v);
    // The interval now starts at E from the flux of the cut and the
    // voltages there; its companion is linearised about the flux that
    // voltages holding would reach, at the characteristic's slope.
    e.ea = E;
    e.restarted = true;
    double lam[3] = {};
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      e.la[x] = e.lcut[x];
      e.ua[x] = v[x] - e.r0 * e.la[x];
      lam[x] = interval_end(e, x, v[x]);
    }
    relinearise_all(e, lam, v);
  });
}

namespace {

// Each phase's integrand of the state at e.s made the one with which the
// next step's integral from the flux of the step's start to the voltages
// vend of the step's end reaches the flux e.lend of the step's end.
void end_integrands(const Settled& e, const double (&vend)[3]) {
  for (int x = 0; x < 3; ++x) {
    if (!e.present[x]) continue;
    const double start = STOR(e.s + FLUX + 2 * x - 1);
    STOR(e.s + FLUX + 2 * x) = (e.lend[x] - start) / e.h - vend[x] + e.r0 * start;
  }
}

}  // namespace

void SAT_SOLVED(int ss) {
  for (int k = 0; k < nsettled; ++k) {
    Settled& e = settled[k];
    if (e.ss != ss) continue;
    e.kinked = e.solved = false;
    if (e.fresh) {
      // Each phase's flux at the step's end, the last interval's cut back
      // there where the step went on from inside it, and whether the
      // characteristic's slope there differs from the one at the step's
      // start by more than the factor kKink (not at time zero, whose start
      // is no solution).
      double vsol[3], vend[3];
      solved_voltages(e, vsol);
      node_voltages(e, vend);
      bool kinked = false;
      for (int x = 0; x < 3; ++x) {
        if (!e.present[x]) continue;
        e.lend[x] = e.restarted ? cut_flux(e, x, vsol[x], 1.0 - e.ea) : interval_end(e, x, vsol[x]);
        double s0 = 0.0, s1 = 0.0;
        characteristic(e.s, e.s4, STOR(e.s + FLUX + 2 * x - 1), s0);
        characteristic(e.s, e.s4, e.lend[x], s1);
        kinked = kinked || (e.before_known && (s1 > kKink * s0 || s0 > kKink * s1));
      }
      e.solved = true;
      e.kinked = kinked;
      // The step's end is the last interval's solution (VSOL) taken back
      // to the step's end (VNODE), and its flux the one cut there: the
      // stored flux stays the step's start's.
      if (e.restarted) end_integrands(e, vend);
      if (e.node)
        for (int x = 0; x < 3; ++x) STOR(e.s + kNodeSource[x] - 1) = e.j[x];
    }
    e.restarted = e.fresh = false;
    for (int x = 0; x < 3; ++x) e.jd[x] = e.j[x];
  }
}

double SAT_NODE_SOURCES(int ss, int n, bool before) {
  double j = 0.0;
  for (int k = 0; k < nsettled; ++k) {
    const Settled& e = settled[k];
    if (e.ss != ss || !e.node || !(e.fresh || e.solved)) continue;
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      const double jx = before ? e.jd[x] : e.j[x];
      if (e.q[x] == n) j += jx;
      if (e.p[x] == n) j -= jx;
    }
  }
  return j;
}

bool SAT_BANK_BRANCH(int ss, int b) {
  for (int k = 0; k < nsettled; ++k) {
    const Settled& e = settled[k];
    if (e.ss == ss && !e.node && (e.b[0] == b || e.b[1] == b || e.b[2] == b)) return true;
  }
  return false;
}

bool SAT_KINKED(int ss, bool alternating) {
  bool any = false;
  for (int k = 0; k < nsettled; ++k) {
    Settled& e = settled[k];
    if (e.ss != ss) continue;
    if (alternating && e.solved) e.kinked = true;
    any = any || e.kinked;
  }
  return any;
}

namespace {

// The source a kinked entry's phases take where the step's end is solved
// again with every state held, each phase's voltage there taken as v (the
// phase voltages, less their zero sequence where the bank removes it): a
// half step of the backward Euler rule from the flux l of the step's end
// moves it by h (v - R0 l) and the current with it by the
// characteristic's slope s there, c + h s (v - R0 l). The matrix holds
// the slope in force su, not s: the source is that current less h su v.
// Where su is s (a slope settled at the knee) v drops out; a phase whose
// slope in force stands well above its characteristic's (its floor, below
// the knee) is held at the voltage v, the backward Euler rule's current
// there and su moving it, instead of taking a fraction of its voltage on
// a conductance it does not have.
void held_sources(const Settled& e, const double (&v)[3], double (&j)[3]) {
  double c[3] = {};
  for (int x = 0; x < 3; ++x) {
    if (!e.present[x]) continue;
    double s = 0.0;
    c[x] = characteristic(e.s, e.s4, e.lend[x], s);
    const double su = STOR(e.s + e.slot[x] - 1);
    c[x] += e.h * s * (v[x] - e.r0 * e.lend[x]) - e.h * su * v[x];
  }
  const double cz = e.zero_sequence ? (c[0] + c[1] + c[2]) / 3.0 : 0.0;
  for (int x = 0; x < 3; ++x) j[x] = e.present[x] ? c[x] - cz : 0.0;
}

}  // namespace

void SAT_HELD(int ss) {
  for (int k = 0; k < nsettled; ++k) {
    Settled& e = settled[k];
    if (!e.kinked || e.ss != ss) continue;
    // Held at the voltages of the step's end.
    double v[3], j[3];
    node_voltages(e, v);
    held_sources(e, v, j);
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      const double dj = j[x] - e.j[x];
      if (e.q[x] > 0) CINJ(e.q[x]) += dj;
      if (e.p[x] > 0) CINJ(e.p[x]) -= dj;
    }
  }
}

double SAT_HELD_CHANGE(int ss) {
  double peak = 0.0;
  for (int k = 0; k < nsettled; ++k) {
    const Settled& e = settled[k];
    if (!e.kinked || e.ss != ss) continue;
    // Each phase's current in the held solution less its characteristic's
    // at the flux of the step's end: the backward Euler half step's move,
    // h s (v - R0 l) at the voltages the step ended with, and the slope in
    // force on the held solution's distance from them.
    double vend[3], vheld[3], di[3] = {};
    node_voltages(e, vend);
    solved_voltages(e, vheld);
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      double s = 0.0;
      characteristic(e.s, e.s4, e.lend[x], s);
      const double su = STOR(e.s + e.slot[x] - 1);
      di[x] = e.h * s * (vend[x] - e.r0 * e.lend[x]) + e.h * su * (vheld[x] - vend[x]);
    }
    const double dz = e.zero_sequence ? (di[0] + di[1] + di[2]) / 3.0 : 0.0;
    for (int x = 0; x < 3; ++x) {
      if (!e.present[x]) continue;
      if (e.q[x] > 0) RHS(e.q[x]) += di[x] - dz;
      if (e.p[x] > 0) RHS(e.p[x]) -= di[x] - dz;
    }
    peak = peak == 0.0 ? e.peak : std::fmin(peak, e.peak);
  }
  return peak;
}

void SAT_RENEWED(int ss) {
  for (int k = 0; k < nsettled; ++k) {
    Settled& e = settled[k];
    if (!e.kinked || e.ss != ss) continue;
    e.kinked = false;
    // The next step's integral to the renewed voltages reaches the flux of
    // the step's end, which stays the trapezoidal rule's.
    double vend[3];
    node_voltages(e, vend);
    end_integrands(e, vend);
  }
}
