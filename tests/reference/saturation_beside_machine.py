#!/usr/bin/python3
"""A saturable bank beside a machine: the permanent-magnet machine and
network of pm_machine_network_transient.py (4.16 kV, 2 MVA, 60 Hz, behind
RS + j XS with R-C branches at its terminals, the source steady at DELTA0
and 1 pu), from zero currents at t = 0; at T_CLOSE a three-phase
magnetising branch is switched onto the terminals, each phase from its
terminal to ground, from residual fluxes of 0.8, -0.4 and -0.4 of the
rated flux; to T_END, integrated by SciPy's Radau (rtol 1e-10). The bank
keeps its zero sequence, or, at an air core of 0, is a bank without one:
each flux follows its terminal voltage less the mean of the three, and
the bank's currents are the characteristic's less their mean.

The bank: 2/3 MVA and 4.16 / sqrt 3 kV a phase, knee 1.30 pu, magnetising
current 0.1 %, no flux decay, the characteristic of
saturation_energisation.hyperbola at an air core of 0 (taken as 0.002)
or 0.3 pu; its flux linkage (kV s) follows the terminal voltage while it
is switched on and stays at its residual before.

Lines "xair close phase last vmax flux": the closing instant (s), the
largest magnitude of the phase's source current (kA) over the last cycle
before T_END, the largest magnitude of its terminal voltage (kV) from
2 ms after the closing to T_END, and the bank's flux linkage (kV s) at
T_END. A second file holds the terminal voltages (kV) of a few circuits
at the instants of the steps over 0.1 s from the closing: lines
"xair close DT phase v...". A third and a fourth hold the first's and
the second's lines for the bank without zero sequence.

    /usr/bin/python3 tests/reference/saturation_beside_machine.py [out [out2 [out3 [out4]]]]
"""
import math
import os
import sys
from multiprocessing import Pool

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pm_machine_network_transient as pm  # noqa: E402
from saturation_energisation import hyperbola  # noqa: E402

V_LL, S_3PH, F = 4.16, 2.0, 60.0
VB = V_LL / math.sqrt(3.0)  # kV, the phase's RMS base
IB = S_3PH / (math.sqrt(3.0) * V_LL)  # kA
W = 2.0 * math.pi * F
VK, IM = 1.30, 0.001
LR = math.sqrt(2.0) * VB / W  # kV s, the rated flux
RESIDUAL = (0.8, -0.4, -0.4)
T_END, CYCLE, V_AFTER = 0.5, 1.0 / F, 0.002
CLOSINGS = (0.3, 0.3045)
XAIRS = (0.0, 0.3)
# The circuits whose terminal voltages are written at the steps, over
# V_SPAN from the closing: (xair, close, DT, without zero sequence).
VOLTAGE_CIRCUITS = tuple((x, c, dt, False) for dt in (50e-6, 100e-6) for x in XAIRS for c in CLOSINGS)
NO_ZERO_VOLTAGE_CIRCUITS = tuple((0.0, c, dt, True) for dt in (50e-6, 100e-6) for c in CLOSINGS)
V_SPAN = 0.1


def rates(char, closed, no_zero=False):
    """The state's derivative and the terminal voltages: the source
    currents, the R-C branches' voltages and the machine's fluxes, and
    with the bank switched on its flux linkages; with no_zero the bank
    without zero sequence."""
    def f(t, y):
        im, _ = pm.terminal(t, y)
        ibank = [char(l)[0] / IB for l in y[11:14]] if closed else [0.0] * 3
        if no_zero:
            mean = sum(ibank) / 3.0
            ibank = [i - mean for i in ibank]
        v = [pm.RRC * (y[k] - im[k] - ibank[k]) + y[3 + k] for k in range(3)]
        vz = sum(v) / 3.0 if no_zero else 0.0
        dy = np.zeros(len(y))
        for k in range(3):
            e = math.sqrt(2.0) * math.sin(pm.WB * t + pm.DELTA0 - k * pm.SHIFT)
            dy[k] = (e - pm.RS * y[k] - v[k]) * pm.WB / pm.XS
            dy[3 + k] = (v[k] - y[3 + k]) / pm.TRC
            if closed:
                dy[11 + k] = (v[k] - vz) * VB
        ang = pm.angles(t)
        vd = 2.0 / 3.0 * sum(math.sin(ang[k]) * v[k] for k in range(3))
        vq = 2.0 / 3.0 * sum(math.cos(ang[k]) * v[k] for k in range(3))
        v0 = sum(v) / 3.0
        idd, iq, i0, ikd, ikq = pm.currents(y[6:11])
        dy[6] = pm.WB * (vd - pm.RA * idd + y[7])
        dy[7] = pm.WB * (vq - pm.RA * iq - (y[6] + pm.PSIM))
        dy[8] = pm.WB * (v0 - pm.RA * i0)
        dy[9] = -pm.WB * pm.RKD * ikd
        dy[10] = -pm.WB * pm.RKQ * ikq
        return dy, v

    return f


