#!/usr/bin/python3
"""Partial fractions of section-form line fits by scipy.signal.residue.

A fit of the section form is H(s) = K prod(1 + s/z_j) / prod(1 + s/p_i)
(the zeros z_j and poles p_i positive numbers for s = -z_j, s = -p_i); its
partial fractions are H(s) = k0 + sum r_i / (s + p_i).

Writes one line per case: the case number, then the residues r_1 .. r_np in
the order of the poles as given, then k0 (0 when there are fewer zeros than
poles).

Run with Debian's Python:  /usr/bin/python3 tests/reference/zpk_residues_scipy.py OUT
"""
import sys

import numpy as np
from scipy import signal

# (zeros, poles, K); the test reads its cases from the same list.
CASES = [
    ([], [2000.0], 1.0),
    ([5000.0], [1000.0, 8000.0], 1.0),
    ([300.0], [100.0, 2500.0, 40000.0], 3.5),
    ([3000.0], [1000.0], 400.0),
    ([60.0, 7000.0], [25.0, 900.0], 250.0),
    ([], [10.0, 200.0, 3000.0], 0.8),
]


def main(path):
    with open(path, "w") as f:
        for c, (zeros, poles, k) in enumerate(CASES, start=1):
            kp = k * np.prod(poles) / (np.prod(zeros) if zeros else 1.0)
            b = kp * np.poly(-np.array(zeros, dtype=float))
            a = np.poly(-np.array(poles, dtype=float))
            r, p, direct = signal.residue(b, a)
            res = []
            for pole in poles:
                i = int(np.argmin(np.abs(p + pole)))
                res.append(np.real(r[i]))
            k0 = np.real(direct[0]) if len(direct) else 0.0
            f.write("%d %s %.17e\n" % (c, " ".join("%.17e" % x for x in res), k0))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "zpk_residues_scipy.txt")
