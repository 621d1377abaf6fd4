#!/usr/bin/python3
"""References for the node-connected magnetising saturation switched on
during a run: the bank energised behind its source at a voltage zero of
phase A, its magnetising branch switched on, off and on again, solved as
a stiff system of differential equations (SciPy's Radau, rtol 1e-9),
independently of the program's discretisation.

The bank: 241.6666666666664 MVA, 132.72878543481067 kV, magnetising current
1 %, knee 1.25 pu, 60 Hz, flux decay T = 1 s (l' = v - R0 l, R0 = 0.5 / T),
the characteristic
    i(l) = (d + sqrt(4 La D + d^2)) / (2 La) - i0,   d = |l| - lk,
odd in l (the hyperbola through the rated point, less i0, its value at zero
flux), La from Xair (at least 0.002 pu). Three forms:
  "N1" one phase between the terminal and a node above ground, Xair 0.2:
       source, 0.25 ohm and Ls, the winding, 0.25 ohm to ground;
  "N3" three phases from their terminals to ground, Xair 0: each phase's
       voltage and the bank's currents without their zero sequence (the
       mean of the three taken away), behind 0.5 ohm and Ls;
  "B3" the same on three branches, each branch then a resistance
       Rv = 50 V^2 / S in series with Cv = 5 DT / Rv farads across the
       winding.
A load of 10 kohm across each winding, or none. The sources
e = sqrt 2 V sin(w t + a), a = 0, -120, +120 degrees, rise in a straight
line from 0 over the step before 0 s, as a run starts them.

Schedules, in steps of DT (switch instants n DT):
  "inject" the branch draws no current before step 10, the flux integrated
           from the start all the same;
  "cycle"  the branch draws its current from the start, none from step
           round(14.3 ms / DT), again from step round(19.1 ms / DT), the
           flux integrated throughout (both instants with every phase
           below its knee); with the load only;
  "vk"     the model is off (no flux, no current) before step
           n = round(8.3333 ms / DT); it starts as a run's first step
           does, from rest one step before: at (n - 1) DT its flux is half
           a step of its winding voltage then, and it draws its current
           from there on.

For each form, schedule, load, Ls (5 and 150 mH) and DT (4.1666... and
50 us) the peak of each phase's source current magnitude from the last
switch-on to the end (20, 32 and 25 ms): lines
"form schedule load Ls DT phase start_step peak", the form 1, 3 or 4 for
N1, N3 or B3, the schedule 0, 1 or 2 for inject, cycle or vk, the load 0 or
1, Ls in henries, DT in seconds, the phase 0, 1, 2 for A, B, C, the step
the window starts at, the peak in kA. Run with Debian's Python:
    /usr/bin/python3 tests/reference/saturation_switching.py

The later cycles (--later): the banks without zero sequence (N3, B3) on
from the start, no load and 10 kohm, Ls 5 and 150 mH, DT 50 us, to 0.2 s:
the peak of each phase's source current over the last whole cycle before
0.2 s (from 11/60 s) and the phase's flux at 0.2 s, both from the stiff
solution and from the same discrete circuit as a run makes it (every branch
and the flux by the trapezoidal rule, from rest at -DT, the flux's decay
taken at the flux of the step before, the injection at the step's end),
each step's non-linear equations solved by Newton's method to convergence:
the error of the trapezoidal rule itself, without that of a one-step
companion. Lines "form load Ls DT phase peak flux peak_trap flux_trap", kA
and kV s:
    /usr/bin/python3 tests/reference/saturation_switching.py --later
"""
import math
import sys

import numpy as np
from scipy.integrate import solve_ivp

# The same bank's characteristic.
from saturation_energisation import hyperbola as characteristic  # noqa: E402

S, V, F, T = 241.6666666666664, 132.72878543481067, 60.0, 1.0
RS, RLOAD = 0.5, 1.0e4
W = 2.0 * math.pi * F
R0 = 0.5 / T
FORMS = {"N1": (1, 1, 0.2, False), "N3": (3, 3, 0.0, False), "B3": (4, 3, 0.0, True)}
SCHEDULES = {"inject": (0, 0.020), "cycle": (1, 0.032), "vk": (2, 0.025)}


