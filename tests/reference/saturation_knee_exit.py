#!/usr/bin/python3
"""References for the magnetising saturation on a core whose slope past the
knee is some 1e5 times its slope at the rated flux: a unit of its own
(100 MVA a phase, 127 kV, knee 1.30 pu, magnetising current 0.1 %, flux
decay time 1 s, 60 Hz) energised from residual fluxes of 0.8, -0.4 and
-0.4 of the rated flux behind 0.3 ohm and Ls, at a voltage zero of phase A
(switching angle 0) or at its peak (90 degrees), to 0.2 s, solved as a
stiff system of differential equations (SciPy's Radau, rtol 1e-9),
independently of the program's discretisation.

The characteristic is the model's hyperbola through the rated point, less
its value at zero flux (its air core Xair at least 0.002 pu). Each phase
x: the source e = sqrt 2 V sin(w t + a + s), a = 0, -120 and +120 degrees,
s the switching angle, drives its terminal through RS and Ls; the flux
linkage l follows l' = v - R0 l (R0 = 0.5 / T), v the terminal voltage,
and the branch draws i(l). Forms:
  1 the branch alone at the terminal (one phase);
  2 the same with a resistance Rv = 50 V^2 / S in series with
    Cv = 5 DT / Rv farads across the winding;
  3 three phases without zero sequence (Xair 0): each flux follows its
    voltage less the mean of the three, and the bank's currents are the
    characteristic's less their mean;
  4 form 3 with form 2's resistance and capacitance.
Forms 1 and 2 at air cores of 0 (which the characteristic takes as 0.002,
as the models do), 0.002, 0.01 and 0.3 pu; forms 3 and 4 at 0.
A run of the program starts from rest with each source at its value at
0 s, which the trapezoidal rule takes as a source that rose in a straight
line from 0 over the step before: the sources here do the same, from -DT.

Lines "form xair Ls DT angle phase last vmax": Ls in H, DT in s, the
switching angle in degrees, the largest magnitude of the phase's source
current (kA) over the last cycle before 0.2 s, and the largest magnitude of
its terminal voltage (kV) from 2 ms to 0.2 s.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_knee_exit.py
"""
import math
import os
import sys
from multiprocessing import Pool
from types import SimpleNamespace

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from saturation_bank_circuit import circuit  # noqa: E402
from saturation_energisation import hyperbola  # noqa: E402

S, V, VK, IM, T, F = 100.0, 127.0, 1.30, 0.001, 1.0, 60.0
RS = 0.3
W = 2.0 * math.pi * F
R0 = 0.5 / T
T_END = 0.2
CYCLE = 1.0 / F
# The terminal voltage's largest magnitude is taken from here.
V_FROM = 0.002
LR = math.sqrt(2.0) * V / W
RESIDUAL = (0.8, -0.4, -0.4)

UNIT = SimpleNamespace(S=S, V=V, W=W, RS=RS, R0=R0)


def solve(form, xair, ls, dt, angle, phases, delayed=False, rload=0.0):
    """The form on the phases from their residual fluxes to T_END (the sources
    delayed or not, a load rload ohm or none, as circuit() takes them): the
    dense solution and the terminal voltages terminal(t, y)."""
    char = hyperbola(xair, S, V, VK, IM, W)
    size, rhs, terminal = circuit(char, form, phases, ls, dt, UNIT, math.radians(angle), delayed, rload)
    n = len(phases)
    # From rest: no current; each flux its residual (the bank's sum to
    # zero); a capacitance uncharged.
    y0 = np.zeros(size)
    for k, x in enumerate(phases):
        y0[n + k] = RESIDUAL[x] * LR
    t0 = 0.0 if delayed else -dt
    sol = solve_ivp(rhs, (t0, T_END), y0, method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5, first_step=dt / 100.0)
    assert sol.success, sol.message
    return sol, terminal


def peaks(sol, terminal, n):
    """Per phase the largest magnitude of the source current over the last
    cycle before T_END and of the terminal voltage from V_FROM to T_END."""
    vmax = np.zeros(n)
    for t in np.arange(V_FROM, T_END, 2e-6):
        vmax = np.maximum(vmax, np.abs(terminal(t, sol.sol(t))))
    last = np.abs(sol.sol(np.linspace(T_END - CYCLE, T_END, 40001))[:n]).max(axis=1)
    return [float(x) for x in last], [float(x) for x in vmax]


def figures(form, xair, ls, dt, angle, phases, delayed=False, rload=0.0):
    """Per phase of the circuit solve() takes: the phase, its last-cycle
    current and largest voltage (peaks()) and its flux at T_END."""
    sol, terminal = solve(form, xair, ls, dt, angle, phases, delayed, rload)
    n = len(phases)
    last, vmax = peaks(sol, terminal, n)
    end = sol.sol(T_END)
    return [(x, last[k], vmax[k], float(end[n + k])) for k, x in enumerate(phases)]


def run(form, xair, ls, dt, angle, phases):
    sol, terminal = solve(form, xair, ls, dt, angle, phases)
    last, vmax = peaks(sol, terminal, len(phases))
    return [(form, xair, ls, dt, angle, x, last[k], vmax[k]) for k, x in enumerate(phases)]


def jobs():
    for dt in (50e-6, 100e-6):
        for angle in (0.0, 90.0):
            for ls in (0.002, 0.02, 0.2):
                for xair in (0.0, 0.002, 0.01, 0.3):
                    yield (1, xair, ls, dt, angle, (0,))
                    yield (2, xair, ls, dt, angle, (0,))
                yield (3, 0.0, ls, dt, angle, (0, 1, 2))
                yield (4, 0.0, ls, dt, angle, (0, 1, 2))


def one(job):
    return run(*job)


def main(path):
    with Pool(int(os.environ.get("KAVEL_JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(one, list(jobs())) for r in rs]
    with open(path, "w") as f:
        f.write("# form xair Ls(H) DT(s) angle(deg) phase last(kA) vmax(kV); Radau rtol 1e-9 to %g s\n" % T_END)
        for r in rows:
            f.write("%d %g %g %.17g %g %d %.12e %.12e\n" % r)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_knee_exit.txt")
