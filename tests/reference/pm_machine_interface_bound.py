#!/usr/bin/python3
"""Where a permanent-magnet machine's one-step interface stays bounded, from
the spectral radius of the step-to-step map of its zero sequence (NumPy),
the machine's axis that binds: its leakage Xl is its smallest reactance.

The machine's current is computed before the network is solved, from the
voltages of the solution before; the network sees the trapezoidal machine
plus the interface conductance G acting on the voltage's change over the
step, where the machine itself would take its companion conductance Y. In
the zero sequence, per unit, one node, the step from n - 1 to n:
  machine (Ra, Xl; trapezoidal):  i_n = a i_(n-1) + Y (v_n + v_(n-1)),
      Y = 1 / (Ra + 2 Xl / (wb DT)), a = (2 Xl / (wb DT) - Ra) Y;
  what the network sees of it:    i_n + (G - Y) (v_n - v_(n-1));
  R-C branch (RRC in series with the capacitance of TRC steps; trapezoidal
      capacitor voltage u_n = u_(n-1) + (RRC / 2 TRC) (j_n + j_(n-1)),
      v_n = RRC j_n + u_n);
  optionally an inductance Xs (Rs = 0) to ground: the network's;
and the currents into the node sum to zero. The state (v, i, u, j, and the
network's current) steps by a matrix built column by column from that
step; bounded where its spectral radius is at most 1.

Written (pu on the machine's bases):
  - "G machine DT RRC TRC GNEED Y": the least G at which the node with its
    terminals open is bounded (brentq on the radius), 0 where it is with
    none; Y the machine's companion conductance. RRC 0: no R-C branch
    beside the phase;
  - "T machine RRC TRC DTSTAR R97 R103 G103": without phase-branch
    conductance (G = 0), the step DTSTAR (s) from which the node with its
    terminals open is unbounded, the spectral radius at 0.97 and 1.03 of
    it, and the least G at 1.03 of it;
  - a comment line: over inductances Xs from 1e-3 to 1e3 across the
    terminals, the largest spectral radius at the T rows' 1.03 DTSTAR
    against that with the terminals open (open is the worst), and at
    0.97 DTSTAR (all bounded).
The machines: "drive", 60 Hz, Xl 0.08, Ra 0.015 (the data of
pm_machine_network_transient.py), and "small", 50 Hz, Xl 0.1, Ra 0.01.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/pm_machine_interface_bound.py \\
        > tests/fixtures/models/machines/pm_interface_bound.txt
"""
import math

import numpy as np
from scipy.optimize import brentq

MACHINES = {"drive": (2.0 * math.pi * 60.0, 0.08, 0.015), "small": (2.0 * math.pi * 50.0, 0.1, 0.01)}


def companion(wb, xl, ra, dt):
    xa = 2.0 * xl / (wb * dt)
    y = 1.0 / (ra + xa)
    return y, (xa - ra) * y


def step_matrix(g, y, a, rrc, trc, ys=None):
    """The map of (v, i, u, j, is) over one step."""
    k = rrc / (2.0 * trc) if rrc > 0.0 else 0.0

    def step(x):
        v0, i0, u0, j0, s0 = x
        # Each branch's current as p v + q; the node sums them to zero.
        p, q = g, a * i0 + y * v0 - (g - y) * v0
        if rrc > 0.0:
            p += 1.0 / (rrc + k)
            q += (-u0 - k * j0) / (rrc + k)
        if ys is not None:
            p += ys
            q += s0 + ys * v0
        v = -q / p
        i = a * i0 + y * (v + v0)
        j = (v - u0 - k * j0) / (rrc + k) if rrc > 0.0 else 0.0
        u = u0 + k * (j + j0)
        s = s0 + ys * (v + v0) if ys is not None else 0.0
        return np.array([v, i, u, j, s])

    return np.column_stack([step(e) for e in np.eye(5)])


def radius(g, y, a, rrc, trc, ys=None):
    return max(abs(np.linalg.eigvals(step_matrix(g, y, a, rrc, trc, ys))))


def least_g(machine, dt, rrc, trc):
    y, a = companion(*MACHINES[machine], dt)
    # Without an R-C branch the node needs some conductance to be solved.
    lo = 0.0 if rrc > 0.0 else 1e-9 * y
    if radius(lo, y, a, rrc, trc) <= 1.0:
        return 0.0, y
    return brentq(lambda g: radius(g, y, a, rrc, trc) - 1.0, lo, y, xtol=1e-16, rtol=1e-14), y


def threshold(machine, rrc, trc):
    wb, xl, ra = MACHINES[machine]

    def excess(dt):
        return radius(0.0, *companion(wb, xl, ra, dt), rrc, trc) - 1.0

    return brentq(excess, 1.0e-7, 1.0e-3, xtol=1e-16, rtol=1e-13)


def main():
    steps = (10.0e-6, 50.0e-6, 100.0e-6, 200.0e-6)
    rows = [("drive", dt, rrc, trc) for dt in steps for rrc, trc in ((1.0, 2.0), (20.0, 1000.0), (2.0, 0.3),
                                                                    (2.0, 0.1), (0.0, 0.0))]
    rows += [("small", dt, rrc, trc) for dt in (10.0e-6, 50.0e-6, 100.0e-6) for rrc, trc in ((20.0, 1000.0),
                                                                                           (100.0, 5.0))]
    out = []
    for machine, dt, rrc, trc in rows:
        g, y = least_g(machine, dt, rrc, trc)
        out.append("G %s %r %r %r %.17e %.17e" % (machine, dt, rrc, trc, g, y))
    worst_open, worst_l, inside = 0.0, 0.0, 0.0
    for trc in (0.1, 0.2, 0.3, 0.4, 2.0):
        wb, xl, ra = MACHINES["drive"]
        t = threshold("drive", 2.0, trc)
        r97 = radius(0.0, *companion(wb, xl, ra, 0.97 * t), 2.0, trc)
        r103 = radius(0.0, *companion(wb, xl, ra, 1.03 * t), 2.0, trc)
        g103, _ = least_g("drive", 1.03 * t, 2.0, trc)
        out.append("T drive 2.0 %r %.17e %.17e %.17e %.17e" % (trc, t, r97, r103, g103))
        for xs in np.logspace(-3.0, 3.0, 61):
            for f in (0.97, 1.03):
                dt = f * t
                y, a = companion(wb, xl, ra, dt)
                ys, _ = companion(wb, xs, 0.0, dt)
                # A lossless inductance keeps its own mode at z = 1: left out.
                ev = np.linalg.eigvals(step_matrix(0.0, y, a, 2.0, trc, ys))
                r = max(abs(e) for e in ev if abs(e - 1.0) > 1e-9)
                if f > 1.0:
                    worst_l = max(worst_l, r - radius(0.0, y, a, 2.0, trc))
                else:
                    inside = max(inside, r)
        worst_open = max(worst_open, r103)
    print("# inductances 1e-3 to 1e3 pu across the terminals at 1.03 DTSTAR: radius at most %.3e above the open"
          " terminals'; at 0.97 DTSTAR at most %.15f" % (worst_l, inside))
    print("# G machine DT RRC TRC GNEED Y | T machine RRC TRC DTSTAR R97 R103 G103 (pu, s)")
    for line in out:
        print(line)


if __name__ == "__main__":
    main()