def energised(xair, close, no_zero=False):
    """The solution from the closing to T_END and the derivative with the
    bank switched on."""
    char = hyperbola(xair, S_3PH / 3.0, VB, VK, IM, W)
    opts = dict(method="Radau", rtol=1e-10, atol=1e-12, max_step=2e-5)
    before = rates(char, False)
    a = solve_ivp(lambda t, y: before(t, y)[0], (0.0, close), np.zeros(11), **opts)
    assert a.success, a.message
    after = rates(char, True, no_zero)
    y0 = np.concatenate([a.y[:, -1], [r * LR for r in RESIDUAL]])
    b = solve_ivp(lambda t, y: after(t, y)[0], (close, T_END), y0, dense_output=True, first_step=1e-7, **opts)
    assert b.success, b.message
    return b, after


def job(args):
    xair, close, no_zero = args
    b, after = energised(xair, close, no_zero)
    vmax = np.zeros(3)
    for t in np.arange(close + V_AFTER, T_END, 2e-6):
        vmax = np.maximum(vmax, np.abs(after(t, b.sol(t))[1]))
    last = b.sol(np.linspace(T_END - CYCLE, T_END, 40001))
    end = b.sol(T_END)
    return [(xair, close, k, float(np.abs(last[k]).max()) * IB, float(vmax[k]) * VB, float(end[11 + k]))
            for k in range(3)]


def voltages(args):
    """The terminal voltages (kV) at the steps of DT from the closing to
    V_SPAN after it."""
    xair, close, dt, no_zero = args
    b, after = energised(xair, close, no_zero)
    ts = close + np.arange(int(round(V_SPAN / dt)) + 1) * dt
    v = np.array([after(t, b.sol(t))[1] for t in ts]) * VB
    return [(xair, close, dt, k) + tuple(v[:, k]) for k in range(3)]


def write_rows(path, rows, what):
    with open(path, "w") as f:
        f.write("# xair close(s) phase last(kA) vmax(kV) flux(kV s)%s; Radau rtol 1e-10 to %g s\n" % (what, T_END))
        for r in rows:
            f.write("%g %.17g %d %.12e %.12e %.12e\n" % r)


def write_voltages(path, rows):
    with open(path, "w") as f:
        f.write("# xair close(s) DT(s) phase, then v (kV) at the steps from the closing to %g s after it\n" % V_SPAN)
        for r in rows:
            f.write("%g %.17g %.17g %d " % r[:4] + " ".join("%.6g" % x for x in r[4:]) + "\n")


def main(path, vpath, npath, nvpath):
    with Pool(int(os.environ.get("KAVEL_JOBS", "3"))) as pool:
        rows = [r for rs in pool.map(job, [(x, c, False) for x in XAIRS for c in CLOSINGS]) for r in rs]
        nrows = [r for rs in pool.map(job, [(0.0, c, True) for c in CLOSINGS]) for r in rs]
        vrows = [r for rs in pool.map(voltages, VOLTAGE_CIRCUITS) for r in rs]
        nvrows = [r for rs in pool.map(voltages, NO_ZERO_VOLTAGE_CIRCUITS) for r in rs]
    write_rows(path, rows, "")
    write_rows(npath, nrows, ", the bank without zero sequence")
    write_voltages(vpath, vrows)
    write_voltages(nvpath, nvrows)


if __name__ == "__main__":
    here = "tests/fixtures/models/transformers/"
    main(sys.argv[1] if len(sys.argv) > 1 else here + "saturation_beside_machine.txt",
         sys.argv[2] if len(sys.argv) > 2 else here + "saturation_beside_machine_voltages.txt",
         sys.argv[3] if len(sys.argv) > 3 else here + "saturation_beside_machine_no_zero.txt",
         sys.argv[4] if len(sys.argv) > 4 else here + "saturation_beside_machine_no_zero_voltages.txt")
