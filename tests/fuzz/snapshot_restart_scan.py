#!/usr/bin/python3
"""Takes snapshots of the compiled case at many instants and starts the
program again from each, as a user who snapshots a run at any moment
would: every one must restart, and go on as the run that never stopped.

The uninterrupted run goes from data to the end of the window (plus the
restarts' length) with a row of its channels at every step. The
snapshots are taken along a chain of runs: a run from data writes one at
the window's start, and each run from the last snapshot writes up to ten
more to new files, one every `--every` steps (the program writes at most
ten to new files in a run). Each snapshot is started again for `--steps`
steps with a row at every step, and each of its rows is held to the
uninterrupted run's row at the same step: every channel within 5e-12 of
its largest magnitude over the window (a meter's zero-sequence current
within 5e-12 of its phase currents' largest, the small remainder of three
large currents). A snapshot holds its reals to 16 digits, which is what
that allows for. Each snapshot ends as one of:

  went on   it restarted and its rows are the uninterrupted run's
  refused   the program refused it (the message is printed)
  strayed   it ran, and a row is not the uninterrupted run's
  other     anything else: a signal, another status, no rows

The counts are printed at the end, with a line for each snapshot that did
not go on, and the number of snapshots taken at an instant whose step end
a subsystem had solved again with every state held (a "RENEWED:" flag)
and of those whose last step a switching held (a "HELD:" flag).

Usage (Debian's Python 3, from the project's root):

  /usr/bin/python3 tests/fuzz/snapshot_restart_scan.py [--program build/kavel]
      [--from 0.55] [--to 1.0] [--every 40] [--steps 20] [--jobs 3]
      [--data case/data --map case.map] [--edit 'OLD=>NEW' ...]

  --every 40 is every 2 ms at the case's 50 us; --every 1 every step
  (across the fault and the pole openings: --from 0.595 --to 0.75). An
  example's data set runs with its own program, e.g. --program
  build/kavel_example --data examples/rlc_switch --map rlc_switch.map
  --edit ' INTERPOLATE = NO=> INTERPOLATE = YES'; each --edit replaces a
  text of the map file.

  With --keep FOLDER the snapshots are kept there, one a step
  (NNNNNN.snp), for a sweep or a reader of another build to take up.

  With --reader PROGRAM the snapshots (written by --program, a build of
  another time, say) are started again by that program instead, and a
  restart that runs to its end goes on: two builds' rows are not held to
  each other.
"""
import argparse
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
TOLERANCE = 5e-12
# The data set, its map file and its edits (set from the arguments), and
# its time step (read from its map file).
DATA = os.path.join(ROOT, "case", "data")
MAP = "case.map"
EDITS = []
STEP = 50e-6


def parameter(text, key):
    m = re.search(r"^\s*" + key + r"\s*=\s*(\S+)", text, re.M)
    if not m:
        raise SystemExit(f"{MAP} gives no {key}")
    return m


def copy_data(folder, finish):
    """The data set in folder, a row at every step, to `finish`."""
    os.makedirs(folder, exist_ok=True)
    for name in os.listdir(DATA):
        if os.path.isfile(os.path.join(DATA, name)):
            shutil.copy(os.path.join(DATA, name), folder)
    path = os.path.join(folder, MAP)
    with open(path) as f:
        text = f.read()
    for old, new in EDITS:
        if old not in text:
            raise SystemExit(f"{MAP} holds no '{old}'")
        text = text.replace(old, new, 1)
    for key, value in (("PRINT_STEP", repr(STEP)), ("FINISH_TIME", repr(finish))):
        m = parameter(text, key)
        text = text[: m.start(1)] + value + text[m.end(1) :]
    with open(path, "w") as f:
        f.write(text)


def program_run(program, folder, answers):
    try:
        p = subprocess.run([program], input=answers, cwd=folder, capture_output=True, text=True, timeout=600)
    except subprocess.TimeoutExpired:
        return -999, "timeout"
    return p.returncode, p.stdout + p.stderr


