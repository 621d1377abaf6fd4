#!/usr/bin/python3
"""Time per step of the network solution next to ngspice's, on the same
linear R-L-C ladder, run from files as a user runs both programs.

The ladder of N nodes has 2 N branches: an ideal 50 Hz source of 10 kV
(peak) at node 1, an R-L section (0.1 ohm, 1 mH) between each pair of
neighbouring nodes, and at every node a series R-C branch to ground
(10 ohm, 1 uF); the last node also has a 100 ohm load. The time step is
10 us, the run 50,000 steps (0.5 s), an output sample every 250 steps.

The ladder is written as a case of the example program (build/kavel_example:
a map file, a page data file and the answers to its console dialogue, the
node voltages as its output channels) and as an ngspice netlist with the
trapezoidal rule and the same maximum step. Each program runs in a scratch
folder, timed by the wall clock and the process CPU time, the two taking
turns (seven runs each by default; the fastest wall time and the smallest CPU
time of each count, as the slower runs measure the other users of a shared
machine); ngspice runs without output for the timing and once more writing
the node voltages for the comparison. Each program also runs the ladder for
a tenth of the steps, and the cost per step is the difference of the two
times over the difference of the steps: what a program spends once (its
start, reading the case, setting up the matrix) is not a cost of the step,
and counted in it would make a program with more set-up look slower per
step. The node voltages of both are compared at our output samples
(ngspice's interpolated onto those times), and the script prints
microseconds per step of each and their ratio.

Run it after building (cmake --build build):
    /usr/bin/python3 bench/compare_ngspice.py            # 100 and 1,000 nodes
    /usr/bin/python3 bench/compare_ngspice.py 100        # one ladder
The tests run it on the 100-node ladder (three runs each), for the
agreement and the figures.
It exits non-zero when the two programs disagree by more than 1e-3 of the
largest node voltage, or when --min-ratio R is given and the ratio on the
first ladder is below R.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "kavel_example")  # unless --program names another
NGSPICE = "/usr/bin/ngspice"

EM, FREQ = 10.0, 50.0  # kV peak, Hz
R_SECTION, L_SECTION = 0.1, 1.0e-3  # ohm, H
R_SHUNT, C_SHUNT = 10.0, 1.0  # ohm, uF
R_LOAD = 100.0  # ohm
DT = 10.0e-6
STEPS = 50000
SHORT = 5000  # steps of the run that measures the set-up
SAMPLE = 250  # steps per output sample
AGREEMENT = 1.0e-3  # of the largest node voltage


def branches(n):
    """(from, to, type, values) of the ladder, in the page file's order."""
    rows = [(0, 1, "E", [EM])]
    for j in range(1, n):
        rows.append((j, j + 1, "RL", [R_SECTION, L_SECTION]))
    for j in range(1, n + 1):
        rows.append((j, 0, "RC", [R_SHUNT, C_SHUNT]))
    rows.append((n, 0, "R", [R_LOAD]))
    return rows


def write_case(folder, n, steps, name):
    """The example program's case of the given steps: map, page and
    dialogue answers; name names the map, answers and output files."""
    rows = branches(n)
    with open(os.path.join(folder, "ladder.dat"), "w") as f:
        f.write("BRANCHES:\n")
        for p, q, kind, values in rows:
            f.write(" %d %d %s %s\n" % (p, q, kind, " ".join(repr(v) for v in values)))
        f.write("ENDPAGE\n")
    with open(os.path.join(folder, name + ".map"), "w") as f:
        f.write("DIMENSIONS:\n NODES = %d\n SUBSYS = 1\n BRANCHES = %d\n NNODES = %d\n"
                " SUBSYSPAGE = 1\n NPAGES = 1\n PGBS = %d\n CX = 4\n STORL = 1\n STORI = 6\n STORF = 7\n"
                % (n, len(rows), n + 2, n))
        f.write("PARAMETERS:\n TITLE = 'Ladder of %d nodes'\n TIME_STEP = %r\n PRINT_STEP = %r\n"
                " FINISH_TIME = %r\n" % (n, DT, SAMPLE * DT, steps * DT))
        f.write("SUBSYSDIM:\n 1 %d\nMAP: ladder.dat\n 1 %d %s\n" % (n, n, " ".join(str(j) for j in range(1, n + 1))))
        # No switch; the source is a sine of its E value at CX(3) Hz.
        f.write("CX:\n 1 1.0e6\n 2 0.0\n 3 %r\n 4 0.0\n" % FREQ)
        f.write("PGBList:\n")
        for j in range(1, n + 1):
            f.write("V%d node %d, kV\n" % (j, j))
        f.write("ENDCASE:\n")
    with open(os.path.join(folder, name + ".answers"), "w") as f:
        f.write("0\n0\n%s.map\n1\n1\n%s\n0\n" % (name, name))


def netlist(n, out, steps=STEPS):
    """The same ladder for ngspice (volts for kV, amperes for kA)."""
    lines = ["ladder of %d nodes" % n, "V1 1 0 SIN(0 %r %r 0 0 0)" % (EM, FREQ)]
    for j in range(1, n):
        lines.append("R%d %d m%d %r" % (j, j, j, R_SECTION))
        lines.append("L%d m%d %d %r" % (j, j, j + 1, L_SECTION))
    for j in range(1, n + 1):
        lines.append("RS%d %d s%d %r" % (j, j, j, R_SHUNT))
        lines.append("CS%d s%d 0 %re-6" % (j, j, C_SHUNT))
    lines.append("RLOAD %d 0 %r" % (n, R_LOAD))
    lines.append(".options method=trap")
    lines.append(".tran %r %r 0 %r uic" % (DT, steps * DT, DT))
    lines.append(".control")
    lines.append("run")
    if out:
        lines.append("wrdata %s %s" % (out, " ".join("v(%d)" % j for j in probes(n))))
    lines.append("quit")
    lines.append(".endc")
    lines.append(".end")
    return "\n".join(lines) + "\n"


