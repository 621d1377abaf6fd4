#include "models/machines/induction_machine.h"

#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/port_compensation.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"
#include "models/machines/induction_machine_equations.h"

namespace {

constexpr char kName[] = "INDUCMC";
constexpr double kInvSqrt3 = 0.577350269189626;
constexpr double kSqrt3 = 1.732050807568877;
constexpr double kThird = 0.333333333333333;

// Where each form keeps its per-step values around the shared state.
constexpr InducSlots kNodeSlots{20, 81, 84, 106, 107, 130, 132, 133, 136, 137, 138};
constexpr InducSlots kBranchSlots{0, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72};

inline double& S(int k) { return STOR(INDUCMC_BLOCK + k); }

// The arrays hold five circuits per axis.
void check_circuits(int m) { MODEL_CHECK(m >= 0 && m <= 3, kName, "Invalid number of rotor circuits"); }

// The rated voltage divides every per-unit value.
void check_rated_voltage(double v) { MODEL_CHECK(!(v < 0.001), kName, "Unrealistic rated voltage"); }

void check_terminals(bool ok) { MODEL_CHECK(ok, kName, "Machine terminal node or branch number out of range"); }

// The stator leakage reactance X(2) divides the zero-sequence flux into its
// current.
void check_stator_leakage(double x2) {
  MODEL_CHECK(x2 > 0.0, kName, "Unrealistic stator leakage reactance: X(2) must be greater than 0");
}

bool subsystem_in_use(int ss) { return ss >= 1 && ss <= NSUBSYS && NBUS(ss) > 0; }

int harm_entry(int kind, int br, int i2, int ss) {
  const int e = HARM_APPEND(kName);
  HARM_KIND(e) = kind;
  HARM_BR(e) = br;
  HARM_I2(e) = i2;
  HARM_SS(e) = ss;
  return e;
}

// The inverse inductance matrix of the unsaturated machine into the block.
void store_inverse(const double (&X)[12], double wb, int n, int offset, InducMat& L) {
  InducMat G;
  INDUCMC_LMAT(X, wb, L, n);
  INDUCMC_INV(L, G, n);
  INDUCMC_MATSTO(G, offset, 1, n);
}

// Node form, time zero: data, constants, registry, Norton buses and the
// damping branches in the subsystem matrix.
void node_setup(int ss, const int (&st)[3], int nn, const int (&rt)[3], double speed, int mode, int m, int f) {
  READ_MODEL_LINE(kName, {ListItem(&S(1), 5)});
  READ_MODEL_LINE(kName, {ListItem(&S(6), 12)});
  READ_MODEL_LINE(kName, {S(18), S(19), S(20)});
  READ_MODEL_LINE(kName, {S(82), S(83), S(131)});
  READ_MODEL_LINE(kName, {ListItem(&S(86), 20)});
  READ_MODEL_LINE(kName, {ListItem(&S(110), 20)});
  check_circuits(m);
  check_rated_voltage(S(19));
  check_stator_leakage(S(7));
  bool ok = subsystem_in_use(ss);
  for (int k : {st[0], st[1], st[2], nn, rt[0], rt[1], rt[2]}) ok = ok && k >= 0 && k <= NBUS(ss);
  check_terminals(ok);
  const int n = m + 2;
  const double wb = S(20);
  double X[12];
  for (int k = 0; k < 12; ++k) X[k] = S(6 + k);
  InducMat L;
  store_inverse(X, wb, n, 55, L);
  for (int k = 21; k <= 55; ++k) S(k) = 0.0;
  if (mode == 1) S(43) = speed;
  for (int k : {81, 84, 106, 107, 108, 109, 130, 132, 133, 135}) S(k) = 0.0;

  const double vb = kInvSqrt3 * S(19);
  const double zb = 3.0 * vb * vb / S(18);
  const double xs = INDUCMC_XSUB(X, n);
  S(85) = wb * DELT / (2.0 * zb * xs);
  // Each damping branch is 20 Zbase in series with DELT / (2 C) = Zbase.
  const double g0 = (0.05 * 20.0) / ((1.0 + 20.0) * zb);
  STORF(f) = g0;
  STORF(f + 1) = g0 * 2.0 / (1.0 + 20.0);
  STORF(f + 2) = (20.0 - 1.0) / (1.0 + 20.0);
  const double zr = zb / (S(131) * S(131));
  const double g0r = 1.0 / (21.0 * zr);
  STORF(f + 6) = g0r;
  STORF(f + 7) = g0r * 2.0 / 21.0;

  for (int k : st)
    if (k != 0) HARM_R1(harm_entry(1, k, 0, ss)) = zb * xs / wb;
  S(134) = wb * DELT / (2.0 * zr * X[2]);
  for (int k : rt)
    if (k != 0) HARM_R1(harm_entry(1, k, 0, ss)) = X[2] * zb / wb;
  S(135) = 1.0 / zb;
  if (nn != 0) HARM_R1(harm_entry(0, nn, 0, ss)) = zb;
  for (int k : {st[0], st[1], st[2], rt[0], rt[1], rt[2], nn})
    if (k != 0) NORTONFLAG(k, ss) = true;

  // The matrix holds a pair's conductance positive off the diagonal and
  // what goes to ground on it; the time-zero column sums follow.
  const MatView<double> gm = SSMAT_G(ss);
  const MatView<ByteLogical> pat = SSMAT_GPAT(ss);
  for (int k : st) {
    if (k == 0) continue;
    if (nn == 0) {
      gm(k, k) += g0;
      pat(k, k) = true;
    } else {
      gm(k, nn) += g0;
      gm(nn, k) += g0;
      pat(k, nn) = true;
      pat(nn, k) = true;
    }
  }
  for (int r : rt) {
    if (r == 0) continue;
    gm(r, r) += g0r;
    pat(r, r) = true;
  }
}

}  // namespace

