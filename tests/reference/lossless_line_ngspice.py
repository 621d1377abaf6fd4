#!/usr/bin/python3
"""A lossless line whose travel time is not a whole number of time steps,
simulated by ngspice's lossless transmission line at a step fifty times
finer than the solution's, and resampled onto the solution's step grid by
linear interpolation.

Network (V, A, ohm; the tests read them as kV and kA):
    ideal source e(t) = AMPL sin(2 pi FREQ t) from ground to node 1
    RS from node 1 to node 2 (the sending end)
    lossless line Z0, travel time TD from node 2 to node 3
    RL from node 3 to ground (the receiving end)
TD is 20.6 steps of DT.

Writes one line per step of DT: the step, v2 and v3.

Run with Debian's Python:  /usr/bin/python3 tests/reference/lossless_line_ngspice.py
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

AMPL, FREQ = 100.0, 50.0
RS, Z0, RL = 50.0, 400.0, 1200.0
DT = 50.0e-6
TD = 20.6 * DT
STEPS = 400

NETLIST = """lossless line
V1 1 0 SIN(0 {ampl} {freq} 0 0 0)
RS 1 2 {rs}
T1 2 0 3 0 Z0={z0} TD={td}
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


def main(path):
    with tempfile.TemporaryDirectory() as tmp:
        cir = os.path.join(tmp, "line.cir")
        out = os.path.join(tmp, "line.dat")
        with open(cir, "w") as f:
            f.write(NETLIST.format(ampl=AMPL, freq=FREQ, rs=RS, z0=Z0, td=repr(TD), rl=RL,
                                   tstep=DT / 50.0, tstop=STEPS * DT, out=out))
        subprocess.run(["/usr/bin/ngspice", "-b", cir], check=True, stdout=subprocess.DEVNULL)
        data = np.loadtxt(out)
    # wrdata gives a time column before every vector.
    t = data[:, 0]
    cols = [data[:, 1], data[:, 3]]
    grid = np.arange(STEPS + 1) * DT
    with open(path, "w") as f:
        f.write("# ngspice lossless line, step DT/50; DT=%r TD=%r\n" % (DT, TD))
        for n, tn in enumerate(grid):
            f.write("%d %s\n" % (n, " ".join("%.10e" % np.interp(tn, t, c) for c in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/lines/lossless_line_ngspice.txt")
