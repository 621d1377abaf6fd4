#!/usr/bin/python3
"""Capacitor voltage and loop current of the series R-L-C circuit of
tests/fixtures/kernel/rlc.map (a 10 kV source switched on at time zero, 1 ohm,
10 mH, 100 uF, nothing stored before), from the bilinear (Tustin)
discretisation of
    Vc(s) / E(s) = 1 / (L C s^2 + R C s + 1),   I(s) / E(s) = s C / (...),
which is what trapezoidal companion models give. The time-zero step of a run
from data solves the interval from -DT to 0 from the circuit at rest, with
the source already at its value at the interval's start, so the source is
switched on at t = -DT: step k of the run is sample k of the filtered step.
Writes one line per step of the run: the step number, the capacitor voltage
(kV) and the current (kA).

Run with Debian's Python: /usr/bin/python3 tests/reference/rlc_step_bilinear.py
"""
import sys

import numpy as np
from scipy import signal

R = 1.0         # ohm
L = 0.01        # H
C = 100.0e-6    # F
DT = 50.0e-6    # s
STEPS = 200     # FINISH_TIME 0.01 s
E = 10.0        # kV


def main(path):
    e = np.full(STEPS + 1, E)
    den = [L * C, R * C, 1.0]
    bv, av = signal.bilinear([1.0], den, fs=1.0 / DT)
    bi, ai = signal.bilinear([C, 0.0], den, fs=1.0 / DT)
    vc = signal.lfilter(bv, av, e)
    i = signal.lfilter(bi, ai, e)
    with open(path, "w") as f:
        f.write("# R=%r L=%r C=%r DT=%r E=%r\n" % (R, L, C, DT, E))
        for k in range(STEPS + 1):
            f.write("%d %.17e %.17e\n" % (k, vc[k], i[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/rlc_step_bilinear.txt")
