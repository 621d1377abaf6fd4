#!/usr/bin/python3
"""Steady state of a permanent-magnet machine at synchronous speed on an
ideal balanced voltage, from the two-reaction phasor equations (motor
convention, current into the machine, per unit RMS):
    V = E + Ra I + j Xd Id + j Xq Iq,
E = psi on the q axis (the real axis), the d axis a quarter period behind
it (-j). Phase A of the terminal voltage is Vpk sin(wb t + delta), its EMF
sqrt 2 psi sin(wb t). Writes one line per angle delta (rad): delta, the
peak phase current and the torque (air-gap power, pu).

Run with Debian's Python:
    /usr/bin/python3 tests/reference/pm_machine_phasor.py \
        tests/fixtures/models/machines/pm_phasor.txt
"""
import math
import sys

import numpy as np

XD, XQ, RA, PSI = 1.0, 0.6, 0.01, 1.0
VPK = math.sqrt(2.0) * PSI
DELTAS = [0.0, 0.1, -0.1, 0.3, -0.3]


def steady_state(delta):
    v = VPK / math.sqrt(2.0) * np.exp(1j * delta)
    # Unknowns: iq along the q axis (1), id along the d axis (-j).
    a = np.array([[RA, XD], [XQ, -RA]])
    b = np.array([v.real - PSI, v.imag])
    iq, idd = np.linalg.solve(a, b)
    i = iq - 1j * idd
    # Air-gap power: the terminal power less the armature loss.
    airgap = (v * np.conj(i)).real - RA * abs(i) ** 2
    return math.sqrt(2.0) * abs(i), airgap


def main(path):
    with open(path, "w") as f:
        f.write("# delta peak_current torque\n")
        for d in DELTAS:
            ipk, te = steady_state(d)
            f.write(f"{d:.17g} {ipk:.17g} {te:.17g}\n")


if __name__ == "__main__":
    main(sys.argv[1])
