#!/usr/bin/python3
"""The secondary current of the compiled case's current transformer (core
losses left out, a resistive burden: La = Lb = 0, no initial flux) for a
fully offset primary current, by an independent integration of its circuit
with SciPy's solve_ivp.

The secondary circuit (R = Ra + Rb, Ls = La + Lb) carries i2 = iL - im,
iL = 1000 I1 N1 / N2 the ideal secondary current, im = H(B) the
magnetizing current of the core's characteristic
    H(B) = a0 B + a1 B |B|^(k1-1) + a2 B |B|^(k2-1),
B = lambda / (A N2), and the flux linkage follows the circuit's voltage:
    d lambda / dt = R i2 + Ls di2/dt
                  = (R i2 + Ls diL/dt) / (1 + Ls H'(B) / (A N2)).
The primary current I1(t) = IPK (exp(-t / TAU) - cos(w t)) kA starts at 0
and drives the core into saturation within a few periods.

Writes, into the folder given (default tests/fixtures/models/control):

ct_saturation_reference.txt
  Losses left out, a resistive burden (La = Lb = 0), IPK 40 kA, TAU 0.05 s:
  one row per step of DT = 50 us, the step, the ideal and the secondary
  current (A).

ct_deep_saturation_reference.txt
  The case's whole secondary circuit (La = 0.0008 H, Lb = 1e-5 H: its
  leakage makes the step's equation stiff in saturation), losses left out,
  IPK 40 kA at X/R 30 (TAU = 30 / w), to 0.1 s: the core runs beyond
  1.8 T from the second cycle on. One row per instant k 10 us that lies on
  the grid of 20 us or of 50 us (k even or a multiple of 5): "k i2", the
  secondary current (A).

Run with Debian's Python:
  /usr/bin/python3 tests/reference/ct_saturation_reference.py
"""
import sys

import numpy as np
from scipy.integrate import solve_ivp

N1, N2 = 1, 400
RA, LA, RB, LB = 0.5, 0.0, 0.75, 0.0
A0, A1, A2, K1, K2 = 0.0035, 0.00117, 3.6e-8, 9, 35
AREA = 0.0065
F = 60.0
IPK, TAU = 40.0, 0.05  # kA, s
DT = 50.0e-6
STEPS = 2000

W = 2.0 * np.pi * F
R, LS = RA + RB, LA + LB
R0 = 1.0 / (AREA * N2)


def ideal(t):
    return 1000.0 * N1 / N2 * IPK * (np.exp(-t / TAU) - np.cos(W * t))


def ideal_rate(t):
    return 1000.0 * N1 / N2 * IPK * (-np.exp(-t / TAU) / TAU + W * np.sin(W * t))


def h(b):
    m = abs(b)
    return A0 * b + A1 * b * m ** (K1 - 1) + A2 * b * m ** (K2 - 1)


def h_slope(b):
    m = abs(b)
    return A0 + K1 * A1 * m ** (K1 - 1) + K2 * A2 * m ** (K2 - 1)


def rhs(t, y):
    b = R0 * y[0]
    i2 = ideal(t) - h(b)
    return [(R * i2 + LS * ideal_rate(t)) / (1.0 + LS * R0 * h_slope(b))]


def resistive(path):
    t = np.arange(STEPS + 1) * DT
    sol = solve_ivp(rhs, (0.0, t[-1]), [0.0], method="Radau", t_eval=t, rtol=1e-11, atol=1e-13, max_step=DT)
    lam = sol.y[0]
    with open(path, "w") as f:
        f.write("# IPK=%r TAU=%r DT=%r: step, ideal secondary current, secondary current (A)\n" % (IPK, TAU, DT))
        for k in range(STEPS + 1):
            f.write("%d %.17e %.17e\n" % (k, ideal(t[k]), ideal(t[k]) - h(R0 * lam[k])))


def deep(path):
    global LA, LB, LS, TAU
    LA, LB, TAU = 0.0008, 1.0e-5, 30.0 / W
    LS = LA + LB
    grid = 10.0e-6
    k = np.arange(int(round(0.1 / grid)) + 1)
    k = k[(k % 2 == 0) | (k % 5 == 0)]
    t = k * grid
    sol = solve_ivp(rhs, (0.0, t[-1]), [0.0], method="Radau", t_eval=t, rtol=1e-11, atol=1e-13, max_step=grid)
    lam = sol.y[0]
    with open(path, "w") as f:
        f.write("# IPK=%r TAU=%r La=%r Lb=%r: instant k 10 us, secondary current (A)\n" % (IPK, TAU, LA, LB))
        for n in range(len(k)):
            f.write("%d %.10e\n" % (k[n], ideal(t[n]) - h(R0 * lam[n])))


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control"
    resistive(folder + "/ct_saturation_reference.txt")
    deep(folder + "/ct_deep_saturation_reference.txt")
