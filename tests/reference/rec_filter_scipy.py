#!/usr/bin/python3
"""Reference response of the recorder's anti-aliasing filter.

The filter is the sixth-order Butterworth low-pass given by the normalised
polynomial coefficients 1, 3.8637, 7.464, 9.1415, 7.464, 3.8637 (s^0 .. s^5;
s^6 has 1), cut off at FC, with the trapezoidal rule at the time step DT: the
bilinear (Tustin) transform of its transfer function. Its matrix uses the
angular factor W1 = 6.2831853 * FC and its input the factor W2 =
6.283185307179586 * FC, so the analog prototype is

    H(s) = (W2 / W1) / P(s / W1).

For comparison the exact design, signal.butter(6, 2 pi FC, analog=True), goes
through the same bilinear transform.

Writes:
  # header lines with the gains: the design's DC gain, its gain at FC and 2 FC,
    the exact Butterworth's gains at FC and 2 FC, and the design's gains at
    FAR_FC and 2 FAR_FC, a cut-off far below the simulation rate (all of the
    discrete filters at the step DT);
  one line per step k = 0 .. STEPS-1: k, the input u(k DT) and the output of
  the design's discrete filter started from rest.

Run with Debian's Python: /usr/bin/python3 tests/reference/rec_filter_scipy.py
"""
import sys

import numpy as np
from scipy import signal

DT = 50.0e-6       # s, simulation time step
STEP_US = 500      # recording step, microseconds
FC = 0.5 / (STEP_US * 1.0e-6)   # cut-off, Hz: half the recording rate
STEPS = 600
FAR_FC = 100.0     # Hz, the cut-off of a 5 ms recording step
C = [1.0, 3.8637, 7.464, 9.1415, 7.464, 3.8637]   # s^0 .. s^5


def design(fc=FC):
    w1 = 6.2831853 * fc
    w2 = 6.283185307179586 * fc
    # Descending powers of s: s^6 + c6 w1 s^5 + ... + c1 w1^6.
    den = [1.0] + [C[5 - i] * w1 ** (i + 1) for i in range(6)]
    num = [w2 * w1 ** 5]
    return signal.bilinear(num, den, fs=1.0 / DT)


def gain(b, a, f):
    _, h = signal.freqz(b, a, worN=[f], fs=1.0 / DT)
    return abs(h[0])


def u(t):
    return 1.0 + 2.0 * np.sin(2 * np.pi * 300.0 * t) + 0.5 * np.sin(2 * np.pi * 3000.0 * t + 0.3)


def main(path):
    b, a = design()
    bb, ab = signal.butter(6, 2 * np.pi * FC, analog=True)
    be, ae = signal.bilinear(bb, ab, fs=1.0 / DT)
    t = np.arange(STEPS) * DT
    x = u(t)
    y = signal.lfilter(b, a, x)
    with open(path, "w") as f:
        f.write("# DT=%r STEP_US=%r FC=%r\n" % (DT, STEP_US, FC))
        f.write("# dc_gain %.17e\n" % (np.sum(b) / np.sum(a)))
        f.write("# gain_fc %.17e\n" % gain(b, a, FC))
        f.write("# gain_2fc %.17e\n" % gain(b, a, 2 * FC))
        f.write("# butter_gain_fc %.17e\n" % gain(be, ae, FC))
        f.write("# butter_gain_2fc %.17e\n" % gain(be, ae, 2 * FC))
        # A cut-off far below the simulation rate (recording step 5 ms).
        bf, af = design(FAR_FC)
        f.write("# far_gain_fc %.17e\n" % gain(bf, af, FAR_FC))
        f.write("# far_gain_2fc %.17e\n" % gain(bf, af, 2 * FAR_FC))
        for k in range(STEPS):
            f.write("%d %.17e %.17e\n" % (k, x[k], y[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/rec_filter_scipy.txt")