class Circuit:
    def __init__(self, form, load, ls, dt):
        _, self.np, xair, self.rc = FORMS[form]
        self.char = characteristic(xair)
        self.zs = self.np == 3 and xair <= 1.0e-6
        self.load, self.ls, self.dt = load, ls, dt
        self.rv = 50.0 * V * V / S
        self.cv = 5.0 * dt / self.rv
        n = self.np
        self.p = np.eye(n) - (np.ones((n, n)) / n if self.zs else 0.0)
        self.angles = [-2.0 * math.pi / 3.0 * x for x in range(n)]

    def sources(self, t):
        e = []
        for a in self.angles:
            if t >= 0.0:
                e.append(math.sqrt(2.0) * V * math.sin(W * t + a))
            else:
                e.append(math.sqrt(2.0) * V * math.sin(a) * (t + self.dt) / self.dt)
        return np.array(e)

    def solve(self, t, y, on, flux):
        """Derivatives of (source currents, fluxes, capacitor voltages) and
        the winding voltages: on, the branch draws its current; flux, the
        flux follows the voltage."""
        n = self.np
        i, lam = y[:n], y[n:2 * n]
        vc = y[2 * n:3 * n] if self.rc else np.zeros(n)
        c = np.array([self.char(l)[0] for l in lam])
        sl = np.array([self.char(l)[1] for l in lam])
        ib = self.p @ c if on else np.zeros(n)
        nx = 4 * n if self.rc else 3 * n
        iv = nx - n  # the voltages' columns
        a = np.zeros((nx, nx))
        b = np.zeros(nx)
        e = self.sources(t)
        algebraic = self.load or self.rc
        for x in range(n):
            # The source branch.
            a[x, x], a[x, iv + x], b[x] = self.ls, 1.0, e[x] - RS * i[x]
            # The flux.
            r = n + x
            a[r, n + x] = 1.0
            if flux:
                a[r, iv:iv + n] -= self.p[x]
                b[r] = -R0 * lam[x]
            # The damping branch's capacitor.
            if self.rc:
                r = 2 * n + x
                a[r, 2 * n + x], a[r, iv + x] = 1.0, -1.0 / (self.rv * self.cv)
                b[r] = -vc[x] / (self.rv * self.cv)
            # The terminal's currents.
            r = iv + x
            if algebraic:
                g = (1.0 / RLOAD if self.load else 0.0) + (1.0 / self.rv if self.rc else 0.0)
                a[r, iv + x] = g
                b[r] = i[x] - ib[x] + (vc[x] / self.rv if self.rc else 0.0)
            elif on:
                # The source current is the branch's: their derivatives
                # agree.
                a[r, x] = 1.0
                a[r, n:2 * n] -= self.p[x] * sl
            else:
                a[r, x] = 1.0
        z = np.linalg.solve(a, b)
        return z[:iv], z[iv:]

    def run(self, t0, t1, y, on, flux):
        sol = solve_ivp(lambda t, s: self.solve(t, s, on, flux)[0], (t0, t1), y, method="Radau", rtol=1e-9,
                        atol=1e-12, dense_output=True, max_step=min(1e-4, self.dt), first_step=self.dt / 100.0)
        assert sol.success, sol.message
        return sol


def peak_of(sols, x, start):
    best = 0.0
    for t0, t1, sol in sols:
        lo_t = max(t0, start)
        if lo_t >= t1:
            continue
        t = np.linspace(lo_t, t1, max(2, int((t1 - lo_t) / 1e-7)))
        i = np.abs(sol.sol(t)[x])
        k = int(np.argmax(i))
        lo, hi = t[max(k - 1, 0)], t[min(k + 1, len(t) - 1)]
        for _ in range(60):
            m1, m2 = lo + (hi - lo) / 3.0, hi - (hi - lo) / 3.0
            if abs(sol.sol(m1)[x]) < abs(sol.sol(m2)[x]):
                lo = m1
            else:
                hi = m2
        best = max(best, i[k], abs(sol.sol(0.5 * (lo + hi))[x]))
    return best


def trapezoidal(c, end):
    """The circuit c on throughout, stepped by the trapezoidal rule to end,
    each step iterated to convergence: the samples (t, source currents,
    winding voltages, fluxes)."""
    n, dt, h = c.np, c.dt, 0.5 * c.dt
    # Each branch as a conductance and a history current: the source's R
    # and L in series, the load, the damping R in series with its C.
    gs = 1.0 / (RS + 2.0 * c.ls / dt)
    gl = 1.0 / RLOAD if c.load else 0.0
    grc = 1.0 / (c.rv + h / c.cv) if c.rc else 0.0
    i = np.zeros(n)
    v = np.zeros(n)
    lam = np.zeros(n)
    u = np.zeros(n)
    irc = np.zeros(n)
    vc = np.zeros(n)
    e_old = np.zeros(n)
    out = []
    for k in range(int(round(end / dt)) + 1):
        t = k * dt
        e = c.sources(t)
        hs = gs * (e_old - v) + gs * (2.0 * c.ls / dt - RS) * i
        hrc = -grc * (vc + h / c.cv * irc)
        vk = v.copy()
        for _ in range(100):
            uk = c.p @ vk - R0 * lam
            lk = lam + h * (u + uk)
            cur = np.array([c.char(l)[0] for l in lk])
            sl = np.array([c.char(l)[1] for l in lk])
            f = gs * (e - vk) + hs - gl * vk - (grc * vk + hrc) - c.p @ cur
            jac = -(gs + gl + grc) * np.eye(n) - h * (c.p @ np.diag(sl) @ c.p)
            dv = np.linalg.solve(jac, -f)
            vk = vk + dv
            if np.max(np.abs(dv)) <= 1e-11 * (1.0 + np.max(np.abs(vk))):
                break
        else:
            raise RuntimeError("no convergence at step %d" % k)
        uk = c.p @ vk - R0 * lam
        lam = lam + h * (u + uk)
        u = uk
        i = gs * (e - vk) + hs
        if c.rc:
            irc_new = grc * vk + hrc
            vc = vc + h / c.cv * (irc_new + irc)
            irc = irc_new
        v, e_old = vk, e
        out.append(np.concatenate([[t], i, v, lam]))
    return np.array(out)


