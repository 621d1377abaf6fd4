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

// Copies the run-time constants whose first slots are RTCI(ni) and
// RTCF(nf) into the block of the machine being run (its time-zero step).
void SM_STORE_DATA(int ni, int nf);
