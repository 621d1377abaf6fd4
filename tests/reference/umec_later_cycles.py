#!/usr/bin/python3
"""Later-cycle references for the saturable magnetic-circuit (UMEC)
transformer: a single-phase two-winding unit on a core of type 3, its
secondary open, energised at a voltage zero of its source behind RS and
LS, followed for 0.2 s, solved as a stiff system (SciPy's Radau, rtol
1e-9) through its magnetic circuit. Five units, each behind two source
inductances:

* "bank": the ratings of the compiled case's bank (241.67 MVA, 60 Hz,
  132.73 / 22.8 kV, leakage 0.091 pu, yoke ratios 1 and 1) on a curve of
  its own that is not steep, in percent of the rated current against per
  unit of the rated flux: its knee (4, 1.2), then (40, 1.5), (2000, 1.56);
* "steep": the unit of umec_inrush_decay.py (100 MVA, 60 Hz, 115 / 13.8
  kV, leakage 0.1 pu, yoke ratios 1.2 and 0.9) with a five-point curve
  whose last segment is some 150 times steeper than that unit's: B 1.0,
  1.06, 1.12, 1.16, 1.24 T at H 0.4, 0.9, 2.5, 8, 5000 A/m, given to the
  program as (1, 1), (2.25, 1.06), (6.25, 1.12), (20, 1.16), (12500, 1.24);
* "decay": the unit and curve of umec_inrush_decay.py, behind 0.8 ohm and
  25 or 150 mH;
* "own": the compiled case's bank on its own curve (umec_energisation.py);
* "flat end": the compiled case's bank's ratings on a curve whose last
  segment is nearly flat: (0.5, 1.0), (3, 1.15), (25, 1.40), (1000, 1.48),
  (5000, 1.49).
All but the decay unit behind 0.5 ohm and 5 or 20 mH.

Lines "unit LS peak_last flux_end" (unit 1 bank, 2 steep, 3 decay, 4 own,
5 flat end; LS in H): the
largest magnitude of the source current (kA) over the last cycle before
0.2 s and the limb flux at 0.2 s. Lines "unit LS DT v..." : the terminal
voltage (kV) at every step of DT s from 0 to 0.1 s, N1 / 1000 times the
limb flux's rate. Run with Debian's Python:
    /usr/bin/python3 tests/reference/umec_later_cycles.py
"""
import math
import os
import sys
from multiprocessing import Pool

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import umec_energisation as own  # noqa: E402
import umec_inrush_decay as decay  # noqa: E402
from umec_energisation import Core  # noqa: E402

F = 60.0
W = 2.0 * math.pi * F
T_END = 0.2
V_END = 0.1
# Per unit: its circuit, primary kV, source resistance (ohm) and source
# inductances (H).
UNITS = {
    1: (Core(own.S, own.V1, own.X, 1.0, 1.0, [4.0, 40.0, 2000.0], [1.2, 1.5, 1.56], F), own.V1, 0.5, (0.005, 0.020)),
    2: (Core(decay.S, decay.V1, decay.X, decay.AR, decay.LR, [1.0, 2.25, 6.25, 20.0, 12500.0],
             [1.0, 1.06, 1.12, 1.16, 1.24], F), decay.V1, 0.5, (0.005, 0.020)),
    3: (decay.CORE, decay.V1, decay.RS, (0.025, 0.150)),
    4: (own.CORE, own.V1, own.RS, (0.005, 0.020)),
    5: (Core(own.S, own.V1, own.X, 1.0, 1.0, [0.5, 3.0, 25.0, 1000.0, 5000.0], [1.0, 1.15, 1.40, 1.48, 1.49], F),
        own.V1, 0.5, (0.005, 0.020)),
}


def one(job):
    unit, ls = job
    core, v1, rs, _ = UNITS[unit]

    def source(t):
        return math.sqrt(2.0) * v1 * math.sin(W * t)

    def rhs(t, y):
        return [core.flux_rate(source(t), y[0], rs, ls, 1e-14)]

    sol = solve_ivp(rhs, (0.0, T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5)
    assert sol.success, sol.message
    current = lambda p: core.winding_current(p, 1e-14)  # noqa: E731
    peak_last, _ = decay.cycle_peaks(sol, current, T_END, 1.0 / F)
    rows = ["%d %g %.12e %.12e" % (unit, ls, peak_last, float(sol.sol(T_END)[0]))]
    for dt in (50e-6, 100e-6):
        t = np.arange(0, int(round(V_END / dt)) + 1) * dt
        v = [core.n1 / 1000.0 * core.flux_rate(source(x), p, rs, ls, 1e-14) for x, p in zip(t, sol.sol(t)[0])]
        rows.append("%d %g %g " % (unit, ls, dt) + " ".join("%.7g" % x for x in v))
    return rows


def main(path):
    jobs = [(unit, ls) for unit, u in UNITS.items() for ls in u[3]]
    with Pool(int(os.environ.get("KAVEL_JOBS", "4"))) as pool:
        rows = [r for rs in pool.map(one, jobs) for r in rs]
    with open(path, "w") as f:
        f.write("# unit LS(H) peak_last(kA) flux_end | unit LS(H) DT(s) v(kV) at the steps to %g s;"
                " Radau rtol 1e-9 to %g s\n" % (V_END, T_END))
        for r in rows:
            f.write(r + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/umec_later_cycles.txt")
