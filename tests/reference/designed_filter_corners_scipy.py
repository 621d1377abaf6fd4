#!/usr/bin/python3
"""Responses of designed filters whose corner lies far below the time
step's rate, by SciPy.

The designed-filter block realises a Butterworth or Chebyshev design of
order N at its corner W; in powers of s the leading denominator
coefficient is then 1/W^N (2.4e-21 for order 8 at 60 Hz, 1.7e-26 for
order 10). These are the designs of the cases below, each discretised by
the bilinear transform at the time step DT and driven from rest by the
input u(t) = sin(2 pi 37 t) + 0.5 (t > 3 ms) + 0.3 cos(2 pi 410 t).

The reference takes the design from SciPy (signal.butter / signal.cheby1
with analog=True, output="zpk") on the normalised corner 1, turns it into
state-space form (signal.zpk2ss), discretises that at W DT
(signal.cont2discrete, method="bilinear"; H(s/W) sampled every DT is H(s)
sampled every W DT under the bilinear transform) and runs it with
signal.dlsim. A Chebyshev filter's corner is its -3 dB point, as the block
designs it: SciPy's ripple edge lies at W / cosh(acosh(1/eps)/N),
eps = sqrt(10^(rp/10) - 1).

Writes, per case, a line "case KIND BAND N F RIPPLE DT STEPS EVERY", then
"k u y" for every EVERY-th step k from 0 to STEPS.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/designed_filter_corners_scipy.py [OUT]
"""
import math
import sys

import numpy as np
from scipy import signal

DT = 50.0e-6
STEPS = 1600
EVERY = 8

# (kind 1 Butterworth / 2 Chebyshev, band 1 low-pass, order, corner Hz,
# ripple dB)
CASES = [
    (1, 1, 8, 60.0, 0.0),
    (1, 1, 10, 60.0, 0.0),
    (1, 1, 6, 1000.0, 0.0),
    (2, 1, 10, 60.0, 1.0),
]


def design(kind, n, ripple):
    if kind == 1:
        return signal.butter(n, 1.0, "low", analog=True, output="zpk")
    eps = math.sqrt(10.0 ** (ripple / 10.0) - 1.0)
    edge = 1.0 / math.cosh(math.acosh(1.0 / eps) / n)
    return signal.cheby1(n, ripple, edge, "low", analog=True, output="zpk")


def balance(a, b, c):
    """A diagonal similarity that evens out the state-space form's scale."""
    t = np.diag(np.power(2.0, -np.round(np.log2(np.maximum(np.abs(a).max(axis=1), 1e-300)))))
    ti = np.linalg.inv(t)
    return t @ a @ ti, t @ b, c @ ti


def response(kind, n, f, ripple, u):
    z, p, k = design(kind, n, ripple)
    a, b, c, d = signal.zpk2ss(z, p, k)
    a, b, c = balance(a, b, c)
    w = 2.0 * math.pi * f
    ad, bd, cd, dd, _ = signal.cont2discrete((a, b, c, d), w * DT, method="bilinear")
    _, y, _ = signal.dlsim((ad, bd, cd, dd, w * DT), u)
    return y[:, 0]


def main(path):
    t = np.arange(STEPS + 1) * DT
    u = np.sin(2.0 * np.pi * 37.0 * t) + 0.5 * (t > 0.003) + 0.3 * np.cos(2.0 * np.pi * 410.0 * t)
    with open(path, "w") as out:
        for kind, band, n, f, ripple in CASES:
            y = response(kind, n, f, ripple, u)
            out.write("case %d %d %d %.17g %.17g %.17g %d %d\n" % (kind, band, n, f, ripple, DT, STEPS, EVERY))
            for k in range(0, STEPS + 1, EVERY):
                out.write("%d %.17e %.17e\n" % (k, u[k], y[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/designed_filter_corners.txt")
