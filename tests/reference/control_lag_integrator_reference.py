#!/usr/bin/python3
"""Reference responses of the limited lag and of the resettable integrator.

Both blocks integrate by the trapezoidal rule, whose answer for a linear
block is SciPy's bilinear (Tustin) discretisation run through lfilter:
  - first-order lag 1 / (1 + sT) from rest, of a unit step (0 at sample 0,
    1 from sample 1) and of a sine starting at 0;
  - integrator 1 / (sT) of the same two inputs, from rest, plus the
    integrator's initial output Y0 (both inputs are 0 at sample 0, so the
    block's first output Y0 is the filter's 0 plus Y0).

Writes one row per sample: n, lag of the step, lag of the sine, integral of
the step, integral of the sine.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/control_lag_integrator_reference.py
"""
import sys

import numpy as np
from scipy import signal

DT = 50.0e-6   # s
STEPS = 400
F_SINE = 60.0  # Hz
LAG_T = 0.004  # s
INT_T = 0.02   # s
INT_Y0 = 0.25


def main(path):
    n = np.arange(STEPS + 1)
    t = n * DT
    step = np.where(n >= 1, 1.0, 0.0)
    sine = np.sin(2.0 * np.pi * F_SINE * t)
    fs = 1.0 / DT

    b, a = signal.bilinear([1.0], [LAG_T, 1.0], fs=fs)
    lag_step = signal.lfilter(b, a, step)
    lag_sine = signal.lfilter(b, a, sine)
    b, a = signal.bilinear([1.0], [INT_T, 0.0], fs=fs)
    int_step = INT_Y0 + signal.lfilter(b, a, step)
    int_sine = INT_Y0 + signal.lfilter(b, a, sine)

    with open(path, "w") as f:
        f.write("# DT=%r F_SINE=%r LAG_T=%r INT_T=%r INT_Y0=%r\n" % (DT, F_SINE, LAG_T, INT_T, INT_Y0))
        for k in n:
            f.write("%d %.17e %.17e %.17e %.17e\n" % (k, lag_step[k], lag_sine[k], int_step[k], int_sine[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/control_lag_integrator_reference.txt")
