#!/usr/bin/python3
"""Stable range and exact discrete response of the second-order filter block.

The block steps its rate r and output o by an explicit two-step formula,
with a = W DELT and the damping d = a + z fixed at time zero:
  r' = C1 r - Cr r_ + g a (G X - 2 d r - o)
  o' = C1 o - Co o_ + g a r
(C1 = 1.333333, Cr = 0.3333333, Co = 0.333333, g = 0.6666667). For each case
of the table this writes
  - whether the update is bounded (every eigenvalue of its 4 x 4 state
    matrix strictly inside the unit circle, numpy.linalg.eigvals), its
    spectral radius and the largest a still bounded below the case's a
    (bisection on the eigenvalues, to 1e-6 of a);
  - for a bounded case, the output o of a unit step (X = 0 at sample 0, 1
    from sample 1, G = 1, the state at rest) at samples 50, 200, 1000 and
    2000, by scipy.signal.dlsim of the state-space form.
Also the change of the bus-frequency meter's TS filter from forward Euler
(gain H/TS per update) to the exact first-order gain 1 - exp(-H/TS) at
TS = 0.05 s, H = 1 ms: the largest difference of the two step responses,
per unit of the final value (printed as a comment line).

Run with Debian's Python:
  /usr/bin/python3 tests/reference/second_order_filter_bounds.py \
      > tests/fixtures/models/control/second_order_filter_bounds.txt
"""
import numpy as np
from scipy import signal

C1, CR, CO, G = 1.333333, 0.3333333, 0.333333, 0.6666667
STEPS = 2000
SAMPLES = (50, 200, 1000, 2000)


def matrices(a, z):
    d = a + z
    A = np.array([[C1 - 2 * G * a * d, -CR, -G * a, 0.0],
                  [1.0, 0.0, 0.0, 0.0],
                  [G * a, 0.0, C1, -CO],
                  [0.0, 0.0, 1.0, 0.0]])
    B = np.array([[G * a], [0.0], [0.0], [0.0]])
    C = np.array([[0.0, 0.0, 1.0, 0.0]])
    return A, B, C


def radius(a, z):
    return max(abs(np.linalg.eigvals(matrices(a, z)[0])))


def limit(a, z):
    lo = a
    while radius(lo, z) >= 1.0:
        lo *= 0.5
    hi = a
    while hi - lo > 1e-6 * a:
        mid = 0.5 * (lo + hi)
        if radius(mid, z) < 1.0:
            lo = mid
        else:
            hi = mid
    return lo


print("# W (rad/s), z, DELT (s), bounded, spectral radius, limit of W DELT,"
      " output at samples", " ".join(str(s) for s in SAMPLES))
for w in (376.99111843077515, 3141.592653589793, 11650.0, 31415.926535897932):
    for z in (0.707, 0.2):
        for dt in (10e-6, 50e-6, 100e-6):
            a = w * dt
            rho = radius(a, z)
            bounded = rho < 1.0
            lim = limit(a, z) if not bounded else a
            ys = [0.0] * len(SAMPLES)
            if bounded:
                A, B, C = matrices(a, z)
                u = np.ones(STEPS + 1)
                u[0] = 0.0
                _, y, _ = signal.dlsim((A, B, C, np.zeros((1, 1)), 1.0), u)
                ys = [y[n, 0] for n in SAMPLES]
            print(f"{w:.17g} {z:.17g} {dt:.17g} {int(bounded)} {rho:.17g} {lim:.17g} "
                  + " ".join(f"{v:.17g}" for v in ys))

k = np.arange(0, 400)
euler = 1.0 - (1.0 - 0.001 / 0.05) ** k
exact = 1.0 - np.exp(-k * 0.001 / 0.05)
print(f"# TS filter, exact against Euler at TS = 0.05 s, H = 1 ms: "
      f"largest difference {max(abs(exact - euler)):.3g} of the final value")
