#!/usr/bin/python3
"""References for the magnetising saturation beside a source model: the
knee-exit unit of saturation_knee_exit.py (100 MVA a phase, 127 kV, knee
1.30 pu, 0.1 %, flux decay time 1 s, 60 Hz) energised from residual fluxes
of 0.8, -0.4 and -0.4 of the rated flux behind 0.3 ohm and Ls, at a
voltage zero of phase A or at its peak, to 0.2 s, solved as a stiff system
(SciPy's Radau, rtol 1e-9), its sources those of a three-phase source
model: zero at 0 s, at their value from the first step on (a straight line
over the first step, to the trapezoidal rule).

Forms as saturation_bank_circuit.py: 1 the branch alone at the terminal
(air cores of 0, taken as 0.002, 0.002, 0.01 and 0.3 pu), 2 the same with
its damping resistance and capacitance, 3 and 4 the banks without zero
sequence (an air core of 0); Ls 2, 20 and 300 mH; 50 and 100 us.

Lines "form xair Ls DT angle delayed phase last vmax flux": the largest
magnitude of the phase's source current (kA) over the last cycle before
0.2 s, the largest magnitude of its terminal voltage (kV) from 2 ms to
0.2 s, and its flux linkage (kV s) at 0.2 s; delayed 1 with these sources,
and for the banks also delayed 0, with the sources of a plain branch
(rising over the step before 0 s).

A second file holds the terminal voltages (kV) at the instants of the
steps to 0.1 s of a few three-phase circuits, with these sources
(delayed 1) and with the sources of a plain branch (delayed 0, rising over
the step before 0 s): lines "form xair Ls DT angle delayed phase v...".

Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_beside_model.py
"""
import os
import sys
from multiprocessing import Pool

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The knee-exit unit, its circuit and its solution.
from saturation_knee_exit import T_END, figures, solve  # noqa: E402

V_END = 0.1


def table(job):
    form, xair, ls, dt, angle, phases, delayed = job
    return [(form, xair, ls, dt, angle, int(delayed)) + f for f in figures(form, xair, ls, dt, angle, phases, delayed)]


def jobs():
    for dt in (50e-6, 100e-6):
        for angle in (0.0, 90.0):
            for ls in (0.002, 0.02, 0.3):
                for xair in (0.0, 0.002, 0.01, 0.3):
                    yield (1, xair, ls, dt, angle, (0,), True)
                    yield (2, xair, ls, dt, angle, (0,), True)
                for delayed in (True, False):
                    yield (3, 0.0, ls, dt, angle, (0, 1, 2), delayed)
                    yield (4, 0.0, ls, dt, angle, (0, 1, 2), delayed)


VOLTAGE_CIRCUITS = ((1, 0.3, 0.3, 100e-6, 90.0), (1, 0.0, 0.3, 50e-6, 0.0), (3, 0.0, 0.02, 50e-6, 90.0),
                    (3, 0.0, 0.02, 100e-6, 90.0))


def voltages(job):
    form, xair, ls, dt, angle, delayed = job
    sol, terminal = solve(form, xair, ls, dt, angle, (0, 1, 2), delayed)
    ts = np.arange(int(round(V_END / dt)) + 1) * dt
    v = np.array([terminal(t, sol.sol(t)) for t in ts])
    return [(form, xair, ls, dt, angle, int(delayed), x) + tuple(v[:, x]) for x in range(3)]


def main(path, vpath):
    with Pool(int(os.environ.get("KAVEL_JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(table, list(jobs())) for r in rs]
        vrows = [r for rs in pool.map(voltages, [c + (d,) for c in VOLTAGE_CIRCUITS for d in (False, True)])
                 for r in rs]
    with open(path, "w") as f:
        f.write("# form xair Ls(H) DT(s) angle(deg) delayed phase last(kA) vmax(kV) flux(kV s); Radau rtol 1e-9 to "
                "%g s\n" % T_END)
        for r in rows:
            f.write("%d %g %g %.17g %g %d %d %.12e %.12e %.12e\n" % r)
    with open(vpath, "w") as f:
        f.write("# form xair Ls(H) DT(s) angle(deg) delayed phase, then v (kV) at the steps to %g s\n" % V_END)
        for r in vrows:
            f.write("%d %g %g %.17g %g %d %d " % r[:7] + " ".join("%.6g" % x for x in r[7:]) + "\n")


if __name__ == "__main__":
    here = "tests/fixtures/models/transformers/"
    main(sys.argv[1] if len(sys.argv) > 1 else here + "saturation_beside_model.txt",
         sys.argv[2] if len(sys.argv) > 2 else here + "saturation_beside_model_voltages.txt")
