#!/usr/bin/python3
"""A synchronous machine on a saturated open-circuit characteristic, from an
independent integration of its d-q equations with SciPy: the build-up of its
open-circuit voltage after a field-voltage step, then a three-phase short
circuit at its terminals, as a reference for the machine's per-step model.

The machine is given as its circuit (per unit on its own bases, currents and
fluxes on the peak scale, time in seconds, motor convention: currents into
the machine), one damper in each axis, no mutual leakage of field and
damper:
    d psi_d/dt  = wb (vd - Ra id) - w psi_q
    d psi_q/dt  = wb (vq - Ra iq) + w psi_d
    d psi_fd/dt = wb Rfd (sqrt 2 efd / Xmd - ifd)
    d psi_kd/dt = -wb Rkd ikd,   d psi_kq/dt = -wb Rkq ikq
    psi_d = Xl id + F(imd), psi_fd = Xfd ifd + F(imd), psi_kd = Xkd ikd + F(imd)
    psi_q = Xl iq + Xmq (iq + ikq), psi_kq = Xkq ikq + Xmq (iq + ikq)
with imd = id + ifd + ikd. F is the open-circuit characteristic (field
current against voltage, pu, its second point on the air-gap line) on the
peak scale: the field-current axis scaled by sqrt 2 y2 / (x2 Xmd), the
voltage by sqrt 2, joined by straight lines, the last one continued beyond
the last point, odd in imd. The fluxes are the state; the currents follow
from them, the d axis by the one root of imd + S F(imd) = psi_d / Xl +
psi_fd / Xfd + psi_kd / Xkd, S = 1 / Xl + 1 / Xfd + 1 / Xkd.

The terminals carry what the machine's own phase branch puts there: a shunt
resistance RSH and a damping branch of 20 pu in series with a capacitance
DT / (2 Zb) (DT the time step of the run the reference is for). Open, the
terminal voltage is v = (vc / RD - i) / (1 / RSH + 1 / RD), vc the damping
capacitor's voltage, d vc/dt = (v - vc) / (RD C) + w J vc in the rotor's
frame (J the quarter turn: d vcd/dt gains -w vcq, d vcq/dt gains w vcd).

The run: rated speed throughout; at t = 0 no flux and no current anywhere,
the field voltage EFD applied; at TF the terminals are shorted (v = 0),
when the damping capacitor discharges into the fault beside the machine.
scipy.integrate.solve_ivp (Radau, tight tolerances) gives, during the
build-up, the terminal voltage's magnitude sqrt(vd^2 + vq^2) and the field
current on the air-gap line's scale, Xmd ifd / sqrt 2; after the fault, in
three windows of one cycle (just after it, 0.05 s and 0.3 s on), the fault
current's d and q components, out of the terminal into the fault (-id - iq
of the machine plus the capacitor's discharge vc / RD), and the field
current on the same scale.

Output lines: "0 t |v| ifd" for the build-up (t from the start), "1 t ifd_d
ifd_q ifd" after the fault (t from the fault; fault current d, q, then the
field current).

Run with Debian's Python: /usr/bin/python3 tests/reference/sync_machine_saturated_runs.py
"""
import sys

import numpy as np
from scipy.integrate import solve_ivp

WB = 376.992
DT = 50.0e-6
# The circuit; the C++ test passes the same numbers in the circuit form.
RA, XL = 0.00287, 0.13
XMD, RFD, XFD, RKD, XKD = 1.76, 0.02, 0.12, 0.03, 0.06
XMQ, RKQ, XKQ = 1.67, 0.03, 0.2
# Open-circuit characteristic: field current (pu of the air-gap line's
# rated-voltage field current) against voltage (pu).
CURVE_X = [0.0, 0.8, 1.0, 1.2, 1.5, 2.0, 3.0]
CURVE_Y = [0.0, 0.8, 0.95, 1.04, 1.12, 1.2, 1.3]
RSH, RD = 300.0, 20.0
EFD = 1.3
TF = 1.5
BUILD_UP_EVERY = 0.01
WINDOWS = [(0.0, 167), (0.05, 167), (0.3, 167)]  # start (s after the fault), samples 2 DT apart


