#!/usr/bin/python3
"""References for the magnetising saturation on a resistive load: the
knee-exit unit of saturation_knee_exit.py (100 MVA a phase, 127 kV, knee
1.30 pu, 0.1 %, flux decay time 1 s, 60 Hz) energised from residual fluxes
of 0.8, -0.4 and -0.4 of the rated flux behind 0.3 ohm and Ls, with a
resistance RL from each terminal to ground (a load of 1 pu, V^2 / S, and
of 0.2 pu), at a voltage zero of phase A or at its peak, to 0.2 s, solved
as a stiff system (SciPy's Radau, rtol 1e-9). The load makes the terminal's
voltage follow the states' drift (RL times the source current less the
branch's), where a backward Euler half step moves the voltages with them.

Forms as saturation_bank_circuit.py: 1 the branch alone at the terminal
(an air core of 0.3 pu), 3 the bank without zero sequence (an air core of
0, taken as 0.002); Ls 20 and 300 mH; 50 and 100 us; sources rising over
the step before 0 s, as a plain branch's.

Lines "form xair Ls RL DT angle phase last vmax flux": the largest
magnitude of the phase's source current (kA) over the last cycle before
0.2 s, the largest magnitude of its terminal voltage (kV) from 2 ms to
0.2 s, and its flux linkage (kV s) at 0.2 s.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_on_load.py
"""
import os
import sys
from multiprocessing import Pool

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# The knee-exit unit, its circuit and its solution.
from saturation_knee_exit import S, T_END, V, figures  # noqa: E402

ZBASE = V * V / S


def table(job):
    form, xair, ls, load, dt, angle = job
    phases = (0,) if form == 1 else (0, 1, 2)
    return [(form, xair, ls, load, dt, angle) + f for f in figures(form, xair, ls, dt, angle, phases, False, load * ZBASE)]


def jobs():
    for dt in (50e-6, 100e-6):
        for angle in (0.0, 90.0):
            for ls in (0.02, 0.3):
                for load in (1.0, 0.2):
                    yield (1, 0.3, ls, load, dt, angle)
                    yield (3, 0.0, ls, load, dt, angle)


def main(path):
    with Pool(int(os.environ.get("KAVEL_JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(table, list(jobs())) for r in rs]
    with open(path, "w") as f:
        f.write("# form xair Ls(H) RL(pu) DT(s) angle(deg) phase last(kA) vmax(kV) flux(kV s); Radau rtol 1e-9 to "
                "%g s\n" % T_END)
        for r in rows:
            f.write("%d %g %g %g %.17g %g %d %.12e %.12e %.12e\n" % r)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_on_load.txt")
