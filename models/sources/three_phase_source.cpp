#include "models/sources/three_phase_source.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_catalogue.h"
#include "kernel/base/nint.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/network/harmonic_registry.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "kernel/network/subsystem_matrices.h"
#include "kernel/network/variable_branches.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kDegToRad = 0.017453292519943;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kSqrt2of3 = 0.816496580927726;  // phase peak per line-to-line RMS
constexpr double kInvSqrt3 = 0.577350269189626;
// Mean of the three-phase peak-to-peak envelope to line-to-line RMS.
constexpr double kEnvelopeToRms = 0.740480489693061;

// The terminal of a phase branch: its to-node, or its from-node when the
// to-node is ground; 0 for no branch.
int phase_node(int ss, int b) {
  if (b <= 0) return 0;
  return IET(b, ss) != 0 ? IET(b, ss) : IEF(b, ss);
}

// A model-driven branch takes conductance g; the shared model-branch
// service keeps the stored matrix in step for a branch that is not a switch.
void set_model_conductance(int ss, int b, double g) {
  DEFRDBR(b, ss) = true;
  MODEL_BRANCH_G(ss, b, g);
}

// Ratings and frequencies that would make a constant infinite or not a
// number are refused rather than solved with.
void check_ratings(std::string_view name, double mva, double kv, double kvreg, double fz, double frun) {
  if (!(mva > 0.0)) MODEL_REJECT(name, "Base MVA must be greater than 0");
  if (!(kv > 0.0)) MODEL_REJECT(name, "Source base voltage must be greater than 0 kV");
  if (!(kvreg > 0.0)) MODEL_REJECT(name, "Regulated bus base voltage must be greater than 0 kV");
  if (!(fz > 0.0)) MODEL_REJECT(name, "Impedance frequency must be greater than 0 Hz");
  if (!(frun > 0.0)) MODEL_REJECT(name, "Source frequency must be greater than 0 Hz");
}

// Rs + (Rp || L) of fundamental impedance z1 (ohm) at the angle th
// (degrees), holding that angle also at the harmonic order h. The root of
// the fit is the first one while it is positive (or, keep_zero, while it
// is not negative). At 0 degrees there is no reactive part to fit: the
// impedance is Rs alone.
void series_parallel_fit(double z1, double th, double h, double w, bool keep_zero, double& Rs, double& Rp, double& L) {
  if (th < 1.0e-20) {
    Rs = z1;
    Rp = L = 0.0;
    return;
  }
  const double x = z1 * std::sin(th * kDegToRad);
  const double t = std::tan(th * kDegToRad);
  const double sx = std::sqrt(x);
  const double a = (1.0 - h) * h * sx, b = (1.0 - h * h) * x * t, c = (h - 1.0) * x * sx;
  const double d = std::sqrt(b * b - 4.0 * a * c);
  double r = (-b - d) / (2.0 * a);
  if (keep_zero ? r < 0.0 : !(r > 0.0)) r = (d - b) / (2.0 * a);
  const double e = r * r + x;
  L = e / w;
  Rp = e * std::sqrt(x / (e - x));
  const double u = h * e / Rp, v = h * e / (Rp * t);
  Rs = Rp * (v - u * u) / (1.0 + u * u);
}

// The zero sequence's parallel R0 || L0 from its magnitude z0 (ohm) and
// angle th0 (degrees); at 0 and 90 degrees the missing element is all but
// open.
void zero_sequence_pair(double z0, double th0, double w, double& R0, double& L0) {
  R0 = 90.0 - th0 < 1.0e-20 ? z0 * 1.0e6 : z0 / std::cos(th0 * kDegToRad);
  L0 = th0 < 1.0e-20 ? z0 * 1.0e6 / w : z0 / (w * std::sin(th0 * kDegToRad));
}

// The companion constants of a source, in the order of its constant block
// (slots 0 to 11; 12 to 14 are the caller's).
struct EsysConstants {
  double c[12] = {};
  bool zs = false;  // the zero sequence is represented
  double gp() const { return c[0]; }
  double ym() const { return c[3]; }
};

EsysConstants esys_constants(double Rs, double Rp, double L, double R0, double L0, bool zs, double kv, double kvreg,
                             double mva) {
  const double dt = DELT;
  EsysConstants k;
  double& gp = k.c[0];
  if (L < 1.0e-6 || Rp < 1.0e-6)
    gp = Rs < 1.0e-6 ? 1.0e6 : 1.0 / Rs;
  else
    gp = (dt * Rp + 2.0 * L) / (dt * Rp * Rs + 2.0 * L * Rs + 2.0 * L * Rp);
  k.zs = zs;
  if (zs) {
    const double g0 = 1.0 / R0 + dt / (2.0 * L0);
    k.c[2] = g0;
    if (std::abs(1.0 / g0 - 1.0 / gp) > 1.0e-10) {
      k.c[1] = 3.0 * (gp + 1.0 / (1.0 / g0 - 1.0 / gp));
      k.c[3] = -gp * gp / k.c[1];
    }
    k.c[7] = 2.0 * L0 * R0 / (2.0 * L0 + dt * R0);
    k.c[8] = (2.0 * L0 - dt * R0) / (2.0 * L0 + dt * R0);
  }
  if (!(L < 1.0e-6 || Rp < 1.0e-6)) {
    k.c[4] = 2.0 * L * Rp / (2.0 * L + dt * Rp);
    k.c[5] = (2.0 * L - dt * Rp) / (2.0 * L + dt * Rp);
  }
  k.c[6] = Rs;
  k.c[9] = 1.0 / kv;
  k.c[10] = 1.0 / kvreg;
  k.c[11] = 1.0 / mva;
  return k;
}

