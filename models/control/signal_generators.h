// Signal sources of the control library: a test-signal generator for a
// time window with a start ramp, a periodic impulse train, and a periodic
// triangle or pulse wave. The impulse and wave sources give interpolated
// signals: OUT[0] the value, OUT[1] the time since the value changed.
//
//   routine       slots
//   SGEN11        STOR 11: phase increments and phases, the window's end
//   IMPULSE_GEN   STORF 2: height, next impulse instant; STORI 1: count
//   IMPULSE       RTCF 4: height, next impulse instant, first instant, period
//   IMPULSE_RUN   RTCF 4 (the next instant written as it goes); STORI 1
//   SIGNAL_GEN    STORF 6: time into the period, period, length of the high
//                 part, rising and falling slope, frequency of the last
//                 recomputation; STORL 1: pulse high
//   E_XSGEN       RTCF 4: phase in (0, 360], duty, maximum, minimum
//   E_XSGEN_RUN   STORF 6, STORL 1 as SIGNAL_GEN; RTCF 4 read back
#pragma once

// A test signal from START (s) for NR periods of linear ramp and NP
// periods at full amplitude AMP, 0 outside that window: N = 1 a sine of F
// Hz, N = 2 a three-level square wave, N >= 3 the sum of harmonics H1 .. N
// of F (H1 below 1 counts as 1), each of amplitude AMP / (0.7285 (1 + N -
// H1)). The period of the ramp and the window is 1 / (F H1). On the first
// step it reports what it makes (catalogue messages 242 to 247), or its
// argument mistake (248), and then stays 0.
double SGEN11(int N, double AMP, double F, int H1, int NR, int NP, double START);

// Impulses from T0 (s) every PERIOD s, each in the step in which it falls
// due: height H, or H / DELT (area H) when PERSTEP = 1; with INTERP = 1
// OUT[1] is the time since the impulse instant.
void IMPULSE_GEN(int PERSTEP, int INTERP, double T0, double H, double PERIOD, double (&OUT)[2]);
// Set-up at time zero of impulses from T0 at F Hz; stops under "IMPULSE"
// when F or H is not above 0 or T0 is negative.
void IMPULSE(int PERSTEP, double T0, double H, double F);
// Every step; an impulse due within 1e-4 of a step after TIME comes now.
void IMPULSE_RUN(double (&OUT)[2]);

// A triangle (KIND 1) or pulse (KIND 2) wave of F Hz between MIN and MAX,
// high (or rising) for DUTY per cent of the period, starting PHASE degrees
// into it. With INTERP = 1 a pulse's edges carry their time in OUT[1]. A
// negative F is taken by its magnitude, one below 1e-6 as 1e-6, with a
// console notice.
void SIGNAL_GEN(int KIND, int INTERP, double PHASE, double F, double DUTY, double MAX, double MIN,
                double (&OUT)[2]);
// Set-up at time zero; stops under "E_XSGEN" when MAX is not above MIN or a
// pulse's duty is 0 or 100 per cent.
void E_XSGEN(int KIND, double PHASE, double DUTY, double MAX, double MIN);
// Every step: SIGNAL_GEN with the set-up's values and the edges always
// timed; the frequency notices go out as the component's messages.
void E_XSGEN_RUN(int KIND, double F, double (&OUT)[2]);
