#include "models/control/voltage_transformers.h"

#include <cmath>
#include <string>

#include "kernel/base/run_state.h"
#include "kernel/network/storage_arrays.h"
#include "kernel/network/storage_checks.h"
#include "models/control/instrument_helpers.h"

namespace {

constexpr double kFluxFactor = 4.442882938158366;  // the peak flux per volt (RMS) and hertz
constexpr double kDefaultBm = 1.65;                // T, when none is given

// Conductances in series.
double series(double x, double y) { return x * y / (x + y); }
double series3(double x, double y, double z) { return x * y * z / (x * y + y * z + z * x); }

// The core shared by both transformers: its characteristic and constants.
struct Core {
  double w, kc, zm, g13, a0, a1, a2;
  int k1, k2;
};

// The magnetizing branch's state, wherever a form keeps it.
struct CoreState {
  double& im;         // magnetizing current
  double& lambda;     // flux
  double& im_per_wq;  // magnetizing current over W Q
  double& vm;         // node voltage after the update
  double& total;      // whole branch current, for output
  double& b;          // flux density at mid-step
};

// The update at the magnetizing node of solved voltage v: the node voltage
// once the magnetizing current has changed by W Q DELT (vp + vm) / 2,
// through the Thevenin impedance Zm, with Q at the predicted mid-step flux.
void magnetize(const Core& c, double v, const CoreState& s) {
  const double vp = s.vm;
  const double q1 = MAG_CURVE(c.w * (s.lambda + 0.25 * DELT * (vp + v)), c.a0, c.a1, c.a2, c.k1, c.k2);
  const double k = c.zm * 0.5 * DELT * c.w * q1;
  const double vm = (v - vp * k) / (1.0 + k);
  const double lambda_mid = s.lambda + 0.25 * DELT * (vp + vm);
  const double q2 = MAG_CURVE(c.w * lambda_mid, c.a0, c.a1, c.a2, c.k1, c.k2);
  s.im += c.w * q2 * 0.5 * DELT * (vp + vm);
  // The core loss is recorded, not injected.
  double loss = 0.0;
  if (TIME > 10.0 * DELT) {
    if (vm > 0.1)
      loss = c.kc * std::pow(vm, 0.6);
    else if (vm < -0.1)
      loss = -c.kc * std::pow(-vm, 0.6);
  }
  s.lambda = lambda_mid + 0.25 * DELT * (vp + vm);
  s.b = c.w * lambda_mid;
  s.im_per_wq = s.im / (c.w * q2);
  s.vm = vm;
  s.total = c.g13 * v + loss + s.im;
}

// v := the n x n inverse stored by rows times b.
template <int N>
void solve(const double* inv, const double (&b)[N], double (&v)[N]) {
  for (int i = 0; i < N; ++i) {
    double sum = 0.0;
    for (int k = 0; k < N; ++k) sum += inv[i * N + k] * b[k];
    v[i] = sum;
  }
}

// The nodal matrix of elements between two nodes (0 ground), by columns.
template <int N>
struct Nodal {
  double m[N * N] = {};
  double& at(int i, int j) { return m[(i - 1) + (j - 1) * N]; }
  void add(int p, int q, double g) {
    if (p != 0) at(p, p) += g;
    if (q != 0) at(q, q) += g;
    if (p != 0 && q != 0) {
      at(p, q) -= g;
      at(q, p) -= g;
    }
  }
};

// Inverts the matrix and stores it by rows (it is symmetric); a singular
// one stops the run under the routine's name.
template <int N>
void invert_into(Nodal<N>& y, double* out, const char* name, const char* model) {
  const bool ok = PIVOT_INVERT(N, y.m, N);
  MODEL_CHECK(ok, name, std::string("Singular circuit matrix of ") + model);
  for (int i = 1; i <= N; ++i)
    for (int j = 1; j <= N; ++j) out[(i - 1) * N + (j - 1)] = y.at(i, j);
}

// The checks the data of both transformers share.
struct Labelled {
  const char* label;
  double value;
};
void check_positive(const char* name, const char* model, const char* what, std::initializer_list<Labelled> values) {
  for (const Labelled& v : values)
    MODEL_CHECK(v.value > 0.0, name, std::string(what) + " " + v.label + " of " + model + " must be > 0");
}
void check_core(const char* name, const char* model, double V, double f) {
  MODEL_CHECK(V > 0.0, name, std::string("Rated voltage of ") + model + " must be > 0");
  MODEL_CHECK(f > 0.0, name, std::string("Frequency of ") + model + " must be > 0");
}

// ---- Capacitive voltage transformer --------------------------------------

constexpr int kCcvtOrder = 12;
constexpr int kCcvtInverse = kCcvtOrder * kCcvtOrder;
constexpr int kCcvtConstants = 164;
constexpr int kCcvtState = 17;
constexpr int kCcvtFileSlots = 177;
// Constants after the inverse: the initial flux, G13, six inductors, five
// capacitors, W, kc.
constexpr int kCcvtCore = 15;

// The circuit on the secondary side.
struct CcvtCircuit {
  double V, Bm, f, x0, P;
  double g12, g13, g14, g15, g16, g17, g18, g19;
  double gl[6];  // L20 .. L25
  double gc[5];  // C26 .. C30
};

// The inverse (by rows), the core constants (kCcvtCore) and Zm.
void ccvt_build(const CcvtCircuit& c, const char* name, double* inv, double* core, double& zm) {
  const double* gl = c.gl;
  const double* gc = c.gc;
  Nodal<kCcvtOrder> y;
  y.add(1, 2, gc[0]);
  y.add(2, 0, gc[1]);
  y.add(2, 3, gl[0]);
  y.add(2, 3, gc[2]);
  y.add(3, 0, gc[3]);
  y.add(3, 4, gl[1]);
  y.add(4, 5, c.g12);
  y.add(5, 0, c.g13);
  y.add(5, 6, gl[2]);
  y.add(6, 7, c.g14);
  y.add(7, 0, c.g15);
  y.add(7, 8, gl[3]);
  y.add(8, 0, c.g16);
  y.add(7, 9, gl[4]);
  y.add(9, 12, c.g17);
  y.add(7, 10, gc[4]);
  y.add(10, 11, gl[5]);
  y.add(11, 12, c.g18);
  y.add(12, 0, c.g19);
  // Node 1 carries the referred bus voltage: its row and column keep only
  // the conductance of C26, whose coupling into node 2 is an injection.
  for (int k = 2; k <= kCcvtOrder; ++k) y.at(1, k) = y.at(k, 1) = 0.0;
  invert_into(y, inv, name, "CCVT");

  const double bm = c.Bm <= 0.001 ? kDefaultBm : c.Bm;
  core[0] = c.x0 * c.V / (kFluxFactor * c.f);
  core[1] = c.g13;
  for (int k = 0; k < 6; ++k) core[2 + k] = gl[k];
  for (int k = 0; k < 5; ++k) core[8 + k] = gc[k];
  core[13] = kFluxFactor * c.f * bm / c.V;
  core[14] = c.P / std::pow(c.V, 1.6);
  // What the magnetizing branch sees with the bus grounded: the source
  // side through R12 and L21, the secondary side through L22 and R14.
  const double yl = series(series(gl[1], c.g12), series(gc[0] + gc[1], gl[0] + gc[2]) + gc[3]);
  const double yb = series(series3(gc[4], gl[5], c.g18) + series(gl[4], c.g17), c.g19) + series(gl[3], c.g16) + c.g15;
  const double yr = series(series(gl[2], c.g14), yb);
  zm = 1.0 / (yl + c.g13 + yr);
}

// One step; core holds the kCcvtCore constants.
double ccvt_step(const double* inv, const double* core, const Core& k, int j, double vs) {
  double* s = &STORF(j);
  double* hl = s + 5;   // L20 .. L25
  double* hc = s + 11;  // C26 .. C30
  const double* gl = core + 2;
  const double* gc = core + 8;
  if (TIMEZERO) {
    s[2] = core[0];
    s[3] = core[0];
  }
  const double b[kCcvtOrder] = {gc[0] * vs,
                                gc[0] * vs + hc[0] - hc[1] - hl[0] - hc[2],
                                hc[2] + hl[0] - hc[3] - hl[1],
                                hl[1],
                                -hl[2] - s[1],
                                hl[2],
                                -hl[3] - hl[4] - hc[4],
                                hl[3],
                                hl[4],
                                hc[4] - hl[5],
                                hl[5],
                                0.0};
  double v[kCcvtOrder];
  solve(inv, b, v);
  magnetize(k, v[4], {s[1], s[2], s[3], s[4], s[16], s[0]});
  // Histories from the solved voltages, first node minus second.
  const double vl[6] = {v[1] - v[2], v[2] - v[3], v[4] - v[5], v[6] - v[7], v[6] - v[8], v[9] - v[10]};
  const double vc[5] = {v[0] - v[1], v[1], v[1] - v[2], v[2], v[6] - v[9]};
  for (int i = 0; i < 6; ++i) hl[i] += 2.0 * gl[i] * vl[i];
  for (int i = 0; i < 5; ++i) hc[i] = -hc[i] - 2.0 * gc[i] * vc[i];
  return v[6];
}

// ---- Inductive voltage transformer ---------------------------------------

constexpr int kPtOrder = 5;
constexpr int kPtInverse = kPtOrder * kPtOrder;
constexpr int kPtConstants = 38;
constexpr int kPtState = 9;
constexpr int kPtFileSlots = 42;

struct PtCircuit {
  double V, Bm, f, x0, P;
  double g12, g13, g14, g15, g16;
  double gl[3];  // L17 .. L19
};

// The constants as PT1 keeps them after the inverse: Zm, the initial flux,
// G13, three inductors, W, kc, G12.
struct PtConstants {
  double zm, lambda0, g13, gl[3], w, kc, g12;
};

PtConstants pt_build(const PtCircuit& c, const char* name, double* inv) {
  Nodal<kPtOrder> y;
  y.add(1, 0, c.g12);
  y.add(1, 2, c.gl[0]);
  y.add(2, 0, c.g13);
  y.add(2, 3, c.gl[1]);
  y.add(3, 4, c.g14);
  y.add(4, 0, c.g15);
  y.add(4, 5, c.gl[2]);
  y.add(5, 0, c.g16);
  invert_into(y, inv, name, "VT");
  const double bm = c.Bm <= 0.001 ? kDefaultBm : c.Bm;
  PtConstants k{};
  k.zm = 1.0 / (series(series(c.gl[1], c.g14), series(c.gl[2], c.g16) + c.g15) + series(c.gl[0], c.g12) + c.g13);
  k.lambda0 = c.x0 * c.V / (kFluxFactor * c.f);
  k.g13 = c.g13;
  for (int i = 0; i < 3; ++i) k.gl[i] = c.gl[i];
  k.w = kFluxFactor * c.f * bm / c.V;
  k.kc = c.P / std::pow(c.V, 1.6);
  k.g12 = c.g12;
  return k;
}

double pt_step(const double* inv, const PtConstants& k, const Core& core, double* hist, const CoreState& s, double vs) {
  if (TIMEZERO) s.lambda = s.im_per_wq = k.lambda0;
  const double b[kPtOrder] = {k.g12 * vs - hist[0], hist[0] - s.im - hist[1], hist[1], -hist[2], hist[2]};
  double v[kPtOrder];
  solve(inv, b, v);
  magnetize(core, v[1], s);
  hist[0] += 2.0 * k.gl[0] * (v[0] - v[1]);
  hist[1] += 2.0 * k.gl[1] * (v[1] - v[2]);
  hist[2] += 2.0 * k.gl[2] * (v[3] - v[4]);
  return v[3];
}

}  // namespace

