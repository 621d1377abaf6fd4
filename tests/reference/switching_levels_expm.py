#!/usr/bin/python3
"""The exact continuous-time response of five networks whose switches act
on a level their own voltage or current reaches (or on a gate instant), for
the test of the switching instants the network solution finds inside a
step. Each network is linear between its switchings; its state, extended by
the source's own oscillator, is propagated by SciPy's matrix exponential,
and every switching instant is located on the exact solution (Brent's
method to 1e-15 s).

The time-zero step of a run from data solves the interval from -DT to 0
from the circuit at rest with the source at its time-zero value at the
interval's end: the exact solution takes the source from 0 at -DT to that
value at 0 on a straight line (the trapezoidal rule's own reading of that
step), and as e(t) from then on. A source that starts from zero (a sine of
phase 0) has no such ramp.

The networks (kV, kA, ohm, H, F, s):
  gap     a 20 kV DC source charging C through R, a spark gap (level VF,
          ON resistance RON) in series with L across C: the gap closes where
          |vC| passes VF and opens at the zero of its current (IORV 4 and 2).
  brk     a 60 Hz source behind R-L onto a node with C to ground, a breaker
          from that node to ground ordered open at TRIP: it opens at the
          first zero of its current after TRIP (IORV -13 or 13 at 0); the
          node's recovery voltage rings at 980 Hz. The source's phase starts
          the current without an offset.
  chop    the same breaker with a chopping level CHOP: it opens where its
          current falls through CHOP (IORV -13 or 13 at the level).
  thy     a 60 Hz source, a thyristor fired at ALPHA degrees of every cycle
          (a gate instant inside the step, IORV 8), an R-L load: it turns
          off where its current falls through zero (IORV -13).
  diode   the same with a diode: it turns on where its voltage rises
          through zero (IORV 3) and off at its current's zero.
The open switches are their OFF resistances (1e8 ohm for the gap, 1e6 for
the others); the states are continuous at every switching.

For every network and step DT of STEPS the script writes a head line
    case <name> <DT> <steps>
the exact switchings
    event <instant> <closed after: 1 or 0> <the two channels at the instant>
and the exact channels at every step end n DT, n = 0 .. steps:
    <n> <the two channels>
The channels are a node's voltage and a branch's current: the capacitor's
voltage and the gap's current, the breaker's node voltage and the source's
current, the load's voltage and current.
For the gap it adds the trapezoidal rule that reaches each instant exactly
(the rule on the state equations, one shortened step onto each switching,
then the rest of that step to the grid), its switchings and its capacitor
voltage at the first step end after each switching:
    rule <instant> <closed after> <vC at the instant> <vC at the next step end>

Run with Debian's Python:
    /usr/bin/python3 tests/reference/switching_levels_expm.py
"""
import math
import sys

import numpy as np
from scipy.linalg import expm
from scipy.optimize import brentq

STEPS = [20.0e-6, 50.0e-6, 100.0e-6]
SCAN = 1.0e-6  # s, the grid on which a sign change of an event function is looked for

# gap
GAP_E, GAP_R, GAP_C, GAP_L, GAP_RON, GAP_ROFF, GAP_VF, GAP_END = 20.0, 1000.0, 1.0e-6, 10.0e-3, 1.0, 1.0e8, 10.0, 2.6e-3
ROFF = 1.0e6  # the breakers' and the devices' OFF resistance
# brk and chop: 980 Hz from L and C
W60 = 2.0 * math.pi * 60.0
BRK_EM, BRK_R, BRK_L, BRK_RON = 10.0, 0.5, 10.0e-3, 1.0e-3
BRK_C = 1.0 / ((2.0 * math.pi * 980.0) ** 2 * BRK_L)
BRK_TRIP, BRK_END = 4.0e-3, 13.0e-3
CHOP = 0.1
# thy and diode
PE_EM, PE_R, PE_L, PE_RON, ALPHA, PE_END = 10.0, 5.0, 10.0e-3, 1.0e-3, 60.0, 36.0e-3


