#!/usr/bin/python3
"""Output channels of the transformer example (examples/xfmr_rl), from the
bilinear (Tustin) discretisation of the coupled circuit's state equations,
which is what trapezoidal companion models give.

Circuit (kV, kA, ohm, H):
    branch 1  ideal source e(t) = E sin(2 pi f t + phase), ground to node 1
    branch 2  series RS-LS from node 1 to node 2 (the source impedance)
    branch 3  RN from node 4 to ground (the neutral resistor)
    branch 4  RL from node 3 to ground (the load)
    winding 1 from node 2 to node 4, winding 2 from node 3 to ground, with
              winding resistance matrix RW and inductance matrix LW:
              v_w = RW i + LW di/dt, i the winding currents.
The source current flows through the source impedance, winding 1 and the
neutral resistor; winding 2's current returns through the load, so
v3 = -RL i2:
    (LW + diag(LS, 0)) di/dt = (e, 0) - (RW + diag(RS + RN, RL)) i.
State x = i; the node voltages are outputs of x and e (v2 holds the source
impedance's inductive voltage, LS di1/dt, from the state equation).

Writes one line per output sample (every SAMPLE steps from step 0): the
step, the time, v1 .. v4, the currents of branches 1 to 4 and of the two
windings, the example's ten output channels.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/example_xfmr_bilinear.py
"""
import math
import sys

import numpy as np
from scipy.signal import cont2discrete

E, FREQ, PHASE = 10.0, 50.0, 0.0  # kV peak, Hz, degrees
RS, LS = 0.5, 2.0e-3
RN = 2.0
RL = 25.0
RW = np.array([[0.4, 0.01], [0.01, 0.1]])
LW = np.array([[1.0, 0.49], [0.49, 0.25]])
DT = 50.0e-6
FINISH = 0.1
SAMPLE = 2  # steps per output sample (PRINT_STEP = 100 us)


def network():
    m = LW + np.diag([LS, 0.0])
    rt = RW + np.diag([RS + RN, RL])
    mi = np.linalg.inv(m)
    a = -mi @ rt
    b = mi @ np.array([[1.0], [0.0]])
    # Outputs: v1, v2, v3, v4, i of branches 1 to 4, winding currents.
    c = np.zeros((10, 2))
    d = np.zeros((10, 1))
    d[0, 0] = 1.0                            # v1 = e
    c[1, :] = -RS * np.array([1.0, 0.0]) - LS * a[0, :]
    d[1, 0] = 1.0 - LS * b[0, 0]             # v2 = e - RS i1 - LS di1/dt
    c[2, 1] = -RL                            # v3
    c[3, 0] = RN                             # v4
    c[4, 0] = 1.0                            # source
    c[5, 0] = 1.0                            # source impedance
    c[6, 0] = 1.0                            # neutral resistor
    c[7, 1] = -1.0                           # load
    c[8, 0] = 1.0                            # winding 1
    c[9, 1] = 1.0                            # winding 2
    ad, bd, cd, dd, _ = cont2discrete((a, b, c, d), DT, method="bilinear")
    return ad, bd, cd, dd


def main(path):
    ad, bd, cd, dd = network()
    steps = round(FINISH / DT)
    s = np.zeros((2, 1))
    with open(path, "w") as f:
        f.write("# E=%r FREQ=%r PHASE=%r RS=%r LS=%r RN=%r RL=%r\n" % (E, FREQ, PHASE, RS, LS, RN, RL))
        f.write("# RW=%r LW=%r\n" % (RW.tolist(), LW.tolist()))
        f.write("# DT=%r FINISH=%r SAMPLE=%d\n" % (DT, FINISH, SAMPLE))
        f.write("# step time v1 v2 v3 v4 i1 i2 i3 i4 iw1 iw2\n")
        for n in range(steps + 1):
            u = np.array([[E * math.sin(2.0 * math.pi * FREQ * n * DT + math.radians(PHASE))]])
            y = cd @ s + dd @ u
            if n % SAMPLE == 0:
                f.write("%d %.17e %s\n" % (n, n * DT, " ".join("%.17e" % v for v in y[:, 0])))
            s = ad @ s + bd @ u


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/examples/xfmr_rl_bilinear.txt")
