// Capacitive and inductive voltage transformers as signal models: each step
// they take a bus voltage and return the voltage at their secondary
// terminal. Each solves a fixed network referred to the secondary side
// (trapezoidal companions: a conductance beside a history current) with its
// nodal matrix inverted once at time zero, by one matrix-vector product a
// step, and advances the saturable core's magnetizing branch by a
// Thevenin-equivalent update: its current found in a step drives the
// network from the next step on.
//
// Capacitive (nodes 1..12, node 1 the referred bus, node 5 the magnetizing
// branch, node 7 the secondary terminal): C26 1-2, C27 2-0, L20 2-3, C28
// 2-3, C29 3-0, L21 3-4, R12 4-5, G13 5-0, L22 5-6, R14 6-7, R15 7-0, L23
// 7-8, R16 8-0, L24 7-9, R17 9-12, C30 7-10, L25 10-11, R18 11-12, R19 12-0.
// Row and column 1 hold only the conductance of C26, so that node 1 is
// the referred bus voltage and C26 couples into node 2 as an injection.
//   CCVT_RL run-time constants (RTCF from NRTCF; RTCI k1, k2):
//     R0..R143 the inverse, by rows; R144 the initial flux; R145 G13;
//     R146..R151 G of L20..L25; R152..R156 G of C26..C30; R157 W, flux
//     density per unit flux; R158 kc, core-loss coefficient; R159 1/n;
//     R160..R162 a0, a1, a2; R163 Zm, the impedance the magnetizing branch
//     sees with the bus grounded.
//   State, 17 STORF from j: j the flux density at mid-step; j+1 the
//     magnetizing current; j+2 the flux; j+3 the magnetizing current over
//     W Q; j+4 the voltage of node 5 after the update; j+5..j+10 the
//     histories of L20..L25; j+11..j+15 those of C26..C30; j+16 the whole
//     magnetizing-branch current (G13 V5 + loss + magnetizing), for output.
//   CCVT_FILE, 177 STORF from j: the 17 above, the inverse (j+17..j+160),
//     then the 16 constants R144..R158 and Zm (j+161..j+176).
//
// Inductive (nodes 1..5, node 2 the magnetizing branch, node 4 the
// secondary terminal): R12 from the bus to 1 (a Norton injection), L17 1-2,
// G13 2-0, L18 2-3, R14 3-4, R15 4-0, L19 4-5, R16 5-0.
//   PT1 run-time constants: R0..R24 the inverse; R25 Zm; R26 the initial
//     flux; R27 G13; R28..R30 G of L17..L19; R31 W; R32 kc; R33 G12;
//     R34 1/n; R35..R37 a0, a1, a2; RTCI k1, k2.
//   State, 9 STORF: magnetizing current, flux, magnetizing current over
//     W Q, histories of L17, L18, L19, voltage of node 2 after the update,
//     whole magnetizing-branch current, flux density at mid-step.
//   PT_FILE, 42 STORF: Zm; the magnetizing current, flux, and its current
//     over W Q; the inverse (25); the histories of L17, L18, L19; the node-2
//     voltage; G13; G of L17, L18, L19; W; kc; the whole branch current;
//     the flux density; G12.
//
// Voltages: the bus in the network's unit (kV), the secondary 1000 times
// smaller (V); k1, k2, a0, a1, a2 the core's characteristic (MAG_CURVE).
#pragma once

// Time zero of the capacitive transformer: n the voltage ratio; V the
// rated secondary voltage; Bm the flux density at V (1.65 when at most
// 0.001); f (Hz); x0 the initial flux per unit of the rated peak; P the
// core loss at V; R12 (ohms); x13 the magnetizing conductance parameter
// (G13 = x13/n^2, 1.0e-4 when not positive); R14..R19 (ohms); L20 (H, on the
// primary side); L21..L25 (H); C26, C27 (pF, on the primary side); C28..C30
// (F). A ratio below 1e-6 stops the run ("Unrealitic VT Ratio"), as do a
// rated voltage, frequency, resistance or inductance that is not positive,
// a negative capacitance and a singular circuit matrix. 164 RTCF, 2 RTCI.
void CCVT_RL(int k1, int k2, double n, double a0, double a1, double a2, double V, double Bm, double f, double x0,
             double P, double R12, double x13, double R14, double R15, double R16, double R17, double R18, double R19,
             double L20, double L21, double L22, double L23, double L24, double L25, double C26, double C27, double C28,
             double C29, double C30);
// Every step: 17 STORF, 164 RTCF, 2 RTCI.
void CCVT_RL_RUN(double Vbus, double& Vout);
// The older one-routine form: U1 U2 (bus voltage times the inverse ratio)
// is the referred bus voltage. At time zero it reads four data lines of
// the current data file, all values on the secondary side: V, Bm, f, x0,
// P; R12, Rm (G13 = 1/Rm), R14..R19; L20..L25; C26..C30 (F). 177 STORF.
void CCVT_FILE(int k1, int k2, double U1, double U2, double a0, double a1, double a2, double& Vout);

// Time zero of the inductive transformer: n, a0..a2, V, Bm, f, x0, P as
// above; R12 the primary winding resistance; x13 (G13 = x13/n^2); R14 the
// secondary winding resistance; R15 the burden; R16 and L19 the inductive
// burden branch; L17, L18 the leakage inductances. A ratio below 1e-20
// stops the run ("Unrealistic VT Ratio"), as do a rated voltage, frequency,
// resistance or inductance that is not positive and a singular circuit
// matrix. 38 RTCF, 2 RTCI.
void PT1(int k1, int k2, double n, double a0, double a1, double a2, double V, double Bm, double f, double x0, double P,
         double R12, double x13, double R14, double R15, double R16, double L17, double L18, double L19);
// Every step: 9 STORF, 38 RTCF, 2 RTCI.
void PT1_RUN(double Vbus, double& Vout);
// The older one-routine form; at time zero it reads three data lines: V,
// Bm, f, x0, P; R12, Rm, R14, R15, R16; L17, L18, L19. 42 STORF.
void PT_FILE(int k1, int k2, double U1, double U2, double a0, double a1, double a2, double& Vout);
