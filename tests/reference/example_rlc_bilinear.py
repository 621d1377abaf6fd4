#!/usr/bin/python3
"""Output channels of the shipped example (examples/rlc_switch), from the
bilinear (Tustin) discretisation of the network's state equations, which
is what trapezoidal companion models give when the switch operates at a
step.

Network (kV, kA, ohm, H, F):
    branch 1  ideal source e(t) = E sin(2 pi f t + phase), ground to node 1
    branch 2  series R2-L2 from node 1 to node 2 (the line)
    branch 3  C3 from node 2 to ground
    branch 4  switch (RON closed, ROFF open) from node 2 to node 3
    branch 5  series R5-L5 from node 3 to ground (the load)
    branch 6  C6 from node 3 to ground
The switch starts open; it closes at the first step whose time has reached
CLOSE and opens at the first step whose time has reached OPEN: the network
of step n is the one in effect at TIME = n DT.

State x = (i of branch 2, v2, i of branch 5, v3). SciPy's discrete state
s_n is the trapezoidal history that the solution of step n starts from;
each step takes the discrete matrices of its own network:
    y_n = Cd s_n + Dd u_n,   s_{n+1} = Ad s_n + Bd u_n.

Writes one line per output sample (every SAMPLE steps from step 0): the
step, the time, v1, v2, v3 and the currents of branches 1 to 6 (from the
first named node to the second), the example's nine output channels.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/example_rlc_bilinear.py
"""
import math
import sys

import numpy as np
from scipy.signal import cont2discrete

E, FREQ, PHASE = 10.0, 50.0, 0.0  # kV peak, Hz, degrees
R2, L2 = 1.0, 5.0e-3
C3 = 20.0e-6
RON, ROFF = 0.05, 1.0e6
R5, L5 = 20.0, 50.0e-3
C6 = 10.0e-6
DT = 50.0e-6
FINISH = 0.08
SAMPLE = 2  # steps per output sample (PRINT_STEP = 100 us)
CLOSE, OPEN = 0.025, 0.05013  # s


def first_step_at(t):
    """The first step whose time n DT has reached instant t."""
    return math.ceil(t / DT - 1.0e-9)


def network(rs):
    """State-space matrices with switch resistance rs; input u = e."""
    gs = 1.0 / rs
    a = np.zeros((4, 4))
    b = np.zeros((4, 1))
    # L2 di2/dt = e - R2 i2 - v2
    a[0, :] = [-R2 / L2, -1.0 / L2, 0.0, 0.0]
    b[0, 0] = 1.0 / L2
    # C3 dv2/dt = i2 - gs (v2 - v3)
    a[1, :] = [1.0 / C3, -gs / C3, 0.0, gs / C3]
    # L5 di5/dt = v3 - R5 i5
    a[2, :] = [0.0, 0.0, -R5 / L5, 1.0 / L5]
    # C6 dv3/dt = gs (v2 - v3) - i5
    a[3, :] = [0.0, gs / C6, -1.0 / C6, -gs / C6]
    # Outputs: v1, v2, v3, i1 .. i6.
    c = np.zeros((9, 4))
    d = np.zeros((9, 1))
    d[0, 0] = 1.0                        # v1 = e
    c[1, 1] = 1.0                        # v2
    c[2, 3] = 1.0                        # v3
    c[3, 0] = 1.0                        # source: ground into node 1
    c[4, 0] = 1.0                        # line
    c[5, :] = [1.0, -gs, 0.0, gs]        # C3
    c[6, :] = [0.0, gs, 0.0, -gs]        # switch
    c[7, 2] = 1.0                        # load R-L
    c[8, :] = [0.0, gs, -1.0, -gs]       # C6
    ad, bd, cd, dd, _ = cont2discrete((a, b, c, d), DT, method="bilinear")
    return ad, bd, cd, dd


def main(path):
    opened = network(ROFF)
    closed = network(RON)
    n_close, n_open = first_step_at(CLOSE), first_step_at(OPEN)
    steps = round(FINISH / DT)
    s = np.zeros((4, 1))
    with open(path, "w") as f:
        f.write("# E=%r FREQ=%r PHASE=%r R2=%r L2=%r C3=%r RON=%r ROFF=%r R5=%r L5=%r C6=%r\n"
                % (E, FREQ, PHASE, R2, L2, C3, RON, ROFF, R5, L5, C6))
        f.write("# DT=%r FINISH=%r SAMPLE=%d CLOSE=%r (step %d) OPEN=%r (step %d)\n"
                % (DT, FINISH, SAMPLE, CLOSE, n_close, OPEN, n_open))
        f.write("# step time v1 v2 v3 i1 i2 i3 i4 i5 i6\n")
        for n in range(steps + 1):
            ad, bd, cd, dd = closed if n_close <= n < n_open else opened
            u = np.array([[E * math.sin(2.0 * math.pi * FREQ * n * DT + math.radians(PHASE))]])
            y = cd @ s + dd @ u
            if n % SAMPLE == 0:
                f.write("%d %.17e %s\n" % (n, n * DT, " ".join("%.17e" % v for v in y[:, 0])))
            s = ad @ s + bd @ u


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/examples/rlc_switch_bilinear.txt")
