#!/usr/bin/python3
"""Current of a series R-L-C branch driven by a sampled voltage, from the
bilinear (Tustin) discretisation of its admittance
    Y(s) = s C / (L C s^2 + R C s + 1),
which is what trapezoidal companion models give. Writes one line per step:
the step number, the source voltage (kV) and the branch current (kA).

Run with Debian's Python: /usr/bin/python3 tests/reference/rlc_bilinear.py
"""
import math
import sys

import numpy as np
from scipy import signal

R = 2.0         # ohm
L = 0.01        # H
C = 50.0e-6     # F
DT = 50.0e-6    # s
STEPS = 400
AMPL = 10.0     # kV
FREQ = 60.0     # Hz


def main(path):
    t = np.arange(STEPS + 1) * DT
    v = AMPL * np.sin(2.0 * math.pi * FREQ * t)
    bz, az = signal.bilinear([C, 0.0], [L * C, R * C, 1.0], fs=1.0 / DT)
    i = signal.lfilter(bz, az, v)
    with open(path, "w") as f:
        f.write("# R=%r L=%r C=%r DT=%r AMPL=%r FREQ=%r\n" % (R, L, C, DT, AMPL, FREQ))
        for k in range(STEPS + 1):
            f.write("%d %.17e %.17e\n" % (k, v[k], i[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/rlc_bilinear.txt")
