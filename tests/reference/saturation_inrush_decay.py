#!/usr/bin/python3
"""Inrush decay references for the three-phase magnetising saturation: a
bank of a unit of its own (100 MVA, 115 kV, air core 0.25 pu, knee 1.2 pu,
magnetising current 1 %, flux decay time 1 s, 60 Hz), each phase alone at
its terminal, energised at a voltage zero of phase A's source behind RS
and LS, followed for 0.2 s. The phases do not couple: each is its own
circuit, its source sqrt 2 V sin(w t + a) with a = 0, -120 and +120
degrees. A run of the program starts from rest with each source at its
value at 0 s, which the trapezoidal rule takes as a source that rose in a
straight line from 0 over the step before: the sources here do the same,
from -DT (only phases B and C start away from zero). Two independent
solutions of the same circuit:

* "radau": its differential equation, SciPy's Radau at rtol 1e-9 (the
  continuous answer);
* "trap": the circuit discretised by the trapezoidal rule (the source
  branch's R-L and the flux linkage with its decay both) at the step DT,
  each step's non-linear equation solved to convergence (brentq on the
  terminal voltage), the answer of the trapezoidal rule itself.

The characteristic is the model's hyperbola through the rated point, less
its value at zero flux (saturation_energisation.py's, for this unit). The
flux linkage l (kV s) follows l' = v - R0 l with R0 = 0.5 / T, the branch
carries i(l), and the source e = sqrt 2 V sin(w t) drives it through RS and
LS from rest:
    LS i' = e - RS i - v,  i = i(l).

Lines "LS DT peak_last flux_end peak_first": LS in H, DT in s (0 for the
Radau solution); peak_last the largest magnitude of the source current
(kA) over the last cycle before 0.2 s, peak_first over the first cycle;
flux_end the flux linkage at 0.2 s (kV s). Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_inrush_decay.py
"""
import math
import os
import sys

from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from saturation_energisation import hyperbola  # noqa: E402
from umec_inrush_decay import cycle_peaks, trapezoidal_run  # noqa: E402

S, V, XAIR, VK, IM, T, F = 100.0, 115.0, 0.25, 1.2, 0.01, 1.0, 60.0
RS = 0.8
T_END = 0.2
W = 2.0 * math.pi * F
R0 = 0.5 / T
CYCLE = 1.0 / F
CHAR = hyperbola(XAIR, S, V, VK, IM)


def current(lam):
    return CHAR(lam)[0]


def source(t, angle, dt):
    if t < 0.0:
        return math.sqrt(2.0) * V * math.sin(angle) * (t + dt) / dt
    return math.sqrt(2.0) * V * math.sin(W * t + angle)


def radau(ls, angle, dt):
    def rhs(t, y):
        i, slope = CHAR(y[0])
        return [(source(t, angle, dt) - RS * i - R0 * y[0]) / (1.0 + ls * slope)]

    sol = solve_ivp(rhs, (-dt, T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5, first_step=dt / 100.0)
    assert sol.success, sol.message
    peak_last, peak_first = cycle_peaks(sol, current, T_END, CYCLE)
    return peak_last, float(sol.sol(T_END)[0]), peak_first


def trapezoidal(ls, angle, dt):
    """The circuit by the trapezoidal rule at the step dt from -dt, each
    step's terminal voltage found to convergence."""
    h = 0.5 * dt

    def flux_after(lam, v, v1):
        return (lam + h * (v - R0 * lam + v1)) / (1.0 + h * R0)

    return trapezoidal_run(lambda t: source(t, angle, dt), RS, ls, dt, T_END, CYCLE, flux_after, current,
                           2.0 * math.sqrt(2.0) * V, -dt)


def main(path):
    with open(path, "w") as f:
        f.write("# LS(H) phase(0 A, 1 B, 2 C) DT(s) method(0 Radau, 1 trapezoidal) peak_last(kA) flux_end(kV s)"
                " peak_first(kA); RS %g ohm, to %g s\n" % (RS, T_END))
        for ls in (0.025, 0.15):
            for phase, angle in enumerate((0.0, -2.0 * math.pi / 3.0, 2.0 * math.pi / 3.0)):
                for dt in (50e-6, 100e-6):
                    f.write("%g %d %g 0 %.12e %.12e %.12e\n" % ((ls, phase, dt) + radau(ls, angle, dt)))
                    f.write("%g %d %g 1 %.12e %.12e %.12e\n" % ((ls, phase, dt) + trapezoidal(ls, angle, dt)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_inrush_decay.txt")
