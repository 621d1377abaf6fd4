#!/usr/bin/python3
"""Reference responses of the exactly discretised control blocks.

The blocks hold their input over each computing interval, so their answer
is the zero-order-hold discretisation of their transfer function: SciPy's
cont2discrete(..., method='zoh') of its state-space form, stepped from the
block's first-step state, the input of computing step k held over the
interval that ends at k:
    x := Ad x + Bd u[k];  y[k] = C x + D u[k],
stepped in 50-digit decimals (see run()).
The STOR-form blocks (REALPOLE_M, DERIVLAG_M, LEADLAG_M) start from zero
state; the typed-store blocks (REALPOLE_S, WASHOUT_S, LEADLAG_S) start in
steady state at their first input (x = u[0]) and output that state's value
on the first step.

Two calling patterns: EXEC set on every step (h = DT), and on every second
step from step 0 (the first interval DT, then 2 DT; the output held on the
steps between).

The integrator and PI blocks (INTEG_M, PI_M) integrate by the trapezoidal
rule, which is the bilinear (Tustin) discretisation of 1 / (sT), run with
lfilter from rest; PI_M adds KP u.

Input: u = 0.5 + sin(2 pi 60 t) + a unit step from step 40.
Writes one row per step: n, then per pattern (every step, every second
step) the six blocks in the order above, then INTEG_M and PI_M.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/exact_blocks_reference.py
"""
import sys
from decimal import Decimal, getcontext

import numpy as np
from scipy import signal

DT = 50.0e-6  # s
STEPS = 200
POLE = (2.5, 0.004)            # G, T (s)
DERIV = (1.5, 0.002)           # G, T
LEADLAG = (2.0, 0.005, 0.02)   # G, T1, T2
WASHOUT = (1.5, 0.002)         # G, T
INTEG_T = 0.02
PI_KP = 0.7
getcontext().prec = 50


def lag_ss(t, c, d):
    """x' = (u - x) / t, y = c x + d u."""
    return (np.array([[-1.0 / t]]), np.array([[1.0 / t]]), np.array([[c]]), np.array([[d]]))


def blocks():
    g, t = POLE
    pole = lag_ss(t, g, 0.0)
    g, t = DERIV
    deriv = lag_ss(t, -g / t, g / t)
    g, t1, t2 = LEADLAG
    leadlag = lag_ss(t2, g * (1.0 - t1 / t2), g * t1 / t2)
    g, t = WASHOUT
    washout = lag_ss(t, -g, g)
    # (system, starts in steady state)
    return [(pole, False), (deriv, False), (leadlag, False), (pole, True), (washout, True), (leadlag, True)]


def run(system, steady, u, every):
    """The zero-order-hold recurrence in 50-digit decimal arithmetic.

    The derivative and washout outputs are a difference of two nearly equal
    terms (y = c x + d u with c = -d), which in double precision magnifies
    the rounding of the discrete coefficients by d / (1 - Ad): the
    coefficients come from cont2discrete, are checked there against the
    scalar closed form Ad = exp(A h), Bd = (Ad - 1) B / A, and the closed
    form is what the recurrence then uses, in decimals.
    """
    a, b, c, d = system
    av, bv, cv, dv = (Decimal(float(m[0][0])) for m in (a, b, c, d))
    cache = {}
    x = Decimal(float(u[0])) if steady else Decimal(0)
    y = np.zeros(len(u))
    last = -1
    held = 0.0
    for k in range(len(u)):
        if k % every != 0:
            y[k] = held
            continue
        uk = Decimal(float(u[k]))
        if steady and k == 0:
            held = float(cv * x + dv * uk)
        else:
            h = (k - last) * DT
            if h not in cache:
                ad, bd, _, _, _ = signal.cont2discrete((a, b, c, d), h, method="zoh")
                exact_a = (av * Decimal(h)).exp()
                exact_b = (exact_a - 1) * bv / av
                assert abs(float(exact_a) - ad[0][0]) < 1e-14 and abs(float(exact_b) - bd[0][0]) < 1e-14
                cache[h] = (exact_a, exact_b)
            ad, bd = cache[h]
            x = ad * x + bd * uk
            held = float(cv * x + dv * uk)
        last = k
        y[k] = held
    return y


def main(path):
    n = np.arange(STEPS + 1)
    t = n * DT
    u = 0.5 + np.sin(2.0 * np.pi * 60.0 * t) + np.where(n >= 40, 1.0, 0.0)
    cols = []
    for every in (1, 2):
        for system, steady in blocks():
            cols.append(run(system, steady, u, every))
    b, a = signal.bilinear([1.0], [INTEG_T, 0.0], fs=1.0 / DT)
    integ = signal.lfilter(b, a, u)
    cols.append(integ)
    cols.append(PI_KP * u + integ)
    with open(path, "w") as f:
        f.write("# DT=%r POLE=%r DERIV=%r LEADLAG=%r WASHOUT=%r INTEG_T=%r PI_KP=%r\n"
                % (DT, POLE, DERIV, LEADLAG, WASHOUT, INTEG_T, PI_KP))
        for k in n:
            f.write("%d %s\n" % (k, " ".join("%.17e" % col[k] for col in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/exact_blocks_reference.txt")
