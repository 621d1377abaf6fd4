#!/usr/bin/python3
"""Independent references for the induction machine.

1. Torque against slip from the steady-state equivalent circuit at the
   base frequency, per unit, V = 1 RMS phase voltage, motoring positive:
   the stator R1 + jX2 in series with jX1 in parallel with the rotor
   impedance Zr, Zr = R2/s + jX3 for a single cage, or
   jX7 + (R2/s + jX3) || (R3/s + jX4) for a double cage whose two rotor
   circuits share the mutual leakage X7; the torque is |Ir|^2 Re Zr (the
   air-gap power at synchronous speed). One line per case:
   circuits, slip, torque, RMS stator current.
   The running point of a free rotor with load torque and damping: one
   line "circuits load damping slip torque".
2. Matrix inverses by numpy.linalg.inv: a line "n", the n rows of the
   matrix, the n rows of its inverse.
3. The single-cage machine as a wound rotor of ratio 1 whose slip rings
   are closed through an external resistance REXT per phase (per unit):
   the equivalent circuit's rotor resistance is R2 + REXT. One line:
   external resistance, slip, torque, RMS stator current.
4. The single-cage machine whose stator leakage reactance is saturated to
   KL X2 by its leakage curve (the curve's chord ratio, constant beyond
   the curve's third point, which lies on a line through the origin), on
   a balanced voltage with a small zero-sequence voltage V0 (RMS) beside
   it: the equivalent circuit with KL X2 in place of X2 gives torque and
   stator current, and the zero-sequence circuit, the stator resistance
   and the saturated leakage, R1 + j KL X2, the zero-sequence current.
   One line: KL, slip, V0, torque, RMS stator current, RMS zero-sequence
   current.
5. The wound rotor of 3. fed from a source of 1 pu behind Rs + jXs, each
   stator terminal and each slip ring also carrying the machine's damping
   branch, 20 pu in series with the capacitance of ten steps of DT (the
   time step of the run), whose reactance is 2 / (wb DT) at the base
   frequency on the stator and 2 / (s wb DT) at the slip frequency on the
   rotor: the ring's impedance is REXT in parallel with that branch, and
   the stator terminal's the machine in parallel with its own. One line
   per source impedance: Rs, Xs, slip, torque, RMS source current, RMS
   terminal voltage.

Run with Debian's Python from the top of the tree (the five output files
may be given as arguments):
    /usr/bin/python3 tests/reference/induction_machine_reference.py
"""
import os
import sys

import numpy as np

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "models", "machines")

# R(1..3) and X(1), X(2), X(3), X(4), X(7) of the two test machines; the
# C++ test uses the same numbers.
SINGLE = dict(r=[0.01, 0.02], x1=3.0, x2=0.08, x3=0.08)
DOUBLE = dict(r=[0.01, 0.05, 0.01], x1=3.0, x2=0.08, x3=0.06, x4=0.15, x7=0.02)
# The last slip is the locked rotor.
SLIPS = [0.02, 0.1, 0.3, -0.02, 1.0]
# A free rotor under a load torque TM and damping D settles where the
# electrical torque meets them: Te(s) = TM + D (1 - s).
TM, D = 0.3, 0.5
# The wound rotor's external resistance and slip.
REXT, SLIP_WOUND = 0.02, 0.1
# The saturated leakage: the curve (0, 0), (0.2, 0.2), (0.4, 0.3), (0.8,
# 0.6) of the C++ test has the chord ratio 0.75 beyond 0.4.
KL, SLIP_SAT, V0 = 0.75, 0.02, 0.01
# The wound rotor behind a source impedance: the base frequency and the
# time step of the C++ test, and the source impedances.
WB, DT = 100.0 * np.pi, 5.0e-6
SOURCES = [(0.02, 0.08), (0.05, 0.1)]


def torque(zr, r1, x1, x2):
    """The torque and the RMS stator current."""
    zm = 1j * x1
    i = 1.0 / (r1 + 1j * x2 + zm * zr / (zm + zr))
    ir = i * zm / (zm + zr)
    return abs(ir) ** 2 * zr.real, abs(i)


def single(s):
    m = SINGLE
    zr = m["r"][1] / s + 1j * m["x3"]
    return torque(zr, m["r"][0], m["x1"], m["x2"])


def wound(s, rext):
    m = SINGLE
    zr = (m["r"][1] + rext) / s + 1j * m["x3"]
    return torque(zr, m["r"][0], m["x1"], m["x2"])


def saturated_leakage(s, kl, v0):
    """Torque, RMS stator current and RMS zero-sequence current."""
    m = SINGLE
    zr = m["r"][1] / s + 1j * m["x3"]
    te, i = torque(zr, m["r"][0], m["x1"], kl * m["x2"])
    return te, i, v0 / abs(m["r"][0] + 1j * kl * m["x2"])