void INDUCMC(int ss, int na, int nb, int nc, int nn, int ra, int rb, int rc, double speed, int mode, double tm, int m) {
  INDUCMC_BLOCK = TAKE_STOR(140) - 1;
  const int f = TAKE_STORF(14);
  const int st[3] = {na, nb, nc}, rt[3] = {ra, rb, rc};
  if (TIMEZERO)
    node_setup(ss, st, nn, rt, speed, mode, m, f);
  else
    check_circuits(m);
  const int n = m + 2;
  const double vb = kInvSqrt3 * S(19);
  const double ib = S(18) / (3.0 * vb);
  const double nr = S(131);

  // The machine holds its step's start voltage over the step, as the
  // branch form does. Without a neutral node it takes its zero sequence at
  // its own conductance, as the branch form does.
  const bool zero = nn == 0 && st[0] != 0 && st[1] != 0 && st[2] != 0 && !TIMEZERO;
  const double vn = NODE_HELD_VOLTAGE(ss, nn);
  double vs[3];
  InducInputs in{{}, {}, mode, speed, tm, S(85) / S(135), zero};
  for (int k = 0; k < 3; ++k) {
    vs[k] = NODE_HELD_VOLTAGE(ss, st[k]);
    in.v[k] = (vs[k] - vn) / vb;
    in.vr[k] = NODE_HELD_VOLTAGE(ss, rt[k]) * nr / vb;
  }
  InducOutputs out{};
  INDUCMC_SEQUENCE(InducForm::NODE, kNodeSlots, &S(1), &S(6), S(20), S(82), S(83), n, in, out);

  const double g = S(85), gr = S(134), r = out.ramp;
  for (int k : st)
    if (k != 0) GNORTON(k, ss) += g;
  if (nn != 0) GNORTON(nn, ss) += S(135);
  for (int k : rt)
    if (k != 0) GNORTON(k, ss) += gr;
  // The damping branches' histories, then the injections that carry the
  // machine current of this step past the companion conductance.
  const double kappa = STORF(f + 2), g1 = STORF(f + 1), g1r = STORF(f + 7);
  double* h = &STORF(f + 3);
  double* hr = &STORF(f + 8);
  for (int k = 0; k < 3; ++k) {
    if (st[k] != 0) h[k] = kappa * h[k] - g1 * (VNODE(st[k], ss) - SSNODEV(ss, nn));
    if (rt[k] != 0) hr[k] = kappa * hr[k] - g1r * VNODE(rt[k], ss);
  }
  // Each phase's injection is held as the branch form's interface where
  // the step's end is solved again with every state held: the machine's
  // current the step ended with (its share of the injection, slot 11 + k
  // keeping the last step's, with its zero sequence's extra current as
  // that step's end was first solved) gone on by half the step's change,
  // its conductance acting on the voltage's move from the step's end; its
  // damping branch (20 Zbase and a capacitor of Zbase) as a capacitor
  // held at its voltage. At its companion and taking its state from the
  // voltages of the solution again, a bank's knee beside the machine left
  // a sample 13 % of the peak beyond a fine run's largest and the fluxes
  // 5 % of the rated flux off.
  double* last = &STORF(f + 11);
  const double gd = nn == 0 ? STORF(f) : 0.0, dc = nn == 0 ? 0.5 * (1.0 - kappa) : 0.0;
  for (int k = 0; k < 3; ++k) {
    if (st[k] == 0) continue;
    const double hm = g * vs[k] - out.i[k] * r * ib;
    CNORTON(st[k], ss) += hm - h[k];
    if (!TIMEZERO) {
      const double drew = NORTON_STEP_END_CURRENT(ss, st[k], last[k], g);
      MODEL_NORTON_HELD(ss, st[k], 0, g + gd, 1.5, -0.5 * g + gd * dc, 0.5 * drew + (0.5 + dc) * h[k], hm - h[k]);
    }
    last[k] = hm;
  }
  if (nn != 0) CNORTON(nn, ss) += VNODE(nn, ss) * S(135) + 3.0 * out.i0 * r * ib + h[0] + h[1] + h[2];
  // Its zero sequence answers a change of voltage through the stator
  // leakage alone.
  if (zero) {
    const double y0 = out.y0 * r * ib / vb;
    double dy[9];
    for (double& y : dy) y = (y0 - g) / 3.0;
    MODEL_PORT_COMPENSATION(ss, st, nullptr, dy, vs, vs);
  }
  // The rotor injections are balanced: their mean goes back.
  double jr[3];
  for (int k = 0; k < 3; ++k) jr[k] = rt[k] != 0 ? gr * VNODE(rt[k], ss) - nr * ib * out.ir[k] - hr[k] : 0.0;
  const double jm = (jr[0] + jr[1] + jr[2]) / 3.0;
  for (int k = 0; k < 3; ++k)
    if (rt[k] != 0) CNORTON(rt[k], ss) += jr[k] - jm;
}