// Self terms G+ + ym and mutual terms ym between the terminals: G+ in the
// positive sequence, G0 = G+ + 3 ym in the zero sequence.
EsysBranchG branch_g(const EsysConstants& k) { return {k.zs ? k.gp() + 3.0 * k.ym() : k.gp(), -k.ym()}; }

// The branches' conductances, then the source's harmonic-registry entry.
void esys_branches(std::string_view name, int ss, const int (&ph)[3], const int (&cp)[3], const EsysConstants& k,
                   double Rs, double Rp, double L, double R0, double L0) {
  const EsysBranchG g = branch_g(k);
  for (int b : ph) {
    if (b <= 0) continue;
    set_model_conductance(ss, b, g.phase);
    BRANCH_R(b, ss) = 1.0 / GEQ(b, ss);
  }
  if (k.zs) {
    for (int b : cp) {
      if (b <= 0) continue;
      set_model_conductance(ss, b, g.coupling);
      BRANCH_R(b, ss) = std::abs(k.ym()) <= 1.0e-6 ? 1.0e6 : 1.0 / GEQ(b, ss);
    }
  }
  const int hr = HARM_APPEND(name);
  HARM_KIND(hr) = k.zs ? 3 : 4;
  HARM_R1(hr) = Rs;
  HARM_R2(hr) = Rp;
  HARM_R3(hr) = L;
  HARM_SS(hr) = ss;
  HARM_BR(hr) = ph[0];
  HARM_I2(hr) = ph[1];
  HARM_I3(hr) = ph[2];
  HARM_I4(hr) = cp[0];
  HARM_I5(hr) = cp[1];
  HARM_I6(hr) = cp[2];
  HARM_R4(hr) = k.zs ? R0 : 0.0;
  HARM_R5(hr) = k.zs ? L0 : 0.0;
}

// Where a source meets the network: six branches (phase branches from the
// neutral to the terminals, coupling branches a-b, b-c, c-a), or, in the
// nodal form, three terminals and a neutral node that take Norton
// injections.
struct EsysNet {
  int ss = 0;
  int ph[3] = {}, cp[3] = {};
  int node[3] = {};
  int ref = 0;
  bool nodal = false;
};

// The branch form's connection: the terminals are the phase branches'
// far ends, the reference the neutral end of phase a.
EsysNet branch_net(int ss, int bra, int brb, int brc, int brab, int brbc, int brca);

// The per-step inputs, as the run half takes them.
struct EsysInputs {
  int ssm, na, nb, nc, mode;
  double f, mag, tmag, ka, kb, kc, ang, vref, tv, tiv, pref, tp, tip;
};

// One step of a source from its 65-slot block, whose slot j is
// STOR(n0 + j); slots 1 to 20 are already taken. Writes the history
// currents and returns the terminal currents (kA) in iph.
void esys_step(std::string_view name, const EsysNet& net, int n0, const EsysConstants& kc, const EsysInputs& in,
               double& pout, double& qout, double& mout, double& angout, double (&iph)[3]);

}  // namespace

EsysBranchG ESYS_BRANCH_G(double Rs, double Rp, double L, double R0, double L0, bool zs) {
  // The bases do not enter the conductances.
  return branch_g(esys_constants(Rs, Rp, L, R0, L0, zs, 1.0, 1.0, 1.0));
}

void ESYS_COMPANION(double Rs, double Rp, double L, double R0, double L0, bool zs, double (&c)[9]) {
  const EsysConstants k = esys_constants(Rs, Rp, L, R0, L0, zs, 1.0, 1.0, 1.0);
  for (int j = 0; j < 9; ++j) c[j] = k.c[j];
}

// The one-routine forms keep their constants in slots 7 to 20 of their
// block: slot 6 + j holds constant j of the split form for j = 1 .. 4,
// slot 7 + j for j = 5 .. 9 (slot 11 is not used), slot 17 the zero-sequence
// switch and slots 18 to 20 the three reciprocal bases.
int ESYS_CONSTANT_SLOT(int j) {
  if (j <= 3) return 7 + j;
  if (j <= 8) return 8 + j;
  return 9 + j;
}

