#!/usr/bin/python3
"""A switch closing inside a time step, simulated by ngspice with the
trapezoidal rule at a step a hundred times finer than the solution's, and
resampled onto the solution's step grid by linear interpolation.

Network (V, A, ohm, H, F; the tests read them as kV and kA):
    ideal source e(t) = AMPL sin(2 pi FREQ t) from ground to node 1
    series R1-L1-C1 from node 1 to node 2
    C2 and R3 from node 2 to ground
    switch from node 2 to node 3 (RON closed, ROFF open), closing at TCLOSE
    series R2-L2 from node 3 to ground
TCLOSE lies 0.6 of a step after step 80.

Writes one line per step of DT: the step, v2, v3 and the switch current
(node 2 to node 3).

Run with Debian's Python:  /usr/bin/python3 tests/reference/switched_rl_ngspice.py
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

R1, L1, C1 = 1.0, 5.0e-3, 200.0e-6
C2, R3 = 20.0e-6, 50.0
RON, ROFF = 0.01, 1.0e6
R2, L2 = 5.0, 2.0e-3
DT = 50.0e-6
STEPS = 400
AMPL, FREQ = 10.0, 60.0
TCLOSE = 80.6 * DT

NETLIST = """switched R-L load
V1 1 0 SIN(0 {ampl} {freq} 0 0 0)
R1 1 a {r1}
L1 a b {l1}
C1 b 2 {c1}
C2 2 0 {c2}
R3 2 0 {r3}
S1 2 3 ctrl 0 swm
.model swm sw(vt=0.5 vh=0 ron={ron} roff={roff})
VC ctrl 0 PWL(0 0 {tc} 0 {tc2} 1)
VS 3 d 0
R2 d c {r2}
L2 c 0 {l2}
.options method=trap reltol=1e-6 abstol=1e-12 vntol=1e-9
.tran {tstep} {tstop} 0 {tstep} uic
.control
run
wrdata {out} v(2) v(3) i(VS)
quit
.endc
.end
"""


def main(path):
    with tempfile.TemporaryDirectory() as tmp:
        cir = os.path.join(tmp, "switched.cir")
        out = os.path.join(tmp, "switched.dat")
        with open(cir, "w") as f:
            f.write(NETLIST.format(ampl=AMPL, freq=FREQ, r1=R1, l1=L1, c1=C1, c2=C2, r3=R3, ron=RON,
                                   roff=ROFF, tc=TCLOSE, tc2=TCLOSE + 1.0e-12, r2=R2, l2=L2,
                                   tstep=DT / 100.0, tstop=STEPS * DT, out=out))
        subprocess.run(["/usr/bin/ngspice", "-b", cir], check=True, stdout=subprocess.DEVNULL)
        data = np.loadtxt(out)
    # wrdata gives a time column before every vector.
    t = data[:, 0]
    cols = [data[:, 1], data[:, 3], data[:, 5]]
    grid = np.arange(STEPS + 1) * DT
    with open(path, "w") as f:
        f.write("# ngspice trapezoidal, step DT/100; DT=%r TCLOSE=%r\n" % (DT, TCLOSE))
        for n, tn in enumerate(grid):
            f.write("%d %s\n" % (n, " ".join("%.10e" % np.interp(tn, t, c) for c in cols)))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/kernel/switched_rl_ngspice.txt")