void INDUCMC_SETUP(int m, double s, double v, double wb, double j, double d, double n, double rd, double td,
                   const double (&r)[5], const double (&x)[12], const double (&lx)[10], const double (&ly)[10],
                   const double (&mx)[10], const double (&my)[10]) {
  check_circuits(m);
  const int nc = m + 2;
  RTCI(TAKE_RTCI(1)) = nc;
  const int p = TAKE_RTCF(67);
  for (int k = 0; k < 5; ++k) RTCF(p + k) = r[k];
  for (int k = 0; k < 12; ++k) RTCF(p + 5 + k) = x[k];
  RTCF(p + 17) = s;
  check_rated_voltage(v);
  check_stator_leakage(x[1]);
  RTCF(p + 18) = kSqrt3 / v;
  RTCF(p + 19) = wb;
  RTCF(p + 20) = j;
  RTCF(p + 21) = d;
  const double zb = v * v / s;
  RTCF(p + 22) = DELT * wb / (2.0 * zb * INDUCMC_XSUB(x, nc));
  for (int k = 0; k < 10; ++k) {
    RTCF(p + 23 + 2 * k) = mx[k];
    RTCF(p + 24 + 2 * k) = my[k];
    RTCF(p + 43 + 2 * k) = lx[k];
    RTCF(p + 44 + 2 * k) = ly[k];
  }
  RTCF(p + 63) = n;
  RTCF(p + 64) = DELT * wb / (2.0 * (zb / (n * n)) * x[2]);
  RTCF(p + 65) = rd;
  RTCF(p + 66) = td;
}

