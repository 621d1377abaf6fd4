#!/usr/bin/python3
"""Winding currents of the compiled case's synchronous machine after a
three-phase short circuit at its terminals, from an independent integration
of its d-q equations at constant (rated) speed, as a reference for the
machine's per-step model.

The machine (per unit on its own bases, currents on the peak scale, time in
seconds, motor convention: currents into the machine):
    d psi_d/dt  = wb (vd - Ra id) - w psi_q
    d psi_q/dt  = wb (vq - Ra iq) + w psi_d
    d psi_fd/dt = wb (sqrt 2 Rfd / Xmd) efd - wb Rfd ifd
    d psi_kd/dt = -wb Rkd ikd,   d psi_kq/dt = -wb Rkq ikq
with psi = X i through the axes' reactance matrices. Its circuit comes from
the standard data through the fitted circuits of sync_machine_circuits.py
(eigenvalue conditions, not the machine's own conversion). Before the fault
the machine runs on open circuit at rated speed and field: no armature or
damper current, ifd = sqrt 2 / Xmd (rated flux on the air-gap line). From the
fault on vd = vq = 0; scipy.integrate.solve_ivp (Radau, tight tolerances)
gives id, iq, ifd at the samples of three windows of one cycle each, every
50 us from the fault: just after it (subtransient), 0.3 s on (transient) and
4 s on (steady state).

Run with Debian's Python: /usr/bin/python3 tests/reference/sync_machine_short_circuit.py
"""
import os
import sys

import numpy as np
from scipy.integrate import solve_ivp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sync_machine_circuits as circ  # noqa: E402

WB = 376.992
DT = 50.0e-6
XL, RA = 0.13, 0.00287
WINDOWS = [(0.0, 340), (0.3, 340), (4.0, 340)]  # start (s after the fault), samples


def main(path):
    d = next(x for x in circ.DATA if x[0] == "case_d")
    q = next(x for x in circ.DATA if x[0] == "case_q")
    rfd, xfd, rkd, xkd = circ.fit(*d[1:])
    rkq, xkq = circ.fit(*q[1:])
    xmd, xmq = d[2] - XL, q[2] - XL
    xd = np.array([[XL + xmd, xmd, xmd], [xmd, xmd + xfd, xmd], [xmd, xmd, xmd + xkd]])
    xq = np.array([[XL + xmq, xmq], [xmq, xmq + xkq]])
    xdi, xqi = np.linalg.inv(xd), np.linalg.inv(xq)
    efd = 1.0
    w = WB

    def rhs(t, psi):
        i_d = xdi @ psi[:3]
        i_q = xqi @ psi[3:]
        dd = [-WB * RA * i_d[0] - w * psi[3],
              WB * (np.sqrt(2.0) * rfd / xmd) * efd - WB * rfd * i_d[1],
              -WB * rkd * i_d[2]]
        dq = [-WB * RA * i_q[0] + w * psi[0],
              -WB * rkq * i_q[1]]
        return dd + dq

    i0_d = np.array([0.0, np.sqrt(2.0) / xmd, 0.0])
    psi0 = np.concatenate([xd @ i0_d, xq @ np.zeros(2)])
    times = np.concatenate([t0 + DT * np.arange(n) for t0, n in WINDOWS])
    sol = solve_ivp(rhs, (0.0, times[-1]), psi0, method="Radau", t_eval=times, rtol=1e-11, atol=1e-12,
                    max_step=2.0e-4)
    assert sol.success, sol.message
    with open(path, "w") as f:
        f.write("# t after the fault (s), id, iq, ifd (pu, peak scale, into the machine); DT=%r WB=%r\n" % (DT, WB))
        for k, t in enumerate(sol.t):
            i_d = xdi @ sol.y[:3, k]
            i_q = xqi @ sol.y[3:, k]
            f.write("%.10f %.17e %.17e %.17e\n" % (t, i_d[0], i_q[0], i_d[1]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/machines/sm_short_circuit.txt")
