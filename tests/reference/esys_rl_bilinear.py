#!/usr/bin/python3
"""Terminal voltages and the phase-a current of a three-phase source behind
Rs + (Rp || L) feeding a balanced, grounded-wye R-L load, from the bilinear
(Tustin) discretisation of one phase's state equations, which is what the
trapezoidal companion models give. A balanced source and load decouple into
three single-phase circuits, phase b lagging phase a by 120 degrees.

The internal voltage of phase a is A (1 - exp(-t/T)) sin(w t + PHI) with
A = sqrt(2/3) VLL (the source's start-up lag from zero), sampled at the
steps t = n DT.

State x = (iL, i): the current of L in the parallel part and the branch
current, which is the load current.
    L  diL/dt = Rp (i - iL)
    LL di/dt  = e - Rs i - Rp (i - iL) - RL i
Outputs: v = Rp iL - (Rs + Rp) i + e (terminal voltage), i.

Writes every EVERY-th step: the step, va, vb and ia (kV, kA).

Run with Debian's Python:
    /usr/bin/python3 tests/reference/esys_rl_bilinear.py
"""
import math
import sys

import numpy as np
from scipy.signal import cont2discrete

RS, RP, L = 2.0, 400.0, 0.05          # ohm, ohm, H
RL, LL = 60.0, 0.05                   # load per phase: ohm, H
VLL, F, PHI, T = 230.0, 60.0, 0.3, 0.05   # kV RMS line to line, Hz, rad, s
DT = 50.0e-6
STEPS, EVERY = 4000, 10


def phase_matrices():
    a = np.array([[-RP / L, RP / L],
                  [RP / LL, -(RS + RP + RL) / LL]])
    b = np.array([[0.0], [1.0 / LL]])
    c = np.array([[RP, -(RS + RP)],
                  [0.0, 1.0]])
    d = np.array([[1.0], [0.0]])
    ad, bd, cd, dd, _ = cont2discrete((a, b, c, d), DT, method="bilinear")
    return ad, bd, cd, dd


def main(path):
    ad, bd, cd, dd = phase_matrices()
    amp = math.sqrt(2.0 / 3.0) * VLL
    w = 2.0 * math.pi * F
    states = [np.zeros((2, 1)), np.zeros((2, 1))]  # phases a and b
    with open(path, "w") as f:
        f.write("# RS=%r RP=%r L=%r RL=%r LL=%r VLL=%r F=%r PHI=%r T=%r DT=%r\n"
                % (RS, RP, L, RL, LL, VLL, F, PHI, T, DT))
        f.write("# step va vb ia\n")
        for n in range(STEPS + 1):
            t = n * DT
            env = amp * (1.0 - math.exp(-t / T))
            out = []
            for p, s in enumerate(states):
                u = np.array([[env * math.sin(w * t + PHI - p * 2.0 * math.pi / 3.0)]])
                y = cd @ s + dd @ u
                out.append(y)
                states[p] = ad @ s + bd @ u
            if n % EVERY == 0:
                f.write("%d %.17e %.17e %.17e\n" % (n, out[0][0, 0], out[1][0, 0], out[0][1, 0]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/sources/esys_rl_bilinear.txt")
