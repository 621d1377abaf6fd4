#!/usr/bin/python3
"""Inrush decay references for the saturable magnetic-circuit (UMEC)
transformer: a single-phase two-winding unit on a core of type 3 (two wound
limbs, their leakage paths and a yoke), its secondary open, energised at a
voltage zero of its source behind RS and LS, followed for 0.2 s. Two
independent solutions of the same circuit:

* "radau": the differential equations of the magnetic circuit, SciPy's
  Radau at rtol 1e-9 (the continuous answer);
* "trap": the same circuit discretised by the trapezoidal rule (the source
  branch's R-L and the limb flux both) at the step DT, each step's
  non-linear equation solved to convergence (brentq on the terminal
  voltage), the answer of the trapezoidal rule itself.

The unit, as UMEC_TF_2WDG sets it up from its data: 100 MVA, 60 Hz,
115 / 13.8 kV (the turns values), leakage 0.1 pu, yoke cross-section ratio
1.2 and length ratio 0.9 (the yoke 1.8 limb lengths). Its B-H curve, in
percent of the rated current (peak) against per unit of the rated flux:
(1, 1), (3, 1.12), (12, 1.22), (400, 2.0), the last segment extended; the
program scales it by
    H = x V1 sqrt 2 10 I1 / (2 + yoke length),  B = y 1000 sqrt 2 / w.
The circuit (fluxes in volt-seconds per turn times 1000, MMFs in
ampere-turns): dphi1/dt = 1000 v / N1 with v the terminal voltage; with the
secondary open its current is 0, and the limbs, leakage paths and yoke
give the primary current as in umec_energisation.py.

Lines "LS DT peak_last flux_end peak_first": LS in H, DT in s (0 for the
Radau solution); peak_last the largest magnitude of the source current
(kA) over the last cycle before 0.2 s, peak_first over the first cycle;
flux_end the limb flux phi1 at 0.2 s. Run with Debian's Python:
    /usr/bin/python3 tests/reference/umec_inrush_decay.py
"""
import math
import sys

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import brentq

S, V1, F = 100.0, 115.0, 60.0
X, AR, LR = 0.1, 1.2, 0.9
RS = 0.8
T_END = 0.2
W = 2.0 * math.pi * F
I1 = S / V1
YOKE_L = 2.0 * LR
CS = V1 * math.sqrt(2.0) * 10.0 * I1 / (2.0 + YOKE_L)
FS = 1000.0 * math.sqrt(2.0) / W
CURVE_X = [1.0, 3.0, 12.0, 400.0]
CURVE_Y = [1.0, 1.12, 1.22, 2.0]
H_PTS = [x * CS for x in CURVE_X]
B_PTS = [y * FS for y in CURVE_Y]
P_LEAK = X * (V1 / I1) / (V1 * V1 * 2.0 * W)
N1 = V1
CYCLE = 1.0 / F


def field(b):
    if b < B_PTS[0]:
        return b * H_PTS[0] / B_PTS[0]
    for i in range(1, len(B_PTS)):
        if b < B_PTS[i] or i == len(B_PTS) - 1:
            s = (B_PTS[i] - B_PTS[i - 1]) / (H_PTS[i] - H_PTS[i - 1])
            return H_PTS[i - 1] + (b - B_PTS[i - 1]) / s
    raise AssertionError


def mmf(phi, a, l):
    return math.copysign(l * field(abs(phi) / a), phi) if phi != 0.0 else 0.0


def flux_of(u, a, l):
    h = abs(u) / l
    if h < H_PTS[0]:
        b = h * B_PTS[0] / H_PTS[0]
    else:
        for i in range(1, len(H_PTS)):
            if h < H_PTS[i] or i == len(H_PTS) - 1:
                s = (B_PTS[i] - B_PTS[i - 1]) / (H_PTS[i] - H_PTS[i - 1])
                b = B_PTS[i - 1] + (h - H_PTS[i - 1]) * s
                break
    return math.copysign(a * b, u)


def winding_current(phi1):
    """Winding 1's current (kA) at the limb flux phi1, the secondary open."""

    def balance(u2):
        phi2 = flux_of(-u2, 1.0, 1.0)
        phi4 = P_LEAK * u2
        phi3 = phi1 - phi2 + phi4
        u1 = mmf(phi1 - phi3, AR, YOKE_L)
        return phi3 - P_LEAK * (u1 - u2), u1

    lo, hi = -1.0, 1.0
    while balance(lo)[0] > 0.0:
        lo *= 2.0
    while balance(hi)[0] < 0.0:
        hi *= 2.0
    u2 = brentq(lambda x: balance(x)[0], lo, hi, xtol=1e-14, rtol=4.0 * np.finfo(float).eps, maxiter=500)
    u1 = balance(u2)[1]
    return (mmf(phi1, 1.0, 1.0) + u1 - u2) / (1000.0 * N1)


def source(t):
    return math.sqrt(2.0) * V1 * math.sin(W * t)


def radau(ls):
    def rhs(t, y):
        phi1 = y[0]
        i = winding_current(phi1)
        d = 1e-6 * max(1.0, abs(phi1))
        di = (winding_current(phi1 + d) - winding_current(phi1 - d)) / (2.0 * d)
        return [(source(t) - RS * i) / (ls * di + N1 / 1000.0)]

    sol = solve_ivp(rhs, (0.0, T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5)
    assert sol.success, sol.message
    last = np.linspace(T_END - CYCLE, T_END, 4001)
    first = np.linspace(0.0, CYCLE, 4001)
    peak_last = max(abs(winding_current(p)) for p in sol.sol(last)[0])
    peak_first = max(abs(winding_current(p)) for p in sol.sol(first)[0])
    return peak_last, float(sol.sol(T_END)[0]), peak_first


def trapezoidal(ls, dt):
    """The circuit by the trapezoidal rule at the step dt, each step's
    terminal voltage found to convergence."""
    g = 1.0 / (RS + 2.0 * ls / dt)
    k = 2.0 * ls / dt - RS
    c = 1000.0 * dt / (2.0 * N1)
    steps = int(round(T_END / dt))
    phi, i, v = 0.0, 0.0, 0.0
    e = source(0.0)
    peak_last = peak_first = 0.0
    for n in range(1, steps + 1):
        t = n * dt
        e1 = source(t)
        hist = g * (e - v + k * i)

        def residual(v1):
            return winding_current(phi + c * (v + v1)) - (g * (e1 - v1) + hist)

        lo, hi = -2.0 * math.sqrt(2.0) * V1, 2.0 * math.sqrt(2.0) * V1
        v1 = brentq(residual, lo, hi, xtol=1e-12, rtol=4.0 * np.finfo(float).eps, maxiter=500)
        phi += c * (v + v1)
        i = g * (e1 - v1) + hist
        v, e = v1, e1
        if t <= CYCLE + 1e-12:
            peak_first = max(peak_first, abs(i))
        if t >= T_END - CYCLE - 1e-12:
            peak_last = max(peak_last, abs(i))
    return peak_last, phi, peak_first


def main(path):
    with open(path, "w") as f:
        f.write("# LS(H) DT(s, 0 Radau) peak_last(kA) flux_end peak_first(kA); RS %g ohm, to %g s\n" % (RS, T_END))
        for ls in (0.025, 0.15):
            f.write("%g 0 %.12e %.12e %.12e\n" % ((ls,) + radau(ls)))
            for dt in (50e-6, 100e-6):
                f.write("%g %g %.12e %.12e %.12e\n" % ((ls, dt) + trapezoidal(ls, dt)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/umec_inrush_decay.txt")
