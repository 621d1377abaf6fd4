"""The circuit that the saturation references solve: each phase x of a
source e = sqrt 2 V sin(w t + a + s) (a = 0, -120 and +120 degrees, s a
switching angle) drives its terminal through RS and Ls; the flux linkage l
follows l' = v - R0 l, v the terminal voltage, and the branch draws i(l)
of the characteristic. Forms:
  1 the branch alone at the terminal;
  2 the same with a resistance Rv = 50 V^2 / S in series with
    Cv = 5 DT / Rv farads across the winding;
  3 three phases without zero sequence: each flux follows its voltage less
    the mean of the three, and the bank's currents are the
    characteristic's less their mean;
  4 form 3 with form 2's resistance and capacitance.
A run of the program starts from rest with each source at its value at
0 s, which the trapezoidal rule takes as a source that rose in a straight
line from 0 over the step before: the sources here do the same, from -DT.
A source model that starts from zero at 0 s and is at its value from the
first step on is, to the trapezoidal rule, a source that rises in a
straight line over the first step (delayed). With a load RL (forms 1 and
3), a resistance from each terminal to ground: the terminal's voltage is
then RL times the source current less the branch's.
"""
import math

import numpy as np

ANGLES = (0.0, -2.0 * math.pi / 3.0, 2.0 * math.pi / 3.0)


def circuit(char, form, phases, ls, dt, unit, switching=0.0, delayed=False, rload=0.0):
    """The state's size, its derivative rhs(t, y) and the terminal voltages
    terminal(t, y) of a form on the phases, char(l) giving the branch's
    current and slope at a flux; unit holds S, V, W, RS and R0. The state
    is the source currents, the fluxes and, with Rv and Cv, the
    capacitors' voltages."""
    n = len(phases)
    zs = form in (3, 4)
    rc = form in (2, 4)
    p = np.eye(n) - (np.ones((n, n)) / n if zs else 0.0)
    rv = 50.0 * unit.V * unit.V / unit.S
    cv = 5.0 * dt / rv
    RS, R0 = unit.RS, unit.R0

    def sources(t):
        out = []
        for x in phases:
            a = ANGLES[x] + switching
            if delayed:
                e = math.sin(unit.W * t + a) if t >= dt else (math.sin(unit.W * dt + a) * t / dt if t > 0.0 else 0.0)
            else:
                e = math.sin(unit.W * t + a) if t >= 0.0 else math.sin(a) * (t + dt) / dt
            out.append(math.sqrt(2.0) * unit.V * e)
        return np.array(out)

    def rhs(t, y):
        i, lam = y[:n], y[n:2 * n]
        c = np.array([char(l)[0] for l in lam])
        e = sources(t)
        if rload > 0.0:
            v = rload * (i - p @ c)
            return np.concatenate([(e - RS * i - v) / ls, p @ v - R0 * lam])
        sl = np.array([char(l)[1] for l in lam])
        if rc:
            vc = y[2 * n:]
            v = vc + rv * (i - p @ c)
            return np.concatenate([(e - RS * i - v) / ls, p @ v - R0 * lam, (v - vc) / (rv * cv)])
        # Unknowns i', l', v: the source currents are the bank's, so their
        # derivatives agree.
        a = np.zeros((3 * n, 3 * n))
        b = np.zeros(3 * n)
        for x in range(n):
            a[x, x], a[x, 2 * n + x], b[x] = ls, 1.0, e[x] - RS * i[x]
            a[n + x, n + x] = 1.0
            a[n + x, 2 * n:] -= p[x]
            b[n + x] = -R0 * lam[x]
            a[2 * n + x, x] = 1.0
            a[2 * n + x, n:2 * n] -= p[x] * sl
        z = np.linalg.solve(a, b)
        return z[:2 * n]

    def terminal(t, y):
        i, lam = y[:n], y[n:2 * n]
        c = np.array([char(l)[0] for l in lam])
        if rload > 0.0:
            return rload * (i - p @ c)
        if rc:
            return y[2 * n:] + rv * (i - p @ c)
        # The source's drop moves the current as the branch's slope lets it:
        # e - RS i - v = Ls i' and i' = P (slope (P v - R0 lam)).
        sl = np.diag([char(l)[1] for l in lam])
        a = np.eye(n) + ls * p @ sl @ p
        return np.linalg.solve(a, sources(t) - RS * i + ls * (p @ sl @ (R0 * lam)))

    return (3 * n if rc else 2 * n), rhs, terminal