void INDUCMC_RUN(int ss, int sa, int sb, int sc, int da, int db, int dc, int ra, int rb, int rc, int rda, int rdb,
                 int rdc, double speed, int mode, double tm) {
  const int n = RTCI(TAKE_RTCI(1));
  const int p = TAKE_RTCF(67);
  INDUCMC_RTC = p;
  INDUCMC_BLOCK = TAKE_STOR(77) - 1;
  const double rv = RTCF(p + 18);
  const double ib = RTCF(p + 17) * kThird * rv;
  const double wb = RTCF(p + 19), g = RTCF(p + 22), nr = RTCF(p + 63), gr = RTCF(p + 64);
  const int st[3] = {sa, sb, sc}, rt[3] = {ra, rb, rc};
  if (TIMEZERO) {
    bool ok = ss >= 1 && ss <= NSUBSYS;
    for (int b : {sa, sb, sc, da, db, dc}) ok = ok && b >= 1 && b <= NBRANCH(ss);
    for (int b : {ra, rb, rc, rda, rdb, rdc}) ok = ok && b >= 0 && b <= NBRANCH(ss);
    check_terminals(ok);
    if (mode == 1) S(23) = speed;
    double X[12];
    for (int k = 0; k < 12; ++k) X[k] = RTCF(p + 5 + k);
    InducMat L;
    store_inverse(X, wb, n, 35, L);
    const double zb = 1.0 / (rv * ib);
    for (int b : st) {
      harm_entry(9, b, 0, ss);
      HARM_R1(harm_entry(1, IEF(b, ss), IET(b, ss), ss)) = DELT / (2.0 * g);
    }
    for (int b : rt) {
      if (b == 0) continue;
      harm_entry(9, b, 0, ss);
      HARM_R1(harm_entry(1, IEF(b, ss), IET(b, ss), ss)) = X[2] / (rv * ib * wb);
    }
    for (int b : st) {
      MODEL_BRANCH_G(ss, b, g);
      DEFRDBR(b, ss) = true;
    }
    const double td = RTCF(p + 66);
    const double rs = RTCF(p + 65) * zb;
    const double cs = 1.0e6 * td * DELT / rs;
    for (int b : {da, db, dc}) VARR_INIT(ss, b, rs, cs);
    for (int b : rt) {
      if (b == 0) continue;
      MODEL_BRANCH_G(ss, b, gr);
      DEFRDBR(b, ss) = true;
    }
    const double rr = rs / (nr * nr);
    const double cr = 1.0e6 * td * DELT / rr;
    const int rd[3] = {rda, rdb, rdc};
    for (int k = 0; k < 3; ++k)
      if (rd[k] != 0) VARR_INIT(ss, rd[k], rt[k] != 0 ? rr : -1.0, cr);
  }

  // The machine holds its step's start voltage over the step.
  double vs[3];
  // The machine's zero sequence is taken at its own conductance where each
  // stator branch runs from its terminal to ground (a cage's or a wound
  // rotor's: the rotor carries no zero sequence). Held at the branches'
  // conductance, a wound rotor's stator left a sample 3.2 % of the peak
  // beyond a fine run's largest beside a bank's knee, 0.08 % at its own.
  int node[3];
  const bool zero = PORT_BRANCHES_TO_GROUND(ss, st, node) && !TIMEZERO;
  InducInputs in{{}, {}, mode, speed, tm, g / (rv * ib), zero};
  for (int k = 0; k < 3; ++k) {
    vs[k] = BRANCH_HELD_VOLTAGE(ss, st[k]);
    in.v[k] = vs[k] * rv;
    in.vr[k] = rt[k] > 0 ? BRANCH_VOLTAGE(ss, rt[k]) * rv * nr : 0.0;
  }
  InducOutputs out{};
  INDUCMC_SEQUENCE(InducForm::BRANCH, kBranchSlots, &RTCF(p), &RTCF(p + 5), wb, RTCF(p + 20), RTCF(p + 21), n, in, out);

  // The stator branches are held as the machine's interface where the
  // step's end is solved again with every state held (a wound rotor's
  // stator at its companions left a sample 6.9 % of the peak beyond a fine
  // run's largest beside a bank's knee; held, with its zero sequence at its
  // own conductance, 0.08 %). A wound rotor's branches say nothing, and
  // are held there as any such branch is, as their interface (held so or
  // at their companions, no figure of that bench moved by 0.01 % of the
  // peak).
  for (int k = 0; k < 3; ++k) {
    MODEL_INTERFACE_HELD(ss, st[k], g);
    CCBR(st[k], ss) = out.i[k] * out.ramp * ib - g * vs[k];
  }
  // Its zero sequence answers a change of voltage through the stator
  // leakage alone, about half the inductance the branches' conductance
  // stands for: beside a bank on a network the first sample past a knee
  // stood 10 % of the peak off when the network took it at that
  // conductance.
  if (zero) {
    const double y0 = out.y0 * out.ramp * rv * ib;
    double dy[9];
    for (double& y : dy) y = (y0 - g) / 3.0;
    MODEL_PORT_COMPENSATION(ss, node, st, dy, vs, vs);
  }
  double jr[3];
  for (int k = 0; k < 3; ++k) jr[k] = rt[k] != 0 ? gr * BRANCH_VOLTAGE(ss, rt[k]) - nr * ib * out.ir[k] : 0.0;
  const double jm = kThird * (jr[0] + jr[1] + jr[2]);
  for (int k = 0; k < 3; ++k)
    if (rt[k] != 0) CCBR(rt[k], ss) = jm - jr[k];
}
