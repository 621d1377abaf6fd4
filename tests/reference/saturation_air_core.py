#!/usr/bin/python3
"""References for the magnetising saturation with a small air core: a unit
of its own (60 MVA a phase, 76.2 kV, knee 1.10 pu, magnetising current
0.3 %, flux decay time 2 s, 50 Hz) energised at a voltage zero of phase
A's source behind 0.5 ohm and Ls, from rest, to 0.2 s, solved as a stiff
system of differential equations (SciPy's Radau, rtol 1e-9),
independently of the program's discretisation.

The characteristic is the model's hyperbola through the rated point, less
its value at zero flux (its air core Xair at least 0.002 pu). Each phase x: the source
e = sqrt 2 V sin(w t + a), a = 0, -120 and +120 degrees, drives its
terminal through RS and Ls; the flux linkage l follows l' = v - R0 l
(R0 = 0.5 / T), v the terminal voltage, and the branch draws i(l). Forms:
  1 the branch alone at the terminal (one phase, or a bank of three that
    do not couple);
  2 the same with a resistance Rv = 50 V^2 / S in series with
    Cv = 5 DT / Rv farads across the winding;
  3 three phases without zero sequence (Xair 0): each flux follows its
    voltage less the mean of the three, and the bank's currents are the
    characteristic's less their mean;
  4 form 3 with form 2's resistance and capacitance.
A run of the program starts from rest with each source at its value at
0 s, which the trapezoidal rule takes as a source that rose in a straight
line from 0 over the step before: the sources here do the same, from -DT
(phase A starts at zero, so its run does not depend on DT in form 1).

For one phase, Ls 5, 46 and 500 mH; for a bank, 46 mH; DT 50 and 100 us.
Lines "form xair Ls DT phase first last": DT in s (0 where it does not
matter), Ls in H, the largest magnitude of the phase's source current (kA)
over the first cycle and over the last cycle before 0.2 s.

A second file holds the terminal voltages (kV) at the instants of the
steps, 0 to 0.05 s, where the knee is crossed five times: for one phase of
forms 1 and 2 at every air core and source inductance, and for the banks
of forms 3 and 4, at DT 50 and 100 us. Lines "form xair Ls DT phase v(0)
v(DT) ...".

Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_air_core.py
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
from saturation_energisation import hyperbola as shared_hyperbola  # noqa: E402

S, V, VK, IM, T, F = 60.0, 76.2, 1.10, 0.003, 2.0, 50.0
RS = 0.5
W = 2.0 * math.pi * F
R0 = 0.5 / T
T_END = 0.2
CYCLE = 1.0 / F
XAIRS = (0.002, 0.02, 0.2)
LSS = (0.005, 0.046, 0.5)

UNIT = SimpleNamespace(S=S, V=V, W=W, RS=RS, R0=R0)


def hyperbola(xair):
    """The characteristic's current and slope at a flux (the model's
    hyperbola through the rated point, at this unit's frequency)."""
    return shared_hyperbola(xair, S, V, VK, IM, W)


DTS = (50e-6, 100e-6)
# The terminal voltages are kept to here.
V_END = 0.05
# The banks behind one source inductance.
BANK_LS = 0.046


def run(form, xair, ls, dt, phases, voltages=False):
    char = hyperbola(xair)
    size, rhs, terminal = circuit(char, form, phases, ls, dt, UNIT)
    y0 = np.zeros(size)
    sol = solve_ivp(rhs, (-dt, T_END), y0, method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=5e-5, first_step=dt / 100.0)
    assert sol.success, sol.message
    if voltages:
        k = int(round(V_END / dt))
        ts = np.arange(k + 1) * dt
        v = np.array([terminal(t, sol.sol(t)) for t in ts])
        return [(form, xair, ls, dt, x) + tuple(v[:, m]) for m, x in enumerate(phases)]
    first = np.linspace(0.0, CYCLE, 40001)
    last = np.linspace(T_END - CYCLE, T_END, 40001)
    out = []
    for k, x in enumerate(phases):
        out.append((form, xair, ls, dt if (form != 1 or x != 0) else 0.0, x,
                    float(np.abs(sol.sol(first)[k]).max()), float(np.abs(sol.sol(last)[k]).max())))
    return out


def jobs():
    for xair in XAIRS:
        for ls in LSS:
            yield (1, xair, ls, 50e-6, (0,))
            for dt in DTS:
                yield (2, xair, ls, dt, (0,))
                if ls == BANK_LS:
                    yield (1, xair, ls, dt, (1,))
                    yield (1, xair, ls, dt, (2,))
                    yield (2, xair, ls, dt, (1, 2))
    for dt in DTS:
        yield (3, 0.0, BANK_LS, dt, (0, 1, 2))
        yield (4, 0.0, BANK_LS, dt, (0, 1, 2))


def one(job):
    form, xair, ls, dt, phases = job
    if form == 2:
        # The phases of form 2 do not couple: each its own circuit.
        return [r for x in phases for r in run(form, xair, ls, dt, (x,))]
    return run(form, xair, ls, dt, phases)


def voltage_jobs():
    for dt in DTS:
        for xair in XAIRS:
            for ls in LSS:
                yield (1, xair, ls, dt, (0,))
                yield (2, xair, ls, dt, (0,))
        yield (3, 0.0, BANK_LS, dt, (0, 1, 2))
        yield (4, 0.0, BANK_LS, dt, (0, 1, 2))


def one_voltages(job):
    return run(*job, voltages=True)


def main(path, vpath):
    with Pool(int(os.environ.get("KAVEL_JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(one, list(jobs())) for r in rs]
        vrows = [r for rs in pool.map(one_voltages, list(voltage_jobs())) for r in rs]
    with open(path, "w") as f:
        f.write("# form xair Ls(H) DT(s) phase first(kA) last(kA); Radau rtol 1e-9 to %g s\n" % T_END)
        for r in rows:
            f.write("%d %g %g %.17g %d %.12e %.12e\n" % r)
    with open(vpath, "w") as f:
        f.write("# form xair Ls(H) DT(s) phase, then the terminal voltage (kV) at 0, DT, ... %g s\n" % V_END)
        for r in vrows:
            f.write("%d %g %g %.17g %d " % r[:5] + " ".join("%.7g" % v for v in r[5:]) + "\n")


if __name__ == "__main__":
    base = "tests/fixtures/models/transformers/saturation_air_core"
    main(sys.argv[1] if len(sys.argv) > 1 else base + ".txt",
         sys.argv[2] if len(sys.argv) > 2 else base + "_voltages.txt")