void SOURCE3R(int form, int zseq, double a1, double b1, double a0, double b0, double f, double& r1, double& l1,
              double& r0, double& l0) {
  const bool small = form == 1 ? a1 <= 1.0e-20 : (a1 <= 1.0e-20 && b1 <= 1.0e-20);
  if (small) MODEL_REJECT("SOURCE3R", "Positive sequence impedance too small");
  if (f <= 1.0e-20) MODEL_REJECT("SOURCE3R", "Frequency too small");
  const double w = kTwoPi * f;
  double rr1, ll1, rr0 = 0.0, ll0 = 0.0;
  if (form == 1) {
    if (b1 <= 0.0) {
      rr1 = a1;
      ll1 = 0.0;
    } else if (b1 >= 90.0) {
      rr1 = 0.0;
      ll1 = a1 / w;
    } else {
      rr1 = a1 * std::cos(b1 * kDegToRad);
      ll1 = a1 * std::sin(b1 * kDegToRad) / w;
    }
    // The zero sequence becomes a parallel pair: a missing element is an
    // open one.
    if (zseq == 1) {
      if (b0 <= 0.0) {
        rr0 = a0;
        ll0 = 1.0e10;
      } else if (b0 >= 90.0) {
        rr0 = 1.0e10;
        ll0 = a0 / w;
      } else {
        rr0 = a0 / std::cos(b0 * kDegToRad);
        ll0 = a0 / (w * std::sin(b0 * kDegToRad));
      }
    }
  } else {
    rr1 = a1;
    ll1 = b1 / w;
    // The series R + jX as its parallel equivalent.
    if (zseq == 1) {
      rr0 = a0 <= 1.0e-10 ? 1.0e10 : a0 + b0 * b0 / a0;
      ll0 = b0 <= 1.0e-10 ? 1.0e10 : (a0 * a0 + b0 * b0) / (w * b0);
    }
  }
  r1 = rr1;
  l1 = ll1;
  r0 = rr0;
  l0 = ll0;
}

void ESYS65_B_SETUP(int selector, int itype, int form, int zseq, int init, int ss, int bra, int brb, int brc, int brab,
                    int brbc, int brca, double fz, double frun, double ang, double mag, double p, double q, double mva,
                    double kv, double kvreg, double z1, double th1, double h2, double rs, double rp, double l,
                    double z0, double th0, double r0, double l0) {
  constexpr std::string_view name = "ESYS65_B";
  if (itype < esys::R || itype > esys::RS_RP_L) MODEL_REJECT(name, "Impedance type must be 1, 2, 3 or 4");
  check_ratings(name, mva, kv, kvreg, fz, frun);
  if (init == 1 && selector != 2 && !(mag > 0.0)) MODEL_REJECT(name, "Terminal voltage must be greater than 0 kV");

  const double w = kTwoPi * fz;
  const double zb = mva >= 1.0e-10 ? kv * kv / mva : 1.0e10;
  const bool zs_wanted = INT2LOG(zseq);

  // Positive-sequence angle (degrees) of the magnitude form.
  double th = 0.0;
  if (form == 1) {
    if (z1 < 1.0e-8 * zb) MODEL_REJECT(name, "Impedance[+] is < .000001% of Base Impedance");
    if (itype == esys::L) {
      th = 90.0;
    } else if (itype != esys::R) {
      th = th1;
      if (!(th >= 0.0 && th <= 89.99)) MODEL_REJECT(name, "Invalid +ve Sequence Impedance Phase");
      // The fit of type 4 needs a reactive part to hold the angle with.
      if (itype == esys::RS_RP_L && th <= 0.0) MODEL_REJECT(name, "Invalid +ve Sequence Impedance Phase");
    }
    if (zs_wanted) {
      if (z0 < 1.0e-8 * zb) MODEL_REJECT(name, "Impedance[0] is < .000001% of Base Impedance");
      if (!(th0 >= 0.0 && th0 <= 90.0)) MODEL_REJECT(name, "Invalid Zero Sequence Impedance Phase");
    }
  } else {
    if ((rp < 1.0e-8 * zb || w * l < 1.0e-8 * zb) && rs < 1.0e-8 * zb)
      MODEL_REJECT(name, "Impedance[+] is < .000001% of Base Impedance");
    if (zs_wanted && (r0 < 1.0e-5 * zb || w * l0 < 1.0e-5 * zb)) MODEL_REJECT(name, "Invalid Zero Sequence Impedance");
  }

  // Zero-sequence parallel R0 || L0.
  double R0 = 0.0, L0 = 0.0;
  if (zs_wanted) {
    if (form == 1) {
      zero_sequence_pair(z0, th0, w, R0, L0);
    } else {
      R0 = r0;
      L0 = l0;
    }
  }

  // Positive sequence Rs + (Rp || L).
  double Rs = 0.0, Rp = 0.0, L = 0.0;
  if (form != 1) {
    L = itype >= esys::L ? l : 0.0;
    Rp = itype >= esys::R_PAR_L ? rp : (itype == esys::L ? 1.0e10 : 0.0);
    Rs = (itype == esys::R || itype == esys::RS_RP_L) ? rs : 0.0;
  } else if (itype != esys::RS_RP_L) {
    L = th < 1.0e-20 ? 0.0 : z1 / (w * std::sin(th * kDegToRad));
    Rp = th > 90.0 ? 1.0e10 : z1 / std::cos(th * kDegToRad);
    Rs = itype == esys::R ? z1 : 0.0;
  } else {
    series_parallel_fit(z1, th, std::max(h2, 2.0), w, false, Rs, Rp, L);
  }

  // Internal source magnitude and angle.
  double em, ea;
  if (init != 1) {
    em = mag;
    ea = selector == 2 ? kPi / 2.0 : ang * kDegToRad;
  } else if (selector == 2) {
    em = mag > 1.0e-20 ? mag + Rs * p / mag : 0.0;
    ea = kPi / 2.0;
  } else {
    // E = V + (|S| |Z| / V) at the angle of Z less that of S.
    const double xl = w * L;
    double zp = 0.0, thp = 0.0;
    if (!(Rp < 1.0e-20 || L < 1.0e-20)) zp = 1.0 / CMAG(1.0 / Rp, 1.0 / xl);
    if (L < 1.0e-20)
      thp = 0.0;
    else if (Rp < 1.0e-20)
      thp = 90.0;
    else
      thp = CANG(1.0 / Rp, 1.0 / xl);
    const double zr = Rs + POLAR_RE(zp, thp), zi = POLAR_IM(zp, thp);
    const double zm = CMAG(zr, zi), thz = CANG(zr, zi);
    const double sm = CMAG(p, q) * mva, phi = CANG(p, q);
    const double er = POLAR_RE(mag, ang) + POLAR_RE(sm * zm / mag, ang + thz - phi);
    const double ei = POLAR_IM(mag, ang) + POLAR_IM(sm * zm / mag, ang + thz - phi);
    em = CMAG(er, ei);
    ea = CANG(er, ei) * kDegToRad;
  }

  // The branches: checked before their nodes are read.
  const int ph[3] = {bra, brb, brc}, cp[3] = {brab, brbc, brca};
  for (int b : {bra, brb, brc, brab, brbc, brca})
    if (b > 0) CHKBRANCH(name, b, ss);
  const int na = phase_node(ss, bra), nb = phase_node(ss, brb), nc = phase_node(ss, brc);
  for (int n : {na, nb, nc})
    if (n > 0) CHKNODE(name, n, ss);

  const bool zs = zs_wanted && R0 >= 1.0e-6 && L0 >= 1.0e-6 && na > 0 && nb > 0 && nc > 0;
  const EsysConstants k = esys_constants(Rs, Rp, L, R0, L0, zs, kv, kvreg, mva);
  const int r = TAKE_RTCF(15);
  for (int j = 0; j < 12; ++j) RTCF(r + j) = k.c[j];
  RTCF(r + 12) = em;
  RTCF(r + 13) = ea;
  RTCF(r + 14) = frun;
  RTCL(TAKE_RTCL(1)) = zs;
  esys_branches(name, ss, ph, cp, k, Rs, Rp, L, R0, L0);
}

