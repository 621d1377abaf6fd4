#!/usr/bin/python3
"""Inrush references for the saturable magnetic-circuit (UMEC) transformer
on a steep B-H curve: the unit of umec_inrush_decay.py (100 MVA, 60 Hz,
115 / 13.8 kV, leakage 0.1 pu, yoke ratios 1.2 and 0.9, its secondary
open) with a five-point curve whose last segment is some 150 times
steeper than that unit's: B 1.0, 1.06, 1.12, 1.16, 1.24 T at H 0.4, 0.9,
2.5, 8, 5000 A/m, given to the program as percent of the rated current
against per unit of the rated flux, (1, 1), (2.25, 1.06), (6.25, 1.12),
(20, 1.16), (12500, 1.24). Energised at a voltage zero of its source
behind 0.5 ohm and 5 or 20 mH, followed for 0.2 s, solved as a stiff
system (SciPy's Radau, rtol 1e-9) through its magnetic circuit.

Lines "LS peak_last flux_end peak_first": LS in H, the largest magnitude
of the source current (kA) over the last cycle before 0.2 s and over the
first, the limb flux at 0.2 s. Run with Debian's Python:
    /usr/bin/python3 tests/reference/umec_steep_curve.py
"""
import math
import os
import sys

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import umec_inrush_decay as decay  # noqa: E402
from umec_energisation import Core  # noqa: E402

CURVE_X = [1.0, 2.25, 6.25, 20.0, 12500.0]
CURVE_Y = [1.0, 1.06, 1.12, 1.16, 1.24]
RS = 0.5
CORE = Core(decay.S, decay.V1, decay.X, decay.AR, decay.LR, CURVE_X, CURVE_Y, decay.F)


def radau(ls):
    def rhs(t, y):
        return [CORE.flux_rate(decay.source(t), y[0], RS, ls, 1e-14)]

    sol = solve_ivp(rhs, (0.0, decay.T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5)
    assert sol.success, sol.message
    current = lambda p: CORE.winding_current(p, 1e-14)  # noqa: E731
    peak_last, peak_first = decay.cycle_peaks(sol, current, decay.T_END, decay.CYCLE)
    return peak_last, float(sol.sol(decay.T_END)[0]), peak_first


def main(path):
    with open(path, "w") as f:
        f.write("# LS(H) peak_last(kA) flux_end peak_first(kA); RS %g ohm, to %g s\n" % (RS, decay.T_END))
        for ls in (0.005, 0.020):
            f.write("%g %.12e %.12e %.12e\n" % ((ls,) + radau(ls)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/umec_steep_curve.txt")