def wound_behind(s, rext, rs, xs):
    """Torque, RMS source current and RMS terminal voltage."""
    m = SINGLE
    damping = 20.0 - 2.0j / (WB * DT)
    ring = 1.0 / (1.0 / rext + 1.0 / (20.0 - 2.0j / (s * WB * DT)))
    zr = (m["r"][1] + ring) / s + 1j * m["x3"]
    zm = 1j * m["x1"]
    zmach = m["r"][0] + 1j * m["x2"] + zm * zr / (zm + zr)
    zt = zmach * damping / (zmach + damping)
    i_s = 1.0 / (rs + 1j * xs + zt)
    vt = i_s * zt
    ir = vt / zmach * zm / (zm + zr)
    return abs(ir) ** 2 * zr.real, abs(i_s), abs(vt)


def double(s):
    m = DOUBLE
    za = m["r"][1] / s + 1j * m["x3"]
    zb = m["r"][2] / s + 1j * m["x4"]
    zr = 1j * m["x7"] + za * zb / (za + zb)
    return torque(zr, m["r"][0], m["x1"], m["x2"])


MATRICES = [
    [[3.2, 3.0], [3.0, 3.1]],
    # A zero first pivot: the second row comes up.
    [[0.0, 2.0, 1.0], [3.0, 1.0, 0.0], [1.0, 0.0, 2.0]],
    [[4.0, 1.0, 0.5, 0.2], [1.0, 3.0, 0.7, 0.1], [0.5, 0.7, 2.5, 0.3], [0.2, 0.1, 0.3, 1.5]],
    [[3.08, 3.0, 3.0, 3.0, 3.0], [3.0, 3.2, 3.07, 3.08, 3.09], [3.0, 3.07, 3.25, 3.1, 3.11],
     [3.0, 3.08, 3.1, 3.3, 3.12], [3.0, 3.09, 3.11, 3.12, 3.35]],
]


def main():
    out = sys.argv[1:6] if len(sys.argv) > 5 else [os.path.join(FIXTURES, "induction_torque_slip.txt"),
                                                    os.path.join(FIXTURES, "induction_inverse.txt"),
                                                    os.path.join(FIXTURES, "induction_wound_rotor.txt"),
                                                    os.path.join(FIXTURES, "induction_saturated_leakage.txt"),
                                                    os.path.join(FIXTURES, "induction_wound_rotor_network.txt")]
    with open(out[0], "w") as f:
        f.write("# circuits slip torque current (pu), equivalent circuit, numpy\n")
        for s in SLIPS:
            f.write("2 %r %.17g %.17g\n" % ((s,) + single(s)))
        for s in SLIPS:
            f.write("3 %r %.17g %.17g\n" % ((s,) + double(s)))
        # Bisection on the stable side of the torque peak (small slips).
        lo, hi = 1e-6, 0.1
        for _ in range(200):
            mid = 0.5 * (lo + hi)
            if single(mid)[0] - TM - D * (1.0 - mid) < 0.0:
                lo = mid
            else:
                hi = mid
        f.write("# running point: circuits load damping slip torque\n")
        f.write("2 %r %r %.17g %.17g\n" % (TM, D, lo, single(lo)[0]))
    with open(out[1], "w") as f:
        f.write("# n, matrix rows, numpy.linalg.inv rows\n")
        for a in MATRICES:
            a = np.array(a)
            b = np.linalg.inv(a)
            f.write("%d\n" % len(a))
            for row in list(a) + list(b):
                f.write(" ".join("%.17g" % v for v in row) + "\n")
    with open(out[2], "w") as f:
        f.write("# external rotor resistance, slip, torque, current (pu), equivalent circuit, numpy\n")
        f.write("%r %r %.17g %.17g\n" % ((REXT, SLIP_WOUND) + wound(SLIP_WOUND, REXT)))
    with open(out[3], "w") as f:
        f.write("# leakage factor, slip, zero-sequence voltage (RMS), torque, current, zero-sequence current (pu, RMS),"
                " equivalent circuit, numpy\n")
        f.write("%r %r %r %.17g %.17g %.17g\n" % ((KL, SLIP_SAT, V0) + saturated_leakage(SLIP_SAT, KL, V0)))
    with open(out[4], "w") as f:
        f.write("# source resistance, reactance, slip, torque, source current, terminal voltage (pu, RMS), external"
                " rotor resistance %r, time step %r s, equivalent circuit, numpy\n" % (REXT, DT))
        for rs, xs in SOURCES:
            f.write("%r %r %r %.17g %.17g %.17g\n" % ((rs, xs, SLIP_WOUND) + wound_behind(SLIP_WOUND, REXT, rs, xs)))


main()