LATER_END = 0.2
LATER_FROM = 11.0 / 60.0


def later(form, load, ls, dt):
    """Per phase: the stiff solution's peak over the last cycle and flux at
    the end, then the trapezoidal rule's."""
    c = Circuit(form, load, ls, dt)
    n = c.np
    sol = c.run(-dt, LATER_END, np.zeros(3 * n if c.rc else 2 * n), True, True)
    peaks = [peak_of([(-dt, LATER_END, sol)], x, LATER_FROM) for x in range(n)]
    flux = sol.sol(LATER_END)[n:2 * n]
    tr = trapezoidal(c, LATER_END)
    window = tr[:, 0] >= LATER_FROM - 1e-12
    tpeaks = np.abs(tr[window, 1:1 + n]).max(axis=0)
    return [(peaks[x], flux[x], tpeaks[x], tr[-1, 1 + 2 * n + x]) for x in range(n)]


def main_later(path):
    with open(path, "w") as f:
        f.write("# form(3 N3, 4 B3) load Ls(H) DT(s) phase peak(kA) flux(kV s) peak_trap flux_trap; last cycle before "
                "%g s from %.10g s, flux at %g s; Radau rtol 1e-9, trapezoidal iterated\n"
                % (LATER_END, LATER_FROM, LATER_END))
        for form in ("N3", "B3"):
            for load in (False, True):
                for ls in (0.005, 0.150):
                    dt = 50.0e-6
                    for x, r in enumerate(later(form, load, ls, dt)):
                        f.write("%d %d %g %.17g %d %.12e %.12e %.12e %.12e\n" % ((FORMS[form][0], load, ls, dt, x) + r))
                    f.flush()


def case(form, schedule, load, ls, dt):
    c = Circuit(form, load, ls, dt)
    n = c.np
    end = SCHEDULES[schedule][1]
    y = np.zeros(3 * n if c.rc else 2 * n)
    # Segments (start, on, flux), in order, from -DT.
    if schedule == "inject":
        start = 10
        segments = [(-dt, False, True), (start * dt, True, True)]
    elif schedule == "cycle":
        off, start = round(0.0143 / dt), round(0.0191 / dt)
        segments = [(-dt, True, True), (off * dt, False, True), (start * dt, True, True)]
    else:
        start = round((1.0 / 120.0) / dt)
        segments = [(-dt, False, False), ((start - 1) * dt, True, True)]
    sols = []
    for k, (t0, on, flux) in enumerate(segments):
        t1 = segments[k + 1][0] if k + 1 < len(segments) else end
        if schedule == "vk" and on:
            # From rest one step before: half a step of the winding voltage
            # (without its zero sequence) as the flux.
            _, v = c.solve(t0, y, False, False)
            y = y.copy()
            y[n:2 * n] = 0.5 * dt * (c.p @ v)
        sol = c.run(t0, t1, y, on, flux)
        sols.append((t0, t1, sol))
        y = sol.y[:, -1]
    return start, [peak_of(sols, x, start * dt) for x in range(n)]


def main(path):
    with open(path, "w") as f:
        f.write("# form(1 N1, 3 N3, 4 B3) schedule(0 inject, 1 cycle, 2 vk) load Ls(H) DT(s) phase start_step "
                "peak(kA); Radau rtol 1e-9\n")
        for form in ("N1", "N3", "B3"):
            for schedule in ("inject", "cycle", "vk"):
                for load in (False, True):
                    if schedule == "cycle" and not load:
                        continue
                    for ls in (0.005, 0.150):
                        for dt in (1.0 / (60.0 * 4000.0), 50.0e-6):
                            start, peaks = case(form, schedule, load, ls, dt)
                            for x, p in enumerate(peaks):
                                f.write("%d %d %d %g %.17g %d %d %.12e\n" % (FORMS[form][0], SCHEDULES[schedule][0],
                                                                           load, ls, dt, x, start, p))
                            f.flush()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--later":
        main_later(sys.argv[2] if len(sys.argv) > 2 else
                   "tests/fixtures/models/transformers/saturation_later_cycles.txt")
    else:
        main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/saturation_switching.txt")