void CCVT_RL(int k1, int k2, double n, double a0, double a1, double a2, double V, double Bm, double f, double x0,
             double P, double R12, double x13, double R14, double R15, double R16, double R17, double R18, double R19,
             double L20, double L21, double L22, double L23, double L24, double L25, double C26, double C27, double C28,
             double C29, double C30) {
  const char* name = "CCVT_RL";
  MODEL_CHECK(n >= 1.0e-6, name, "Unrealitic VT Ratio");
  check_core(name, "CCVT", V, f);
  check_positive(name, "CCVT", "Resistance",
                 {{"R12", R12}, {"R14", R14}, {"R15", R15}, {"R16", R16}, {"R17", R17}, {"R18", R18}, {"R19", R19}});
  check_positive(name, "CCVT", "Inductance",
                 {{"L20", L20}, {"L21", L21}, {"L22", L22}, {"L23", L23}, {"L24", L24}, {"L25", L25}});
  for (const Labelled& c : {Labelled{"C26", C26}, {"C27", C27}, {"C28", C28}, {"C29", C29}, {"C30", C30}})
    MODEL_CHECK(c.value >= 0.0, name, std::string("Capacitance ") + c.label + " of CCVT must not be negative");

  const double n2 = n * n;
  const double h = 0.5 * DELT;
  CcvtCircuit c{V,         Bm,        f,         x0,        P,         1.0 / R12, x13 > 0.0 ? x13 / n2 : 1.0e-4,
                1.0 / R14, 1.0 / R15, 1.0 / R16, 1.0 / R17, 1.0 / R18, 1.0 / R19, {},
                {}};
  const double l[6] = {L20 / n2, L21, L22, L23, L24, L25};
  for (int k = 0; k < 6; ++k) c.gl[k] = h / l[k];
  const double cap[5] = {n2 * C26 * 1.0e-12, n2 * C27 * 1.0e-12, C28, C29, C30};
  for (int k = 0; k < 5; ++k) c.gc[k] = cap[k] / h;

  double inv[kCcvtInverse], core[kCcvtCore], zm = 0.0;
  ccvt_build(c, name, inv, core, zm);
  const int r = TAKE_RTCF(kCcvtConstants);
  const int i = TAKE_RTCI(2);
  for (int k = 0; k < kCcvtInverse; ++k) RTCF(r + k) = inv[k];
  for (int k = 0; k < kCcvtCore; ++k) RTCF(r + kCcvtInverse + k) = core[k];
  RTCF(r + 159) = 1.0 / n;
  RTCF(r + 160) = a0;
  RTCF(r + 161) = a1;
  RTCF(r + 162) = a2;
  RTCF(r + 163) = zm;
  RTCI(i) = k1;
  RTCI(i + 1) = k2;
}

