#!/usr/bin/python3
"""A lossy line of total series resistance R, simulated by ngspice as the
lumped model that the travelling-wave line with losses represents: R/4, a
lossless half of the line, R/2, the other lossless half, R/4; at a step
fifty times finer than the solution's, resampled onto the solution's step
grid by linear interpolation.

Network (V, A, ohm; the tests read them as kV and kA):
    source e(t) from ground to node 1
    RS from node 1 to node 2 (the sending end)
    R/4, lossless line Z0 of TD/2, R/2, lossless line Z0 of TD/2, R/4
        from node 2 to node 3
    RL from node 3 to ground (the receiving end)
TD is 20 steps of DT. Two cases: a step of AMPL at time zero into RL_STEP,
and e(t) = AMPL sin(2 pi FREQ t) into RL_SINE.

Writes one line per step of DT: the step, then v2 and v3 of the step, then
v2 and v3 of the sine.

Run with Debian's Python:  /usr/bin/python3 tests/reference/lossy_line_ngspice.py
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

AMPL, FREQ = 100.0, 50.0
RS, Z0, R = 50.0, 400.0, 80.0
RL_STEP, RL_SINE = 1200.0, 100.0
DT = 50.0e-6
TD = 20 * DT
STEPS = 400

NETLIST = """lossy line as R/4, half, R/2, half, R/4
V1 1 0 {source}
RS 1 2 {rs}
RA 2 a {r4}
T1 a 0 b 0 Z0={z0} TD={td2}
RB b c {r2}
T2 c 0 d 0 Z0={z0} TD={td2}
RC d 3 {r4}
RL 3 0 {rl}
.options reltol=1e-9 abstol=1e-15 vntol=1e-12
.tran {tstep} {tstop} 0 {tstep}
.control
run
wrdata {out} v(2) v(3)
quit
.endc
.end
"""


def simulate(tmp, source, rl):
    cir = os.path.join(tmp, "line.cir")
    out = os.path.join(tmp, "line.dat")
    with open(cir, "w") as f:
        f.write(NETLIST.format(source=source, rs=RS, r4=R / 4.0, r2=R / 2.0, z0=Z0, td2=repr(TD / 2.0), rl=rl,
                               tstep=DT / 50.0, tstop=STEPS * DT, out=out))
    subprocess.run(["/usr/bin/ngspice", "-b", cir], check=True, stdout=subprocess.DEVNULL)
    data = np.loadtxt(out)
    # wrdata gives a time column before every vector.
    t = data[:, 0]
    grid = np.arange(STEPS + 1) * DT
    return [np.interp(grid, t, data[:, 1]), np.interp(grid, t, data[:, 3])]


def main(path):
    with tempfile.TemporaryDirectory() as tmp:
        # The step rises within a nanosecond: its fronts fall between the
        # samples, which the tests leave out around every front.
        cols = simulate(tmp, "PWL(0 0 1e-9 %r)" % AMPL, RL_STEP)
        cols += simulate(tmp, "SIN(0 %r %r 0 0 0)" % (AMPL, FREQ), RL_SINE)
    with open(path, "w") as f:
        f.write("# ngspice lossy line R/4 TD/2 R/2 TD/2 R/4, step DT/50; DT=%r TD=%r R=%r\n" % (DT, TD, R))
        for n in range(STEPS + 1):
            f.write("%d %s\n" % (n, " ".join("%.10e" % c[n] for c in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/lines/lossy_line_ngspice.txt")