double ESYS_LAG(double x, double t, double g) {
  const int s = TAKE_STOR(2);
  double& c = STOR(s);
  double& y = STOR(s + 1);
  if (TIMEZERO) {
    c = std::abs(t) < 1.0e-20 ? 1.0 : 1.0 - std::exp(-DELT / t);
    y = g * x;
  }
  y += (g * x - y) * c;
  return y;
}

double ESYS_INTEG(double y0, double lo, double hi, double t, double u) {
  const int s = TAKE_STOR(3);
  double& xo = STOR(s);
  double& y = STOR(s + 1);
  double& k = STOR(s + 2);
  if (TIMEZERO) {
    y = y0;
    k = 0.5 * DELT / t;
    xo = u * k;
  }
  const double xn = u * k;
  double yn = y + xn + xo;
  xo = xn;
  if (yn > hi) yn = hi;
  if (yn < lo) yn = lo;
  y = yn;
  return yn;
}

double ESYS_ZHIST(double zp, double k, double rs, double g, double v, double e, double& i, const double* accepted,
                  const double* vstate) {
  const int s = TAKE_STOR(3);
  double& h = STOR(s);
  double& eo = STOR(s + 1);
  i = accepted != nullptr ? *accepted : h - g * (vstate != nullptr ? *vstate : v);
  h = g * (zp * i + e + k * (v - eo + rs * i));
  eo = e;
  return h;
}

void ESYS65_B_RUN(int ss, int bra, int brb, int brc, int brab, int brbc, int brca, int ssm, int na, int nb, int nc,
                  int mode, double f, double mag, double tmag, double ka, double kb, double kc, double ang, double vref,
                  double tv, double tiv, double pref, double tp, double tip, double& pout, double& qout, double& mout,
                  double& angout) {
  const int n0 = TAKE_STOR(20) - 1;
  const int r = TAKE_RTCF(15);
  EsysConstants k;
  for (int j = 0; j < 12; ++j) k.c[j] = RTCF(r + j);
  k.zs = RTCL(TAKE_RTCL(1));
  if (TIMEZERO) {
    for (int b : {bra, brb, brc, brab, brbc, brca})
      if (b > 0) CHKBRANCH("ESYS65_B", b, ss);
  }
  const EsysNet net = branch_net(ss, bra, brb, brc, brab, brbc, brca);
  double i[3];
  esys_step("ESYS65_B", net, n0, k,
            {ssm, na, nb, nc, mode, f, mag, tmag, ka, kb, kc, ang, vref, tv, tiv, pref, tp, tip}, pout, qout, mout,
            angout, i);
}

