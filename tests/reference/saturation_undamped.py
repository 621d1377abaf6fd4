#!/usr/bin/python3
"""References for the magnetising saturation without chatter removal: the
trapezoidal rule itself, each step's non-linear equations solved to
convergence, on the circuits the program energises.

* The magnetic-circuit (UMEC) transformer, a single-phase unit on a core of
  type 3, its secondary open, energised at a voltage zero of its source
  behind RS and LS (the units of umec_energisation.py, umec_inrush_decay.py
  and umec_later_cycles.py): the source branch's R-L and the limb flux both
  by the trapezoidal rule at 50 us, each step's terminal voltage found by
  brentq over a range of ten thousand times the source's peak.
* The magnetising branch of the knee-exit unit (100 MVA, 127 kV, knee
  1.30 pu, 0.1 %, 60 Hz, an air core of 0.01 pu) alone at its terminal, and
  with the damping resistance Rv = 50 V^2 / S in series with Cv = 5 DT / Rv
  across it (forms 1 and 2 of saturation_bank_circuit.py), energised at a
  voltage zero of its source behind 0.3 ohm and LS from a residual flux of
  0.8 of the rated flux, without the flux's decay (its decay time below
  10 ms, which the models take as none), at 50 and 100 us: each step's
  terminal voltage found by Newton's method with a backtracking line search.
  As the program starts a run from rest, the step to 0 s starts from a
  source at its value at 0 s, no current and no voltage.

Lines "kind unit LS DT vmax v(0) v(10 DT) v(20 DT) ... v(0.2 s)": kind 0
for the transformer (unit 0, 1, 2 for the compiled case's bank, the decay
unit and the steep unit, 3 and 4 for the bank's ratings on a curve whose
last segment is nearly flat, (0.5, 1.0), (3, 1.15), (25, 1.40), (1000,
1.48), (5000, 1.49), and on (1, 1.0), (4, 1.2), (40, 1.5), (2000, 1.56)), 1
and 2 for the branch's forms (unit 0); LS in H,
DT in s, vmax the largest magnitude of the terminal voltage (kV) from 2 ms
on, then the terminal voltage at every tenth step. Run with Debian's
Python:
    /usr/bin/python3 tests/reference/saturation_undamped.py
"""
import math
import os
import sys

import numpy as np
from scipy.optimize import brentq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from saturation_energisation import hyperbola  # noqa: E402
from umec_energisation import Core  # noqa: E402

T_END = 0.2
V_FROM = 0.002
STRIDE = 10

# Units of the transformer: MVA, primary kV, leakage pu, yoke cross-section
# and length ratios, the curve, the source's resistance (ohm).
UMEC_UNITS = (
    (241.6666666666664, 132.72878543481067, 0.091, 1.0, 1.0, [1.0, 2.0, 10.0, 510.0], [1.0, 1.1, 1.2, 2.2], 0.5),
    (100.0, 115.0, 0.1, 1.2, 0.9, [1.0, 3.0, 12.0, 400.0], [1.0, 1.12, 1.22, 2.0], 0.8),
    (100.0, 115.0, 0.1, 1.2, 0.9, [1.0, 2.25, 6.25, 20.0, 12500.0], [1.0, 1.06, 1.12, 1.16, 1.24], 0.5),
    (241.6666666666664, 132.72878543481067, 0.091, 1.0, 1.0, [0.5, 3.0, 25.0, 1000.0, 5000.0],
     [1.0, 1.15, 1.40, 1.48, 1.49], 0.5),
    (241.6666666666664, 132.72878543481067, 0.091, 1.0, 1.0, [1.0, 4.0, 40.0, 2000.0], [1.0, 1.2, 1.5, 1.56], 0.5),
)
UMEC_RUNS = ((0, 0.02), (1, 0.025), (2, 0.005), (2, 0.02), (3, 0.005), (3, 0.02), (4, 0.02))
UMEC_DT = 50e-6

S, V, VK, IM, F = 100.0, 127.0, 1.30, 0.001, 60.0
XAIR, RS, RESIDUAL = 0.01, 0.3, 0.8
W = 2.0 * math.pi * F


