#!/usr/bin/python3
"""Coupled pi-section parameters of one physical line by the symmetrical
component transform (NumPy).

The line: per-km positive and zero sequence R, L, C; 80 km, 60 Hz, 230 kV,
100 MVA. Its 3 x 3 series impedance matrix is A diag(Z0, Z1, Z1) A^-1 with
Z = len (R + j w L); the self and mutual series values are its diagonal and
off-diagonal entries. Each end carries half the line's capacitance: its
nodal capacitance matrix (uF) A diag(C0, C1, C1) A^-1 len 5e5 has the self
shunt capacitance Cs as its row sum and the mutual Cm as minus an
off-diagonal entry.

Writes one line per case: format, coupling flag, estimation flag, the six
data values (r1 x1 y1 r0 x0 y0, by hand from the physical line in that
format, or the three ratios kR kT kZ in place of the zero sequence), then
Rs Ls Cm Rm Lm Cs as the routine returns them. Then lines "zseq": format of
the one-sequence routine, r x y, then R L Csh for the zero sequence (a
third of the whole length's).

Run with Debian's Python:  /usr/bin/python3 tests/reference/pi_section_numpy.py OUT
"""
import sys

import numpy as np

KV, MVA, F, LEN = 230.0, 100.0, 60.0, 80.0
R1, L1, C1 = 0.05, 1.0e-3, 1.2e-8
R0, L0, C0 = 0.3, 3.0e-3, 8.0e-9


def inputs(fmt, r, l, c):
    w = 2.0 * np.pi * F
    zb = KV * KV / MVA
    if fmt == 0:
        return r / zb, w * l / zb, 1.0 / (w * c * zb)
    if fmt == 1:
        return r, w * l, 1.0e-6 / (w * c)
    if fmt == 2:
        return r, 1000.0 * LEN * np.sqrt(l * c), np.sqrt(l / c)
    return r / zb, w * l / zb, w * c * zb


def outputs(coupled):
    w = 2.0 * np.pi * F
    a = np.exp(2j * np.pi / 3.0)
    A = np.array([[1, 1, 1], [1, a * a, a], [1, a, a * a]])
    Ainv = np.linalg.inv(A)
    z = A @ np.diag([LEN * (R0 + 1j * w * L0), LEN * (R1 + 1j * w * L1), LEN * (R1 + 1j * w * L1)]) @ Ainv
    c = (A @ np.diag([C0, C1, C1]) @ Ainv).real * LEN * 5.0e5
    zs = z[0, 0] if coupled else z[0, 0] - z[0, 1]
    zm = z[0, 1]
    return [zs.real, zs.imag / w, -c[0, 1], zm.real, zm.imag / w, c[0].sum()]


def main(path):
    with open(path, "w") as f:
        def put(head, vals):
            f.write(head + " " + " ".join("%.17e" % v for v in vals) + "\n")

        for fmt in range(4):
            for coupled in (0, 1):
                put("%d %d 0" % (fmt, coupled),
                    list(inputs(fmt, R1, L1, C1)) + list(inputs(fmt, R0, L0, C0)) + outputs(coupled))
        # The zero sequence estimated from the positive one by its ratios of
        # resistance, travel time and surge impedance.
        k = [R0 / R1, np.sqrt(L0 * C0 / (L1 * C1)), np.sqrt(L0 / C0) / np.sqrt(L1 / C1)]
        for fmt in range(4):
            put("%d 1 1" % fmt, list(inputs(fmt, R1, L1, C1)) + k + outputs(1))
        zseq_format = {3: 0, 0: 1, 1: 2, 2: 3}
        for fmt in range(4):
            put("zseq %d" % zseq_format[fmt],
                list(inputs(fmt, R0, L0, C0)) + [LEN * R0 / 3.0, LEN * L0 / 3.0, 5.0e5 * LEN * C0 / 3.0])


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "pi_section_numpy.txt")
