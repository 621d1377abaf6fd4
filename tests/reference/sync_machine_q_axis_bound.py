#!/usr/bin/python3
"""A synchronous machine whose q-axis dampers are as fast as its step allows:
the damper resistance that puts the fastest winding time constant of its
q axis, with the terminals held, just inside and just outside half the step,
with one q damper and with two, and the fastest time constant of its d axis.

The machine is given as its circuit (per unit, the C++ test passes the same
numbers in the circuit form): Ra 0.00287, Xl 0.13; d axis Xmd 1.76, Rfd
0.02, Xfd 0.12, Rkd 0.03, Xkd 0.06; q axis Xmq 1.67 and one damper of
leakage reactance 0.2 whose resistance is sought, or two dampers without
mutual leakage, the first an ordinary one (Rkq1 0.03, Xkq1 0.5), the second
the fast one (Xkq2 0.2, Rkq2 sought). The windings' decay rates are the eigenvalues of wb X^-1 R, X the
reactance matrix of an axis (armature first) and R its resistances; the
resistance is found with brentq.

Output lines "DT nq k Rkq tau_q tau_d": for each step DT, one or two q
dampers and k = 0.52, 0.48, the fast damper's resistance (pu), the q axis's
fastest time constant (k DT) and the d axis's (s).

Run with Debian's Python: /usr/bin/python3 tests/reference/sync_machine_q_axis_bound.py
"""
import sys

import numpy as np
from scipy.optimize import brentq

WB = 376.992
RA, XL = 0.00287, 0.13
XMD, RFD, XFD, RKD, XKD = 1.76, 0.02, 0.12, 0.03, 0.06
XMQ, XKQ = 1.67, 0.2
RKQ1, XKQ1 = 0.03, 0.5
STEPS = [10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6]
RATIOS = [0.52, 0.48]


def fastest(x, r):
    return 1.0 / max(np.linalg.eigvals(WB * np.linalg.solve(x, np.diag(r))).real)


def q_axis(nq, rkq):
    m = XMQ
    if nq == 1:
        return fastest(np.array([[XL + m, m], [m, m + XKQ]]), [RA, rkq])
    x = np.array([[XL + m, m, m], [m, m + XKQ1, m], [m, m, m + XKQ]])
    return fastest(x, [RA, RKQ1, rkq])


def main(path):
    m = XMD
    tau_d = fastest(np.array([[XL + m, m, m], [m, m + XFD, m], [m, m, m + XKD]]), [RA, RFD, RKD])
    with open(path, "w") as out:
        out.write("# DT nq k Rkq tau_q tau_d: the fast q damper's resistance (pu) that makes the q axis's fastest winding"
                  " time constant tau_q (s) k DT, with nq dampers; tau_d the d axis's; WB=%r\n" % WB)
        for dt in STEPS:
            for nq in (1, 2):
                for k in RATIOS:
                    r = brentq(lambda r: q_axis(nq, r) - k * dt, 1.0e-3, 1.0e4, xtol=1e-15, rtol=1e-14)
                    out.write("%r %d %r %.17e %.17e %.17e\n" % (dt, nq, k, r, q_axis(nq, r), tau_d))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/machines/sm_q_axis_bound.txt")
