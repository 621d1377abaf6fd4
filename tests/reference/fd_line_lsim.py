#!/usr/bin/python3
"""Responses of rational fits to sampled inputs, by scipy.signal.lsim, for
the frequency-dependent line tests.

Every input is sampled at DT over STEPS steps and starts at 0:
    v1(t) = AMPL sin(2 pi FREQ t)   (kV, the ideal source at the line's end 1)
    j(t)  = JAMPL sin(2 pi FREQ t)  (kA, a current injected into end 1)

Columns (one row per step n = 0 .. STEPS):
    n
    the end-2 voltage of a line matched at end 2 whose propagation function
    is H and whose travel time is DELAY steps: lsim of H on v1 with linear
    interpolation between the samples, delayed by DELAY steps, for
      dep_one_real    H = 1 / (1 + s/2000)                    (zeros, poles, gain)
      dep_two_real    H = (1 + s/5000) / ((1 + s/1000)(1 + s/8000))
      dep_complex     H = r / (s + p) + conj,  p = 1000 - 3000j, r = 500 - 200j
      ph_one_real     H = 2000 / (s + 2000)                   (poles and residues)
      ph_two_real     H = 1500 / (s + 1000) - 1000 / (s + 8000)
      ph_complex      as dep_complex
    ph_yc           the current into an infinitely long line whose
                    characteristic admittance is Yc = 1/400 + 1/(s + 1500) +
                    3/(s + 6000), driven by v1: lsim of Yc on v1, linear;
    dep_surge       v - k0 i at the end of an infinitely long line whose surge
                    impedance is Zc = 400 (1 + s/3000) / (1 + s/1000) =
                    k0 + r/(s + 1000), fed the current j: lsim of the pole
                    part r/(s + 1000) on j held over each step at its value at
                    the step's end (the samples moved one step earlier, no
                    interpolation).

Run with Debian's Python:  /usr/bin/python3 tests/reference/fd_line_lsim.py OUT
"""
import sys

import numpy as np
from scipy import signal

DT = 50.0e-6
STEPS = 400
DELAY = 20
AMPL, JAMPL, FREQ = 100.0, 0.1, 50.0


def corner(zeros, poles, gain):
    """H = gain prod(1 + s/z) / prod(1 + s/p) as numerator and denominator."""
    k = gain * np.prod(poles) / np.prod(zeros) if zeros else gain * np.prod(poles)
    return k * np.poly(-np.array(zeros, dtype=float)), np.poly(-np.array(poles, dtype=float))


def partial(poles, residues, k0=0.0):
    """H = k0 + sum r / (s + p) as numerator and denominator."""
    b, a = signal.invres(np.array(residues), -np.array(poles), [k0] if k0 else [])
    return np.real(b), np.real(a)


def response(tf, u, interp=True):
    t = np.arange(len(u)) * DT
    _, y, _ = signal.lsim(signal.lti(*tf), u, t, interp=interp)
    return y


def delayed(y):
    return np.concatenate([np.zeros(DELAY), y[:len(y) - DELAY]])


def main(path):
    t = np.arange(STEPS + 1) * DT
    v1 = AMPL * np.sin(2.0 * np.pi * FREQ * t)
    j = JAMPL * np.sin(2.0 * np.pi * FREQ * t)
    pair = ([1000.0 - 3000.0j, 1000.0 + 3000.0j], [500.0 - 200.0j, 500.0 + 200.0j])
    fits = {
        "dep_one_real": corner([], [2000.0], 1.0),
        "dep_two_real": corner([5000.0], [1000.0, 8000.0], 1.0),
        "dep_complex": partial(*pair),
        "ph_one_real": partial([2000.0], [2000.0]),
        "ph_two_real": partial([1000.0, 8000.0], [1500.0, -1000.0]),
        "ph_complex": partial(*pair),
    }
    cols = {name: delayed(response(tf, v1)) for name, tf in fits.items()}
    cols["ph_yc"] = response(partial([1500.0, 6000.0], [1.0, 3.0], 1.0 / 400.0), v1)
    # Zc = 400 (1 + s/3000)/(1 + s/1000): k0 = 400/3, r = 800000/3.
    held = np.concatenate([j[1:], [j[-1]]])
    cols["dep_surge"] = response(partial([1000.0], [800000.0 / 3.0]), held, interp=False)
    with open(path, "w") as f:
        f.write("# n " + " ".join(cols) + "\n")
        for n in range(STEPS + 1):
            f.write("%d %s\n" % (n, " ".join("%.17e" % cols[c][n] for c in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "fd_line_lsim.txt")
