// Synchronous machine: its data checks, its time-zero set-up and its
// storage block.
//
// The case's time-zero set-up records the machine's COMPID and calls
// SM_DATA_CHECK and then SM_BEGIN, which writes the machine's 10 integer
// and 98 real run-time constants; the case's dynamics routine calls
// SYNC_MACHINE (sync_machine_step.h) once per step, the time-zero step
// included, which keeps the machine's state in a block of 375 STOR slots.
//
// Per unit: Ib, the rated RMS line current (kA), Vb, the rated RMS
// line-to-neutral voltage (kV), Zb = Vb / Ib, Sb = 3 Vb Ib (MVA). Machine
// currents and fluxes are instantaneous values on the peak scale (a
// balanced set at rated RMS value has amplitude sqrt 2); reactances and
// resistances are per unit of Zb; time constants in seconds.
//
// Run-time constants, N(k) = RTCI(first + k) and C(k) = RTCF(first + k):
//   N(0) data form (1 standard data, else circuit data)
//   N(1) q-axis dampers (2 two, else one)   N(2) 1 from a load flow, else 0
//   N(3) saturation points n                N(4..9) monitored block slots
//   C(0..2) Ib, Vb, wb   C(3..4) neutral R, X   C(5) H   C(6) friction D
//   C(7) Ra   C(8) Xl   C(9) shunt resistance (at least 66.7)
//   C(10..15) Xmd, Rfd, Xfd, Rkd, Xkd, Xkf
//   C(16..21) Xmq, Rkq1, Xkq1, Rkq2, Xkq2, Xkq12
//   C(22..33) the standard data (1e6 each in circuit form)
//   C(34..38) theta0, id0, iq0, ifd0, initial speed (rad/s)
//   C(39..42) load-flow V, angle, P, Q (1e6 each when given directly)
//   C(43) release time Tsm   C(44) power-control gain K   C(45) its Tc
//   C(46..65) the given curve: ten abscissas, ten ordinates
//   C(66..95) scaled curve: ten Xs, ten Ys, ten slopes
//   C(96) start-up source magnitude (kV RMS), C(97) its phase (rad)
#pragma once

#include <span>
#include <string_view>

#include "kernel/network/storage_arrays.h"

namespace sm {

constexpr int kBlock = 375;  // STOR slots of one machine
constexpr int kRtci = 10;
constexpr int kRtcf = 98;

// The block of the machine being run: B(k) is STOR(block_base + k),
// k = 1 .. 375, block_base being NEXC as the machine's step found it.
extern int block_base;
inline double& B(int k) { return STOR(block_base + k); }

// The machine's data cannot be used: the text goes to the non-standard
// messages with the COMPID in force, then the run stops under the
// machine's routine name.
[[noreturn]] void reject(std::string_view text);

}  // namespace sm

// Checks the reactances and derives the armature resistance and the
// leakage reactance. raForm 1: raOrTa is Ra, else the armature time
// constant Ta (s). rnForm 1: r17 := 1 / rn, else 1e6. qForm 2 (two q
// dampers) also checks Xq' against Xq. The first failed check stops the
// run.
void SM_DATA_CHECK(int raForm, int rnForm, int qForm, double wb, double raOrTa, double xp, double agfc, double xd,
                   double xd2, double xd1, double rn, double xq, double xq2, double xq1, double& ra, double& xl,
                   double& r17);

// Time-zero set-up: converts the data, prepares the saturation curve and
// the initial state, writes the run-time constants and advances NRTCI by
// 10 and NRTCF by 98.
//   form: 1 standard data in d1..d12 (Xd, Xd'', Td0'', Xd', Td0', the
//     mutual-leakage target pair, Xq, Xq'', Tq0'', Xq', Tq0'), else the
//     circuit (Xmd, Rfd, Xfd, Rkd, Xkd, Xkf, Xmq, Rkq1, Xkq1, Rkq2, Xkq2,
//     Xkq12); nq: 2 two q dampers (d11, d12 used), else one;
//   initMode: 2 state given in s1..s5 (theta0, id0, iq0, ifd0, speed in pu
//     of wb) with the start-up source e42 (pu of Vb) at angle a43 (rad);
//     1 load flow (V, angle, P, Q in s1..s4) with the source behind a
//     step-fitted impedance; otherwise load flow with the source equal to
//     the terminal voltage;
//   out1..out6: block slots of the six monitored outputs;
//   ib (kA), vb (kV), wb (rad/s); rn, xn neutral R and X (pu); h (s);
//   d friction (pu); rsh terminal shunt resistance (pu); ra, xl from
//   SM_DATA_CHECK; satX, satY the open-circuit curve (an abscissa below
//   -0.001 ends it); tsm release time (s), kp and tc the power control.
void SM_BEGIN(int form, int nq, int initMode, int out1, int out2, int out3, int out4, int out5, int out6, double ib,
              double vb, double wb, double rn, double xn, double h, double d, double rsh, double ra, double xl,
              double d1, double d2, double d3, double d4, double d5, double d6, double d7, double d8, double d9,
              double d10, double d11, double d12, std::span<const double, 10> satX, std::span<const double, 10> satY,
              double s1, double s2, double s3, double s4, double s5, double tsm, double kp, double tc, double e42,
              double a43);

