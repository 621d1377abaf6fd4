#!/usr/bin/python3
"""Reference outputs of the file-driven components and of the harmonic
test signal, by numpy.interp and NumPy sums.

Reads the fixture files in tests/fixtures/models/control/file_tables
(the rows as a free-format reader takes them: the header line dropped,
then values in order, N to a row) and writes
tests/fixtures/models/control/file_tables_reference.txt:

  fileread FILE N MODE EOFACT FS DELT STEPS
      then "k out(1) .. out(N)" for the steps k = 0 .. STEPS (TIME = k DELT):
      numpy.interp of each column over the row times (1/FS apart, or the
      first column less its first value), holding the last row at the end
      (EOFACT 0), periodic with the last row followed by the first one
      interval later (EOFACT 1: numpy.interp with period), or extended
      along the last segment (EOFACT 2);
  xytable FILE N NEAREST STEPS
      then "k x out(1) .. out(N)" for x = 2 sin(2 pi k / 150) + 1.6: numpy.interp
      of the table's columns (the end rows beyond its ends), or with NEAREST
      the row nearer to x inside the segment (halves to the upper row);
  pwl
      then "xq y" of the polyline (0, 1), (1, -1), (2.5, 4), extended along
      its first and last segments;
  sgen N AMP F H1 NR NP START DELT STEPS
      then "k y": the sum of sin(2 pi h F (t - t0)) over h = H .. N (t0 the
      first step at or after START), times AMP K / (0.7285 (1 + N - H)), K
      the start ramp over NR periods 1 / (F H), 0 outside the window of
      NR + NP periods.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/file_tables_reference.py
"""
import math
import os
import sys

import numpy as np

FOLDER = "tests/fixtures/models/control/file_tables"


def values(path):
    with open(path) as f:
        lines = f.read().splitlines()[1:]
    out = []
    for line in lines:
        out += [float(v) for v in line.replace(",", " ").split()]
    return out


def series(path, n, mode, fs):
    v = np.array(values(path)).reshape(-1, n)
    if mode == 1:
        times = np.arange(len(v)) / fs
    else:
        times = v[:, 0] - v[0, 0]
    return times, v


def fileread(name, n, mode, eofact, fs, delt, steps):
    times, v = series(os.path.join(FOLDER, name), n, mode, fs)
    t = np.arange(steps + 1) * delt
    out = np.zeros((len(t), n))
    for j in range(n):
        if eofact == 0:
            out[:, j] = np.interp(t, times, v[:, j])
        elif eofact == 1:
            period = times[-1] + (times[-1] - times[-2])
            out[:, j] = np.interp(t, times, v[:, j], period=period)
        else:
            inside = np.interp(t, times, v[:, j])
            slope = (v[-1, j] - v[-2, j]) / (times[-1] - times[-2])
            out[:, j] = np.where(t > times[-1], v[-1, j] + slope * (t - times[-1]), inside)
    return out


def table(name):
    rows = []
    with open(os.path.join(FOLDER, name)) as f:
        for line in f:
            tok = line.split()
            if not rows and (not tok or tok[0][0] in "!/"):
                continue
            rows.append([float(x) for x in tok])
    return np.array(rows)


def xytable(name, n, nearest, steps):
    tab = table(name)
    xs = 2.0 * np.sin(2.0 * np.pi * np.arange(steps + 1) / 150.0) + 1.6
    out = np.zeros((len(xs), n))
    for k, x in enumerate(xs):
        for j in range(n):
            out[k, j] = np.interp(x, tab[:, 0], tab[:, j + 1])
        if nearest and tab[0, 0] < x < tab[-1, 0]:
            i = np.searchsorted(tab[:, 0], x)  # tab[i-1, 0] < x <= tab[i, 0]
            f = (x - tab[i - 1, 0]) / (tab[i, 0] - tab[i - 1, 0])
            out[k] = tab[i, 1:n + 1] if f >= 0.5 else tab[i - 1, 1:n + 1]
    return xs, out


def pwl():
    xp, yp = np.array([0.0, 1.0, 2.5]), np.array([1.0, -1.0, 4.0])
    rows = []
    for xq in (-1.5, 0.0, 0.25, 1.0, 2.0, 2.5, 4.0):
        if xq < xp[0]:
            y = yp[0] + (xq - xp[0]) * (yp[1] - yp[0]) / (xp[1] - xp[0])
        elif xq > xp[-1]:
            y = yp[-1] + (xq - xp[-1]) * (yp[-1] - yp[-2]) / (xp[-1] - xp[-2])
        else:
            y = np.interp(xq, xp, yp)
        rows.append((xq, y))
    return rows


def sgen(n, amp, f, h1, nr, np_, start, delt, steps):
    h = max(h1, 1)
    p = 1.0 / (f * h)
    end = start + (nr + np_) * p
    t = np.arange(steps + 1) * delt
    inside = (t >= start) & (t <= end)
    t0 = t[inside][0]
    k = np.ones_like(t) if nr < 1 else np.minimum(1.0, (t - start) / (nr * p))
    harmonics = np.arange(h, n + 1)
    total = np.sin(2.0 * np.pi * f * np.outer(t - t0, harmonics)).sum(axis=1)
    return np.where(inside, amp * k * total / (0.7285 * (1 + n - h)), 0.0)


def main(path):
    with open(path, "w") as out:
        for name, n, mode, fs in (("series_rate.txt", 2, 1, 1000.0), ("series_time.txt", 3, 0, 0.0)):
            for eofact in (0, 1, 2):
                delt, steps = 1.0e-4, 160
                y = fileread(name, n, mode, eofact, fs, delt, steps)
                out.write("fileread %s %d %d %d %.17g %.17g %d\n" % (name, n, mode, eofact, fs, delt, steps))
                for k in range(steps + 1):
                    out.write("%d " % k + " ".join("%.17e" % v for v in y[k]) + "\n")
        for nearest in (0, 1):
            steps = 300
            xs, y = xytable("table.txt", 3, nearest, steps)
            out.write("xytable table.txt 3 %d %d\n" % (nearest, steps))
            for k in range(steps + 1):
                out.write("%d %.17e " % (k, xs[k]) + " ".join("%.17e" % v for v in y[k]) + "\n")
        out.write("pwl\n")
        for xq, y in pwl():
            out.write("%.17e %.17e\n" % (xq, y))
        for args in ((5, 2.0, 50.0, 1, 0, 3, 0.0), (5, 1.5, 50.0, 2, 0, 3, 0.0), (50, 3.0, 60.0, 1, 0, 2, 0.0),
                     (12, 1.0, 40.0, 4, 2, 3, 0.0123)):
            delt, steps = 50.0e-6, 900
            y = sgen(*args, delt, steps)
            out.write("sgen %d %.17g %.17g %d %d %d %.17g %.17g %d\n" % (args + (delt, steps)))
            for k in range(steps + 1):
                out.write("%d %.17e\n" % (k, y[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/file_tables_reference.txt")
