#!/usr/bin/python3
"""Writes the snapshot reader's findings (tests/fixtures/fuzz/snapshot_reader/)
from its seeds: each is a seed snapshot with one number changed as the
hostile-input runs changed it, which once crashed the program, ran on with
results off by orders of magnitude, dropped a transformer, or made the
reader allocate gigabytes. The ordinary tests replay them
(tests/fuzz/replay_test.cpp); each must now end in the reader's or the
case's fatal stop.

The seeds themselves (tests/fuzz/seeds/snapshot_reader/) are snapshots the
program wrote: "compiled_case" by the compiled case on case/data at 0.59 s
(console answers 0, 1, 0.59, snap, case.map, 1, 1, out, 0, with a finish
time of 0.6 s), "compiled_case_fault" by the same at 0.605 s, during its
fault (a copy of tests/fixtures/snapshot/compiled_case_fault.snp that
tests/fuzz/make_seeds.py makes), "line_kinds" by the line-kinds resume test
(tests/snapshot/snapshot_line_kinds_test.cpp, its first snapshot) and
"small_network" by the snapshot reader test's writer on the small network
of the snapshot tests (tests/snapshot/snapshot_fixture.h) at 1 ms, step 20,
factorised.

Run with Debian's Python 3: /usr/bin/python3 tests/fuzz/make_snapshot_findings.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(HERE, "seeds", "snapshot_reader")
OUT = os.path.join(HERE, "..", "fixtures", "fuzz", "snapshot_reader")


def seed(name):
    with open(os.path.join(SEEDS, name)) as f:
        return f.read().split("\n")


def set_int(lines, after, k, value, skip=1):
    """The k-th (from 0) number of the line `skip` lines after the first
    line that starts with `after` (blanks ignored) becomes value."""
    i = next(n for n, l in enumerate(lines) if l.strip().startswith(after)) + skip
    tokens = lines[i].split()
    tokens[k] = str(value)
    lines[i] = " " + "  ".join(tokens)
    return lines


def write(name, lines):
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, name), "w") as f:
        f.write("\n".join(lines))


def main():
    small = "small_network"
    write("transformer_winding_node_13", set_int(seed(small), "!*** TRANSFORMER DATA", 0, 13, 2))
    write("transformer_winding_node_100000", set_int(seed(small), "!*** TRANSFORMER DATA", 1, 100000, 2))
    write("transformer_subsystem_minus_3", set_int(seed(small), "!*** TRANSFORMER DATA", 1, -3))
    write("branch_to_node_13", set_int(seed(small), "!IET", 1, 13))
    write("branch_to_node_46340", set_int(seed(small), "!IET", 2, 46340))
    write("branch_from_node_minus_3", set_int(seed(small), "!IEF", 0, -3))
    write("record_start_100000", set_int(seed(small), "!THISBR", 0, 100000))
    lines = seed(small)
    i = next(n for n, l in enumerate(lines) if l.strip().startswith("SUBSYS "))
    lines[i] = lines[i].replace("       1               1", "  100000               1")
    write("subsystems_used_beyond_available", lines)
    case = "compiled_case"
    write("node_map_entry_100000", set_int(seed(case), "! MAP", 5, 100000))
    # The machine's first monitored output slot, an index into its block.
    write("store_index_100000", set_int(seed(case), "!RTCI:", 3, 100000, 2))
    # Switching branch 1 of subsystem 1 listed a second time.
    write("switch_listed_twice", set_int(seed(case), "!*** SWITCHING BRANCH DATA", 0, 1, 3))
    # The subsystem of the first harmonic registry entry (its row follows
    # the seven other integer rows).
    write("harmonic_subsystem_minus_3", set_int(seed(case), "!*** HARMONIC SOLUTION DATA", 0, -3, 8))


main()
