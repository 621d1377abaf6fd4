#!/usr/bin/python3
"""The exact continuous-time response of two switched networks, for the test
of switching inside a time step: a switch closes or opens at an instant
that lies at the same fraction ALPHA of the step for every step size.

The exact response comes from SciPy's matrix exponential of each network's
state equations, extended by the source's own oscillator (s' = w c,
c' = -w s), so that a sinusoidal source is propagated exactly too.

Beside it the script gives, as the bound the test measures against, the
error of a trapezoidal integration that reaches the instant exactly: the
state-space trapezoidal rule on the step grid up to the step that holds the
instant, one shortened step onto the instant, and whole steps from there on
with the switched network.

Network A, a series R-L-C circuit with a switch (kV, kA, ohm, H, F):
    branch 1  ideal source e(t) from ground to node 1
    branch 2  series R1-L1-C1 from node 1 to node 2
    branch 3  R3 from node 2 to ground
    branch 4  switch (RON closed, ROFF open) from node 2 to ground
Network B, a line onto a capacitor with a series L-C branch switched in:
    branch 1  ideal source e(t) from ground to node 1
    branch 2  series RS-LS from node 1 to node 2
    branch 3  C2 from node 2 to ground
    branch 4  switch (RON closed, ROFF open) from node 2 to node 3
    branch 5  series L5-C5 from node 3 to ground
    branch 6  R6 from node 3 to ground
Every network starts at rest at time zero; the switch starts open for a
closing and closed for an opening, which happens at T0 + ALPHA DT.

Writes, for each case and step DT, a head line
    case <name> <DT> <instant> <trapezoid error> <peak of each channel>
and then one line per compared step end: the step number n and the exact
channels at n DT. The compared step ends are the first EARLY steps after
the instant and every step end on the 50 us grid up to T0 + WINDOW. The
channels are listed in CHANNELS ("v", node) or ("i", branch); the error is
the largest deviation over the compared span (every step end of the
trapezoid after the instant up to T0 + WINDOW), each channel relative to
its peak over the whole run.

Run with Debian's Python:
    /usr/bin/python3 tests/reference/switching_instant_expm.py
"""
import math
import sys

import numpy as np
from scipy.linalg import expm

EM, FREQ, PHASE = 10.0, 50.0, 0.0  # kV peak, Hz, degrees
W = 2.0 * math.pi * FREQ
T0 = 5.0e-3
WINDOW = 10.0e-3
ALPHA = 0.37
STEPS = [50.0e-6, 25.0e-6, 12.5e-6, 6.25e-6]
COARSE = 50.0e-6
EARLY = 8
ROFF = 1.0e6

# Network A.
R1, L1, C1, R3, RON_A = 2.0, 10.0e-3, 50.0e-6, 20.0, 0.1
# Network B.
RS, LS, C2, RON_B, L5, C5, R6 = 1.0, 5.0e-3, 20.0e-6, 2.0, 5.0e-3, 50.0e-6, 20.0


def network_a(rsw):
    """x = (i of branch 2, vC1); outputs v2, i2, i3, i4."""
    rp = 1.0 / (1.0 / R3 + 1.0 / rsw)
    a = np.array([[-(R1 + rp) / L1, -1.0 / L1], [1.0 / C1, 0.0]])
    b = np.array([1.0 / L1, 0.0])
    c = np.array([[rp, 0.0], [1.0, 0.0], [rp / R3, 0.0], [rp / rsw, 0.0]])
    d = np.zeros(4)
    return a, b, c, d


def network_b(rsw):
    """x = (i of branch 2, v2, i of branch 5, vC5); v3 is algebraic:
    (v2 - v3) / rsw = i5 + v3 / R6. Outputs v2, v3, i2, i3, i4, i5, i6."""
    gs = 1.0 / rsw
    k = 1.0 / (gs + 1.0 / R6)
    # v3 = k (gs v2 - i5)
    v3 = np.array([0.0, k * gs, -k, 0.0])
    isw = gs * (np.array([0.0, 1.0, 0.0, 0.0]) - v3)
    a = np.zeros((4, 4))
    a[0, :] = [-RS / LS, -1.0 / LS, 0.0, 0.0]
    a[1, :] = (np.array([1.0, 0.0, 0.0, 0.0]) - isw) / C2
    a[2, :] = (v3 - np.array([0.0, 0.0, 0.0, 1.0])) / L5
    a[3, :] = [0.0, 0.0, 1.0 / C5, 0.0]
    b = np.array([1.0 / LS, 0.0, 0.0, 0.0])
    c = np.array([
        [0.0, 1.0, 0.0, 0.0],
        v3,
        [1.0, 0.0, 0.0, 0.0],
        np.array([1.0, 0.0, 0.0, 0.0]) - isw,
        isw,
        [0.0, 0.0, 1.0, 0.0],
        v3 / R6,
    ])
    d = np.zeros(7)
    return a, b, c, d


