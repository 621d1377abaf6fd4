// Small per-step blocks of the control library on integer logic: gates, a
// clocked flip-flop, timers, a sampled delay line, a limited first-order
// lag, a sample-and-hold and the distortion norm of a spectrum. An integer
// logic input counts as set when it is above 0; results are the integers 1
// and 0. Each block with state keeps it at the running pointers, advances
// them by the same counts on every call and must be called on every step,
// time zero included:
//
//   block          slots, in the order taken
//   LOGIC_EQV, AND_OR22, HDIST   none
//   FLIPFLOP_CK    STOR 1: Q; then one KAVEL_ZCD (STOR 1)
//   DELAY_TIMER    STOR 1: remaining time
//   ONOFF_DELAY    STORI 1: state 0-3; STORF 1: remaining time
//   PICKUP_TIMER   STOR 3: up rate, down rate, level
//   DELAY_LINE     STOR N + 2: next sample time, N + 1 cells newest first
//   LIMITED_LAG    STOR 2: last output, last input
//   SAMPLE_HOLD    STOR 5: last sample time, last input, held output,
//                  period, the frequency the period was made for
#pragma once

#include <span>

// 1 when A and B are both 0 or both above 0, else 0.
int LOGIC_EQV(int A, int B);
// max(A*B, C*D).
int AND_OR22(int A, int B, int C, int D);

// A flip-flop clocked on the rising edge of CLK (through 0.5): S sets and
// R resets it at the edge when the other is clear; SET and CLR act at once
// and together keep the state it had before the call.
void FLIPFLOP_CK(int S, int R, int SET, int CLR, int CLK, int& Q, int& QN);

// 1 once IN has been set for T seconds; IN clear restarts the timer.
int DELAY_TIMER(int IN, double T);

// OUT turns on TON seconds after ON is seen while off, and off TOFF seconds
// after OFF is seen while on. INIT at time zero: 1 starts on, 0 off, any
// other value keeps the stored state.
void ONOFF_DELAY(int ON, int OFF, double TON, double TOFF, int INIT, int& OUT);

// An integrating pick-up timer: a level between -8 and 11 rises at 16/T1
// per second times UP and falls at 16/T2 per second times DOWN; the result
// is 1 from the level 8 on. From the reset level an input held at 1 picks
// up after T1; from the top the output drops after 3/16 of T2. A T1 or T2
// not above 0 moves the level across its whole range in one step.
int PICKUP_TIMER(int UP, int DOWN, double T1, double T2, int INIT);

// X delayed by T seconds through N + 1 cells sampled every T/N seconds.
// N below 1 stops the run.
double DELAY_LINE(double T, int N, double X);

// The trapezoidal lag 1/(1 + sT) of X, its output limited to [LO, HI]
// (LO wins when LO > HI) and kept limited.
double LIMITED_LAG(double X, double T, double LO, double HI);

// MODE 0: X sampled every 1/F seconds (at least every step; F below 1e-10:
// every 1e10 s) and held, the sample interpolated back to its instant.
// Any other MODE: X sampled when TRIG is above 0 and the trigger fell
// inside the last step, TSINCE seconds before TIME, interpolated back to it.
double SAMPLE_HOLD(double X, double F, int TRIG, double TSINCE, int MODE);

// The harmonic distortion of the spectrum V(1..N), fundamental first: the
// root of the sum of the squared harmonics relative to the fundamental,
// with those ratios in R(1..N) (R(1) = 1); PCT above 0 gives both in per
// cent. A fundamental below 1e-20 in magnitude gives 0 and leaves R alone.
// V[0] holds V(1); N is held to the lengths of V and R.
double HDIST(int N, double PCT, std::span<const double> V, std::span<double> R);
