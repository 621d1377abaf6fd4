#!/usr/bin/python3
"""Where the second-order filter block's update stops being bounded when W
changes during a run, in exact rational arithmetic.

The block steps its rate r and output o by an explicit two-step formula,
with a = W DELT of the present step and the damping term d fixed at time
zero (d = a0 + z, a0 = W DELT of that step):
  r' = C1 r - Cr r_ + g a (G X - 2 d r - o)
  o' = C1 o - Co o_ + g a r
(C1 = 1.333333, Cr = 0.3333333, Co = 0.333333, g = 0.6666667, exactly these
decimals). Its characteristic polynomial is
  (z^2 - (C1 - 2 g a d) z + Cr) (z^2 - C1 z + Co) + (g a z)^2;
whether every root lies strictly inside the unit circle is decided here by
the Schur-Cohn reduction on Fractions, so that no rounding enters (the
reduction in double precision loses the roots near 1 that a W DELT below
about 1e-4 gives).

Written:
  - a comment line: whether, for d = 0 and d from 1e-9 to 1e9, every
    sampled a below the edge was bounded (the bounded a form one interval
    from 0, so that an edge is the whole answer), and the smallest ratio of
    the edge to min(0.9 d, 1.9 / d), the bound within which the block
    takes the update as bounded without its full test;
  - one row per case: DELT (s), Z, W0 (rad/s, time zero), W1 (rad/s, from
    step 10 on), d, the exact edge of a for that d (to 1e-9 of it),
    bounded at W1 (0/1), the spectral radius at W1 (numpy), and for an
    unbounded case the first step at which the output of a unit step
    (X = 0 at step 0, 1 from step 1, G = 1, W0 up to step 9) exceeds 1e3 in
    magnitude (by the state-space form, numpy), else 0.
W1 is 0.95 and 1.05 of the edge; at the damping term 0.03, where the edge
lies closest to d (1.0009 d), 0.95 and 1.024 of it: a W DELT of 1.025 d,
beyond the edge though within 1.05 d. In the last rows of each step W stays
at a small W0 (a below 1e-4: bounded, where a test in double precision on
the polynomial's coefficients says otherwise). The update depends on a and d
only; the steps are there for the messages, which name them.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/second_order_filter_edges.py \\
      > tests/fixtures/models/control/second_order_filter_edges.txt
"""
from fractions import Fraction as F
import math

import numpy as np

C1, CR, CO, G = F("1.333333"), F("0.3333333"), F("0.333333"), F("0.6666667")


def bounded(a, d):
    a, d = F(a), F(d)
    p1 = -(C1 - 2 * G * a * d)
    q1 = -C1
    c = [CR * CO, p1 * CO + q1 * CR, CR + CO + p1 * q1 + G * G * a * a, p1 + q1, F(1)]
    for n in range(4, 0, -1):
        if not abs(c[0]) < abs(c[n]):
            return False
        c = [c[n] * c[k + 1] - c[0] * c[n - 1 - k] for k in range(n)]
    return True


def edge(d):
    """The least a > 0 at which the update is not bounded, to 1e-9 of it."""
    hi = 1e-6
    while bounded(hi, d):
        hi *= 2.0
        if hi > 1e12:
            return math.inf
    lo = hi / 2.0 if hi > 1e-6 else 0.0
    while hi - lo > 1e-9 * hi:
        mid = 0.5 * (lo + hi)
        if bounded(mid, d):
            lo = mid
        else:
            hi = mid
    return 0.5 * (lo + hi)


def matrices(a, d):
    A = np.array([[C1 - 2 * G * a * d, -CR, -G * a, 0.0],
                  [1.0, 0.0, 0.0, 0.0],
                  [G * a, 0.0, C1, -CO],
                  [0.0, 0.0, 1.0, 0.0]], dtype=float)
    B = np.array([G * a, 0.0, 0.0, 0.0], dtype=float)
    return A, B


def first_beyond(a0, a1, d, limit=1e3, steps=400000):
    """First step whose output (the state o before that step's update, as
    the block returns it) exceeds limit; W DELT a0 up to step 9, then a1."""
    x = np.array([0.0, 0.0, 0.0, 0.0])  # r, r_, o, o_ at rest, X = 0
    for n in range(steps + 1):
        if abs(x[2]) > limit:
            return n
        u = 1.0 if n >= 1 else 0.0
        A, B = matrices(a0 if n < 10 else a1, d)
        x = A @ x + B * u
    return -1


interval, worst, at = True, math.inf, None
for d in [0.0] + [10 ** (-9 + 18 * i / 200) for i in range(201)]:
    e = edge(d)
    for k in range(1, 21):
        if not bounded(e * k / 21, d):
            interval = False
    if d > 0 and e / min(0.9 * d, 1.9 / d) < worst:
        worst, at = e / min(0.9 * d, 1.9 / d), d
print(f"# every sampled a below the edge bounded: {interval};"
      f" smallest edge / min(0.9 d, 1.9 / d) {worst:.6f} at d = {at:.6g}")
print("# DELT (s), Z, W0 (rad/s), W1 (rad/s), d, edge of W DELT, bounded at W1, spectral radius at W1,"
      " first step beyond 1e3")
BEYOND = (0.95, 1.05)
CASES = ((0.707, 0.0, BEYOND), (0.2, 0.0, BEYOND), (0.05, 0.02, BEYOND), (0.0, 0.0, BEYOND), (1.0, 1.0, BEYOND),
         (4.0, 0.1, BEYOND), (0.03, 0.0, (0.95, 1.024)))
SMALL = ((0.707, 1e-6), (0.2, 1e-5), (0.0, 1e-7), (0.1, 5e-5))
for dt in (10e-6, 50e-6, 100e-6, 200e-6):
    for z, a0, factors in list(CASES) + [c + (None,) for c in SMALL]:
        zeta = z if abs(z) <= 1.0 else 0.5 / abs(z)
        w0 = a0 / dt
        d = dt * abs(w0) + zeta
        e = edge(d)
        small = factors is None
        for f in ((None,) if small else factors):
            w1 = w0 if small else f * e / dt
            ok = bounded(dt * w1, d)
            rho = max(abs(np.linalg.eigvals(matrices(dt * w1, d)[0])))
            n = 0 if ok else first_beyond(dt * w0, dt * w1, d)
            print(f"{dt:.17g} {z:.17g} {w0:.17g} {w1:.17g} {d:.17g} {e:.17g} {int(ok)} {rho:.17g} {n}")
