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
import os
import sys

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import brentq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from umec_energisation import Core  # noqa: E402

S, V1, F = 100.0, 115.0, 60.0
X, AR, LR = 0.1, 1.2, 0.9
RS = 0.8
T_END = 0.2
W = 2.0 * math.pi * F
CURVE_X = [1.0, 3.0, 12.0, 400.0]
CURVE_Y = [1.0, 1.12, 1.22, 2.0]
CYCLE = 1.0 / F
CORE = Core(S, V1, X, AR, LR, CURVE_X, CURVE_Y, F)


def winding_current(phi1):
    return CORE.winding_current(phi1, 1e-14)


def source(t):
    return math.sqrt(2.0) * V1 * math.sin(W * t)


def cycle_peaks(sol, current, t_end, cycle):
    """The largest magnitude of the current of the state of the dense
    solution sol over the last cycle before t_end and over the first."""
    last = np.linspace(t_end - cycle, t_end, 4001)
    first = np.linspace(0.0, cycle, 4001)
    return max(abs(current(p)) for p in sol.sol(last)[0]), max(abs(current(p)) for p in sol.sol(first)[0])


def trapezoidal_run(source, rs, ls, dt, t_end, cycle, flux_after, current, bound, start=0.0):
    """A branch of flux state behind rs and ls, fed by source from rest at
    the instant start, by the trapezoidal rule at the step dt, each step's
    terminal voltage v1 found to convergence: flux_after(flux, v, v1) the
    state the step reaches from flux with the voltages v and v1 at its
    ends, current(flux) the branch's current. The peaks of the source
    current over the last cycle before t_end and over the first, and the
    state at t_end."""
    g = 1.0 / (rs + 2.0 * ls / dt)
    k = 2.0 * ls / dt - rs
    flux, i, v = 0.0, 0.0, 0.0
    e = source(start)
    peak_last = peak_first = 0.0
    for n in range(int(round(start / dt)) + 1, int(round(t_end / dt)) + 1):
        t = n * dt
        e1 = source(t)
        hist = g * (e - v + k * i)

        def residual(v1):
            return current(flux_after(flux, v, v1)) - (g * (e1 - v1) + hist)

        v1 = brentq(residual, -bound, bound, xtol=1e-12, rtol=4.0 * np.finfo(float).eps, maxiter=500)
        flux = flux_after(flux, v, v1)
        i = g * (e1 - v1) + hist
        v, e = v1, e1
        if t <= cycle + 1e-12:
            peak_first = max(peak_first, abs(i))
        if t >= t_end - cycle - 1e-12:
            peak_last = max(peak_last, abs(i))
    return peak_last, flux, peak_first


def radau(ls):
    def rhs(t, y):
        return [CORE.flux_rate(source(t), y[0], RS, ls, 1e-14)]

    sol = solve_ivp(rhs, (0.0, T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5)
    assert sol.success, sol.message
    peak_last, peak_first = cycle_peaks(sol, winding_current, T_END, CYCLE)
    return peak_last, float(sol.sol(T_END)[0]), peak_first


def trapezoidal(ls, dt):
    """The circuit by the trapezoidal rule at the step dt, each step's
    terminal voltage found to convergence."""
    c = 1000.0 * dt / (2.0 * V1)
    return trapezoidal_run(source, RS, ls, dt, T_END, CYCLE, lambda phi, v, v1: phi + c * (v + v1), winding_current,
                           2.0 * math.sqrt(2.0) * V1)


def main(path):
    with open(path, "w") as f:
        f.write("# LS(H) DT(s, 0 Radau) peak_last(kA) flux_end peak_first(kA); RS %g ohm, to %g s\n" % (RS, T_END))
        for ls in (0.025, 0.15):
            f.write("%g 0 %.12e %.12e %.12e\n" % ((ls,) + radau(ls)))
            for dt in (50e-6, 100e-6):
                f.write("%g %g %.12e %.12e %.12e\n" % ((ls, dt) + trapezoidal(ls, dt)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/umec_inrush_decay.txt")