// What SM_BEGIN is given, by its argument names above (data: d1..d12,
// state: s1..s5), for SM_CONSTANTS.
struct SmData {
  int form = 1, nq = 1, initMode = 0;
  int out[6] = {1, 1, 1, 1, 1, 1};
  double ib = 0.0, vb = 0.0, wb = 0.0, rn = 0.0, xn = 0.0, h = 0.0, d = 0.0, rsh = 0.0, ra = 0.0, xl = 0.0;
  double data[12] = {};
  double satX[10] = {}, satY[10] = {};
  double state[5] = {};
  double tsm = 0.0, kp = 0.0, tc = 0.0, e42 = 0.0, a43 = 0.0;
};

// The machine's constants N(0..9) and C(0..97) as listed above.
struct SmConstants {
  int n[sm::kRtci];
  double c[sm::kRtcf];
};

// SM_BEGIN's work without its inertia message and without writing the
// run-time constants: the checks, the conversion, the saturation curve and
// the initial state. Data it cannot use stops the run.
void SM_CONSTANTS(const SmData& m, SmConstants& out);

// The slot of the machine's block that holds a copy of constant C(j) from
// its time-zero step on, for a saturation curve of np points: its ratings,
// equivalent circuit, curves, start values and control constants; 0 for
// C(96) and C(97) (read from the run-time constants every step) and for
// the curve slots beyond its points.
int SM_CONSTANT_COPY(int j, int np);

// Copies the run-time constants whose first slots are RTCI(ni) and
// RTCF(nf) into the block of the machine being run (its time-zero step).
void SM_STORE_DATA(int ni, int nf);
// The same from the constants n (N(0..)) and c (C(0..)).
void SM_STORE_CONSTANTS(const int* n, const double* c);

// The data-file form's time zero: reads the machine's nine data records
// from the current unit into the block of the machine being run, each
// after any comment lines, free-format; a record ended early by "/" keeps
// the defaults of the items left, one without goes on into the next line.
//   1 data form Nf (1 or more: standard data), q dampers (2: two), initial
//     state (1: load flow, else given)                      (10000 each)
//   2 Ib kA, Vb kV, wb rad/s, neutral R and X pu   (1e6 x 3, 10000, 0)
//   3 H s, friction D pu                                     (1e6, 1e6)
//   4 Ra, Xl, shunt resistance pu (at least 66.7)       (1e6, 1e6, 300)
//   5 standard data: Xd, Xd'', Td0'', Xd', Td0', the target pair;
//     circuit data: Xmd, Rfd, Xfd, Rkd, Xkd, Xkf, a value kept (1e6 each)
//   6 standard data: Xq, Xq'', Tq0'', Xq', Tq0', a value kept; circuit
//     data: Xmq, Rkq1, Xkq1, Rkq2, Xkq2, Xkq12                (1e6 each)
//   7 the saturation curve, abscissa and ordinate of points 1 to 10 in
//     turn (an abscissa below -0.001 ends it; items not given end it too)
//   8 load flow: V pu, angle rad, P, Q pu          (1e6, 1e6, 0, 0);
//     given: theta0, id0, iq0, ifd0, speed pu     (1e6 x 4, 1)
//   9 release time Tsm s (at least 0), power-control gain K and time
//     constant Tc s (at least 0.05)                       (0, 10, 0.1)
// An inertia below 1e-38 only warns on the console here.
void SM_READ_DATA();