void CCVT_RL_RUN(double Vbus, double& Vout) {
  const int r = TAKE_RTCF(kCcvtConstants);
  const int i = TAKE_RTCI(2);
  const int j = TAKE_STORF(kCcvtState);
  const double* core = &RTCF(r + kCcvtInverse);
  const Core k{core[13],      core[14],      RTCF(r + 163), core[1],    RTCF(r + 160),
               RTCF(r + 161), RTCF(r + 162), RTCI(i),       RTCI(i + 1)};
  Vout = ccvt_step(&RTCF(r), core, k, j, 1000.0 * Vbus * RTCF(r + 159));
}

void CCVT_FILE(int k1, int k2, double U1, double U2, double a0, double a1, double a2, double& Vout) {
  const int j = TAKE_STORF(kCcvtFileSlots);
  double* inv = &STORF(j + kCcvtState);
  double* core = inv + kCcvtInverse;
  double& zm = core[kCcvtCore];
  if (TIMEZERO) {
    const char* name = "CCVT_FILE";
    double V = 0.0, Bm = 0.0, f = 0.0, x0 = 0.0, P = 0.0;
    double r[8] = {}, l[6] = {}, cap[5] = {};
    READ_MODEL_LINE(name, {V, Bm, f, x0, P});
    READ_MODEL_LINE(name, {ListItem(r, 8)});
    READ_MODEL_LINE(name, {ListItem(l, 6)});
    READ_MODEL_LINE(name, {ListItem(cap, 5)});
    check_core(name, "CCVT", V, f);
    check_positive(name, "CCVT", "Resistance",
                   {{"R12", r[0]},
                    {"Rm", r[1]},
                    {"R14", r[2]},
                    {"R15", r[3]},
                    {"R16", r[4]},
                    {"R17", r[5]},
                    {"R18", r[6]},
                    {"R19", r[7]}});
    check_positive(name, "CCVT", "Inductance",
                   {{"L20", l[0]}, {"L21", l[1]}, {"L22", l[2]}, {"L23", l[3]}, {"L24", l[4]}, {"L25", l[5]}});
    for (int k = 0; k < 5; ++k)
      MODEL_CHECK(cap[k] >= 0.0, name, "Capacitance C" + std::to_string(26 + k) + " of CCVT must not be negative");
    const double h = 0.5 * DELT;
    CcvtCircuit c{V,          Bm,         f,          x0,         P,          1.0 / r[0], 1.0 / r[1], 1.0 / r[2],
                  1.0 / r[3], 1.0 / r[4], 1.0 / r[5], 1.0 / r[6], 1.0 / r[7], {},         {}};
    for (int k = 0; k < 6; ++k) c.gl[k] = h / l[k];
    for (int k = 0; k < 5; ++k) c.gc[k] = cap[k] / h;
    ccvt_build(c, name, inv, core, zm);
  }
  const Core k{core[13], core[14], zm, core[1], a0, a1, a2, k1, k2};
  Vout = ccvt_step(inv, core, k, j, 1000.0 * U1 * U2);
}

