#!/usr/bin/python3
"""Current of a second-order high-pass filter branch (C in series with R
parallel L) fed from a sine source through a series resistance RS, from
the bilinear (Tustin) discretisation of the admittance
    Y(s) = s C (R + L s) / ((RS + R) L C s^2 + (RS R C + L) s + R),
which is what trapezoidal companion models give. The filter is the one a
quality factor 2, base 60 Hz, cutoff 300 Hz, 10 MVAr at 10 kV gives.
Writes one line per step: the step number, the source voltage (kV) and the
filter current (kA).

Run with Debian's Python: /usr/bin/python3 tests/reference/highpass_filter_bilinear.py
"""
import math
import sys

import numpy as np
from scipy import signal

QF, F0, FC, Q, V = 2.0, 60.0, 300.0, 10.0, 10.0
C = Q / (2.0 * math.pi * F0 * V * V)          # F
L = 1.0 / ((2.0 * math.pi * FC) ** 2 * C)     # H
R = QF * 2.0 * math.pi * FC * L               # ohm
RS = 1.0        # ohm
DT = 50.0e-6    # s
STEPS = 1000
AMPL = 10.0     # kV
FREQ = 180.0    # Hz


def main(path):
    t = np.arange(STEPS + 1) * DT
    v = AMPL * np.sin(2.0 * math.pi * FREQ * t)
    num = [L * C, R * C, 0.0]
    den = [(RS + R) * L * C, RS * R * C + L, R]
    bz, az = signal.bilinear(num, den, fs=1.0 / DT)
    i = signal.lfilter(bz, az, v)
    with open(path, "w") as f:
        f.write("# R=%r L=%r C=%r RS=%r DT=%r AMPL=%r FREQ=%r\n" % (R, L, C, RS, DT, AMPL, FREQ))
        for k in range(STEPS + 1):
            f.write("%d %.17e %.17e\n" % (k, v[k], i[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/sources/highpass_filter_bilinear.txt")
