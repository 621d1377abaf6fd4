#!/usr/bin/python3
"""Steady state of a permanent-magnet machine at synchronous speed on an
ideal balanced voltage, from the two-reaction phasor equations (motor
convention, current into the machine, per unit RMS):
    V = E + Ra I + j Xd Id + j Xq Iq,
E = psi on the q axis (the real axis), the d axis a quarter period behind
it (-j). Phase A of the terminal voltage is Vpk sin(wb t + delta), its EMF
sqrt 2 psi sin(wb t). Writes one line per angle delta (rad): delta, the
peak phase current and the torque (air-gap power, pu).

The same machine in a network, its terminals fed from a balanced source of
ES (RMS, pu) behind a source impedance Rs + j Xs (pu of the machine's base
impedance), phase A of the source at sqrt 2 ES sin(wb t + delta), with the
machine's R-C branch from each terminal to ground: RRC (pu) in series with
the capacitance of the time constant TRC steps of DT, whose reactance at
the base frequency is RRC / (wb TRC DT). The terminal voltage V, the
machine current I and the source current Is solve
    V = E + Ra I + j Xd Id + j Xq Iq,
    V = ES e^{j delta} - (Rs + j Xs) Is,   Is = I + V / (RRC - j RRC / (wb TRC DT)).
A second file holds one line per case: delta, Rs, Xs, the torque, the peak
source current and the peak terminal voltage.

A third file holds the same network at the steps 10, 50 and 100 us, with
the R-C branch of each case (its time constant in steps, so its
capacitance follows the step): one line per case: DT, delta, Rs, Xs, RRC,
TRC, the torque, the peak source current and the peak terminal voltage.

Run with Debian's Python (the three output files may be given as
arguments):
    /usr/bin/python3 tests/reference/pm_machine_phasor.py
"""
import os
import math
import sys

import numpy as np

XD, XQ, RA, PSI = 1.0, 0.6, 0.01, 1.0
VPK = math.sqrt(2.0) * PSI
DELTAS = [0.0, 0.1, -0.1, 0.3, -0.3]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "models", "machines")
# The network: source voltage and base frequency, the R-C branches and the
# time step of the run; per case the angle and the source impedance.
ES, WB = 1.0, 2.0 * math.pi * 50.0
RRC, TRC, DT = 20.0, 1000.0, 2.0e-6
NETWORK_CASES = [(0.6, 0.02, 0.08), (-0.6, 0.05, 0.1)]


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


# The cases at several steps: delta, Rs, Xs, RRC, TRC.
STEPS = [10.0e-6, 50.0e-6, 100.0e-6]
STEP_CASES = [(0.6, 0.02, 0.08, 20.0, 1000.0), (-0.6, 0.05, 0.1, 20.0, 1000.0), (0.0, 0.05, 0.2, 20.0, 1000.0),
              (0.3, 0.05, 0.2, 100.0, 5.0), (-0.3, 0.05, 0.2, 100.0, 5.0)]


def behind_impedance(delta, rs, xs, rrc=None, trc=None, dt=None):
    """Torque, peak source current and peak terminal voltage."""
    rrc = RRC if rrc is None else rrc
    trc = TRC if trc is None else trc
    dt = DT if dt is None else dt
    zs = rs + 1j * xs
    yrc = 1.0 / (rrc - 1j * rrc / (WB * trc * dt))
    e = ES * np.exp(1j * delta)
    k = 1.0 + zs * yrc
    # Unknowns: the terminal voltage's real and imaginary parts, iq, id.
    a = np.array([[1.0, 0.0, -RA, -XD],
                  [0.0, 1.0, -XQ, RA],
                  [k.real, -k.imag, zs.real, zs.imag],
                  [k.imag, k.real, zs.imag, -zs.real]])
    b = np.array([PSI, 0.0, e.real, e.imag])
    vr, vi, iq, idd = np.linalg.solve(a, b)
    v = vr + 1j * vi
    i = iq - 1j * idd
    airgap = (v * np.conj(i)).real - RA * abs(i) ** 2
    return airgap, math.sqrt(2.0) * abs(i + yrc * v), math.sqrt(2.0) * abs(v)


def main(path=os.path.join(FIXTURES, "pm_phasor.txt"), network=os.path.join(FIXTURES, "pm_network.txt"),
         steps=os.path.join(FIXTURES, "pm_network_steps.txt")):
    with open(path, "w") as f:
        f.write("# delta peak_current torque\n")
        for d in DELTAS:
            ipk, te = steady_state(d)
            f.write(f"{d:.17g} {ipk:.17g} {te:.17g}\n")
    with open(network, "w") as f:
        f.write(f"# delta Rs Xs torque peak_source_current peak_terminal_voltage; ES={ES!r} RRC={RRC!r} TRC={TRC!r}"
                f" DT={DT!r}\n")
        for d, rs, xs in NETWORK_CASES:
            te, isp, vp = behind_impedance(d, rs, xs)
            f.write(f"{d!r} {rs!r} {xs!r} {te:.17g} {isp:.17g} {vp:.17g}\n")
    with open(steps, "w") as f:
        f.write(f"# DT delta Rs Xs RRC TRC torque peak_source_current peak_terminal_voltage; ES={ES!r}\n")
        for dt in STEPS:
            for d, rs, xs, rrc, trc in STEP_CASES:
                te, isp, vp = behind_impedance(d, rs, xs, rrc, trc, dt)
                f.write(f"{dt!r} {d!r} {rs!r} {xs!r} {rrc!r} {trc!r} {te:.17g} {isp:.17g} {vp:.17g}\n")


if __name__ == "__main__":
    main(*sys.argv[1:4])
