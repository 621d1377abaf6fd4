#!/usr/bin/python3
"""Companion matrices of coupled windings, from SciPy's bilinear (Tustin)
discretisation of their state equations
    L di/dt = v - R i      (L = Gamma^-1 for the inverse-inductance forms),
which is the trapezoidal rule. The discrete windings obey
    i_n = G v_n + G v_(n-1) + H i_(n-1),
so the response to a unit voltage impulse on every winding at step 0 is
G at step 0 and G + H G at step 1: G and H are read off it.

Writes one line per matrix entry: the case, the matrix (G, H, or LMAT for
the inductance term the reader keeps: 2 L/dt, or Gamma dt/2), row, column
and value.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/transformer_matrices.py
"""
import sys

import numpy as np
from scipy.signal import cont2discrete

DT = 50.0e-6  # s

R2 = [[0.1, 0.02], [0.02, 0.2]]
R3 = [[0.3, 0.01, 0.02], [0.01, 0.2, 0.03], [0.02, 0.03, 0.5]]
CASES = [
    # name, R (ohm), L (H) or None, Gamma (1/H) or None
    ("RL2", R2, [[0.5, 0.4], [0.4, 0.7]], None),
    ("RG2", R2, None, [[2.0, -1.0], [-1.0, 3.0]]),
    ("G2", [[0.0, 0.0], [0.0, 0.0]], None, [[2.0, -1.0], [-1.0, 3.0]]),
    ("RL3", R3, [[1.0, 0.45, 0.3], [0.45, 0.25, 0.12], [0.3, 0.12, 0.4]], None),
    ("RG3", R3, None, [[3.0, -1.0, 0.5], [-1.0, 4.0, -1.0], [0.5, -1.0, 2.0]]),
]


def companion(r, l):
    n = r.shape[0]
    li = np.linalg.inv(l)
    ad, bd, cd, dd, _ = cont2discrete((-li @ r, li, np.eye(n), np.zeros((n, n))), DT, method="bilinear")
    g = dd
    h = (cd @ bd - dd) @ np.linalg.inv(g)
    return g, h


def main(path):
    with open(path, "w") as f:
        f.write("# DT=%r; case matrix row column value\n" % DT)
        for name, r, l, gamma in CASES:
            r = np.array(r)
            if l is not None:
                l = np.array(l)
                lmat = 2.0 * l / DT
            else:
                gamma = np.array(gamma)
                l = np.linalg.inv(gamma)
                lmat = gamma * DT / 2.0
            g, h = companion(r, l)
            for label, m in (("G", g), ("H", h), ("LMAT", lmat)):
                for i in range(m.shape[0]):
                    for j in range(m.shape[1]):
                        f.write("%s %s %d %d %.17e\n" % (name, label, i + 1, j + 1, m[i, j]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/transformer_matrices.txt")
