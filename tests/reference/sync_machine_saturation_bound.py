#!/usr/bin/python3
"""A synchronous machine whose armature is as fast as its step allows, on a
saturated open-circuit characteristic: the armature resistance that puts its
fastest winding time constant, on the curve's flattest segment, just inside
and just outside half the step, and its open-circuit voltage build-up with
each, from an independent integration of its d-q equations with SciPy.

The machine's equations, terminal and run are those of
sync_machine_saturated_runs.py (its Machine), with other data: a machine
whose rotor leakages are large beside its armature's, so that its
subtransient reactance falls by a third on the flat top of the curve, and
with it its armature time constant.

The windings' decay rates with the terminals held are the eigenvalues of
wb X^-1 R, X the reactance matrix of an axis (armature, field, damper; on
the d axis with the segment's slope as magnetizing reactance, the
characteristic on the peak scale as the model takes it) and R its
resistances. For each step DT the armature resistance is found (brentq)
that makes the fastest time constant of all segments 0.52 DT (inside: the
two-stage explicit update stays bounded up to a rate of 2 / DT) and 0.48 DT
(outside); with either the fastest unsaturated time constant is above
DT / 2.

Two characteristics: one whose flattest segment is its last (written to
sm_saturation_bound.txt), and one whose flattest segment lies in its middle,
steeper ones after it (sm_saturation_bound_middle.txt), on which the same
field voltage builds the voltage up onto that middle segment by about 0.45 s.

Output lines, for each step DT and k = 0.52, 0.48: "R DT k Ra tau tau1" (Ra
in pu, tau the fastest time constant, tau1 the fastest of the unsaturated
windings, in seconds), then "B DT k t |v| ifd", the build-up with that
resistance (t from the start, terminal voltage magnitude in pu on the peak
scale, field current x Xmd / sqrt 2).

Run with Debian's Python: /usr/bin/python3 tests/reference/sync_machine_saturation_bound.py
(writes both files into tests/fixtures/models/machines, or into the folder
given).
"""
import os
import sys

import numpy as np
from scipy.optimize import brentq

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sync_machine_saturated_runs import WB, Machine  # noqa: E402

XL = 0.08
XMD, RFD, XFD, RKD, XKD = 1.76, 0.02, 0.3, 0.03, 0.25
XMQ, RKQ, XKQ = 1.0, 0.03, 0.2
CURVES = {
    "sm_saturation_bound.txt": ([0.0, 1.0, 1.1, 1.3, 2.0], [0.0, 1.0, 1.03, 1.08, 1.12]),
    "sm_saturation_bound_middle.txt": ([0.0, 1.0, 1.1, 1.5, 1.6, 2.0], [0.0, 1.0, 1.03, 1.05, 1.08, 1.12]),
}
EFD = 1.8
STEPS = [10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6]
RATIOS = [0.52, 0.48]
T_END = 0.5
EVERY = 0.01


def slopes(curve_x, curve_y):
    """The characteristic's segment slopes on the peak scale."""
    kx = np.sqrt(2.0) * curve_y[1] / (curve_x[1] * XMD)
    xs = kx * np.array(curve_x)
    ys = np.sqrt(2.0) * np.array(curve_y)
    return np.diff(ys) / np.diff(xs)


def fastest(ra, segments):
    """The fastest winding time constant (s) of the d axis on the given
    segments' slopes and of the q axis."""
    rate = 0.0
    for m in segments:
        x = np.array([[XL + m, m, m], [m, m + XFD, m], [m, m, m + XKD]])
        rate = max(rate, max(np.linalg.eigvals(WB * np.linalg.solve(x, np.diag([ra, RFD, RKD]))).real))
    x = np.array([[XL + XMQ, XMQ], [XMQ, XMQ + XKQ]])
    rate = max(rate, max(np.linalg.eigvals(WB * np.linalg.solve(x, np.diag([ra, RKQ]))).real))
    return 1.0 / rate


def write(path, curve_x, curve_y):
    opts = dict(method="Radau", rtol=1e-10, atol=1e-12, max_step=2.0e-4)
    seg = slopes(curve_x, curve_y)
    with open(path, "w") as out:
        out.write("# R DT k Ra tau tau1: the armature resistance (pu) whose fastest winding time constant tau (s) is"
                  " k DT, tau1 the unsaturated windings' own; B DT k t |v| ifd: its build-up (pu, peak scale; field"
                  " current x Xmd / sqrt 2); WB=%r EFD=%r\n" % (WB, EFD))
        for dt in STEPS:
            for k in RATIOS:
                ra = brentq(lambda r: fastest(r, seg) - k * dt, 1.0e-3, 1.0e3, xtol=1e-15, rtol=1e-14)
                tau1 = fastest(ra, seg[:1])
                assert tau1 > 0.5 * dt, (dt, k, tau1)
                out.write("R %r %r %.17e %.17e %.17e\n" % (dt, k, ra, fastest(ra, seg), tau1))
                m = Machine(ra, XL, (XMD, RFD, XFD, RKD, XKD), (XMQ, RKQ, XKQ), curve_x, curve_y, EFD, dt)
                rows, _ = m.build_up(T_END, EVERY, opts)
                for t, v, ifd in rows:
                    out.write("B %r %r %.10f %.17e %.17e\n" % (dt, k, t, v, ifd))


def main(folder):
    for name, (curve_x, curve_y) in CURVES.items():
        write(os.path.join(folder, name), curve_x, curve_y)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/machines")
