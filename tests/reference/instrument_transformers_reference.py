#!/usr/bin/python3
"""References of the voltage transformers' internal circuits.

For the capacitive voltage transformer (the compiled case's data, its core
made linear: a1 = a2 = 0) and an inductive voltage transformer, each
referred to the secondary side:
  - the nodal conductance matrix of the trapezoidal companion network for
    the step DT, assembled here from the element table, and its inverse by
    numpy.linalg.inv (row by row);
  - the steady-state secondary voltage per volt of referred bus voltage at
    60 Hz, from a complex nodal solve of the circuit with the linear
    magnetizing inductance 1 / (W a0) at its node.

Writes tests/fixtures/models/control/ccvt_reference.txt and
pt_reference.txt: a header, the real and imaginary part of the ratio, then
the inverse's rows.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/instrument_transformers_reference.py
"""
import sys

import numpy as np

DT = 1.0 / 24000.0  # s: 400 steps per period of 60 Hz
F = 60.0
FLUX = 4.442882938158366

# CCVT_RL arguments of the compiled case, a1 = a2 = 0.
CCVT = dict(n=57.252, a0=0.6, V=115.0, Bm=0.8, f=60.0, R12=0.05, x13=2.5, R14=0.18, R15=785.0, R16=301.0,
            R17=3.9, R18=5.5, R19=40.0, L20=42.0, L21=0.00047, L22=0.00047, L23=2.4, L24=0.394, L25=0.01,
            C26=2920.0, C27=82000.0, C28=1.0e-16, C29=2.5e-16, C30=8.0e-6)
PT = dict(n=100.0, a0=0.02, V=115.0, Bm=1.2, f=60.0, R12=0.8, x13=30.0, R14=0.6, R15=150.0, R16=40.0,
          L17=0.002, L18=0.002, L19=0.05)


def ccvt_elements(d):
    """(kind, node, node, value in ohms, henries or farads), secondary side."""
    n2 = d["n"] ** 2
    return [("C", 1, 2, n2 * d["C26"] * 1e-12), ("C", 2, 0, n2 * d["C27"] * 1e-12), ("L", 2, 3, d["L20"] / n2),
            ("C", 2, 3, d["C28"]), ("C", 3, 0, d["C29"]), ("L", 3, 4, d["L21"]), ("R", 4, 5, d["R12"]),
            ("G", 5, 0, d["x13"] / n2), ("L", 5, 6, d["L22"]), ("R", 6, 7, d["R14"]), ("R", 7, 0, d["R15"]),
            ("L", 7, 8, d["L23"]), ("R", 8, 0, d["R16"]), ("L", 7, 9, d["L24"]), ("R", 9, 12, d["R17"]),
            ("C", 7, 10, d["C30"]), ("L", 10, 11, d["L25"]), ("R", 11, 12, d["R18"]), ("R", 12, 0, d["R19"])]


def pt_elements(d):
    n2 = d["n"] ** 2
    return [("R", 1, 0, d["R12"]), ("L", 1, 2, d["L17"]), ("G", 2, 0, d["x13"] / n2), ("L", 2, 3, d["L18"]),
            ("R", 3, 4, d["R14"]), ("R", 4, 0, d["R15"]), ("L", 4, 5, d["L19"]), ("R", 5, 0, d["R16"])]


def admittance(kind, value, s):
    """The element's admittance: s = None for the companion conductance."""
    if kind == "R":
        return 1.0 / value
    if kind == "G":
        return value
    if kind == "L":
        return DT / (2.0 * value) if s is None else 1.0 / (s * value)
    return 2.0 * value / DT if s is None else s * value


def nodal(elements, size, s):
    y = np.zeros((size, size), dtype=complex if s is not None else float)
    for kind, p, q, value in elements:
        g = admittance(kind, value, s)
        for a in (p, q):
            if a:
                y[a - 1, a - 1] += g
        if p and q:
            y[p - 1, q - 1] -= g
            y[q - 1, p - 1] -= g
    return y


def linear_core(d):
    w = FLUX * d["f"] * d["Bm"] / d["V"]
    return 1.0 / (w * d["a0"])  # H


def write(path, ratio, inv):
    with open(path, "w") as f:
        f.write("# DT=%r F=%r: ratio (re im), then the inverse by rows\n" % (DT, F))
        f.write("%.17e %.17e\n" % (ratio.real, ratio.imag))
        for row in inv:
            f.write(" ".join("%.17e" % v for v in row) + "\n")


def main(folder):
    s = 2j * np.pi * F

    el = ccvt_elements(CCVT)
    g = nodal(el, 12, None)
    # Node 1 is the bus: its row and column keep only C26's conductance.
    g[0, 1:] = 0.0
    g[1:, 0] = 0.0
    inv = np.linalg.inv(g)
    y = nodal(el + [("L", 5, 0, linear_core(CCVT))], 12, s)
    v = np.linalg.solve(y[1:, 1:], -y[1:, 0] * 1.0)
    write(folder + "/ccvt_reference.txt", v[5], inv)

    el = pt_elements(PT)
    inv = np.linalg.inv(nodal(el, 5, None))
    # The bus drives node 1 through R12: a Norton injection of Vs / R12.
    y = nodal(el + [("L", 2, 0, linear_core(PT))], 5, s)
    b = np.zeros(5, dtype=complex)
    b[0] = 1.0 / PT["R12"]
    v = np.linalg.solve(y, b)
    write(folder + "/pt_reference.txt", v[3], inv)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control")
