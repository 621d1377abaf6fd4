#!/usr/bin/python3
"""A permanent-magnet machine behind a source impedance through a smooth
swing of the source's angle and a smooth voltage sag, integrated by SciPy's Radau to a
tolerance far below the step's errors: the continuous solution the
machine's runs at 10 to 200 us are held to.

The machine (4.16 kV, 2 MVA, 60 Hz; Xd 0.45, Xq 0.75, Xkd 0.47, Xkq 0.78,
Xl 0.08, Ra 0.015, Rkd 0.03, Rkq 0.04, magnet flux 0.95 pu RMS) runs at
synchronous speed, its rotor angle wb t (phase A of its EMF at
sqrt 2 psi sin wb t), from zero currents at t = 0. Per unit on the
machine's bases, current into the machine positive:
    (1/wb) dpsid/dt = vd - Ra id + psiq,
    (1/wb) dpsiq/dt = vq - Ra iq - (psid + psim),
    (1/wb) dpsi0/dt = v0 - Ra i0,
    (1/wb) dpsikd/dt = -Rkd ikd,  (1/wb) dpsikq/dt = -Rkq ikq,
    psid = Xd id + Xmd ikd, psikd = Xmd id + Xkd ikd (the q axis alike),
    psi0 = Xl i0, psim = sqrt 2 psi,
with the d-q-0 components of the terminal voltages at the transform angle
wb t - pi/2, whose q output is the machine's d axis and d output its q
axis. The network, each phase: a source of A(t) sqrt 2 sin(wb t + DELTA -
k 2 pi / 3) behind RS + j XS, DELTA(t) its angle; from the terminal to
ground the machine and an R-C branch of RRC and the time constant TRC (s).
DELTA(t) and A(t) change along half cosines: the angle from DELTA0 by
SWING over T_SWING .. T_SWING + 0.02 s (the machine's load rising), the
amplitude from 1 to 1 - SAG over T_SAG .. T_SAG + 0.01 s and back over
T_BACK .. T_BACK + 0.01 s. (The network's conductances stay: the program
takes a changed conductance as a switching, solved again and halved.)

Writes the terminal voltage of phase A, the torque and the source current
of phase A every 1 ms over [T_FROM, T_END] (pu, pu, pu).

A second file holds a load step in the same network: the source steady at
DELTA0 and 1 pu, a load of LOAD_R (pu) from each terminal to ground closed
at T_LOAD + f DT, f from 0.01 to 0.99 of a step (LOAD_AT), for each step DT
of the runs; one line per instant, every 1 ms over [LOAD_FROM, LOAD_END]:
DT, f, t and the source current of phase A (pu). The run is integrated in
pieces, to the switching and from it. A third file holds the same load
step for another machine and its branches (SECOND: Xl 0.15 and R-C
branches of 1.5 pu whose time constant is 0.4 of the run's step, so that
each step has a network of its own), a fourth and a fifth for two more
(OTHERS: the drive's Xl with R-C branches of 5 pu and 3 ms, and of 30 pu
and 20 ms; per unit, a machine's voltage and power ratings change
nothing). A sixth holds the four machines' runs with the load closed at
mid-step every MID_OUT over the MID_SPAN after T_LOAD (its first instant
after the switching at every step): the name of the machine's file, DT, t
and the source current of phase A (pu).

    /usr/bin/python3 tests/reference/pm_machine_network_transient.py [out [out2 [out3 [out4 [out5 [out6]]]]]]
"""
import math
import os
import sys

import numpy as np
from scipy.integrate import solve_ivp

XD, XQ, XKD, XKQ, XL = 0.45, 0.75, 0.47, 0.78, 0.08
RA, RKD, RKQ, PSI = 0.015, 0.03, 0.04, 0.95
WB = 2.0 * math.pi * 60.0
RS, XS = 0.01, 0.12
RRC, TRC = 20.0, 0.01
DELTA0, SWING, T_SWING = -0.4, -0.3, 0.3
SAG, T_SAG, T_BACK = 0.7, 0.35, 0.40
T_FROM, T_END, T_OUT = 0.3, 0.45, 1e-3
LOAD_R, T_LOAD, LOAD_FROM, LOAD_END = 1.0, 0.2, 0.19, 0.3
LOAD_STEPS, LOAD_AT = (10e-6, 50e-6, 100e-6, 200e-6), (0.01, 0.25, 0.5, 0.75, 0.9, 0.99)
MID_OUT, MID_SPAN = 2e-4, 0.01
# The second machine and branches: Xl, the R-C branches' resistance (pu)
# and time constant (in steps of the run).
SECOND = dict(xl=0.15, rrc=1.5, trc_steps=0.4)
# Two more: the drive's Xl, the R-C branches' resistance (pu) and time
# constant (s), and their fixtures.
OTHERS = (dict(xl=0.08, rrc=5.0, trc=3e-3, file="pm_network_load_step_c.txt"),
          dict(xl=0.08, rrc=30.0, trc=20e-3, file="pm_network_load_step_d.txt"))
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "models", "machines")