def read_rows(folder, base):
    """Channel names and {step: [values]} of a run's output files."""
    inf = os.path.join(folder, base + ".inf")
    if not os.path.exists(inf):
        return None, None
    with open(inf) as f:
        names = [l.strip() for l in f if l.strip()]
    rows = {}
    k = 1
    while True:
        p = os.path.join(folder, f"{base}_{k:02d}.out")
        if not os.path.exists(p):
            break
        with open(p) as f:
            next(f, None)
            for l in f:
                w = l.split()
                if w:
                    step = round(float(w[0]) / STEP)
                    rows.setdefault(step, []).extend(float(x) for x in w[1:])
        k += 1
    return names, rows


def scales(names, rows, first, last):
    """Each channel's largest magnitude over steps first..last; a meter's
    zero-sequence current takes its phase currents' largest too."""
    peak = [0.0] * len(names)
    for s, r in rows.items():
        if first <= s <= last:
            for c, v in enumerate(r):
                peak[c] = max(peak[c], abs(v))
    index = {n: c for c, n in enumerate(names)}
    for c, n in enumerate(names):
        if re.fullmatch(r"I\d0", n):
            for ph in "ABC":
                k = index.get(n[:2] + ph)
                if k is not None:
                    peak[c] = max(peak[c], peak[k])
    return peak


def flagged(path, key):
    """Whether a snapshot's section `key` (RENEWED:, HELD:) flags some
    subsystem: its step end solved again, its states held by a switching."""
    with open(path) as f:
        text = f.read()
    at = text.find("\n " + key)
    if at < 0:
        return False
    section = re.split(r"\n\s*!", text[at + 1 :], maxsplit=1)[0]
    return re.search(r"(^|\s)T(\s|$)", section.split("\n", 1)[-1]) is not None


