#!/usr/bin/python3
"""A lossy line simulated by ngspice's lossy transmission line (LTRA) at a
step ten times finer than the finer of the two solution steps, and
resampled onto that step grid by linear interpolation.

Network (V, A, ohm; the tests read them as kV and kA):
    ideal source e(t) = AMPL sin(2 pi FREQ t) from ground to node 1
    RS from node 1 to node 2 (the sending end)
    lossy line R, L, G = 0, C per metre, LEN metres, from node 2 to node 3
    RL from node 3 to ground (the receiving end)

Writes a header "# n v2 v3" and one line per step of DT/2: the step, v2
and v3 (every other line is on the grid of DT).

Run with Debian's Python:  /usr/bin/python3 tests/reference/mfdtd_ltra_ngspice.py
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

AMPL, FREQ = 100.0, 200.0
RS, RL = 50.0, 1200.0
R, L, C, LEN = 4.0e-4, 1.6e-6, 1.0e-11, 1.0e5
DT = 50.0e-6
STEPS = 800  # of DT/2

NETLIST = """lossy line
V1 1 0 SIN(0 {ampl} {freq} 0 0 0)
RS 1 2 {rs}
O1 2 0 3 0 lossy
.model lossy LTRA(R={r} L={l} G=0 C={c} LEN={len})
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
    step = DT / 2.0
    with tempfile.TemporaryDirectory() as tmp:
        cir = os.path.join(tmp, "line.cir")
        out = os.path.join(tmp, "line.dat")
        with open(cir, "w") as f:
            f.write(NETLIST.format(ampl=AMPL, freq=FREQ, rs=RS, r=R, l=L, c=C, len=LEN, rl=RL,
                                   tstep=step / 10.0, tstop=STEPS * step, out=out))
        subprocess.run(["/usr/bin/ngspice", "-b", cir], check=True, stdout=subprocess.DEVNULL)
        data = np.loadtxt(out)
    t = data[:, 0]
    cols = [data[:, 1], data[:, 3]]
    grid = np.arange(STEPS + 1) * step
    with open(path, "w") as f:
        f.write("# n v2 v3\n")
        for n, tn in enumerate(grid):
            f.write("%d %s\n" % (n, " ".join("%.10e" % np.interp(tn, t, c) for c in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/lines/mfdtd_ltra_ngspice.txt")