namespace {

// A phase branch b of Rs + (Rp || L), companion conductance g, Rp || L's
// companion resistance zp and history factor k, behind the emf e of the
// step's end, held at the step's end: the inductance's current iL stays,
// so a half step of the backward Euler rule carries g (zp iL + e - v) with
// v the terminal voltage, and iL is the branch current less what Rp takes
// of the inductance's voltage e - v - Rs i (1/Rp = (1 + k) / (2 zp)).
// Without an inductance (zp 0) the branch holds no state: g (e - v).
// The coefficients (a, gv, c) of its current a iL + gv v + c beside g v.
struct EsysHeld {
  double a, gv, c;
};
EsysHeld esys_held_terms(double g, double zp, double k, double rs, double e) {
  const double rinv = zp > 0.0 ? (1.0 + k) / (2.0 * zp) : 0.0;
  return {g * zp * (1.0 + rs * rinv), g * zp * rinv, g * e * (1.0 - zp * rinv)};
}
void esys_held(int ss, int b, double g, double zp, double k, double rs, double e) {
  const EsysHeld t = esys_held_terms(g, zp, k, rs, e);
  // The branch voltage v(IEF) - v(IET) is the terminal voltage's negative.
  MODEL_BRANCH_HELD(ss, b, t.a, -t.gv, t.c);
}
// The same phase in the node form, its history h injected at the terminal
// p and taken from the neutral q: there iL is the step's h less g v, and
// the injection beside the matrix's g is a h + (gv - a g) v + c.
void esys_norton_held(int ss, int p, int q, double g, double zp, double k, double rs, double e, double h) {
  const EsysHeld t = esys_held_terms(g, zp, k, rs, e);
  MODEL_NORTON_HELD(ss, p, q, g, t.a, t.gv - t.a * g, t.c, h);
}

EsysNet branch_net(int ss, int bra, int brb, int brc, int brab, int brbc, int brca) {
  EsysNet n;
  n.ss = ss;
  n.ph[0] = bra;
  n.ph[1] = brb;
  n.ph[2] = brc;
  n.cp[0] = brab;
  n.cp[1] = brbc;
  n.cp[2] = brca;
  for (int p = 0; p < 3; ++p) n.node[p] = phase_node(ss, n.ph[p]);
  n.ref = bra > 0 && IET(bra, ss) != 0 ? IEF(bra, ss) : 0;
  return n;
}

void esys_step(std::string_view name, const EsysNet& net, int n0, const EsysConstants& kc, const EsysInputs& in,
               double& pout, double& qout, double& mout, double& angout, double (&iph)[3]) {
  auto S = [n0](int j) -> double& { return STOR(n0 + j); };
  const int ss = net.ss;
  const bool zs = kc.zs;
  const double gp = kc.c[0], g0 = kc.c[2], zp = kc.c[4], kp = kc.c[5], rs = kc.c[6];
  const double zp0 = kc.c[7], k0 = kc.c[8], vb = kc.c[9], vbreg = kc.c[10], sb = kc.c[11];
  const int mode = in.mode;

  if (TIMEZERO) {
    // What the run half is given it checks once, before it reads anything.
    for (int n : {in.na, in.nb, in.nc})
      if (n > 0) CHKNODE(name, n, in.ssm);
    if (in.tmag < 0.0 || in.tv < 0.0 || in.tp < 0.0)
      MODEL_REJECT(name, "Lag time constants of the source must not be negative");
    // A regulator running from time zero sets its integrator's gain there,
    // 0.5 DELT / T: below 1e-8 s it is far beyond any use (infinite at 0),
    // and the magnitude or angle it sets leaves the numbers.
    if ((mode == 1 || mode == 2) && !(in.tiv >= 1.0e-8))
      MODEL_REJECT(name, "Integral time constant of the voltage regulator must be at least 1E-8 s");
    if ((mode == 1 || mode == 3) && !(in.tip >= 1.0e-8))
      MODEL_REJECT(name, "Integral time constant of the power regulator must be at least 1E-8 s");
  }

  const int pa = net.node[0], pb = net.node[1], pc = net.node[2], ref = net.ref;
  const double dth = kTwoPi * in.f * DELT;

  if (TIMEZERO) {
    S(1) = -dth;
    S(4) = S(5) = S(6) = 0.0;
    // A regulator without an integral time constant has no gain: enabled
    // later, it holds what it took over.
    S(54) = in.tiv < 1.0e-8 ? 0.0 : 0.5 * DELT / in.tiv;
    S(57) = in.tip < 1.0e-8 ? 0.0 : 0.5 * DELT / in.tip;
    S(2) = in.mag * vb;
    S(3) = in.ang;
  }
  // A regulator once enabled keeps its quantity from then on.
  double M = S(2), phi = S(3);
  if (pa > 0 && pb > 0 && pc > 0) {
    if (mode == 1 || mode == 2) S(5) = 1.0;
    if (mode == 1 || mode == 3) S(6) = 1.0;
  }
  if (S(5) < 0.5) M = in.mag * vb;
  if (S(6) < 0.5) phi = in.ang;

  mout = M;
  double A = kSqrt2of3 * M / vb;
  double th = S(1) + dth;
  if (th > kTwoPi) th -= kTwoPi;
  S(1) = th;
  const double aa = th + phi, ab = aa - kTwoPi / 3.0, ac = aa + kTwoPi / 3.0;

  // The source starts from zero and rises with its lag; a regulator sets
  // the amplitude directly.
  const bool regulated = mode >= 1 && mode <= 3;
  if (!regulated || TIMEZERO) {
    A = ESYS_LAG(A, in.tmag, 1.0);
    if (TIMEZERO) {
      A = 0.0;
      S(22) = 0.0;
    }
  } else {
    S(22) = A;
    TAKE_STOR(2);
  }

  double ea = pa > 0 ? A * in.ka * std::sin(aa) : 0.0;
  double eb = pb > 0 ? A * in.kb * std::sin(ab) : 0.0;
  double ec = pc > 0 ? A * in.kc * std::sin(ac) : 0.0;
  const double e0 = (ea + eb + ec) / 3.0;
  const double vr = ref > 0 ? VNODE(ref, ss) : 0.0;
  double va = (pa > 0 ? VNODE(pa, ss) : 0.0) - vr;
  double vbp = (pb > 0 ? VNODE(pb, ss) : 0.0) - vr;
  double vc = (pc > 0 ? VNODE(pc, ss) : 0.0) - vr;
  const double v0 = (va + vbp + vc) / 3.0;
  if (zs) {
    ea -= e0;
    eb -= e0;
    ec -= e0;
    va -= v0;
    vbp -= v0;
    vc -= v0;
  }

  // Without a zero sequence of its own each phase branch of the branch
  // form is its phase's R-L alone: its current is its state, taken as the
  // network accepted it, which a step solved again at its end with every
  // state held keeps, and the branch says how it is held there. The node
  // form says how its injections are held. Both it and a source with a
  // zero sequence of its own take their states at the terminal voltages
  // the step ended with: from those of the solution again, the move of
  // that solution went into their states (a bank's knee left samples 90 %
  // of the source's peak beyond the circuit's largest voltage).
  const bool held = !net.nodal && !zs && !TIMEZERO;
  const bool nodal_held = net.nodal && !TIMEZERO, at_end = !held && !TIMEZERO;
  double accepted[3] = {}, vend[3] = {}, v0end = 0.0;
  if (held)
    for (int p = 0; p < 3; ++p) accepted[p] = net.ph[p] > 0 ? CBR(net.ph[p], ss) : 0.0;
  if (at_end) {
    const double vrend = STEP_END_VOLTAGE(ss, ref);
    for (int p = 0; p < 3; ++p) vend[p] = net.node[p] > 0 ? STEP_END_VOLTAGE(ss, net.node[p]) - vrend : 0.0;
    v0end = (vend[0] + vend[1] + vend[2]) / 3.0;
    if (zs)
      for (double& v : vend) v -= v0end;
  }
  double i0 = 0.0;
  auto zhist = [&](int p, double v, double e) {
    return ESYS_ZHIST(zp, kp, rs, gp, v, e, iph[p], held ? &accepted[p] : nullptr, at_end ? &vend[p] : nullptr);
  };
  const double ha = zhist(0, va, ea), hb = zhist(1, vbp, eb), hc = zhist(2, vc, ec);
  // A zero sequence of its own is held on the positive sequence's terms
  // too: exact where it carries no current (a bank without zero sequence
  // beside it), and near where its series resistance is small beside
  // 2 L / DELT; in the node form its injections, the zero sequence's
  // share in each. At its companion instead, the knee's alternation between
  // the bank and the source went on undamped, samples 63 % of the peak
  // beyond the circuit's largest (68 % on its nodes).
  if (!net.nodal) {
    const double e[3] = {ea, eb, ec};
    for (int p = 0; p < 3; ++p)
      if (net.ph[p] > 0) esys_held(ss, net.ph[p], gp, zp, kp, rs, e[p]);
    // The coupling branches carry no current of their own.
    for (const int b : net.cp)
      if (b > 0) MODEL_BRANCH_HELD(ss, b, 0.0, 0.0, 0.0);
  }
  double h0 = 0.0;
  if (zs) {
    h0 = ESYS_ZHIST(zp0, k0, 0.0, g0, v0, e0, i0, nullptr, at_end ? &v0end : nullptr);
    TAKE_STOR(5);
  } else {
    TAKE_STOR(8);
  }

  double Ia, Ib, Ic;
  if (net.nodal) {
    // The history currents enter at the terminals and leave at the neutral;
    // the terminal currents are the ones the histories report.
    const double h[3] = {ha, hb, hc}, e[3] = {ea, eb, ec};
    for (int p = 0; p < 3; ++p) {
      iph[p] += i0;
      if (net.node[p] > 0) CNORTON(net.node[p], ss) += h[p] + h0;
      if (nodal_held && net.node[p] > 0) esys_norton_held(ss, net.node[p], ref, gp, zp, kp, rs, e[p], h[p] + h0);
    }
    if (ref > 0) CNORTON(ref, ss) -= ha + hb + hc + 3.0 * h0;
    Ia = iph[0];
    Ib = iph[1];
    Ic = iph[2];
  } else {
    const int bra = net.ph[0], brb = net.ph[1], brc = net.ph[2];
    const int brab = net.cp[0], brbc = net.cp[1], brca = net.cp[2];
    if (bra > 0) CCBR(bra, ss) = ha + h0;
    if (brb > 0) CCBR(brb, ss) = hb + h0;
    if (brc > 0) CCBR(brc, ss) = hc + h0;

    // Terminal currents: the coupling branches carry part of them between
    // the phases.
    Ia = bra > 0 ? CBR(bra, ss) : 0.0;
    Ib = brb > 0 ? CBR(brb, ss) : 0.0;
    Ic = brc > 0 ? CBR(brc, ss) : 0.0;
    if (brab > 0) {
      Ia -= CBR(brab, ss);
      Ib += CBR(brab, ss);
    }
    if (brbc > 0) {
      Ib -= CBR(brbc, ss);
      Ic += CBR(brbc, ss);
    }
    if (brca > 0) {
      Ic -= CBR(brca, ss);
      Ia += CBR(brca, ss);
    }
    iph[0] = Ia;
    iph[1] = Ib;
    iph[2] = Ic;
  }

  double x = 0.0;
  if (in.na > 0 && in.nb > 0 && in.nc > 0) {
    const double u1 = VNODE(in.na, in.ssm), u2 = VNODE(in.nb, in.ssm), u3 = VNODE(in.nc, in.ssm);
    x = std::max({u1, u2, u3}) - std::min({u1, u2, u3});
  }
  const double vpu = ESYS_LAG(x, in.tv, kEnvelopeToRms) * vbreg;
  TAKE_STOR(2);

  const double P = va * Ia + vbp * Ib + vc * Ic;
  pout = ESYS_LAG(P, in.tp, 1.0) * sb;
  TAKE_STOR(2);
  const double Q = kInvSqrt3 * (Ia * (vbp - vc) + Ib * (vc - va) + Ic * (va - vbp));
  qout = ESYS_LAG(Q, in.tp, 1.0) * sb;

  // An integrator idle in the last step continues from the present value.
  const int prev = NINT(S(4));
  if (prev != 1 && prev != mode) {
    if (prev != 2) {
      S(53) = M;
      S(52) = -(in.vref - vpu) * S(54);
    }
    if (prev != 3) {
      S(56) = phi;
      S(55) = -(in.pref - pout) * S(57);
    }
  }

  TAKE_STOR(2);
  // The regulated bus's envelope has no sign: a magnitude below zero would
  // raise it, and the loop would drive itself to its lower limit and stay.
  if (mode == 1 || mode == 2)
    M = ESYS_INTEG(0.0, 0.0, 3.0 * in.vref, in.tiv, in.vref - vpu);
  else
    TAKE_STOR(3);
  if (mode == 1 || mode == 3)
    phi = ESYS_INTEG(0.0, -kPi, kPi, in.tip, in.pref - pout);
  else
    TAKE_STOR(3);
  TAKE_STOR(8);

  mout = M;
  S(2) = M;
  S(3) = phi;
  angout = phi * kRadToDeg;
  S(4) = mode;
}

}  // namespace

