#!/usr/bin/python3
"""Node voltages and branch currents of a switched R-L-C network, from the
bilinear (Tustin) discretisation of its state equations, which is what
trapezoidal companion models give when the switch operates at a step.

Network (kV, kA, ohm, H, F):
    branch 1  ideal source e(t) from ground to node 1
    branch 2  series R1-L1-C1 from node 1 to node 2
    branch 3  C2 from node 2 to ground
    branch 4  R3 from node 2 to ground
    branch 5  switch (RON closed, ROFF open) from node 2 to node 3
    branch 6  series R2-L2 from node 3 to ground
    branch 7  C3 from node 3 to ground
The switch starts open, closes at step CLOSE and opens again at step OPEN:
the network of step n is the one in effect at TIME = n DT.

State x = (i of branch 2, v of C1, v2, i of branch 6, v3). SciPy's discrete
state s_n is the trapezoidal history that the solution of step n starts from;
each step takes the discrete matrices of its own network:
    y_n = Cd s_n + Dd u_n,   s_{n+1} = Ad s_n + Bd u_n.

Writes one line per step: the step, v1, v2, v3 and the currents of branches
1 to 7 (from the first named node to the second).

Run with Debian's Python:
    /usr/bin/python3 tests/reference/switched_rlc_bilinear.py
"""
import math
import sys

import numpy as np
from scipy.signal import cont2discrete

R1, L1, C1 = 1.0, 5.0e-3, 200.0e-6
C2, R3 = 20.0e-6, 50.0
RON, ROFF = 1.0, 1.0e6
R2, L2, C3 = 5.0, 2.0e-3, 2.0e-6
DT = 50.0e-6
STEPS = 400
AMPL, FREQ, PHASE = 10.0, 60.0, 30.0  # kV, Hz, degrees
CLOSE, OPEN = 100, 280


def network(rs):
    """State-space matrices with switch resistance rs; input u = e."""
    gs = 1.0 / rs
    a = np.zeros((5, 5))
    b = np.zeros((5, 1))
    # L1 di/dt = e - R1 i - vC1 - v2
    a[0, :] = [-R1 / L1, -1.0 / L1, -1.0 / L1, 0.0, 0.0]
    b[0, 0] = 1.0 / L1
    # C1 dvC1/dt = i
    a[1, 0] = 1.0 / C1
    # C2 dv2/dt = i - v2/R3 - gs (v2 - v3)
    a[2, :] = [1.0 / C2, 0.0, (-1.0 / R3 - gs) / C2, 0.0, gs / C2]
    # L2 di6/dt = v3 - R2 i6
    a[3, :] = [0.0, 0.0, 0.0, -R2 / L2, 1.0 / L2]
    # C3 dv3/dt = gs (v2 - v3) - i6
    a[4, :] = [0.0, 0.0, gs / C3, -1.0 / C3, -gs / C3]
    # Outputs: v1, v2, v3, i1 .. i7.
    c = np.zeros((10, 5))
    d = np.zeros((10, 1))
    d[0, 0] = 1.0
    c[1, 2] = 1.0
    c[2, 4] = 1.0
    c[3, 0] = 1.0                                   # source: ground to node 1
    c[4, 0] = 1.0                                   # series R-L-C
    c[5, :] = [1.0, 0.0, -1.0 / R3 - gs, 0.0, gs]   # C2
    c[6, 2] = 1.0 / R3                              # R3
    c[7, :] = [0.0, 0.0, gs, 0.0, -gs]              # switch
    c[8, 3] = 1.0                                   # R2-L2
    c[9, :] = [0.0, 0.0, gs, -1.0, -gs]             # C3
    ad, bd, cd, dd, _ = cont2discrete((a, b, c, d), DT, method="bilinear")
    return ad, bd, cd, dd


def main(path):
    opened = network(ROFF)
    closed = network(RON)
    s = np.zeros((5, 1))
    with open(path, "w") as f:
        f.write("# R1=%r L1=%r C1=%r C2=%r R3=%r RON=%r ROFF=%r R2=%r L2=%r C3=%r\n"
                % (R1, L1, C1, C2, R3, RON, ROFF, R2, L2, C3))
        f.write("# DT=%r AMPL=%r FREQ=%r PHASE=%r CLOSE=%d OPEN=%d\n"
                % (DT, AMPL, FREQ, PHASE, CLOSE, OPEN))
        for n in range(STEPS + 1):
            ad, bd, cd, dd = closed if CLOSE <= n < OPEN else opened
            u = np.array([[AMPL * math.sin(2.0 * math.pi * FREQ * n * DT + math.radians(PHASE))]])
            y = cd @ s + dd @ u
            f.write("%d %s\n" % (n, " ".join("%.17e" % v for v in y[:, 0])))
            s = ad @ s + bd @ u


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/switched_rlc_bilinear.txt")
