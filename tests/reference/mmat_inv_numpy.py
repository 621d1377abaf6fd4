#!/usr/bin/python3
"""Inverses of small line matrices by numpy.linalg.inv.

Writes one line per case: the order n, the n x n matrix column by column,
then its inverse column by column.

Run with Debian's Python:  /usr/bin/python3 tests/reference/mmat_inv_numpy.py OUT
"""
import sys

import numpy as np


def cases():
    rng = np.random.default_rng(20261214)
    sym = rng.uniform(-1.0, 1.0, (4, 4))
    sym = sym + sym.T + 4.0 * np.eye(4)
    return [
        np.diag([2.0, -0.5, 4.0e-3]),
        np.array([[0.0, 1.0], [1.0, 0.0]]),
        np.array([[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]),
        sym,
        rng.uniform(-1.0, 1.0, (4, 4)),
        # The series companion of a three-conductor segment: dx (R/2 + L/dt).
        1000.0 * (np.array([[0.05, 0.01, 0.01], [0.01, 0.05, 0.01], [0.01, 0.01, 0.05]]) / 2.0
                  + np.array([[1.2e-6, 4.0e-7, 3.0e-7], [4.0e-7, 1.2e-6, 4.0e-7], [3.0e-7, 4.0e-7, 1.2e-6]]) / 1.0e-6),
    ]


def main(path):
    with open(path, "w") as f:
        for a in cases():
            inv = np.linalg.inv(a)
            vals = list(a.flatten(order="F")) + list(inv.flatten(order="F"))
            f.write("%d %s\n" % (a.shape[0], " ".join("%.17e" % x for x in vals)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "mmat_inv_numpy.txt")