namespace {

EsysConstants stored_constants(int n0) {
  EsysConstants k;
  for (int j = 0; j < 12; ++j) k.c[j] = STOR(n0 + ESYS_CONSTANT_SLOT(j));
  k.zs = NINT(STOR(n0 + 17)) == 1;
  return k;
}

// Console lines, one per text, then the stop.
[[noreturn]] void abort_lines(std::string_view name, std::initializer_list<std::string_view> lines) {
  for (std::string_view l : lines) ffmt::console(l);
  ERRSTOP(name, stopkind::GENERAL);
}

struct Elements {
  double Rs = 0.0, Rp = 0.0, L = 0.0, R0 = 0.0, L0 = 0.0;
};

// The time-zero half of the one-routine forms: checks of the impedance data
// z (magnitude form when z[0] > 0, else the elements -Rp, Rs, L, R0, L0),
// the elements and the constants in slots 7 to 20. The catalogue messages
// name the phase nodes (msg) as the caller was given them; a bad
// zero-sequence element stops the branch form with its console lines and
// the nodal form with message 409.
Elements one_routine_setup(std::string_view name, bool nodal, int n0, const int (&msg)[3], const int (&node)[3], int ss,
                           const double (&z)[5], double fz, double kv, double mva, double kvreg, double frun,
                           int zseq) {
  check_ratings(name, mva, kv, kvreg, fz, frun);
  const double w = kTwoPi * fz;
  const double zb = mva >= 1.0e-10 ? kv * kv / mva : 1.0e10;
  auto catalogue = [&](int number) { OUTMSG(number, msg[0], msg[1], msg[2], ss); };
  Elements e;
  if (z[0] > 0.0) {
    const double z1 = z[0], th = z[1], rn = z[2], z0 = z[3], th0 = z[4];
    if (z1 < 1.0e-5 * zb) catalogue(408);
    // Beyond 89.99 degrees the fit has no parallel resistance left.
    if (!(th >= 0.0 && th <= 89.99))
      abort_lines(name, {"Invalid +ve Sequence Impedance Entered!", "0 < Phase Angle < 89.9 deg!", "Aborting....."});
    if (zseq == 1 && z0 < 1.0e-5 * zb) catalogue(409);
    if (rn < 2.0) catalogue(410);
    series_parallel_fit(z1, th, rn, w, true, e.Rs, e.Rp, e.L);
    if (zseq == 1) zero_sequence_pair(z0, th0, w, e.R0, e.L0);
  } else {
    e.Rp = -z[0];
    e.Rs = z[1];
    e.L = z[2];
    e.R0 = z[3];
    e.L0 = z[4];
    if (zseq == 1 && (e.R0 < 1.0e-5 * zb || w * e.L0 < 1.0e-5 * zb)) {
      if (nodal) catalogue(409);
      abort_lines(name, {"Invalid Zero Sequence Impedance Entered!", "0<Phase Angle< 90 deg and ",
                         "Mag. must be > 0.01% of base impedance!", "Aborting....."});
    }
  }
  const bool zs = zseq == 1 && e.R0 >= 1.0e-6 && e.L0 >= 1.0e-6 && node[0] > 0 && node[1] > 0 && node[2] > 0;
  const EsysConstants k = esys_constants(e.Rs, e.Rp, e.L, e.R0, e.L0, zs, kv, kvreg, mva);
  for (int j = 0; j < 12; ++j) STOR(n0 + ESYS_CONSTANT_SLOT(j)) = k.c[j];
  STOR(n0 + 11) = 0.0;
  STOR(n0 + 17) = zs ? zseq : 0.0;
  return e;
}

}  // namespace

