#!/usr/bin/python3
"""Stability of the static var compensator's sub-steps: the fewest
sub-steps per time step with which they do not run away.

The compensator integrates its 24 states (line currents i1, winding
currents iw 1..5, snubber voltages vs, reactor currents ir, capacitor
voltages vC1, vC2, vC4, vC5) over a sub-step h with three passes of
e := x + h f(e) from e = x. For the linear rates f = A x + b that is
x := (I + hA + (hA)^2 + (hA)^3) x + ..., so the sub-steps run away unless
|1 + z + z^2 + z^3| <= 1 for z = h lambda at every eigenvalue lambda of
A: on the negative real axis down to z = -1.353 (a snubber whose thyristor
conducts, lambda about -1 / (CSN (RSN + RON))), on the imaginary axis up
to |z| = 1.272 (the lightly damped loops of leakage inductance and
capacitors, lambda about j w).

A is built here from the device's ratings as the compensator defines its
matrices (inductances, the reduced matrix of the ungrounded star, its
inverse, the TCR and capacitor group coefficients, the snubber
coefficients), with every thyristor conducting or every one blocked and
the same number of stages in every capacitor branch. The time step is that
of the tests, 1/(60 x 320) s.

Writes one line per case: its name, XYD, the stages in service, RSN (ohm),
CSN (uF), RON (ohm), 1 when the thyristors conduct, the largest |lambda|
(1/s) and the fewest sub-steps as a real number (the limit: runs with
more sub-steps hold, with fewer they run away).

Run with Debian's Python:
  /usr/bin/python3 tests/reference/svc_substep_stability.py
"""
import math
import sys

import numpy as np

DELT = 1.0 / (60.0 * 320)

# The ratings of the tests' compensator.
RATINGS = dict(smva=100.0, v1=230.0, v2=20.0, im1=0.01, im2=0.01, im3=0.01, freq=60.0, x1y=0.1, x1d=0.1, xyd=0.05,
               ql=100.0, qc=100.0, qmin=10.0, rsn=1000.0, csn=0.1, ron=1.0e-3, roff=1.0e6, rdis=1.0e5, ncap=4)

CASES = [
    # name, changed ratings, stages in service, thyristors conducting
    ("ratings", {}, 4, False),
    ("leakage_all_stages", {"xyd": 0.001}, 4, False),
    ("leakage_fixed_part", {"xyd": 0.001}, 0, False),
    ("snubber", {"rsn": 10.0, "csn": 0.15}, 4, True),
]