PSIM = math.sqrt(2.0) * PSI
SHIFT = 2.0 * math.pi / 3.0


def use_machine(xl, rrc, trc):
    """The machine's leakage reactance and the R-C branches (pu, s) the
    equations below take."""
    global XL, XMD, XMQ, DAXIS, QAXIS, RRC, TRC
    XL, RRC, TRC = xl, rrc, trc
    XMD, XMQ = XD - XL, XQ - XL
    DAXIS = np.linalg.inv(np.array([[XD, XMD], [XMD, XKD]]))
    QAXIS = np.linalg.inv(np.array([[XQ, XMQ], [XMQ, XKQ]]))


use_machine(XL, RRC, TRC)


def half_cosine(x):
    return 0.0 if x <= 0.0 else 1.0 if x >= 1.0 else 0.5 * (1.0 - math.cos(math.pi * x))


def angle(t):
    return DELTA0 + SWING * half_cosine((t - T_SWING) / 0.02)


def amplitude(t):
    return 1.0 - SAG * half_cosine((t - T_SAG) / 0.01) + SAG * half_cosine((t - T_BACK) / 0.01)


def currents(psi):
    """id, iq, i0, ikd, ikq of the fluxes psid, psiq, psi0, psikd, psikq."""
    idd, ikd = DAXIS @ [psi[0], psi[3]]
    iq, ikq = QAXIS @ [psi[1], psi[4]]
    return idd, iq, psi[2] / XL, ikd, ikq


def angles(t):
    phi = WB * t - 0.5 * math.pi
    return [phi - k * SHIFT for k in range(3)]


def terminal(t, y, load=None):
    """Phase currents of the machine and terminal voltages; with a load
    resistance (pu) from each terminal to ground, part of the current
    that does not go into the machine goes into it."""
    idd, iq, i0, _, _ = currents(y[6:11])
    im = [math.cos(a) * iq + math.sin(a) * idd + i0 for a in angles(t)]
    v = [RRC * (y[k] - im[k]) + y[3 + k] for k in range(3)]
    if load is not None:
        v = [x / (1.0 + RRC / load) for x in v]
    return im, v


def rates(t, y, load=None):
    im, v = terminal(t, y, load)
    a, delta = amplitude(t), angle(t)
    dy = np.zeros(11)
    for k in range(3):
        e = a * math.sqrt(2.0) * math.sin(WB * t + delta - k * SHIFT)
        dy[k] = (e - RS * y[k] - v[k]) * WB / XS
        dy[3 + k] = (v[k] - y[3 + k]) / TRC
    ang = angles(t)
    dT = 2.0 / 3.0 * sum(math.cos(ang[k]) * v[k] for k in range(3))
    qT = 2.0 / 3.0 * sum(math.sin(ang[k]) * v[k] for k in range(3))
    v0 = sum(v) / 3.0
    vd, vq = qT, dT
    idd, iq, i0, ikd, ikq = currents(y[6:11])
    psid, psiq = y[6], y[7]
    dy[6] = WB * (vd - RA * idd + psiq)
    dy[7] = WB * (vq - RA * iq - (psid + PSIM))
    dy[8] = WB * (v0 - RA * i0)
    dy[9] = -WB * RKD * ikd
    dy[10] = -WB * RKQ * ikq
    return dy


def torque(y):
    idd, iq, _, ikd, ikq = currents(y[6:11])
    return 0.5 * ((PSIM + XMD * ikd + XD * idd) * iq - (XMQ * ikq + XQ * iq) * idd)