class Machine:
    """The machine's equations for one set of data: the circuit (Ra, Xl, the
    d-axis Xmd, Rfd, Xfd, Rkd, Xkd, the q-axis Xmq, Rkq, Xkq), the
    characteristic, the terminal shunt and the step DT of the run its
    damping branch is for."""

    def __init__(self, ra, xl, d_axis, q_axis, curve_x, curve_y, efd, dt):
        self.ra, self.xl, self.efd = ra, xl, efd
        self.xmd, self.rfd, self.xfd, self.rkd, self.xkd = d_axis
        xmq, self.rkq, xkq = q_axis
        kx = np.sqrt(2.0) * curve_y[1] / (curve_x[1] * self.xmd)
        self.xs = kx * np.array(curve_x)
        self.ys = np.sqrt(2.0) * np.array(curve_y)
        self.s = 1.0 / xl + 1.0 / self.xfd + 1.0 / self.xkd
        self.tau = RD * dt / 2.0
        self.xqi = np.linalg.inv(np.array([[xl + xmq, xmq], [xmq, xmq + xkq]]))

    def flux(self, m):
        """The magnetizing flux of magnetizing current m."""
        xs, ys = self.xs, self.ys
        a = abs(m)
        if a <= xs[-1]:
            f = np.interp(a, xs, ys)
        else:
            f = ys[-1] + (ys[-1] - ys[-2]) / (xs[-1] - xs[-2]) * (a - xs[-1])
        return f if m >= 0.0 else -f

    def magnetizing_current(self, p):
        """The root of m + S F(m) = p, found on the segment whose ends enclose it."""
        xs = self.xs
        a = abs(p)
        h = xs + self.s * self.ys
        k = np.searchsorted(h, a, side="right") - 1
        k = min(k, len(xs) - 2)
        m = xs[k] + (a - h[k]) / (h[k + 1] - h[k]) * (xs[k + 1] - xs[k])
        return m if p >= 0.0 else -m

    def currents(self, psi):
        pd, pfd, pkd, pq, pkq = psi[:5]
        m = self.magnetizing_current(pd / self.xl + pfd / self.xfd + pkd / self.xkd)
        f = self.flux(m)
        i_d, ifd, ikd = (pd - f) / self.xl, (pfd - f) / self.xfd, (pkd - f) / self.xkd
        iq, ikq = self.xqi @ np.array([pq, pkq])
        return i_d, ifd, ikd, iq, ikq

    @staticmethod
    def terminal(i_d, iq, vcd, vcq, shorted):
        if shorted:
            return 0.0, 0.0
        g = 1.0 / RSH + 1.0 / RD
        return (vcd / RD - i_d) / g, (vcq / RD - iq) / g

    def rhs(self, shorted):
        w = WB

        def f(t, y):
            pd, pfd, pkd, pq, pkq, vcd, vcq = y
            i_d, ifd, ikd, iq, ikq = self.currents(y)
            vd, vq = self.terminal(i_d, iq, vcd, vcq, shorted)
            return [WB * (vd - self.ra * i_d) - w * pq,
                    WB * self.rfd * (np.sqrt(2.0) * self.efd / self.xmd - ifd),
                    -WB * self.rkd * ikd,
                    WB * (vq - self.ra * iq) + w * pd,
                    -WB * self.rkq * ikq,
                    (vd - vcd) / self.tau - w * vcq,
                    (vq - vcq) / self.tau + w * vcd]

        return f

    def build_up(self, t_end, every, opts):
        """The build-up from no flux and no current: times, the terminal
        voltage's magnitude, the field current x Xmd / sqrt 2, the last state."""
        tb = np.arange(0.0, t_end + 0.5 * every, every)
        a = solve_ivp(self.rhs(False), (0.0, t_end), np.zeros(7), t_eval=tb, **opts)
        assert a.success, a.message
        rows = []
        for k, t in enumerate(a.t):
            y = a.y[:, k]
            i_d, ifd, _, iq, _ = self.currents(y)
            vd, vq = self.terminal(i_d, iq, y[5], y[6], False)
            rows.append((t, np.hypot(vd, vq), self.xmd * ifd / np.sqrt(2.0)))
        return rows, a.y[:, -1]


def main(path):
    opts = dict(method="Radau", rtol=1e-10, atol=1e-12, max_step=2.0e-4)
    m = Machine(RA, XL, (XMD, RFD, XFD, RKD, XKD), (XMQ, RKQ, XKQ), CURVE_X, CURVE_Y, EFD, DT)
    rows, last = m.build_up(TF, BUILD_UP_EVERY, opts)
    times = np.concatenate([t0 + 2.0 * DT * np.arange(n) for t0, n in WINDOWS])
    b = solve_ivp(m.rhs(True), (0.0, times[-1]), last, t_eval=times, **opts)
    assert b.success, b.message
    with open(path, "w") as out:
        out.write("# 0 t |v| ifd: build-up from t = 0 (s), terminal voltage magnitude (pu, peak scale), field current"
                  " x Xmd / sqrt 2; 1 t id iq ifd: from the fault at TF (s), fault current d, q (pu, peak scale, out"
                  " of the terminal), field current as before; DT=%r WB=%r TF=%r EFD=%r\n" % (DT, WB, TF, EFD))
        for t, v, ifd in rows:
            out.write("0 %.10f %.17e %.17e\n" % (t, v, ifd))
        for k, t in enumerate(b.t):
            y = b.y[:, k]
            i_d, ifd, _, iq, _ = m.currents(y)
            out.write("1 %.10f %.17e %.17e %.17e\n" % (t, -i_d + y[5] / RD, -iq + y[6] / RD,
                                                       XMD * ifd / np.sqrt(2.0)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/machines/sm_saturated_runs.txt")
