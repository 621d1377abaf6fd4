#!/usr/bin/python3
"""Changes a snapshot of the compiled case one number at a time and starts
the program from each copy, as a hostile user would: every integer set to
-1, 0, 2147483647 and to the values of the integers before and after it,
every real set to NaN, Infinity and 1E308 ("extreme") and, where that
changes it, times 10, -1, 1.001 and 0 ("moderate": an edit that looks
plausible, which only the values the file derives from it can betray).
Each copy runs from its snapshot for a short while with the case's map
file beside it, and ends as one of:

  refused   the program stopped with its fatal-stop status and a message
  ran clean it ran to its end, every channel within 1.5 times its clean
            peak of the unchanged snapshot's run
  ran off   it ran to its end and some channel went past 1.5 times its
            clean peak (or is no number)
  other     anything else (a signal, another status, no output): a fault

The counts are printed at the end, for each kind of change and in all,
with the "ran off" and "other" copies each on a line of its own: the line
changed, the label of its block (the last comment line above it), what it
became, the channel that ran off. A "ran off" copy is one to judge: a
changed history or model storage (state, which the file cannot
contradict) may run off; a value the file holds twice or derives from its
other values must have been refused.

Usage (Debian's Python 3, from the project's root):

  /usr/bin/python3 tests/fuzz/snapshot_mutation_sweep.py [--program build/kavel]
      [--snapshot tests/fixtures/snapshot/compiled_case_fault.snp]
      [--seconds 0.02] [--jobs 3] [--limit N]
      [--kinds integers,extreme,moderate]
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
DATA = os.path.join(ROOT, "case", "data")

INT_RE = re.compile(r"^[+-]?\d+$")
REAL_RE = re.compile(r"^[+-]?(\d+\.\d*|\.\d+|\d+)([EeDd][+-]?\d+)?$")


def tokens(line):
    """(start, end, text) of every blank-separated word of a line."""
    return [(m.start(), m.end(), m.group()) for m in re.finditer(r"\S+", line)]


# What the moderate changes multiply a real by.
FACTORS = (10.0, -1.0, 1.001, 0.0)


def mutants(lines, kinds):
    """(line index, new line, what, kind) for every change of the kinds asked
    for."""
    ints = []  # (line, start, end, value) in file order
    for i, line in enumerate(lines):
        if line.lstrip().startswith("!"):
            continue
        for a, b, t in tokens(line):
            if INT_RE.match(t):
                ints.append((i, a, b, t))
    out = []
    for k, (i, a, b, t) in enumerate(ints if "integers" in kinds else []):
        values = ["-1", "0", "2147483647"]
        for j in (k - 1, k + 1):
            if 0 <= j < len(ints):
                values.append(ints[j][3])
        seen = set()
        for v in values:
            if v == t or v in seen:
                continue
            seen.add(v)
            line = lines[i]
            # The integer keeps its columns where it can: the readers of the
            # sparsity rows and the I5 maps read by position.
            w = b - a
            new = v.rjust(w) if len(v) <= w else " " + v
            out.append((i, line[:a] + new + line[b:], f"integer {t} at column {a + 1} -> {v}", "integers"))
    for i, line in enumerate(lines):
        if line.lstrip().startswith("!"):
            continue
        for a, b, t in tokens(line):
            if INT_RE.match(t) or not REAL_RE.match(t):
                continue
            values = []
            if "extreme" in kinds:
                values += [(v, "extreme") for v in ("NaN", "Infinity", "1.0E+308")]
            if "moderate" in kinds:
                x = float(t.replace("D", "E").replace("d", "e"))
                for f in FACTORS:
                    y = x * f
                    if y != x and repr(y) not in [v for v, _ in values]:
                        values.append((repr(y), "moderate"))
            for v, kind in values:
                out.append((i, line[:a] + v + line[b:], f"real {t} at column {a + 1} -> {v}", kind))
    return out


def block_label(lines, i):
    """The last comment line above line i: the label of its block."""
    for k in range(i, -1, -1):
        if lines[k].lstrip().startswith("!"):
            return lines[k].strip()
    return ""


def read_channels(folder, base):
    """Channel name -> list of values, from the run's output files."""
    inf = os.path.join(folder, base + ".inf")
    if not os.path.exists(inf):
        return None
    with open(inf) as f:
        names = [l.strip() for l in f if l.strip()]
    cols = []
    k = 1
    while True:
        p = os.path.join(folder, f"{base}_{k:02d}.out")
        if not os.path.exists(p):
            break
        rows = []
        with open(p) as f:
            next(f, None)
            for l in f:
                w = l.split()
                if w:
                    rows.append([float(x) for x in w[1:]])
        if rows:
            for c in range(len(rows[0])):
                cols.append([r[c] if c < len(r) else math.nan for r in rows])
        k += 1
    return dict(zip(names, cols))