def main(out=os.path.join(FIXTURES, "pm_network_transient.txt")):
    n = int(round((T_END - T_FROM) / T_OUT))
    times = [T_FROM + k * T_OUT for k in range(n + 1)]
    sol = solve_ivp(rates, (0.0, T_END), np.zeros(11), method="Radau", t_eval=times, rtol=1e-11, atol=1e-13,
                    max_step=2e-4)
    assert sol.success, sol.message
    with open(out, "w") as f:
        f.write("# t terminal_voltage_A torque source_current_A (pu); see pm_machine_network_transient.py\n")
        for k, t in enumerate(sol.t):
            y = sol.y[:, k]
            _, v = terminal(t, y)
            f.write(f"{t:.6f} {v[0]:.15e} {torque(y):.15e} {y[0]:.15e}\n")


def load_step(out=os.path.join(FIXTURES, "pm_network_load_step.txt"), second=False, other=None, mid=None):
    opts = dict(method="Radau", rtol=1e-11, atol=1e-13, max_step=2e-4)
    n = int(round((LOAD_END - LOAD_FROM) / T_OUT))
    times = [LOAD_FROM + k * T_OUT for k in range(n + 1)]
    fine = [T_LOAD + k * MID_OUT for k in range(1, int(round(MID_SPAN / MID_OUT)) + 1)]
    # The run to the last output instant before any switching, every
    # switching's alike (each step's own where the network is).
    before = [t for t in times if t <= T_LOAD + 1e-9]
    with open(out, "w") as f:
        f.write("# DT f t source_current_A (pu): a load of %r pu closed at %r + f DT%s; see"
                " pm_machine_network_transient.py\n"
                % (LOAD_R, T_LOAD, ", Xl %(xl)r, R-C %(rrc)r pu at %(trc_steps)r steps" % SECOND if second
                   else ", Xl %(xl)r, R-C %(rrc)r pu and %(trc)r s" % other if other else ""))
        if other:
            use_machine(other["xl"], other["rrc"], other["trc"])
        a = None
        for dt in LOAD_STEPS:
            if second:
                use_machine(SECOND["xl"], SECOND["rrc"], SECOND["trc_steps"] * dt)
            if a is None or second:
                a = solve_ivp(rates, (0.0, before[-1]), np.zeros(11), t_eval=before, **opts)
                assert a.success, a.message
            for at in LOAD_AT:
                ts = T_LOAD + at * dt
                c = solve_ivp(rates, (before[-1], ts), a.y[:, -1], **opts)
                assert c.success, c.message
                # The instants written (t_eval picks the solver's dense
                # output there and moves none of its steps).
                coarse = [t for t in times if t >= ts]
                b = solve_ivp(lambda t, y: rates(t, y, LOAD_R), (ts, LOAD_END), c.y[:, -1],
                              t_eval=sorted(set(coarse + (fine if at == 0.5 else []))), **opts)
                assert b.success, b.message
                for t, y in list(zip(a.t, a.y.T)) + list(zip(b.t, b.y.T)):
                    if t < ts or t in coarse:
                        f.write(f"{dt!r} {at!r} {t:.6f} {y[0]:.15e}\n")
                    if mid is not None and at == 0.5 and t in fine:
                        mid.write(f"{os.path.basename(out)} {dt!r} {t:.6f} {y[0]:.15e}\n")
    use_machine(XL0, RRC0, TRC0)


XL0, RRC0, TRC0 = XL, RRC, TRC

if __name__ == "__main__":
    main(*sys.argv[1:2])
    with open((sys.argv[6:7] or [os.path.join(FIXTURES, "pm_network_load_step_mid.txt")])[0], "w") as mid_file:
        mid_file.write("# machine DT t source_current_A (pu): the load closed at mid-step, every %r s over %r s;"
                       " see pm_machine_network_transient.py\n" % (MID_OUT, MID_SPAN))
        load_step(*(sys.argv[2:3] or [os.path.join(FIXTURES, "pm_network_load_step.txt")]), mid=mid_file)
        load_step(*(sys.argv[3:4] or [os.path.join(FIXTURES, "pm_network_load_step_b.txt")]), second=True,
                  mid=mid_file)
        for k, m in enumerate(OTHERS):
            load_step(*(sys.argv[4 + k:5 + k] or [os.path.join(FIXTURES, m["file"])]), other=m, mid=mid_file)
