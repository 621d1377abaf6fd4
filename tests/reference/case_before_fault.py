#!/usr/bin/python3
"""The shipped case's channels as the build before the stable saturation
left them (commit 91aca2d, the compiled case run on case/data as the
README runs it), kept so that later builds can show they left the case
unchanged where it was right:

  tests/fixtures/case/shipped_before_fault.txt: every channel every 2 ms
      before the fault (0 <= t < 0.6 s): rows "t v1 .. v70" in the order of
      out.inf;
  tests/fixtures/case/shipped_fault_current.txt: breaker 1's phase-A
      current during the A-G fault: its peak magnitude from 0.6 s to the
      trip at 0.65 s and half its peak-to-peak swing over the last cycle
      before the trip (kA).

Run with Debian's Python on the folder of such a run:
    /usr/bin/python3 tests/reference/case_before_fault.py RUN_FOLDER
"""
import os
import sys

import numpy as np


def read(folder):
    names = [l.rstrip() for l in open(os.path.join(folder, "out.inf"))]
    cols, t, f = [], None, 1
    while os.path.exists(os.path.join(folder, "out_%02d.out" % f)):
        a = np.loadtxt(os.path.join(folder, "out_%02d.out" % f), skiprows=1, ndmin=2)
        t = a[:, 0] if t is None else t
        cols.append(a[:, 1:])
        f += 1
    return names, t, np.hstack(cols)


def main(folder, out="tests/fixtures/case"):
    names, t, v = read(folder)
    rows = [k for k in range(len(t)) if t[k] < 0.6 - 1e-9 and round(t[k] / 1e-4) % 20 == 0]
    with open(os.path.join(out, "shipped_before_fault.txt"), "w") as f:
        f.write("# t and the %d channels of out.inf every 2 ms before the fault\n" % len(names))
        for k in rows:
            f.write(" ".join("%.9g" % x for x in [t[k]] + list(v[k])) + "\n")
    i = v[:, names.index("I1A")]
    fault = (t >= 0.6) & (t < 0.65)
    cycle = (t >= 0.65 - 1.0 / 60.0) & (t < 0.65)
    with open(os.path.join(out, "shipped_fault_current.txt"), "w") as f:
        f.write("# I1A: peak magnitude 0.6 to 0.65 s, half the peak-to-peak of the last cycle before it (kA)\n")
        f.write("%.14g %.14g\n" % (np.max(np.abs(i[fault])), (np.max(i[cycle]) - np.min(i[cycle])) / 2.0))


if __name__ == "__main__":
    main(sys.argv[1])
