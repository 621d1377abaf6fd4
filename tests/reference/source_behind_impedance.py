#!/usr/bin/python3
"""Internal source of an AC or DC source behind an impedance, from its
terminal voltage V at phase PH and the power S = P + jQ it delivers:
    E = V e^{j PH} + Z conj(S / (V e^{j PH}))      (AC, peak sqrt(2) |E|)
    E = V + Zm P / V                                (DC)
with the impedance Z of each arrangement formed as a complex number.
Writes one line per case: ac zflag ztype v f ph r l x3 p q extra, then
the four constants (peak or DC value, rad/s, rad, extra).

Run with Debian's Python:
  /usr/bin/python3 tests/reference/source_behind_impedance.py
"""
import math
import sys

import numpy as np

CASES = [
    # ac zflag ztype v f ph r l x3 p q extra
    (1, 0, 1, 100.0, 60.0, 30.0, 0.0, 0.0, 0.0, 0.0, 0.0, 7.0),
    (1, 1, 1, 100.0, 60.0, 0.0, 1.0, 0.0, 0.0, 1000.0, 0.0, 0.0),
    (1, 1, 1, 13.8, 50.0, -20.0, 0.4, 0.0, 0.0, 50.0, -30.0, 1.5),
    (1, 1, 2, 66.0, 60.0, 10.0, 0.5, 0.05, 300.0, 80.0, 25.0, 0.0),
    (1, 1, 2, 66.0, 60.0, 10.0, 0.5, 0.0, 300.0, 80.0, 25.0, 0.0),
    (1, 1, 3, 33.0, 50.0, 45.0, 0.2, 0.03, 400.0, 40.0, 10.0, 0.0),
    (1, 1, 3, 33.0, 50.0, 45.0, 0.2, 0.03, 0.0, 40.0, 10.0, 0.0),
    (1, 1, 4, 230.0, 60.0, -75.0, 0.0, 0.1, 0.0, 150.0, 60.0, 0.0),
    (1, 1, 5, 11.0, 60.0, 5.0, 0.0, 0.0, 50.0, -2.0, 8.0, 0.0),
    (1, 1, 5, 11.0, 60.0, 5.0, 0.0, 0.0, 0.0, -2.0, 8.0, 0.0),
    (1, 1, 6, 11.0, 60.0, 5.0, 3.0, 0.1, 50.0, -2.0, 8.0, 0.0),
    (1, 1, 4, -50.0, 60.0, 0.0, 0.0, 0.02, 0.0, 20.0, 5.0, 0.0),
    (0, 0, 1, 2.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 3.0),
    (0, 1, 1, 10.0, 0.0, 0.0, 0.5, 0.0, 0.0, 40.0, 0.0, 0.0),
    (0, 1, 2, 10.0, 60.0, 0.0, 0.5, 0.1, 20.0, 40.0, 7.0, 0.0),
    (0, 1, 4, 10.0, 60.0, 0.0, 0.0, 0.1, 0.0, 40.0, 0.0, 0.0),
    (0, 1, 3, 10.0, 60.0, 0.0, 0.3, 0.1, 10.0, 40.0, 0.0, 0.0),
    (2, 1, 1, -10.0, 0.0, 0.0, 0.5, 0.0, 0.0, 40.0, 0.0, 0.0),
]


def impedance(ac, ztype, w, r, l, x3):
    """Z as a complex number, ohms; 0 where the arrangement has none."""
    if ztype == 1:
        return complex(r, 0.0)
    if ztype == 2:
        if ac and l > 1e-10 and x3 > 1e-10:
            zl = 1j * w * l
            return r + x3 * zl / (x3 + zl)
        return complex(r, 0.0)
    if not ac:
        return 0j
    if ztype == 3:
        x = w * l - (1e6 / (w * x3) if x3 > 1e-10 else 0.0)
        return complex(r, x)
    if ztype == 4:
        return 1j * w * l
    if ztype == 5 and x3 > 1e-10:
        return -1j * 1e6 / (w * x3)
    return 0j


def constants(ac, zflag, ztype, v, f, ph, r, l, x3, p, q, extra):
    ac = ac == 1
    w = 2.0 * math.pi * f if ac else 0.0
    if not zflag:
        return (math.sqrt(2.0) * v, w, math.radians(ph), extra) if ac else (v, 0.0, 0.0, extra)
    z = impedance(ac, ztype, w, r, l, x3)
    if not ac:
        return (abs(z) * p / v + v, 0.0, 0.0, extra)
    vt = v * np.exp(1j * math.radians(ph))
    e = vt + z * np.conj(complex(p, q) / vt)
    return (math.sqrt(2.0) * abs(e), w, float(np.angle(e)), extra)


def main(path):
    with open(path, "w") as out:
        out.write("# ac zflag ztype v f ph r l x3 p q extra | peak-or-dc w angle extra\n")
        for c in CASES:
            k = constants(*c)
            out.write(" ".join("%r" % float(x) for x in c) + " " + " ".join("%.17e" % x for x in k) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/sources/source_behind_impedance.txt")