def umec(unit, ls, dt):
    s, v1, x, ar, lr, cx, cy, rs = unit
    core = Core(s, v1, x, ar, lr, cx, cy, 60.0)
    w = 2.0 * math.pi * 60.0
    c = 1000.0 * dt / (2.0 * v1)
    g, k = 1.0 / (rs + 2.0 * ls / dt), 2.0 * ls / dt - rs
    bound = 1e4 * math.sqrt(2.0) * v1
    flux = i = v = 0.0
    e = 0.0
    out = [0.0]
    for n in range(1, int(round(T_END / dt)) + 1):
        e1 = math.sqrt(2.0) * v1 * math.sin(w * n * dt)
        hist = g * (e - v + k * i)

        def residual(v1_):
            return core.winding_current(flux + c * (v + v1_), 1e-14) - (g * (e1 - v1_) + hist)

        vn = brentq(residual, -bound, bound, xtol=1e-12, rtol=4.0 * np.finfo(float).eps, maxiter=500)
        flux += c * (v + vn)
        i = g * (e1 - vn) + hist
        v, e = vn, e1
        out.append(v)
    return np.array(out)


def branch(form, ls, dt):
    char = hyperbola(XAIR, S, V, VK, IM, W)
    rc = form == 2
    rv = 50.0 * V * V / S
    cv = 5.0 * dt / rv
    g, k = 1.0 / (RS + 2.0 * ls / dt), 2.0 * ls / dt - RS
    gc = 1.0 / (rv + dt / (2.0 * cv))
    h = 0.5 * dt
    lam = RESIDUAL * math.sqrt(2.0) * V / W
    i = v = ic = vc = 0.0
    e = 0.0
    out = []
    for n in range(0, int(round(T_END / dt)) + 1):
        e1 = math.sqrt(2.0) * V * math.sin(W * n * dt)
        hist = g * (e - v + k * i)
        histc = -gc * (vc + h / cv * ic)

        def residual(v1):
            c, sl = char(lam + h * (v + v1))
            r = g * (e1 - v1) + hist - c - (gc * v1 + histc if rc else 0.0)
            return r, -g - h * sl - (gc if rc else 0.0)

        v1 = v
        r, d = residual(v1)
        for _ in range(200):
            step = -r / d
            a = 1.0
            while True:
                r2, d2 = residual(v1 + a * step)
                if abs(r2) < (1.0 - 1e-4 * a) * abs(r) or a < 1e-12:
                    break
                a *= 0.5
            v1 += a * step
            r, d = r2, d2
            if abs(a * step) < 1e-11 * (1.0 + abs(v1)) and abs(r) < 1e-10:
                break
        else:
            raise RuntimeError("no convergence")
        lam += h * (v + v1)
        i = g * (e1 - v1) + hist
        if rc:
            ic1 = gc * v1 + histc
            vc += h / cv * (ic + ic1)
            ic = ic1
        v, e = v1, e1
        out.append(v)
    return np.array(out)


def row(kind, unit, ls, dt, vs):
    k0 = int(round(V_FROM / dt))
    return [kind, unit, ls, dt, float(np.abs(vs[k0:]).max())] + [float(x) for x in vs[::STRIDE]]


def main(path):
    rows = [row(0, u, ls, UMEC_DT, umec(UMEC_UNITS[u], ls, UMEC_DT)) for u, ls in UMEC_RUNS]
    for form in (1, 2):
        for ls in (0.02, 0.2):
            for dt in (50e-6, 100e-6):
                rows.append(row(form, 0, ls, dt, branch(form, ls, dt)))
    with open(path, "w") as f:
        f.write("# kind unit LS(H) DT(s) vmax(kV) then v(kV) every %d steps to %g s; trapezoidal rule to convergence\n"
                % (STRIDE, T_END))
        for r in rows:
            f.write("%d %d %g %g " % tuple(r[:4]) + " ".join("%.12e" % x for x in r[4:]) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_undamped.txt")