void PT1(int k1, int k2, double n, double a0, double a1, double a2, double V, double Bm, double f, double x0, double P,
         double R12, double x13, double R14, double R15, double R16, double L17, double L18, double L19) {
  const char* name = "PT1";
  // The ratio is checked first, so that nothing is computed from it.
  MODEL_CHECK(n >= 1.0e-20, name, "Unrealistic VT Ratio");
  check_core(name, "VT", V, f);
  check_positive(name, "VT", "Resistance", {{"R12", R12}, {"R14", R14}, {"R15", R15}, {"R16", R16}});
  check_positive(name, "VT", "Inductance", {{"L17", L17}, {"L18", L18}, {"L19", L19}});
  const double h = 0.5 * DELT;
  const PtCircuit c{
      V, Bm, f, x0, P, 1.0 / R12, x13 / (n * n), 1.0 / R14, 1.0 / R15, 1.0 / R16, {h / L17, h / L18, h / L19}};
  double inv[kPtInverse];
  const PtConstants k = pt_build(c, name, inv);
  const int r = TAKE_RTCF(kPtConstants);
  const int i = TAKE_RTCI(2);
  for (int m = 0; m < kPtInverse; ++m) RTCF(r + m) = inv[m];
  const double rest[] = {k.zm, k.lambda0, k.g13, k.gl[0], k.gl[1], k.gl[2], k.w, k.kc, k.g12, 1.0 / n, a0, a1, a2};
  for (int m = 0; m < 13; ++m) RTCF(r + kPtInverse + m) = rest[m];
  RTCI(i) = k1;
  RTCI(i + 1) = k2;
}