def main():
    global DATA, MAP, EDITS, STEP
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "kavel"))
    ap.add_argument("--from", dest="t0", type=float, default=0.55)
    ap.add_argument("--to", dest="t1", type=float, default=1.0)
    ap.add_argument("--every", type=int, default=40)
    ap.add_argument("--steps", type=int, default=20)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--data", default=DATA)
    ap.add_argument("--map", default=MAP)
    ap.add_argument("--edit", action="append", default=[])
    ap.add_argument("--reader", default=None)
    ap.add_argument("--keep", default=None)
    args = ap.parse_args()
    DATA, MAP = os.path.abspath(args.data), args.map
    EDITS = [tuple(e.split("=>", 1)) if "=>" in e else (e, e) for e in args.edit]
    with open(os.path.join(DATA, MAP)) as f:
        STEP = float(parameter(f.read(), "TIME_STEP").group(1).replace("D", "E").replace("d", "e"))
    program = os.path.abspath(args.program)
    args.reader = os.path.abspath(args.reader) if args.reader else program
    # The program takes no snapshot at time zero (it puts one asked for
    # there at the run's end): the window starts at the first step at the
    # earliest.
    s0, s1 = max(1, round(args.t0 / STEP)), round(args.t1 / STEP)
    work = tempfile.mkdtemp(prefix="snapshot_restart_")
    try:
        return scan(program, work, s0, s1, args)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def scan(program, work, s0, s1, args):
    finish = (s1 + args.steps) * STEP
    ref_dir = os.path.join(work, "whole")
    copy_data(ref_dir, finish)
    st, out = program_run(program, ref_dir, f"0\n0\n{MAP}\n1\n1\nref\n0\n")
    names, ref = read_rows(ref_dir, "ref")
    if st != 0 or not ref:
        print("the uninterrupted run failed:\n" + out)
        return 1
    peak = scales(names, ref, s0, s1 + args.steps)

    # The chain: a snapshot at the window's start from data, then runs of
    # ten snapshots each from the last one. Where the program cannot go on
    # from the last one, the chain starts again from data at the next
    # instant.
    chain = os.path.join(work, "chain")
    copy_data(chain, finish)
    keep = os.path.abspath(args.keep) if args.keep else os.path.join(work, "snaps")
    os.makedirs(keep, exist_ok=True)
    snaps = []  # (step, path)

    def from_data(s):
        st, out = program_run(program, chain, f"0\n1\n{s * STEP!r}\nstart\n{MAP}\n1\n0\n0\n")
        if st != 0:
            raise SystemExit(f"the run from data to step {s} failed:\n" + out)
        path = os.path.join(keep, f"{s:06d}.snp")
        shutil.move(os.path.join(chain, "start.snp"), path)
        snaps.append((s, path))

    from_data(s0)
    while snaps[-1][0] + args.every <= s1:
        last, step = snaps[-1][1], snaps[-1][0]
        n = min(10, (s1 - step) // args.every)
        shutil.copy(last, os.path.join(chain, "from.snp"))
        answers = f"1\n-2\n{args.every * STEP!r}\ninc\n0\n1\n0\n0\nfrom.snp\n{n * args.every * STEP!r}\n"
        st, out = program_run(program, chain, answers)
        if st != 0:
            from_data(step + args.every)
            continue
        for k in range(1, n + 1):
            s = step + k * args.every
            path = os.path.join(keep, f"{s:06d}.snp")
            shutil.move(os.path.join(chain, f"inc_{k:02d}.snp"), path)
            snaps.append((s, path))

    def one(job):
        w, (s, path) = job
        folder = os.path.join(work, f"run{w}")
        if not os.path.isdir(folder):
            copy_data(folder, finish)
        for f in os.listdir(folder):
            if f.startswith("out"):
                os.remove(os.path.join(folder, f))
        shutil.copy(path, os.path.join(folder, "snap.snp"))
        st, out = program_run(args.reader, folder, f"1\n0\n0\n1\n1\nout\n0\nsnap.snp\n{args.steps * STEP!r}\n")
        if st == 2 and "ERROR: Abnormal termination of KAVEL by" in out:
            said = [l.strip() for l in out.split("\n") if l.strip().startswith("Line ") or "ERROR" in l]
            return s, "refused", " / ".join(said[:2])
        _, rows = read_rows(folder, "out")
        if st != 0 or not rows:
            return s, "other", f"status {st}"
        if args.reader != program:
            return s, "went on", ""
        for step, r in sorted(rows.items()):
            want = ref.get(step)
            if want is None or len(want) != len(r):
                return s, "other", f"no row of the uninterrupted run at step {step}"
            for c, (a, b) in enumerate(zip(r, want)):
                if not (abs(a - b) <= TOLERANCE * peak[c]):
                    return s, "strayed", f"step {step} {names[c]}: {a!r} against {b!r}"
        return s, "went on", ""

    jobs = list(enumerate(snaps))
    buckets = [[(w, j) for _, j in jobs[w :: args.jobs]] for w in range(args.jobs)]
    outcomes = ("went on", "refused", "strayed", "other")
    counts = {o: 0 for o in outcomes}
    notes = []
    with ThreadPoolExecutor(max_workers=args.jobs) as ex:
        for results in ex.map(lambda b: [one(j) for j in b], buckets):
            for s, outcome, why in results:
                counts[outcome] += 1
                if outcome != "went on":
                    notes.append((s, outcome, why))
    renewed = sum(1 for _, p in snaps if flagged(p, "RENEWED:"))
    held = sum(1 for _, p in snaps if flagged(p, "HELD:"))
    for s, outcome, why in sorted(notes):
        print(f"{outcome}: step {s} ({s * STEP:.5f} s): {why}")
    print(f"snapshots {len(snaps)} (at a renewed step end {renewed}, held by a switching {held}); " +
          "; ".join(f"{o} {counts[o]}" for o in outcomes))
    return 0 if counts["went on"] == len(snaps) else 1


if __name__ == "__main__":
    sys.exit(main())