class Net:
    """States x (first n entries), then s, c (the source oscillator: e = EM s
    for t >= 0) and r, one (the time-zero ramp: e = E0 r over [-DT, 0])."""

    gates = False

    def __init__(self, n, em, w, phase):
        self.n, self.em, self.w, self.phase = n, em, w, phase

    def matrix(self, closed, ramp, dt):
        n = self.n
        m = np.zeros((n + 4, n + 4))
        a, b = self.state(closed)
        m[:n, :n] = a
        if ramp:
            m[:n, n + 2] = b * self.em * math.sin(self.phase)
            m[n + 2, n + 3] = 1.0 / dt
        else:
            m[:n, n] = b * self.em
            m[n, n + 1] = self.w
            m[n + 1, n] = -self.w
        return m

    def start(self, dt):
        """The state at time zero, from rest at -DT through the ramp."""
        z = np.zeros(self.n + 4)
        z[self.n + 3] = 1.0
        z = expm(self.matrix(self.first_closed, True, dt) * dt) @ z
        z[self.n] = math.sin(self.phase)
        z[self.n + 1] = math.cos(self.phase)
        return z

    def e(self, z):
        return self.em * z[self.n]

    def arm(self, closed):
        """The earliest instant the switching out of this state can come."""
        return 0.0

    def after(self, closed, z):
        return z


class Gap(Net):
    """x = (vC, iL); channels vC and the gap current."""

    name = "gap"
    first_closed = False
    end = GAP_END

    def __init__(self):
        super().__init__(2, GAP_E, 0.0, math.pi / 2.0)

    def state(self, closed):
        a = np.zeros((2, 2))
        a[0, 0] = -1.0 / (GAP_R * GAP_C)
        a[0, 1] = -1.0 / GAP_C
        a[1, 0] = 1.0 / GAP_L
        a[1, 1] = -(GAP_RON if closed else GAP_ROFF) / GAP_L
        return a, np.array([1.0 / (GAP_R * GAP_C), 0.0])

    def out(self, closed, z):
        return [z[0], z[1]]

    def g(self, closed, z):
        # The gap's voltage is its OFF resistance's drop while it is open.
        return z[1] if closed else abs(GAP_ROFF * z[1]) - GAP_VF

    def crossed(self, closed, ga, gb):
        return (ga * gb < 0.0 or (ga != 0.0 and gb == 0.0)) if closed else (ga <= 0.0 < gb)


class Breaker(Net):
    """x = (iL, vC); channels the node voltage vC and the source current iL;
    the breaker's current is vC / RON while it is closed."""

    first_closed = True
    end = BRK_END

    def __init__(self, name, chop):
        # The source's phase that starts the current without an offset.
        super().__init__(2, BRK_EM, W60, math.atan2(W60 * BRK_L, BRK_R + BRK_RON))
        self.name, self.chop, self.sign = name, chop, 1.0

    def state(self, closed):
        a = np.zeros((2, 2))
        a[0, 0] = -BRK_R / BRK_L
        a[0, 1] = -1.0 / BRK_L
        a[1, 0] = 1.0 / BRK_C
        a[1, 1] = -1.0 / ((BRK_RON if closed else ROFF) * BRK_C)
        return a, np.array([1.0 / BRK_L, 0.0])

    def out(self, closed, z):
        return [z[1], z[0]]

    def arm(self, closed):
        return BRK_TRIP if closed else math.inf

    def g(self, closed, z):
        # The current through the level toward zero, on the side it stood
        # at the trip.
        return self.sign * z[1] / BRK_RON - self.chop

    def crossed(self, closed, ga, gb):
        return ga > 0.0 >= gb


class Pe(Net):
    """x = (iL); channels the load voltage and the current. The source
    starts at -30 degrees, so that the first turn-on lies inside a step."""

    first_closed = False
    end = PE_END

    def __init__(self, name, gated):
        super().__init__(1, PE_EM, W60, -math.pi / 6.0)
        self.name, self.gates = name, gated

    def state(self, closed):
        rs = PE_RON if closed else ROFF
        return np.array([[-(PE_R + rs) / PE_L]]), np.array([1.0 / PE_L])

    def out(self, closed, z):
        return [self.e(z) - (PE_RON if closed else ROFF) * z[0], z[0]]

    def g(self, closed, z):
        # Closed: the current; open: the device's voltage, its OFF
        # resistance's drop.
        return z[0] if closed else ROFF * z[0]

    def crossed(self, closed, ga, gb):
        return (ga > 0.0 >= gb) if closed else (not self.gates and ga <= 0.0 < gb)


def gate_instants(end):
    """The thyristor's gate: ALPHA degrees after each rise of the source
    (which starts at -30 degrees) through zero."""
    t, out = (ALPHA + 30.0) / 360.0 / 60.0, []
    while t < end:
        out.append(t)
        t += 1.0 / 60.0
    return out