def state_matrix(r, n, on):
    w = 2.0 * math.pi * r["freq"]
    s = r["smva"] / 3.0
    v1p, v2p = r["v1"] / math.sqrt(3.0), r["v2"] / math.sqrt(3.0)
    z1, z2 = v1p**2 / s, v2p**2 / s
    l1 = v1p**2 / (w * 0.01 * r["im1"] * s)
    ly = v2p**2 / (w * 0.01 * r["im2"] * s)
    ld = r["v2"]**2 / (w * 0.01 * r["im3"] * s)
    m1y = math.sqrt(l1 * ly) * (1.0 - r["x1y"] * z1 / (2.0 * w * l1))
    m1d = math.sqrt(l1 * ld) * (1.0 - r["x1d"] * z1 / (2.0 * w * l1))
    myd = math.sqrt(ly * ld) * (1.0 - r["xyd"] * z2 / (2.0 * w * ly))
    ltcr = (1.0 / r["ql"] - r["x1y"] / r["smva"]) * 6.0 * r["v2"]**2 / w
    k = r["ncap"] * 6.0e-6 * r["v2"]**2 * w
    c1 = 1.0 / (k * (1.0 / r["qc"] + r["x1y"] / r["smva"]))
    c2 = 1.0 / (k * (r["x1y"] / r["smva"] + 1.0 / r["qmin"])) if r["qmin"] > 0.0 else 0.0
    if 0.0 < c2 <= 0.05 * c1:
        c2 = 0.05 * c1
    c1, c2 = c1 * 1.0e-6, c2 * 1.0e-6

    # Line, delta and star windings by phase; the star's phase c current
    # is minus the others', its voltages taken against phase c.
    L = np.zeros((9, 9))
    for p in range(3):
        L[p, p], L[p + 3, p + 3], L[p + 6, p + 6] = l1, ld, ly
        L[p, p + 3] = L[p + 3, p] = m1d
        L[p, p + 6] = L[p + 6, p] = m1y
        L[p + 3, p + 6] = L[p + 6, p + 3] = myd
    T = np.zeros((9, 8))
    T[:8, :8] = np.eye(8)
    T[8, 6] = T[8, 7] = -1.0
    S = np.eye(8, 9)
    S[6, 8] = S[7, 8] = -1.0
    gamma = np.linalg.inv(S @ L @ T)
    B = np.zeros((8, 4))
    B[3, 0], B[5, 0], B[4, 1], B[5, 1] = 1.0, -1.0, 1.0, -1.0
    B[6, 2], B[6, 3], B[7, 3] = -1.0, -1.0, -1.0

    # Each capacitor group: three capacitors in delta, each with RDIS
    # across it, fed by the winding and reactor currents of its branches.
    C = np.full(6, n * c1 if n >= 1 else c2)
    R = r["rdis"]

    def group(c):
        d = 1.0 / (c[0] * c[2] + c[2] * c[1] + c[1] * c[0])
        p = np.array([[-(c[2] + c[1]), c[2], c[1]], [c[2], -(c[0] + c[2]), c[0]]]) * d
        q = np.array([[-(c[2] + 2.0 * c[1]), c[2] - c[1]], [c[2] - c[0], -(c[2] + 2.0 * c[0])]]) * d / R
        return p, q

    P, Q = group(C[:3])
    d2 = 1.0 / (C[3] * C[5] + C[4] * C[3] + C[4] * C[5])
    P2 = np.array([[C[4], -C[5]], [C[3], C[3] + C[5]]]) * d2
    P3 = np.array([[-(C[4] + C[5]), C[5], C[4]], [C[5], -(C[3] + C[5]), C[3]]]) * d2
    Q2 = np.array([[-(C[5] + 2.0 * C[4]), C[5] - C[4]], [C[5] - C[3], -(C[5] + 2.0 * C[3])]]) * d2 / R

    cs = r["csn"] * 1.0e-6
    reff = r["ron"] if on else r["roff"]
    f = 1.0 / (1.0 + r["rsn"] / reff)
    a, b, c, d = f / cs, -f / (cs * reff), -f * r["rsn"] / ltcr, -f / ltcr

    # States: i1 0-2, iw 3-7, vs 8-13, ir 14-19, vC 20-23.
    A = np.zeros((24, 24))
    A[0:8, 20:24] = gamma @ B
    D = np.array([[1.0, 0.0], [0.0, 1.0], [-1.0, -1.0]]) / ltcr
    A[14:17, 20:22] = D
    A[17:20, 22:24] = D
    for j in range(6):
        A[14 + j, 14 + j] += c
        A[14 + j, 8 + j] += d
        A[8 + j, 14 + j] = a
        A[8 + j, 8 + j] = b
    A[20:22, 20:22] = Q
    A[20:22, 3:6] += P
    A[20:22, 14:17] += P
    A[22:24, 22:24] = Q2
    A[22:24, 6:8] += P2
    A[22:24, 17:20] += P3
    return A


def grows(z):
    return np.abs(1.0 + z + z * z + z * z * z) > 1.0 + 1.0e-9


def largest_substep(lam):
    """The largest h with no eigenvalue's z = h lambda in the growing set,
    found by scanning up to the first growth and bisecting there."""
    h = 1.0e-3 / np.abs(lam).max()
    while not grows(h * lam).any():
        h *= 1.01
    lo, hi = h / 1.01, h
    for _ in range(100):
        mid = 0.5 * (lo + hi)
        if grows(mid * lam).any():
            hi = mid
        else:
            lo = mid
    return lo


def main(path):
    with open(path, "w") as out:
        out.write("# name xyd stages rsn csn_uF ron conducting |lambda|max nsub_limit\n")
        for name, changed, n, on in CASES:
            r = dict(RATINGS, **changed)
            lam = np.linalg.eigvals(state_matrix(r, n, on))
            # The integrators of the winding currents stay at 0.
            lam = lam[np.abs(lam) > 1.0e-6 * np.abs(lam).max()]
            h = largest_substep(lam)
            out.write("%s %r %d %r %r %r %d %.6e %.6f\n" % (name, r["xyd"], n, r["rsn"], r["csn"], r["ron"], int(on),
                                                            np.abs(lam).max(), DELT / h))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/sources/svc_substep_limits.txt")
