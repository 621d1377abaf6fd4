#!/usr/bin/python3
"""Inrush references for the three-phase magnetising saturation: the
compiled case's bank unit energised at a voltage zero of its source, solved
as a stiff system of differential equations (SciPy's Radau, rtol 1e-9),
independently of the program's discretisation.

The unit: 241.6666666666664 MVA, 132.72878543481067 / 22.8 kV, leakage
0.091 pu, copper loss 0.00184 pu (half in each winding), magnetising
current 1 % in its linear inductances: the winding inductances
    L11 = V1 / (w Im I1), L22 = V2 / (w Im I2),
    M = sqrt(L11 L22) (1 - X Z1 / (2 w L11)),  I = S / V, Z1 = V1 / I1.
The saturation, across winding 1 (or alone at the terminal): the flux
linkage l with l' = v - R0 l, R0 = 0.5 / T (T = 1 s), and the current
    i(l) = (d + sqrt(4 La D + d^2)) / (2 La) - i0,   d = |l| - lk,
odd in l, Xair 0.2 pu, knee 1.25 pu (the model's hyperbola through the rated
point, less i0, its value at zero flux). The source: e = sqrt 2 V1 sin(w t + a)
behind 0.5 ohm and Ls, a = 0, -120 and +120 degrees for phases A, B and C.
No flux hold. A run of the program starts from rest with each source at
its value at 0 s, which the trapezoidal rule takes as a source that rose
in a straight line from 0 over the step before: the reference's sources
do the same, from -DT (4.1666... and 50 us; only phases B and C start
away from zero). A load of 10 kohm sits across the terminal (the branch alone)
or across winding 2 (the unit), or is left out.

For each form, load and Ls (5, 30, 50, 150 and 500 mH) the peak of the
source current's magnitude over the first 20 ms, per phase and step:
lines "form load Ls phase DT peak", the form 0 for the branch alone and 1
for the unit, the load 0 or 1, Ls in henries, the phase 0, 1, 2 for A, B,
C, DT in seconds, the peak in kA. Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_energisation.py
"""
import math
import sys

import numpy as np
from scipy.integrate import solve_ivp

S, V1, V2, X, PCU, IM_T = 241.6666666666664, 132.72878543481067, 22.8, 0.091, 0.00184, 0.01
XAIR, VK, F, T, IM_S = 0.2, 1.25, 60.0, 1.0, 0.01
RS, RLOAD = 0.5, 1.0e4
W = 2.0 * math.pi * F
R0 = 0.5 / T
T_END = 0.020


def hyperbola(xair=XAIR, s=S, v=V1, vk=VK, im=IM_S, w=W):
    """The characteristic's current and slope at a flux, for an air core of
    xair per unit (at least 0.002 is used), a phase of s MVA and v kV, a
    knee of vk per unit, a magnetising current of im (a fraction) and a
    rated angular frequency w."""
    la = max(abs(xair), 0.002) * v**2 / (s * w)
    ipk = im * s * math.sqrt(2.0) / v
    lr = math.sqrt(2.0) * v / w
    lk = vk * lr
    qa, qb, qc = la / lk**2, (la * ipk - lr) / lk, ipk * (la * ipk - lr + lk)
    # The root that puts the rated point on the curve.
    d = -0.5 * (qb + math.sqrt(qb * qb - 4.0 * qa * qc)) / qa
    s2, s3 = 4.0 * la * d, 0.5 / la
    i0 = s3 * (math.sqrt(s2 + lk * lk) - lk)

    def i_and_slope(l):
        dd = abs(l) - lk
        root = math.sqrt(s2 + dd * dd)
        i = s3 * (dd + root) - i0
        return (i if l >= 0.0 else -i), s3 * (1.0 + dd / root)

    # About 0.02570 kA at the rated flux.
    assert (xair, s, v, vk, im, w) != (XAIR, S, V1, VK, IM_S, W) or abs(i_and_slope(lr)[0] - 0.0257009792349291374) < 1e-13
    return i_and_slope


CHAR = hyperbola()
I1, I2 = S / V1, S / V2
R1 = 0.5 * PCU * S / I1**2
R2 = 0.5 * PCU * S / I2**2
L11 = V1 / (W * IM_T * I1)
L22 = V2 / (W * IM_T * I2)
M = math.sqrt(L11 * L22) * (1.0 - X * (V1 / I1) / (2.0 * W * L11))


def peak(form, load, ls, angle, dt):
    unit = form == "unit"
    e0 = math.sqrt(2.0) * V1 * math.sin(angle)

    def rhs(t, y):
        i_s, i1, i2, lam = y
        e = math.sqrt(2.0) * V1 * math.sin(W * t + angle) if t >= 0.0 else e0 * (t + dt) / dt
        ic, slope = CHAR(lam)
        # Unknowns: i_s', i1', i2', lam', v1.
        a = np.zeros((5, 5))
        b = np.zeros(5)
        a[0, 0], a[0, 4], b[0] = ls, 1.0, e - RS * i_s
        if unit:
            a[1, 1], a[1, 2], a[1, 4], b[1] = L11, M, -1.0, -R1 * i1
        else:
            a[1, 1] = 1.0
        if unit and load:
            a[2, 1], a[2, 2], b[2] = M, L22, -(R2 + RLOAD) * i2
        else:
            a[2, 2] = 1.0
        a[3, 3], a[3, 4], b[3] = 1.0, -1.0, -R0 * lam
        if load and not unit:
            a[4, 4], b[4] = 1.0, RLOAD * (i_s - i1 - ic)
        else:
            a[4, 0], a[4, 1], a[4, 3] = 1.0, -1.0, -slope
        x = np.linalg.solve(a, b)
        return x[:4]

    sol = solve_ivp(rhs, (-dt, T_END), [0.0, 0.0, 0.0, 0.0], method="Radau", rtol=1e-9, atol=1e-12,
                    dense_output=True, max_step=min(1e-4, dt), first_step=dt / 100.0)
    assert sol.success, sol.message
    t = np.linspace(0.0, T_END, 200001)
    i = np.abs(sol.sol(t)[0])
    k = int(np.argmax(i))
    # The peak between the samples about the largest.
    lo, hi = t[max(k - 1, 0)], t[min(k + 1, len(t) - 1)]
    for _ in range(60):
        m1, m2 = lo + (hi - lo) / 3.0, hi - (hi - lo) / 3.0
        if abs(sol.sol(m1)[0]) < abs(sol.sol(m2)[0]):
            lo = m1
        else:
            hi = m2
    return max(i[k], abs(sol.sol(0.5 * (lo + hi))[0]))


def main(path):
    with open(path, "w") as f:
        f.write("# form(0 branch, 1 unit) load Ls(H) phase(0 A, 1 B, 2 C) DT(s) peak(kA); Radau rtol 1e-9 to %g s\n"
                % T_END)
        for form in ("branch", "unit"):
            for load in (False, True):
                for ls in (0.005, 0.030, 0.050, 0.150, 0.500):
                    for phase, angle in enumerate((0.0, -2.0 * math.pi / 3.0, 2.0 * math.pi / 3.0)):
                        for dt in (1.0 / (60.0 * 4000.0), 50.0e-6):
                            p = peak(form, load, ls, angle, dt)
                            f.write("%d %d %g %d %.17g %.12e\n" % (form == "unit", load, ls, phase, dt, p))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_energisation.txt")