def run(program, folder, snapshot_text, seconds):
    with open(os.path.join(folder, "snap.snp"), "w") as f:
        f.write(snapshot_text)
    for f in os.listdir(folder):
        if f.startswith("out"):
            os.remove(os.path.join(folder, f))
    answers = f"1\n0\n0\n1\n1\nout\n0\nsnap.snp\n{seconds}\n"
    try:
        p = subprocess.run([program], input=answers, cwd=folder, capture_output=True, text=True, timeout=120)
        status, text = p.returncode, p.stdout + p.stderr
    except subprocess.TimeoutExpired:
        return -999, "timeout", None
    return status, text, read_channels(folder, "out")


def peaks(channels):
    return {n: max((abs(v) for v in vals), default=0.0) for n, vals in channels.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", default=os.path.join(ROOT, "build", "kavel"))
    ap.add_argument("--snapshot", default=os.path.join(ROOT, "tests", "fixtures", "snapshot", "compiled_case_fault.snp"))
    ap.add_argument("--seconds", type=float, default=0.02)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--kinds", default="integers,extreme,moderate")
    args = ap.parse_args()
    program = os.path.abspath(args.program)

    with open(args.snapshot) as f:
        text = f.read()
    lines = text.split("\n")
    work = tempfile.mkdtemp(prefix="snapshot_sweep_")

    def folder(n):
        d = os.path.join(work, str(n))
        if not os.path.isdir(d):
            os.makedirs(d)
            for name in os.listdir(DATA):
                shutil.copy(os.path.join(DATA, name), d)
        return d

    status, out, clean = run(program, folder("clean"), text, args.seconds)
    if status != 0 or not clean:
        print("the unchanged snapshot does not run:\n" + out)
        return 1
    clean_peak = peaks(clean)

    todo = mutants(lines, set(args.kinds.split(",")))
    if args.limit:
        todo = todo[: args.limit]
    outcomes = ("refused", "ran clean", "ran off", "other")
    counts = {k: {o: 0 for o in outcomes} for k in ("integers", "extreme", "moderate")}
    notes = []

    def one(job):
        n, (i, new, what, kind) = job
        changed = list(lines)
        changed[i] = new
        st, out, ch = run(program, folder(n % args.jobs), "\n".join(changed), args.seconds)
        if st == 2 and "ERROR: Abnormal termination of KAVEL by" in out:
            return "refused", kind, i, what, ""
        if st != 0 or ch is None:
            return "other", kind, i, what, f"status {st}"
        for name, vals in ch.items():
            p = clean_peak.get(name, 0.0)
            m = max((abs(v) if not math.isnan(v) else math.inf for v in vals), default=0.0)
            if m > 1.5 * p + 1e-9:
                return "ran off", kind, i, what, f"{name} peak {m:.4g} against {p:.4g}"
        return "ran clean", kind, i, what, ""

    # Each worker runs in a folder of its own: jobs are split by number.
    jobs = list(enumerate(todo))
    buckets = [jobs[k :: args.jobs] for k in range(args.jobs)]

    def worker(bucket):
        return [one(j) for j in bucket]

    with ThreadPoolExecutor(max_workers=args.jobs) as ex:
        for results in ex.map(worker, buckets):
            for outcome, kind, i, what, why in results:
                counts[kind][outcome] += 1
                if outcome in ("ran off", "other"):
                    notes.append((i, outcome, what, why))
    shutil.rmtree(work, ignore_errors=True)
    for i, kind, what, why in sorted(notes):
        print(f"{kind}: line {i + 1} ({block_label(lines, i)}): {what}: {why}: {lines[i].strip()[:60]}")
    for kind, c in counts.items():
        if sum(c.values()):
            print(f"{kind}: mutants {sum(c.values())}; " + "; ".join(f"{o} {c[o]}" for o in outcomes))
    total = {o: sum(c[o] for c in counts.values()) for o in outcomes}
    print(f"mutants {len(todo)}; " + "; ".join(f"{o} {total[o]}" for o in outcomes))
    return 0


if __name__ == "__main__":
    sys.exit(main())