void PT1_RUN(double Vbus, double& Vout) {
  const int r = TAKE_RTCF(kPtConstants);
  const int i = TAKE_RTCI(2);
  const int j = TAKE_STORF(kPtState);
  const auto c = [&](int m) { return RTCF(r + m); };
  const PtConstants k{c(25), c(26), c(27), {c(28), c(29), c(30)}, c(31), c(32), c(33)};
  const Core core{k.w, k.kc, k.zm, k.g13, c(35), c(36), c(37), RTCI(i), RTCI(i + 1)};
  double* s = &STORF(j);
  Vout = pt_step(&RTCF(r), k, core, s + 3, {s[0], s[1], s[2], s[6], s[7], s[8]}, 1000.0 * Vbus * c(34));
}

void PT_FILE(int k1, int k2, double U1, double U2, double a0, double a1, double a2, double& Vout) {
  const int j = TAKE_STORF(kPtFileSlots);
  double* s = &STORF(j);
  double* inv = s + 4;
  if (TIMEZERO) {
    const char* name = "PT_FILE";
    double V = 0.0, Bm = 0.0, f = 0.0, x0 = 0.0, P = 0.0;
    double r[5] = {}, l[3] = {};
    READ_MODEL_LINE(name, {V, Bm, f, x0, P});
    READ_MODEL_LINE(name, {ListItem(r, 5)});
    READ_MODEL_LINE(name, {ListItem(l, 3)});
    check_core(name, "VT", V, f);
    check_positive(name, "VT", "Resistance",
                   {{"R12", r[0]}, {"Rm", r[1]}, {"R14", r[2]}, {"R15", r[3]}, {"R16", r[4]}});
    check_positive(name, "VT", "Inductance", {{"L17", l[0]}, {"L18", l[1]}, {"L19", l[2]}});
    const double h = 0.5 * DELT;
    const PtCircuit c{
        V, Bm, f, x0, P, 1.0 / r[0], 1.0 / r[1], 1.0 / r[2], 1.0 / r[3], 1.0 / r[4], {h / l[0], h / l[1], h / l[2]}};
    const PtConstants k = pt_build(c, name, inv);
    s[0] = k.zm;
    s[33] = k.g13;
    for (int m = 0; m < 3; ++m) s[34 + m] = k.gl[m];
    s[37] = k.w;
    s[38] = k.kc;
    s[41] = k.g12;
    // The flux starts where PT1 would start it.
    s[2] = s[3] = k.lambda0;
  }
  const PtConstants k{s[0], s[2], s[33], {s[34], s[35], s[36]}, s[37], s[38], s[41]};
  const Core core{k.w, k.kc, k.zm, k.g13, a0, a1, a2, k1, k2};
  Vout = pt_step(inv, k, core, s + 29, {s[1], s[2], s[3], s[32], s[39], s[40]}, 1000.0 * U1 * U2);
}