void ESYS65_B(int ss, int bra, int brb, int brc, int brab, int brbc, int brca, int ssm, int na, int nb, int nc,
              double z1, double z2, double z3, double z4, double z5, double fz, double frun, int mode, double mag,
              double tmag, double ka, double kb, double kc, double ang, double kv, double mva, double vref,
              double kvreg, double tv, double tiv, double pref, double tp, double tip, int zseq, double& pout,
              double& qout, double& mout, double& angout) {
  constexpr std::string_view name = "ESYS65_B";
  const int n0 = TAKE_STOR(20) - 1;
  if (TIMEZERO) {
    for (int b : {bra, brb, brc, brab, brbc, brca})
      if (b > 0) CHKBRANCH(name, b, ss);
  }
  const EsysNet net = branch_net(ss, bra, brb, brc, brab, brbc, brca);
  if (TIMEZERO) {
    for (int n : net.node)
      if (n > 0) CHKNODE(name, n, ss);
    const Elements e = one_routine_setup(name, false, n0, net.node, net.node, ss, {z1, z2, z3, z4, z5}, fz, kv, mva,
                                         kvreg, frun, zseq);
    esys_branches(name, ss, net.ph, net.cp, stored_constants(n0), e.Rs, e.Rp, e.L, e.R0, e.L0);
  }
  double i[3];
  esys_step(name, net, n0, stored_constants(n0),
            {ssm, na, nb, nc, mode, frun, mag, tmag, ka, kb, kc, ang, vref, tv, tiv, pref, tp, tip}, pout, qout, mout,
            angout, i);
}

