#!/usr/bin/python3
"""Inverse-inductance matrices of the six magnetic-circuit core types.

Each core is a magnetic network: magnetic nodes (as many as windings; the
reference node is implicit), branches of permeance P joining them (the
incidence table below: +m / -m is the branch's end at node m, a branch with
one end joins node m to the reference). Winding w, of N_w turns, drives an
MMF source N_w i_w in series with its wound limb (branch w).

For each winding current in turn (unit current, all others zero) the
script solves the nodal equations of the magnetic network for the node
potentials u,
    (A P A^T) u = -A P s,   s the branch MMF sources,
takes the branch fluxes phi = P (A^T u + s) and the flux linkages
lambda_w = N_w phi_w: one column of L = d lambda / d i. Gamma = L^-1.

The data (turns unequal on purpose, permeances of each kind) are written
with the result, so the test sets the core up from the same lines.

Writes, per core type:
    type T n nb
    turns N_1 .. N_n
    leakage P_n+1 .. P_2n
    satp SATP1 .. SATP7
    slope S
    gamma  (then n lines of n values, row by row)

Run with Debian's Python: /usr/bin/python3 tests/reference/umec_circuit.py
"""
import numpy as np

INCIDENCE = {
    0: [(1, -2), (2,), (3, -4), (4,), (5, -6), (6,), (-1, 2), (-2,), (-3, 4), (-4,), (-5, 6), (-6,),
        (-1,), (-3,), (-5,)],
    3: [(1, -2), (2,), (-1, 2), (-2,), (-1,)],
    4: [(1, -2), (2, -3), (3,), (-1, 2), (-2, 3), (-3,), (-1,)],
    5: [(1, -2), (2, -3), (3, -4), (4,), (-1, 2), (-2, 3), (-3, 4), (-4,), (-1,)],
}
INCIDENCE[1] = INCIDENCE[0][:12] + [(-1, 3), (3, -5), (-1,), (-3,), (-5,)]
INCIDENCE[2] = INCIDENCE[1][:14] + [(-1,), (-3,), (-5,), (-1,), (-5,)]

WINDINGS = {0: 6, 1: 6, 2: 6, 3: 2, 4: 3, 5: 4}

SATP = [1.3, 0.9, 1.1, 1.7, 0.8, 2.3, 3.0e-7]
SLOPE = 4.0e-3


def permeances(t, n, nb, leak):
    a1, l1, ay, ly, ao, lo, air = SATP
    p = np.zeros(nb)
    p[:n] = a1 / l1 * SLOPE
    p[n:2 * n] = leak
    if t == 0:
        p[12:15] = ay / ly * SLOPE
    elif t == 1:
        p[12:14] = ay / ly * SLOPE
        p[14:17] = air
    elif t == 2:
        p[12:14] = ay / ly * SLOPE
        p[14] = p[16] = ao / lo * SLOPE
        p[15] = p[17] = p[18] = air
    else:
        p[nb - 1] = ay / ly * SLOPE
    return p


def gamma(t, turns, p):
    n = WINDINGS[t]
    inc = INCIDENCE[t]
    nb = len(inc)
    a = np.zeros((n, nb))
    for b, ends in enumerate(inc):
        for e in ends:
            a[abs(e) - 1, b] = 1.0 if e > 0 else -1.0
    ylap = a @ np.diag(p) @ a.T
    lmat = np.zeros((n, n))
    for w in range(n):
        s = np.zeros(nb)
        s[w] = turns[w]  # unit current in winding w
        u = np.linalg.solve(ylap, -a @ (p * s))
        phi = p * (a.T @ u + s)
        lmat[:, w] = turns * phi[:n]
    return np.linalg.inv(lmat)


def main():
    for t in range(6):
        n = WINDINGS[t]
        nb = len(INCIDENCE[t])
        turns = np.array([120.0 + 57.0 * w for w in range(n)])
        leak = np.array([2.0e-6 * (1.0 + 0.15 * w) for w in range(n)])
        g = gamma(t, turns, permeances(t, n, nb, leak))
        print(f"type {t} {n} {nb}")
        print("turns " + " ".join(repr(float(x)) for x in turns))
        print("leakage " + " ".join(repr(float(x)) for x in leak))
        print("satp " + " ".join(repr(x) for x in SATP))
        print(f"slope {SLOPE!r}")
        print("gamma")
        for row in g:
            print(" ".join(f"{x:.17e}" for x in row))


if __name__ == "__main__":
    main()