CHANNELS_A = [("v", 2), ("i", 2), ("i", 3), ("i", 4)]
CHANNELS_B = [("v", 2), ("v", 3), ("i", 2), ("i", 3), ("i", 4), ("i", 5), ("i", 6)]
CASES = [
    # name, network, switch ON resistance, closed before, closed after, channels
    ("A-close", network_a, RON_A, False, True, CHANNELS_A),
    ("A-open", network_a, RON_A, True, False, CHANNELS_A),
    ("B-close", network_b, RON_B, False, True, CHANNELS_B),
    ("B-open", network_b, RON_B, True, False, CHANNELS_B),
]


def source(t):
    return EM * math.sin(W * t + math.radians(PHASE))


class Exact:
    """The state extended by the source oscillator, propagated by expm."""

    def __init__(self, net, ron):
        a, b, c, d = net(ron)
        n = a.shape[0]
        m = np.zeros((n + 2, n + 2))
        m[:n, :n] = a
        m[:n, n] = b * EM  # e = EM s
        m[n, n + 1] = W
        m[n + 1, n] = -W
        self.m, self.c, self.d, self.n = m, c, d, n

    def step(self, z, h):
        return expm(self.m * h) @ z

    def out(self, z):
        return self.c @ z[:self.n] + self.d * (EM * z[self.n])


def trapezoid_step(net, x, t, h):
    a, b, _, _ = net
    eye = np.eye(a.shape[0])
    rhs = (eye + 0.5 * h * a) @ x + 0.5 * h * b * (source(t) + source(t + h))
    return np.linalg.solve(eye - 0.5 * h * a, rhs)


def run_case(f, name, net, ron, closed0, closed1, dt):
    rsw0 = ron if closed0 else ROFF
    rsw1 = ron if closed1 else ROFF
    before, after = Exact(net, rsw0), Exact(net, rsw1)
    n0 = round(T0 / dt)
    tc = (n0 + ALPHA) * dt
    nend = round((T0 + WINDOW) / dt)
    ratio = round(COARSE / dt)

    # Exact outputs at every step end, and the peaks over the run.
    zs = np.zeros(before.n + 2)
    zs[before.n] = math.sin(math.radians(PHASE))
    zs[before.n + 1] = math.cos(math.radians(PHASE))
    exact = []
    z = zs.copy()
    phi_b = expm(before.m * dt)
    for n in range(0, n0 + 1):
        exact.append(before.out(z))
        z = phi_b @ z
    zc = zs.copy()
    for _ in range(n0):
        zc = phi_b @ zc
    zc = before.step(zc, ALPHA * dt)
    z = after.step(zc, (1.0 - ALPHA) * dt)
    phi_a = expm(after.m * dt)
    for n in range(n0 + 1, nend + 1):
        exact.append(after.out(z))
        z = phi_a @ z
    exact = np.array(exact)
    peak = np.max(np.abs(exact), axis=0)

    # The trapezoid that reaches the instant exactly, from rest.
    nb, na = net(rsw0), net(rsw1)
    x = np.zeros(before.n)
    for n in range(n0):
        x = trapezoid_step(nb, x, n * dt, dt)
    x = trapezoid_step(nb, x, n0 * dt, ALPHA * dt)
    err = 0.0
    t = tc
    k = 0
    while True:
        x = trapezoid_step(na, x, t, dt)
        k += 1
        t = tc + k * dt
        if t > T0 + WINDOW + 1e-12:
            break
        z = after.step(zc, k * dt)
        y = na[2] @ x + na[3] * source(t)
        err = max(err, float(np.max(np.abs(y - after.out(z)) / peak)))

    f.write("case %s %r %r %.10e %s\n" % (name, dt, tc, err, " ".join("%.10e" % p for p in peak)))
    for n in range(n0 + 1, nend + 1):
        if n <= n0 + EARLY or n % ratio == 0:
            f.write("%d %s\n" % (n, " ".join("%.10e" % v for v in exact[n])))
    print("%-8s dt %8.3e  trapezoid through the instant: largest error %.3e of the peaks" % (name, dt, err))


def main(path):
    with open(path, "w") as f:
        f.write("# exact response by expm; EM=%r FREQ=%r PHASE=%r T0=%r WINDOW=%r ALPHA=%r ROFF=%r\n"
                % (EM, FREQ, PHASE, T0, WINDOW, ALPHA, ROFF))
        f.write("# A: R1=%r L1=%r C1=%r R3=%r RON=%r; B: RS=%r LS=%r C2=%r RON=%r L5=%r C5=%r R6=%r\n"
                % (R1, L1, C1, R3, RON_A, RS, LS, C2, RON_B, L5, C5, R6))
        for name, net, ron, c0, c1, ch in CASES:
            f.write("# %s channels: %s\n" % (name, " ".join("%s%d" % c for c in ch)))
            for dt in STEPS:
                run_case(f, name, net, ron, c0, c1, dt)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/switching_instant_expm.txt")
