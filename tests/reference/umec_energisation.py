#!/usr/bin/python3
"""Inrush references for the saturable magnetic-circuit (UMEC) transformer:
a single-phase two-winding unit on a core of type 3 (two wound limbs, their
two leakage paths and a yoke) energised at a voltage zero of its source,
its secondary open, solved as a stiff system of differential equations
(SciPy's Radau, rtol 1e-9) through its magnetic circuit, independently of
the program's discretisation and of its matrix formulation.

The unit, as UMEC_TF_2WDG sets it up: 241.6666666666664 MVA, 132.72878543481067
/ 22.8 kV (the turns values), leakage 0.091 pu, magnetising current 1 %,
yoke cross-section and length ratios 1 (the yoke twice a limb's length).
Its B-H curve, in percent of the rated current (peak) against per unit of
the rated flux: (1, 1), (2, 1.1), (10, 1.2), (510, 2.2), beyond the last
point an air-core slope of 0.2 pu; the program scales it by
    H = x V1 sqrt 2 10 I1 / (2 + 2 Lr),  B = y 1000 sqrt 2 / w.
The circuit (fluxes in volt-seconds per turn times 1000, MMFs in
ampere-turns): the wound limbs carry the winding fluxes, with
dphi_w/dt = 1000 v_w / N_w, each in series with its winding's MMF
Theta_w = 1000 N_w i_w; each leakage path (permeance
X Z1 / (V1^2 2 w)) lies across its limb, the yoke across both limbs:
    F1(phi1) = Theta1 - (u1 - u2),  F2(phi2) = Theta2 - u2,
    phi3 = P3 (u1 - u2),  phi4 = P4 u2,  F5(phi5) = u1,
    phi1 = phi3 + phi5,  phi1 + phi4 = phi2 + phi3,
F_b(phi) = l_b H(|phi| / A_b) with the sign of phi. With the secondary
open, Theta2 = 0. The source: e = sqrt 2 V1 sin(w t) behind 0.5 ohm and
Ls; no decay, no load.

For Ls of 5, 30, 50, 150 and 500 mH the peak of the source current's
magnitude over the first 100 ms: lines "Ls peak" (H, kA). Run with
Debian's Python:
    /usr/bin/python3 tests/reference/umec_energisation.py
"""
import math
import sys

import numpy as np
from scipy.integrate import solve_ivp
from scipy.optimize import brentq

S, V1, V2, X, IM, F = 241.6666666666664, 132.72878543481067, 22.8, 0.091, 1.0, 60.0
AR, LR = 1.0, 1.0
RS = 0.5
T_END = 0.100
W = 2.0 * math.pi * F
CURVE_X = [1.0, 2.0, 10.0, 510.0]
CURVE_Y = [1.0, 1.1, 1.2, 2.2]


class Core:
    """The magnetic circuit of a unit of s MVA, v1 kV (the primary's turns
    value), leakage x pu, yoke cross-section and length ratios ar and lr,
    its B-H curve (curve_x percent of the rated current, curve_y per unit
    of the rated flux), as UMEC_TF_2WDG sets it up."""

    def __init__(self, s, v1, x, ar, lr, curve_x, curve_y, f=60.0):
        w = 2.0 * math.pi * f
        i1 = s / v1
        self.ar, self.yoke_l, self.n1 = ar, 2.0 * lr, v1
        cs = v1 * math.sqrt(2.0) * 10.0 * i1 / (2.0 + self.yoke_l)
        fs = 1000.0 * math.sqrt(2.0) / w
        self.h_pts = [c * cs for c in curve_x]
        self.b_pts = [c * fs for c in curve_y]
        self.p_leak = x * (v1 / i1) / (v1 * v1 * 2.0 * w)

    def field(self, b):
        """H at the flux density b >= 0: through the origin to the first
        point, then segment by segment, the last one extended."""
        h_pts, b_pts = self.h_pts, self.b_pts
        if b < b_pts[0]:
            return b * h_pts[0] / b_pts[0]
        for i in range(1, len(b_pts)):
            if b < b_pts[i] or i == len(b_pts) - 1:
                s = (b_pts[i] - b_pts[i - 1]) / (h_pts[i] - h_pts[i - 1])
                return h_pts[i - 1] + (b - b_pts[i - 1]) / s
        raise AssertionError

    def mmf(self, phi, a, l):
        return math.copysign(l * self.field(abs(phi) / a), phi) if phi != 0.0 else 0.0

    def flux_of(self, u, a, l):
        """The flux of a branch whose MMF is u: the curve read the other way."""
        h_pts, b_pts = self.h_pts, self.b_pts
        h = abs(u) / l
        if h < h_pts[0]:
            b = h * b_pts[0] / h_pts[0]
        else:
            for i in range(1, len(h_pts)):
                if h < h_pts[i] or i == len(h_pts) - 1:
                    s = (b_pts[i] - b_pts[i - 1]) / (h_pts[i] - h_pts[i - 1])
                    b = b_pts[i - 1] + (h - h_pts[i - 1]) * s
                    break
        return math.copysign(a * b, u)

    def winding_current(self, phi1, xtol=1e-13):
        """Winding 1's current (kA) at the limb flux phi1, the secondary
        open: the magnetic potential u2 of node 2 fixes limb 2's flux, the
        second leakage path's, hence the yoke's and the first leakage
        path's, which must match the potentials across it."""
        p = self.p_leak

        def balance(u2):
            phi2 = self.flux_of(-u2, 1.0, 1.0)
            phi4 = p * u2
            phi3 = phi1 - phi2 + phi4
            u1 = self.mmf(phi1 - phi3, self.ar, self.yoke_l)
            return phi3 - p * (u1 - u2), u1

        lo, hi = -1.0, 1.0
        while balance(lo)[0] > 0.0:
            lo *= 2.0
        while balance(hi)[0] < 0.0:
            hi *= 2.0
        u2 = brentq(lambda x: balance(x)[0], lo, hi, xtol=xtol, rtol=4.0 * np.finfo(float).eps, maxiter=500)
        u1 = balance(u2)[1]
        theta1 = self.mmf(phi1, 1.0, 1.0) + u1 - u2
        return theta1 / (1000.0 * self.n1)

    def flux_rate(self, e, phi1, rs, ls, xtol=1e-13):
        """phi1' with the source e behind rs and ls, from
        e = Rs i + Ls di/dphi phi' + N1 phi' / 1000."""
        i = self.winding_current(phi1, xtol)
        d = 1e-6 * max(1.0, abs(phi1))
        di = (self.winding_current(phi1 + d, xtol) - self.winding_current(phi1 - d, xtol)) / (2.0 * d)
        return (e - rs * i) / (ls * di + self.n1 / 1000.0)


CORE = Core(S, V1, X, AR, LR, CURVE_X, CURVE_Y, F)


def peak(ls):
    def rhs(t, y):
        return [CORE.flux_rate(math.sqrt(2.0) * V1 * math.sin(W * t), y[0], RS, ls)]

    sol = solve_ivp(rhs, (0.0, T_END), [0.0], method="Radau", rtol=1e-9, atol=1e-12, dense_output=True,
                    max_step=2e-5)
    assert sol.success, sol.message
    t = np.linspace(0.0, T_END, 20001)
    return max(abs(CORE.winding_current(p)) for p in sol.sol(t)[0])


def main(path):
    with open(path, "w") as f:
        f.write("# Ls(H) peak(kA); Radau rtol 1e-9 over %g s\n" % T_END)
        for ls in (0.005, 0.030, 0.050, 0.150, 0.500):
            f.write("%g %.12e\n" % (ls, peak(ls)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/umec_energisation.txt")
