#!/usr/bin/python3
"""Equivalent circuits of synchronous machine axes fitted to standard data,
as an independent reference for the machine's parameter conversion.

An axis is the armature leakage reactance Xl in series with the magnetizing
reactance Xm = X - Xl, across which lie one or two rotor windings (R, X
leakage). Its time constants are the eigenvalues of R^-1 L of the rotor
windings (NumPy), with the armature open (open-circuit, T0', T0'') and
shorted through Xl (short-circuit, T', T''). The standard reactances follow
from the operational admittance
    1/X(s) = (1/X) (1 + s T0')(1 + s T0'') / ((1 + s T')(1 + s T''))
           = 1/X + (1/X' - 1/X) s T'/(1 + s T') + (1/X'' - 1/X') s T''/(1 + s T''),
that is, from the components of the short-circuit current. scipy.optimize
finds the circuit whose T0', T0'', X' and X'' are the data (one damper: T0''
and X''). Writes one line per data set: its name, the data, the circuit
(R1 X1 R2 X2, pu), the short-circuit time constants (s) and the open-circuit
time constants of the fitted circuit (s).

Run with Debian's Python: /usr/bin/python3 tests/reference/sync_machine_circuits.py
"""
import sys
import warnings

import numpy as np
from scipy import optimize

WB = 376.992

# name, Xl, X, X', X'', T0', T0'' (one damper: X' and T0' unused)
DATA = [
    ("case_d", 0.13, 1.89, 0.23, 0.1775, 4.2, 0.031),
    ("two_q", 0.13, 1.8, 0.5, 0.25, 0.6, 0.06),
    ("small_d", 0.04, 1.2, 0.3, 0.2, 6.0, 0.05),
    ("case_q", 0.13, 1.8, None, 0.29, None, 0.063),
]


def time_constants(xl, x, r, xr):
    """Open- and short-circuit time constants (s) of the rotor windings r, xr."""
    xm = x - xl
    n = len(r)
    L = (np.full((n, n), xm) + np.diag(xr)) / WB
    R = np.diag(r)
    ls = L - np.full((n, n), xm * xm) / (WB * x)
    t_open = np.sort(np.linalg.eigvals(np.linalg.solve(R, L)).real)[::-1]
    t_short = np.sort(np.linalg.eigvals(np.linalg.solve(R, ls)).real)[::-1]
    return t_open, t_short


def reactances(x, t_open, t_short):
    """X' and X'' from the partial fractions of the operational admittance."""
    if len(t_open) == 1:
        return None, x * t_short[0] / t_open[0]
    (a, b), (c, d) = t_open, t_short
    f = lambda s: (1 + s * a) * (1 + s * b) / ((1 + s * c) * (1 + s * d)) / x
    # Residue of 1/X(s) at s = -1/T' gives (1/X' - 1/X).
    k1 = -(1 - a / c) * (1 - b / c) / (1 - d / c) / x
    x1 = 1.0 / (1.0 / x + k1)
    x2 = x * c * d / (a * b)
    assert abs(f(1e9) - 1 / x2) < 1e-6 * abs(1 / x2)
    return x1, x2


def fit(xl, x, x1, x2, t01, t02):
    xm = x - xl
    if x1 is None:
        # One damper: classical start, exact by construction.
        l1 = 1 / (1 / (x2 - xl) - 1 / xm)
        guess = [np.log((xm + l1) / (WB * t02)), np.log(l1)]

        def res(z):
            r, l = np.exp(z)
            to, ts = time_constants(xl, x, [r], [l])
            _, rx2 = reactances(x, to, ts)
            return [to[0] / t02 - 1, rx2 / x2 - 1]
    else:
        l1 = 1 / (1 / (x1 - xl) - 1 / xm)
        l2 = 1 / (1 / (x2 - xl) - 1 / (x1 - xl))
        r1 = (xm + l1) / (WB * t01)
        r2 = (xm * l1 + l1 * l2 + xm * l2) / (WB * t02 * (xm + l1))
        guess = np.log([r1, l1, r2, l2])

        def res(z):
            r1, l1, r2, l2 = np.exp(z)
            to, ts = time_constants(xl, x, [r1, r2], [l1, l2])
            rx1, rx2 = reactances(x, to, ts)
            return [to[0] / t01 - 1, to[1] / t02 - 1, rx1 / x1 - 1, rx2 / x2 - 1]

    # Converged to the last digits whether or not fsolve can still improve.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        z = optimize.fsolve(res, guess, xtol=1e-14)
    assert max(abs(np.array(res(z)))) < 1e-13, res(z)
    return np.exp(z)


def main(path):
    with open(path, "w") as f:
        f.write("# name Xl X X' X'' T0' T0'' | R1 X1 R2 X2 | T' T'' | open T0' T0'' (wb = %r)\n" % WB)
        for name, xl, x, x1, x2, t01, t02 in DATA:
            c = fit(xl, x, x1, x2, t01, t02)
            if len(c) == 2:
                c = [c[0], c[1], 1e6, 1e6]
                to, ts = time_constants(xl, x, c[:1], c[1:2])
                to, ts = [1e6, to[0]], [1e6, ts[0]]
            else:
                to, ts = time_constants(xl, x, [c[0], c[2]], [c[1], c[3]])
            vals = [xl, x, x1 or 1e6, x2, t01 or 1e6, t02] + list(c) + list(ts) + list(to)
            f.write(name + "".join(" %.17e" % v for v in vals) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/machines/sm_circuits.txt")
