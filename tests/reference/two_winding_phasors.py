#!/usr/bin/python3
"""Steady-state phasors of the compiled case's single-phase two-winding
transformer (241.6666666666664 MVA, 132.72878543481067 / 22.8 kV, 60 Hz,
leakage 0.091 pu, copper loss 0.00184 pu, magnetising current 1 %) fed at
winding 1 by an ideal source v = VPK cos(w t + TH), winding 2 open or
shorted through R_SC.

The windings are the coupled circuit of the nameplate model: each winding's
self inductance draws the magnetising share of its rated current, the
mutual inductance leaves the leakage reactance between them, and half of
the copper loss is in each winding:
    L_ii = V_i / (w Imag I_i),  M = sqrt(L11 L22) (1 - X Z1 / (2 w L11)).
The phasors solve [R + j Xw L] i = v with the trapezoidal rule's reactance
Xw = (2 / DT) tan(w DT / 2) (the steady state of the companion model) and,
for comparison, with the continuous reactance w.

Writes "case re im" lines: current phasors of winding 1 (kA), so that the
winding current is Re(P exp(j w t)).

Run with Debian's Python: /usr/bin/python3 tests/reference/two_winding_phasors.py
"""
import sys

import numpy as np

MVA, V1, V2 = 241.6666666666664, 132.72878543481067, 22.8
X, PCU, IM, F = 0.091, 0.00184, 1.0, 60.0
DT = 1.0 / (60.0 * 400.0)
R_SC = 1.0e-3  # ohm
W = 2.0 * np.pi * F
VPK = np.sqrt(2.0) * V1
TH = W * DT / 2.0


def model():
    i1, i2 = MVA / V1, MVA / V2
    z1 = V1 / i1
    imag = 0.01 * IM
    r = np.diag([0.5 * PCU * MVA / i1**2, 0.5 * PCU * MVA / i2**2])
    l11, l22 = V1 / (W * imag * i1), V2 / (W * imag * i2)
    m = np.sqrt(l11 * l22) * (1.0 - X * z1 / (2.0 * W * l11))
    return r, np.array([[l11, m], [m, l22]])


def phasor(shorted, x):
    r, l = model()
    z = r + 1j * x * l
    v = VPK * np.exp(1j * TH)
    if shorted:
        z = z + np.diag([0.0, R_SC])
        return np.linalg.solve(z, np.array([v, 0.0]))[0]
    return v / z[0, 0]


def main(path):
    xw = 2.0 / DT * np.tan(W * DT / 2.0)
    with open(path, "w") as f:
        f.write("# VPK=%r TH=%r DT=%r R_SC=%r; case re im\n" % (VPK, TH, DT, R_SC))
        for name, shorted in (("noload", False), ("short", True)):
            for suffix, x in (("", xw), ("_continuous", W)):
                p = phasor(shorted, x)
                f.write("%s%s %.17e %.17e\n" % (name, suffix, p.real, p.imag))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/two_winding_phasors.txt")