def probes(n):
    """The nodes compared: the first, the middle and the last."""
    return sorted({1, n // 2, n})


def timed(cmd, folder, stdin=None):
    """Runs cmd in folder; wall seconds and CPU seconds of the child."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    with open(stdin) if stdin else open(os.devnull) as inp:
        done = subprocess.run(cmd, cwd=folder, stdin=inp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if done.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (cmd[0], done.returncode, done.stdout.decode(), done.stderr.decode()))
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def fastest(runs):
    """The smallest wall time and the smallest CPU time of the runs: on a
    shared machine the slower runs measure the other users' load."""
    runs = list(runs)
    return min(r[0] for r in runs), min(r[1] for r in runs)


def read_ours(folder, n):
    """Times and node voltages from the example program's value files."""
    cols = []
    times = None
    nfiles = (n + 9) // 10
    for k in range(1, nfiles + 1):
        # Two digits below file 100, three from there on.
        name = os.path.join(folder, ("ladder_%02d.out" if k < 100 else "ladder_%03d.out") % k)
        data = np.loadtxt(name, skiprows=1, ndmin=2)
        times = data[:, 0]
        cols.extend(data[:, c] for c in range(1, data.shape[1]))
    return times, np.array(cols)


def per_step(long_run, short_run):
    """Seconds per step from the fastest long and short runs (wall, CPU)."""
    return tuple((a - b) / (STEPS - SHORT) for a, b in zip(long_run, short_run))


def compare(n, repeats):
    with tempfile.TemporaryDirectory() as folder:
        write_case(folder, n, STEPS, "ladder")
        write_case(folder, n, SHORT, "short")
        with open(os.path.join(folder, "time.cir"), "w") as f:
            f.write(netlist(n, None))
        with open(os.path.join(folder, "short.cir"), "w") as f:
            f.write(netlist(n, None, SHORT))
        # The two programs take turns, so that both meet the same load.
        runs = [(timed([PROGRAM], folder, os.path.join(folder, "ladder.answers")),
                 timed([NGSPICE, "-b", "time.cir"], folder),
                 timed([PROGRAM], folder, os.path.join(folder, "short.answers")),
                 timed([NGSPICE, "-b", "short.cir"], folder)) for _ in range(repeats)]
        ours_total = fastest(r[0] for r in runs)
        spice_total = fastest(r[1] for r in runs)
        ours = per_step(ours_total, fastest(r[2] for r in runs))
        spice = per_step(spice_total, fastest(r[3] for r in runs))
        t, v = read_ours(folder, n)
        with open(os.path.join(folder, "out.cir"), "w") as f:
            f.write(netlist(n, "ngspice.dat"))
        timed([NGSPICE, "-b", "out.cir"], folder)
        ref = np.loadtxt(os.path.join(folder, "ngspice.dat"), ndmin=2)
    # wrdata gives a time column before every vector.
    scale = max(np.max(np.abs(v)), 1e-30)
    dev = 0.0
    for k, j in enumerate(probes(n)):
        other = np.interp(t, ref[:, 2 * k], ref[:, 2 * k + 1])
        dev = max(dev, float(np.max(np.abs(v[j - 1] - other))) / scale)
    us = 1.0e6
    print("ladder of %d nodes, %d branches, %d steps of %g us (less a run of %d):"
          % (n, 2 * n, STEPS, DT * 1e6, SHORT))
    print("  ours:    %8.3f us per step (CPU %8.3f); whole run %.3f s" % (ours[0] * us, ours[1] * us, ours_total[0]))
    print("  ngspice: %8.3f us per step (CPU %8.3f); whole run %.3f s"
          % (spice[0] * us, spice[1] * us, spice_total[0]))
    print("  ratio:   %8.1f (CPU %.1f)" % (spice[0] / ours[0], spice[1] / ours[1]))
    print("  largest deviation of nodes %s: %.2e of the largest node voltage"
          % (", ".join(str(j) for j in probes(n)), dev))
    return spice[1] / ours[1], dev


def main():
    global PROGRAM
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("nodes", nargs="*", type=int, default=[100, 1000])
    parser.add_argument("--repeats", type=int, default=7, help="runs of each program; the fastest counts")
    parser.add_argument("--min-ratio", type=float, default=0.0, help="fail below this CPU-time ratio")
    parser.add_argument("--program", default=PROGRAM, help="the example program (default: build/kavel_example)")
    args = parser.parse_args()
    PROGRAM = os.path.abspath(args.program)
    if not os.access(PROGRAM, os.X_OK):
        sys.exit("build the example program first: cmake -S . -B build && cmake --build build")
    ok = True
    for i, n in enumerate(args.nodes):
        ratio, dev = compare(n, args.repeats)
        if dev > AGREEMENT:
            print("  the two disagree by more than %g" % AGREEMENT)
            ok = False
        if i == 0 and ratio < args.min_ratio:
            print("  ratio below %g" % args.min_ratio)
            ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