void ESYS65(int ss, int na, int nb, int nc, int nn, int ssm, int ma, int mb, int mc, double z1, double z2, double z3,
            double z4, double z5, double fz, double frun, int mode, double mag, double tmag, double ka, double kb,
            double kc, double ang, double kv, double mva, double vref, double kvreg, double tv, double tiv, double pref,
            double tp, double tip, int zseq, double& pout, double& qout, double& mout, double& angout, double& ia,
            double& ib, double& ic) {
  constexpr std::string_view name = "ESYS65";
  const int n0 = TAKE_STOR(20) - 1;
  if (TIMEZERO) {
    for (int n : {na, nb, nc, nn})
      if (n != 0) CHKNODE(name, n, ss);
  }
  // Without phase nodes, a neutral node alone takes phase a against
  // ground, the source reversed.
  EsysNet net;
  net.ss = ss;
  net.nodal = true;
  double sign = 1.0;
  if (na + nb + nc != 0) {
    net.node[0] = na;
    net.node[1] = nb;
    net.node[2] = nc;
    net.ref = nn;
  } else if (nn != 0) {
    net.node[0] = nn;
    sign = -1.0;
  }

  if (TIMEZERO) {
    one_routine_setup(name, true, n0, {na, nb, nc}, net.node, ss, {z1, z2, z3, z4, z5}, fz, kv, mva, kvreg, frun, zseq);
    const EsysConstants k = stored_constants(n0);
    // The branch form's phase and coupling conductances, in the stored
    // matrix: a pair's conductance off the diagonal, to ground on it.
    const MatView<double> g = SSMAT_G(ss);
    const MatView<ByteLogical> pat = SSMAT_GPAT(ss);
    auto join = [&](int i, int j, double y) {
      if (j <= 0) {
        g(i, i) += y;
        return;
      }
      g(i, j) += y;
      g(j, i) = g(i, j);
      pat(i, j) = true;
      pat(j, i) = true;
    };
    for (int n : net.node)
      if (n > 0) join(n, net.ref, k.gp());
    if (k.zs) {
      const int a = net.node[0], b = net.node[1], c = net.node[2];
      join(b, a, -k.ym());
      join(c, a, -k.ym());
      join(c, b, -k.ym());
      for (int n : net.node) join(n, net.ref, 3.0 * k.ym());
    }
    // The injections are renewed every step: the nodes are Norton buses.
    for (int n : net.node)
      if (n > 0) NORTONFLAG(n, ss) = true;
    if (net.ref > 0) NORTONFLAG(net.ref, ss) = true;
  }
  double i[3];
  esys_step(name, net, n0, stored_constants(n0),
            {ssm, ma, mb, mc, mode, frun, sign * mag, tmag, ka, kb, kc, ang, vref, tv, tiv, pref, tp, tip}, pout, qout,
            mout, angout, i);
  pout *= sign;
  qout *= sign;
  mout *= sign;
  angout *= sign;
  ia = sign * i[0];
  ib = i[1];
  ic = i[2];
}