def solve(net, dt):
    """The exact switchings and the channels at every step end."""
    nsteps = int(round(net.end / dt))
    z = net.start(dt)
    closed = net.first_closed
    t = 0.0
    segments = [(0.0, z.copy(), closed)]
    events = []
    gates = gate_instants(net.end) if net.gates else []
    while t < net.end:
        m = net.matrix(closed, False, dt)
        z0, t0 = z, t

        def flow(u):
            return expm(m * u) @ z0

        arm = net.arm(closed)
        if arm > net.end:
            break
        if arm > t0:
            # Nothing can switch before the arming instant: the crossing is
            # looked for from there, on the side the current stands there.
            za = flow(arm - t0)
            if isinstance(net, Breaker):
                net.sign = 1.0 if za[1] >= 0.0 else -1.0
            s = arm - t0
        else:
            s = 0.0
        step = expm(m * SCAN)
        zz, found = flow(s), None
        while t0 + s < net.end:
            s2 = s + SCAN
            zz2 = step @ zz
            if gates and not closed:
                gi = next((x for x in gates if t0 + s < x <= t0 + s2), None)
                if gi is not None and net.e(flow(gi - t0)) > 0.0:
                    found = gi - t0
                    break
            if net.crossed(closed, net.g(closed, zz), net.g(closed, zz2)):
                found = brentq(lambda u: net.g(closed, flow(u)), s, s2, xtol=1e-15)
                break
            s, zz = s2, zz2
        if found is None:
            break
        z = flow(found)
        t = t0 + found
        closed = not closed
        z = net.after(closed, z)
        events.append((t, closed, z.copy()))
        segments.append((t, z.copy(), closed))
    rows = []
    for k in range(nsteps + 1):
        tk = k * dt
        for ts, zs, cs in reversed(segments):
            if tk >= ts:
                rows.append(net.out(cs, expm(net.matrix(cs, False, dt) * (tk - ts)) @ zs))
                break
    return [(te, ce, net.out(ce, ze)) for te, ce, ze in events], rows


def trapezoid(net, x, closed, k):
    a, b = net.state(closed)
    eye = np.eye(net.n)
    return np.linalg.solve(eye - 0.5 * k * a, (eye + 0.5 * k * a) @ x + k * b * GAP_E)


def gap_rule(net, dt):
    """The trapezoidal rule on the gap's state equations (the DC source
    from 0 to E over the time-zero step, E from then on), each switching
    located on the rule's own solution by a shortened step onto it."""
    a0, b0 = net.state(False)
    eye = np.eye(2)
    x = np.linalg.solve(eye - 0.5 * dt * a0, 0.5 * dt * b0 * GAP_E)
    t, closed, n, out = 0.0, False, 0, []
    nsteps = int(round(net.end / dt))
    pending = None
    while n < nsteps:
        tn = (n + 1) * dt
        k = tn - t
        y = trapezoid(net, x, closed, k)
        hit = (x[1] * y[1] < 0.0) if closed else (abs(y[0]) - GAP_VF > 0.0)
        if hit:
            def g(u):
                v = trapezoid(net, x, closed, u * k)
                return v[1] if closed else abs(v[0]) - GAP_VF
            f = brentq(g, 1e-12, 1.0, xtol=1e-15)
            x = trapezoid(net, x, closed, f * k)
            t += f * k
            closed = not closed
            if not closed:
                x[1] = 0.0
            pending = [t, closed, x[0]]
            out.append(pending)
            continue
        x, t, n = y, tn, n + 1
        if pending is not None:
            pending.append(x[0])
            pending = None
    return out


def main(path):
    nets = [Gap(), Breaker("brk", 0.0), Breaker("chop", CHOP), Pe("thy", True), Pe("diode", False)]
    with open(path, "w") as f:
        f.write("# exact switchings and step-end channels; see tests/reference/switching_levels_expm.py\n")
        for net in nets:
            for dt in STEPS:
                ev, rows = solve(net, dt)
                f.write("case %s %r %d\n" % (net.name, dt, len(rows) - 1))
                for t0, c0, v in ev:
                    f.write("event %.15e %d %s\n" % (t0, 1 if c0 else 0, " ".join("%.10e" % x for x in v)))
                if isinstance(net, Gap):
                    for r in gap_rule(net, dt):
                        f.write("rule %.15e %d %.10e %.10e\n" % (r[0], 1 if r[1] else 0, r[2], r[3]))
                for k, v in enumerate(rows):
                    f.write("%d %s\n" % (k, " ".join("%.10e" % x for x in v)))
                print("%-6s dt %5.1f us: %s" % (net.name, dt * 1e6, " ".join(
                    "%.6f ms %s" % (t0 * 1e3, "on" if c0 else "off") for t0, c0, _ in ev)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/switching_levels_expm.txt")
