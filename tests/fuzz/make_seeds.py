#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets from the test fixtures.

Run from anywhere with Debian's Python 3: /usr/bin/python3 tests/fuzz/make_seeds.py
The seeds are committed; run it again when the fixtures it reads change.

Case inputs are up to three files: "main", then "a" and "b" after lines
holding only "%%" (tests/fuzz/fuzz_support.h); file names inside the
fixtures are rewritten to those names.

Of the snapshot reader's seeds it writes those that are snapshot fixtures
(tests/fixtures/snapshot/*.snp) and leaves the others, which the program
wrote (tests/fuzz/make_snapshot_findings.py tells how).
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
FIX = os.path.join(HERE, "..", "fixtures", "input")
SNAPSHOTS = os.path.join(HERE, "..", "fixtures", "snapshot")
OUT = os.path.join(HERE, "seeds")
# The targets whose seeds are all made here.
MADE_HERE = ["list_read", "line_protocol", "case_reader", "link_messages"]

# Item lists of the list-directed reader's fuzz target, by number (LIST_SIGNATURES
# of tests/support/list_items.h).
SIGNATURES = ["i1", "i3", "ia5", "r3", "ra4", "l3", "c2", "t2", "s2", "irt", "ti", "ri", "br"]


def fixture(name):
    with open(os.path.join(FIX, name), "rb") as f:
        return f.read()


def write(target, name, data):
    d = os.path.join(OUT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def bundle(main, a=b"", b=b"", renames=()):
    parts = [main, a, b]
    for old, new in renames:
        parts = [p.replace(old.encode(), new.encode()) for p in parts]
    return b"%%\n".join(p if p.endswith(b"\n") or not p else p + b"\n" for p in parts)


def list_read_seeds():
    lines = fixture("list_read_cases.txt").split(b"\n")
    k = 0
    n = 0
    while k < len(lines):
        line = lines[k]
        k += 1
        if not line.startswith(b"@"):
            continue
        _, sig, count = line[1:].split()
        count = int(count)
        body = b"\n".join(lines[k:k + count])
        k += count
        if sig.decode() not in SIGNATURES:
            continue
        n += 1
        write("list_read", "case_%03d" % n, bytes([SIGNATURES.index(sig.decode())]) + body)


def line_protocol_seeds():
    write("line_protocol", "map_and_pages",
          bundle(fixture("protocol_map.txt"), fixture("protocol_page1.txt"), fixture("protocol_page2.txt"),
                 [("protocol_page1.txt", "a"), ("protocol_page2.txt", "b")]))
    write("line_protocol", "include",
          bundle(fixture("protocol_include.txt"), fixture("protocol include 2.txt"),
                 renames=[("protocol include 2.txt", "a")]))
    write("line_protocol", "lines", bundle(fixture("protocol_lines.txt")))
    write("line_protocol", "skip", bundle(fixture("protocol_skip.txt")))
    write("line_protocol", "dimensions",
          bundle(fixture("dims_map.txt"), fixture("dims_page1.txt"), fixture("dims_include.txt"),
                 [("dims_page1.txt", "a"), ("dims_page2.txt", "a"), ("dims_page3.txt", "a"),
                  ("dims_include.txt", "b")]))


def body_after_time_step(text):
    lines = text.split(b"\n")
    for i, l in enumerate(lines):
        if l.strip().startswith(b"TIME_STEP"):
            return b"\n".join(lines[i + 1:])
    return text


# Dimensions of a first run, one byte each in this order (case_reader_fuzz.cpp).
DIMS = ["NODES", "SUBSYS", "BRANCHES", "SUBSYSPAGE", "NNODES", "NPAGES", "PGBS", "CX", "CXMAP", "STOL", "STOI",
        "STOF", "STOC", "VARS", "CONS", "TX", "TXRX", "WINDINGS", "TRAFOS", "MAXMODES", "TLINES", "TRAVWAVES",
        "TRANSFORMS", "NUMMODES"]
# Those of the section readers' own tests.
TEST_DIMS = dict(NODES=8, SUBSYS=3, BRANCHES=20, SUBSYSPAGE=6, NNODES=40, NPAGES=6, PGBS=3, CX=4, CXMAP=6, STOL=6,
                 STOI=6, STOF=6, STOC=6, VARS=2, CONS=2, TX=4, TXRX=4)


def dims(**given):
    d = dict(TEST_DIMS, **given)
    return bytes(d.get(name, 0) for name in DIMS)


def case_reader_seeds():
    rlc = fixture("readdata_rlc.map")
    page = fixture("readdata_rlc.dat")
    names = [("readdata_rlc.dat", "a")]
    rlc_dims = dims(NODES=3, SUBSYS=1, BRANCHES=4, NNODES=8, SUBSYSPAGE=2, NPAGES=1, PGBS=2, STOF=2, CX=1, CXMAP=2)
    matrices = b"SUBSYSDIM:\n 3 8 8 8\n"
    write("case_reader", "later_run_rlc", b"\x01" + rlc_dims + bundle(rlc, page, renames=names))
    write("case_reader", "first_run_rlc", b"\x00" + rlc_dims + bundle(body_after_time_step(rlc), page, renames=names))
    write("case_reader", "first_run_maps",
          b"\x00" + dims() + bundle(fixture("maps_pages.map"), b"VOLTAGES:\nENDPAGE\n", b"ENDPAGE\n",
                                    [("page_old.dat", "a"), ("page_new.dat", "b"), ("page_empty.dat", "a"),
                                     ("page_long.dat", "b")]))
    write("case_reader", "first_run_branches",
          b"\x00" + dims() + bundle(matrices + fixture("branches_case.map"), fixture("branches_page1.dat"),
                                    fixture("branches_page2.dat"),
                                    [("branches_page1.dat", "a"), ("branches_page2.dat", "b")]))
    write("case_reader", "first_run_voltages",
          b"\x00" + dims() + bundle(matrices + fixture("voltages_case.map"), fixture("voltages_page.dat"),
                                    renames=[("voltages_page.dat", "a")]))
    write("case_reader", "first_run_storage", b"\x00" + dims() + bundle(fixture("storage_case.map")))
    # A transformer section (the two-winding example) and a line section.
    xfmr = os.path.join(HERE, "..", "..", "examples", "xfmr_rl")
    with open(os.path.join(xfmr, "xfmr_rl.map"), "rb") as f:
        xmap = f.read()
    with open(os.path.join(xfmr, "xfmr_rl.dat"), "rb") as f:
        xdat = f.read()
    write("case_reader", "first_run_transformer",
          b"\x00" + dims(NODES=4, SUBSYS=1, BRANCHES=4, WINDINGS=2, TRAFOS=1, NNODES=6, SUBSYSPAGE=1, NPAGES=1,
                          PGBS=10, CX=4, CXMAP=4)
          + bundle(body_after_time_step(xmap), xdat, renames=[("xfmr_rl.dat", "a")]))
    lines_page = (b"BRANCHES:\n" + b"".join(b"%d 0 R 100.0\n" % n for n in range(1, 7)) +
                  b"TLINES:\n 3 0 1 2 60 60 50 1E-6 1E-6\n 1 4 0.2 650 0.25 0.25 /\n"
                  b" 2 5 0.168 380 0.05 0.05 /\n 3 6 0.168 380 0.05 0.05 /\nENDPAGE\n")
    lines_dims = dims(MAXMODES=3, TLINES=2, TRAVWAVES=40, TRANSFORMS=18, NUMMODES=6)
    lines_map = matrices + b"MAP: a\n0 6 1 2 3 1 2 3\n0 2 1 1 1 2 2 2\nENDCASE:\n"
    write("case_reader", "first_run_lines", b"\x00" + lines_dims + bundle(lines_map, lines_page))
    # Values the readers refuse: no finite number, a surge impedance of 0.
    write("case_reader", "first_run_branch_nan",
          b"\x00" + lines_dims + bundle(lines_map, lines_page.replace(b"3 0 R 100.0", b"3 0 RL NaN 1E400")))
    write("case_reader", "first_run_line_surge_zero",
          b"\x00" + lines_dims + bundle(lines_map, lines_page.replace(b"0.168 380 0.05", b"0.168 0.0 0.05", 1)))


# Link messages as the front end sends them: a length word that counts
# itself, then the items; integers of 4 bytes, reals of 8, texts with a NUL.
def message(big, *items):
    order = ">" if big else "<"
    body = b""
    for it in items:
        if isinstance(it, int):
            body += struct.pack(order + "i", it)
        elif isinstance(it, float):
            body += struct.pack(order + "d", it)
        else:
            body += it.encode() + b"\0"
    return struct.pack(order + "i", len(body) + 4) + body


def link_seeds():
    def pgb(i):
        return (6 << 24) | i

    def node(n, s):
        return (9 << 24) | (s << 16) | n

    for big in (False, True):
        m = lambda *items: message(big, *items)
        order = 2 if big else 0
        name = "big" if big else "little"
        write("link_messages", "setup_" + name, bytes([order]) + b"".join([
            m(10, "echo.map"), m(13, "echo"), m(17, 2, 2, 2, 1, 1), m(18, 1, 3, 4, 5, 6), m(18, 2, 1, 7),
            m(20, 1, 3, 11, 12, 13, 1, 1, 2, 0, 1, 21, 0, 1, 3, 1, 0, 2, 2, 1, 2, 2, 1, 4, 2),
            m(20, 2, 1, 31, 0, 0), m(14), m(16, 2, "mr"), m(19)]))
        write("link_messages", "snapshots_" + name, bytes([order]) + b"".join([
            m(15, "snap", 0.002, 2), m(11, "start.snp", 1, 0.1), m(12), m(19)]))
        write("link_messages", "runtime_" + name, bytes([order | 1]) + b"".join([
            m(2, 0), m(2, pgb(3)), m(2, node(1, 1)), m(1, 1), m(6, node(2, 1), 3), m(6, 0, 2), m(4, 1, 2.5),
            m(7, 2, 7.0), m(7, 2, 1.0), m(1, 2), m(5, 4.0e-4), m(3, pgb(3)), m(3, pgb(9)), m(8), m(42, 7), m(1, 1),
            m(0)]))
    write("link_messages", "key_from_the_input", bytes([4]) +
          struct.pack("<i", 0x4B41564C) + struct.pack("<d", 3.141592653589793) + message(False, 19))


# The snapshots among the fixtures, each a seed named after its file:
# "compiled_case_fault" the compiled case on case/data at 0.605 s, during
# its fault (console answers 0, 1, 0.605, snap, case.map, 1, 0, 0, with a
# finish time of 0.61 s).
def snapshot_seeds():
    for name in sorted(os.listdir(SNAPSHOTS)):
        if name.endswith(".snp"):
            with open(os.path.join(SNAPSHOTS, name), "rb") as f:
                write("snapshot_reader", name[:-len(".snp")], f.read())
    renewed_seed()
    held_seed()


# "compiled_case_fault_renewed": the same snapshot in the layout that ends
# with the voltages of the step ends solved again, its subsystem 2 (of 12
# nodes) named renewed with the voltages its step ended with.
def renewed_seed():
    with open(os.path.join(SNAPSHOTS, "compiled_case_fault.snp")) as f:
        lines = f.read().split("\n")
    assert lines[1].endswith("       1")
    lines[1] = lines[1][:-1] + "2"
    end = max(n for n, l in enumerate(lines) if l.startswith("!===="))
    volts = ["%23.16E" % (100.0 * (k % 3 - 1)) for k in range(12)]
    renewed = [" ! The voltages each subsystem's last step ended with, where its end was solved again", " RENEWED:",
               " F", " T", " ".join(volts[:8]), " ".join(volts[8:]), " F", " F", " F"]
    write("snapshot_reader", "compiled_case_fault_renewed", "\n".join(lines[:end] + renewed + lines[end:]).encode())


# "compiled_case_fault_held": that one in the layout that ends with the
# subsystems a switching held too, subsystem 3 named so: the layout whose
# nodes' currents the reader balances.
def held_seed():
    with open(os.path.join(OUT, "snapshot_reader", "compiled_case_fault_renewed")) as f:
        lines = f.read().split("\n")
    assert lines[1].endswith("       2")
    lines[1] = lines[1][:-1] + "3"
    end = max(n for n, l in enumerate(lines) if l.startswith("!===="))
    held = [" ! Whether a switching inside each subsystem's last step held its states (its capacitors' voltages)",
            " HELD:", " F F T F F"]
    write("snapshot_reader", "compiled_case_fault_held", "\n".join(lines[:end] + held + lines[end:]).encode())


if __name__ == "__main__":
    for target in MADE_HERE:
        shutil.rmtree(os.path.join(OUT, target), ignore_errors=True)
    snapshot_seeds()
    list_read_seeds()
    line_protocol_seeds()
    case_reader_seeds()
    link_seeds()
