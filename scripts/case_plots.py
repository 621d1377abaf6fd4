#!/usr/bin/python3
"""The compiled case's two figures of a run, and what the run did.

Usage: /usr/bin/python3 scripts/case_plots.py [--summary] MAP BASE
       /usr/bin/python3 scripts/case_plots.py --controls MAP

Run in the run's folder: MAP is its map file, BASE the output file name
the run was given. The operator controls are taken from the map file's
"CX:" and "CXMAP:" sections by the program's own reading rules
(list-directed values: blanks or a comma between them, null values,
"r*c" repeats, a slash, a record read on into the next lines), and the
breakers' openings from the run's pole-state channels. Draws
voltages_and_fault.png (the whole run at the point nearest the fault) and,
when a fault was applied, fault_event.png (the event through the last pole
that interrupted the fault's current, with the breakers that carried it,
their openings and the fault's start and end marked), both titled with the
case's title and the fault, and prints what the run did: the fault, or
why none was applied, when the breakers opened, which of them did not
clear the fault, whether the fault was isolated or which breakers still
feed it, and the program's warnings of the controls. --summary prints the
same and draws nothing.

--controls prints the 37 controls as the program reads them, one
"n CX value" line each (value as Python's repr).

Exit status: 0 drawn; 1 a figure that could not be written; 2 a wrong
argument or output file set; 3 no matplotlib (Debian's python3-matplotlib),
so no figure.
"""
import collections
import math
import os
import sys

# Its neighbour is imported from the clone, which is left as it was: no
# compiled copy is written beside it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import plot_channels  # noqa: E402

CONTROLS = 37
FAULT_TYPES = ["A-G", "B-G", "C-G", "A-B-G", "A-C-G", "B-C-G", "A-B-C-G", "A-B", "C-A", "B-C", "A-B-C"]
# The fault locations' places, CX 19 = 1 .. 9.
PLACES = ["point 1", "bus A", "point 2", "bus B", "point 3", "M1", "point 4", "breaker 5's line side", "M2"]
# What each of the 37 controls sets and the values it takes, as the
# program says when it cannot read one.
TWO_STATE_OPEN = "1 (open) or 0 (closed)"
TIME = "a time in seconds"
CONTROL_MEANINGS = [
    "the machine's mechanical torque, a number (per unit)",
    "source 1's voltage magnitude, a number (kV RMS, line to line)",
    "source 1's phase angle, a number (degrees)",
    "the machine's field voltage, a number (per unit)",
    f"breaker 6's open command, {TWO_STATE_OPEN}",
    f"breaker SW1's open command, {TWO_STATE_OPEN}",
    f"breaker 8's open command, {TWO_STATE_OPEN}",
    f"breaker 7's open command, {TWO_STATE_OPEN}",
    "source 2's phase angle, a number (degrees)",
    "source 2's voltage magnitude, a number (kV RMS, line to line)",
    f"the start of the recordings, {TIME}",
    "station 1's selector, 1 (record) or 0 (no record)",
    "station 3's selector, 1 (record) or 0 (no record)",
    "station 5's selector, 1 (record) or 0 (no record)",
    f"the end of the recordings, {TIME}",
    "station 2's selector, 1 (record) or 0 (no record)",
    "station 4's selector, 1 (record) or 0 (no record)",
    "the fault's ON resistance, a number (ohm)",
    "the fault location, a number 1 to 9",
    "the fault type, a number 0 to 11",
    f"breaker 1's trip time, {TIME}",
    f"breaker 1's manual open switch, {TWO_STATE_OPEN}",
    f"breaker 1's second time, {TIME}",
    f"breaker 2's trip time, {TIME}",
    f"breaker 2's second time, {TIME}",
    f"breaker 2's manual open switch, {TWO_STATE_OPEN}",
    f"the fault's start, {TIME}",
    f"breaker 3's manual open switch, {TWO_STATE_OPEN}",
    f"the fault's duration, {TIME}",
    f"breaker 3's trip time, {TIME}",
    f"breaker 3's second time, {TIME}",
    f"breaker 4's trip time, {TIME}",
    f"breaker 4's second time, {TIME}",
    f"breaker 4's manual open switch, {TWO_STATE_OPEN}",
    f"breaker 5's manual open switch, {TWO_STATE_OPEN}",
    f"breaker 5's trip time, {TIME}",
    f"breaker 5's reclose time, {TIME}",
]
WHOLE_RUN = "voltages_and_fault.png"
# The status of figures left out on request (--summary).
NOT_DRAWN = -1
EVENT = "fault_event.png"


class Unread(Exception):
    """The map file holds what this reading does not follow as the program
    does (an included file, a record it could not read)."""


class NotRead(Unread):
    """A value the program cannot read as the item it reads there."""

    def __init__(self, text, kind):
        super().__init__(f"'{text}' is not an {kind}" if kind == INT else f"'{text}' is not a {kind}")
        self.text = text


# ---- The program's reading of the map file ----------------------------------

SEPARATORS = " \t,/"
INT, REAL = "integer", "real"


def parse_int(text):
    body = text[1:] if text[:1] in ("+", "-") else text
    if not body or not all("0" <= c <= "9" for c in body):
        return None
    v = int(body)
    v = -v if text[0] == "-" else v
    return v if -(2**31) <= v < 2**31 else None


def parse_real(text):
    """A real literal: an optional sign, digits with an optional point (one
    digit at least), then an exponent after E, D or Q, or after its sign
    alone; also INF, INFINITY and NAN."""
    sign = text[:1] if text[:1] in ("+", "-") else ""
    body = text[len(sign):]
    if body.lower() in ("inf", "infinity", "nan"):
        return float(sign + body.lower())
    i = 0
    digits = 0
    while i < len(body) and "0" <= body[i] <= "9":
        i, digits = i + 1, digits + 1
    if i < len(body) and body[i] == ".":
        i += 1
        while i < len(body) and "0" <= body[i] <= "9":
            i, digits = i + 1, digits + 1
    if digits == 0:
        return None
    mantissa, rest = body[:i], body[i:]
    if rest:
        if rest[0].lower() in "edq":
            rest = rest[1:]
        elif rest[0] not in "+-":
            return None
        exponent = rest[1:] if rest[:1] in ("+", "-") else rest
        if not exponent or not all("0" <= c <= "9" for c in exponent):
            return None
        return float(sign + mantissa + "e" + rest)
    return float(sign + mantissa)


class Records:
    """The map file's records from one on, as one read takes them."""

    def __init__(self, lines, k):
        self.lines, self.k, self.i = lines, k, 0
        self.copies = 0  # repeated copies the last read left over

    @property
    def rec(self):
        return self.lines[self.k]

    def at_end(self):
        return self.i >= len(self.rec)

    def next_record(self):
        self.k += 1
        self.i = 0
        if self.k >= len(self.lines):
            raise Unread("the map file ends inside a record of its controls")

    def token(self):
        b = self.i
        while self.i < len(self.rec) and self.rec[self.i] not in SEPARATORS:
            self.i += 1
        return self.rec[b:self.i]


def read_items(src, kinds):
    """One list-directed read of items of the given kinds from src: their
    values, None for an item that keeps what it held."""
    values = [None] * len(kinds)
    start, no_comma, comma = 0, 1, 2
    sep = start
    copies, held = 0, None  # copies of held still to give out; held is (kind, value) or None (null)
    for n, kind in enumerate(kinds):
        if copies > 0:
            copies -= 1
            if held is None:
                continue
            if held[0] != kind:
                raise Unread("a repeated value of another kind")
            values[n] = held[1]
            continue
        null = False
        while True:
            if src.at_end():
                if sep == start:
                    sep = no_comma
                src.next_record()
                continue
            c = src.rec[src.i]
            if c in " \t":
                src.i += 1
                continue
            if c == ",":
                src.i += 1
                if sep == no_comma:
                    sep = comma
                    continue
                sep, null = comma, True
            elif c == "/":
                src.copies = 0
                return values
            break
        if null:
            continue
        r = 1
        j = src.i
        while j < len(src.rec) and "0" <= src.rec[j] <= "9":
            j += 1
        if j > src.i and j < len(src.rec) and src.rec[j] == "*":
            r = parse_int(src.rec[src.i:j])
            if not r:
                raise Unread("a repeat count of 0")
            src.i = j + 1
            if src.at_end() or src.rec[src.i] in SEPARATORS:
                held, copies, sep = None, r - 1, no_comma
                continue
        text = src.token()
        v = parse_int(text) if kind == INT else parse_real(text)
        if v is None:
            raise NotRead(text, kind)
        values[n] = v
        held, copies, sep = (kind, v), r - 1, no_comma
    src.copies = copies
    return values


def holds_more(src):
    """Whether the last record a read took holds values it did not read:
    repeated copies left over, or anything but separators before the
    record's end or a slash."""
    if src.copies > 0:
        return True
    for c in src.rec[src.i:]:
        if c == "/":
            return False
        if c not in " \t,":
            return True
    return False


def more_values(line, number, value, rest):
    """The program's warning of a control line that holds more values than
    it reads."""
    comma = " (a comma separates values, as a blank does)" if rest.lstrip(" \t").startswith(",") else ""
    return (f"line {line} holds more values than are read: CX {number} = {exact(value)}; "
            f"the rest of the line is not read{comma}")


def first_token(line):
    """The first token of the line's 72 columns as the program finds it:
    blanks, tabs, quotes and '#' passed over; it ends at a blank, tab, '='
    or quote. A line of nothing else gives the character in column 72."""
    cols = line[:72].ljust(72)
    i = 0
    while i < 72 and cols[i] in " \t\"'#":
        i += 1
    if i >= 72:
        return cols[71]
    j = i + 1
    while j < 72 and cols[j] not in " \t='\"":
        j += 1
    return cols[i:j]


def is_key(token):
    return token[:1] in ("{", "}") or ":" in token


def read_controls(path, warnings=None):
    """The case's 37 controls as the program reads them: {n: (CX number,
    value)}, control n read from CX(CXMAP(n)). The program's warnings of
    control lines that hold more values than it reads are added to
    warnings."""
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    lines = data.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    lines = [x[:-1] if x.endswith("\r") else x for x in lines]
    cx, cxmap = {}, {}
    pgbs = 0
    key, used = "", 0
    # A value the program could not read: it reads on to the end of the
    # controls' sections, to name the control, and stops there.
    unread = None
    k = 0
    while k < len(lines):
        line = lines[k]
        tok = first_token(line)
        if tok in ENDS or (unread and (tok == "MAP:" or is_key(tok)) and tok not in ("CX:", "CXMAP:")):
            break
        if tok == "INCLUDE":
            raise Unread("the map file includes another file")
        if tok == "MAP:" or is_key(tok):
            if tok not in ("CX:", "CXMAP:"):
                used = 0
            key = tok
            k += 1
            # The descriptions are taken as they stand, one a channel.
            if tok == "PGBList:":
                k += max(pgbs, 0)
            continue
        if line[:1] in ("C", "c") or tok[0] in "!/ ":
            k += 1
            continue
        src = Records(lines, k)
        if key == "CX:":
            try:
                index, value = read_items(src, [INT, REAL])
            except NotRead as e:
                (index,) = read_items(Records(lines, k), [INT])
                if index is None:
                    raise Unread(f"line {k + 1}: {e}")
                unread = unread or (index, k + 1, e.text)
                k = src.k + 1
                continue
            if index is None:
                raise Unread(f"line {k + 1} gives no control number")
            cx[index] = 0.0 if value is None else value
            if warnings is not None and holds_more(src):
                warnings.append(more_values(src.k + 1, index, cx[index], src.rec[src.i:]))
        elif key == "CXMAP:":
            (count,) = read_items(Records(lines, k), [INT])
            if count is None or count <= 0:
                raise Unread(f"line {k + 1} gives no count of CXMAP entries")
            for m, v in enumerate(read_items(src, [INT] * (1 + count))[1:]):
                if v is not None:
                    cxmap[used + m + 1] = v
            used += count
        elif key == "DIMENSIONS:" and tok == "PGBS" and "=" in line:
            try:
                pgbs = int(line.split("=", 1)[1].split()[0])
            except (IndexError, ValueError):
                raise Unread(f"line {k + 1}: PGBS is not a number")
        k = src.k + 1
    if unread:
        number, at, text = unread
        raise Unread(f"line {at}: CX {number} = '{text}' is not a number; {control_of(number, cxmap)}; "
                     "the program stops on this line (\"Error while reading data\")")
    controls = {}
    for n in range(1, CONTROLS + 1):
        number = cxmap.get(n, 0)
        controls[n] = (number, cx.get(number, 0.0))
    return controls


ENDS = ("ENDPAGE", "ENDPAGE:", "ENDCASE", "ENDCASE:", "ENDFILE", "ENDFILE:")


def control_of(number, cxmap):
    """What the control read from CX(number) sets and takes."""
    for n in range(1, CONTROLS + 1):
        if cxmap.get(n) == number:
            return f"CX {number} is {CONTROL_MEANINGS[n - 1]}"
    return f"no control reads CX {number}"


# ---- What the run did -------------------------------------------------------


def nint(x):
    """The nearest whole number, halves away from zero; NaN gives 0."""
    if math.isnan(x):
        return 0
    if x >= 2147483647.0:
        return 2147483647
    if x <= -2147483648.0:
        return -2147483648
    t = int(x)
    f = x - t
    return t + 1 if f >= 0.5 else t - 1 if f <= -0.5 else t


def exact(v):
    """A value as the program's warnings write it."""
    return "nan" if math.isnan(v) else "%.15g" % v


def seconds(v):
    return "%.6g" % v


def point_of(location):
    """The voltage point nearest a fault location (point 1 for none)."""
    return {3: 2, 4: 2, 5: 3, 9: 3, 7: 4, 8: 5}.get(location, 1)


def the_fault(controls, t, channels):
    """(location, type, on, off) of the fault the run applied, or None and
    why there was none."""
    def cx(n):
        return controls[n]

    (nl, loc), (nt, typ), (ns, start), (nd, duration) = cx(19), cx(20), cx(27), cx(29)
    kind = nint(typ)
    if "FAULTTYPE" in channels and channels["FAULTTYPE"] and channels["FAULTTYPE"][0] != kind:
        raise Unread(f"CX {nt} reads {exact(typ)} here, the run's FAULTTYPE was {channels['FAULTTYPE'][0]:g}")
    location = nint(loc)
    if not 1 <= location <= 9:
        return None, f"CX {nl} = {exact(loc)} selects no fault location"
    if math.isnan(typ):
        return None, f"CX {nt} = nan is not a number: fault type 0, none"
    if kind == 0:
        return None, f"CX {nt} = {exact(typ)} selects fault type 0, none"
    if not 1 <= kind <= 11:
        return None, f"CX {nt} = {exact(typ)} selects no fault type"
    if math.isnan(start):
        return None, f"CX {ns} = nan is not a time"
    if math.isnan(duration) or duration <= 0:
        return None, f"CX {nd} = {exact(duration)} is no duration"
    if start > t[-1]:
        return None, f"the fault starts at {seconds(start)} s (CX {ns}), after the run's end at {seconds(t[-1])} s"
    if start + duration <= t[0]:
        return None, f"the fault ends at {seconds(start + duration)} s (CX {ns} + CX {nd}), before the run"
    return (location, kind, max(start, t[0]), start + duration), None


def faulted_phases(kind):
    """The phases whose poles carry the current of a fault of this type."""
    return sorted(set(FAULT_TYPES[kind - 1].replace("G", "").replace("-", "")))


# An opening or closing of a breaker as the summary tells it: when, which
# breaker, the words, the figure's marks ((time, label) pairs) and whether
# it interrupted the fault's current.
Event = collections.namedtuple("Event", "time breaker said marks cleared")


def breaker_events(t, channels, fault):
    """Every opening and closing of breakers 1 to 5, at the output samples,
    in time order, as Events. With a fault (location, type, on, off) an opening
    within it is told by the breaker's poles on the faulted phases, which
    carry the fault's current: the breaker has interrupted it once all of
    them are open, whichever healthy pole opened before them. An opening
    before the fault or after it, or without one, is told by the time its
    last pole opened."""
    events = []
    for b in range(1, 6):
        names = {p: f"BR{b}{p}" for p in "ABC"}
        if not all(n in channels for n in names.values()):
            continue
        was = None
        opening = None  # each pole's first open sample since the breaker began to open
        for i, x in enumerate(t):
            open_poles = {p for p in "ABC" if channels[names[p]][i] > 1.0}
            now = bool(open_poles)
            if was is not None and now != was:
                if now:
                    opening = {}
                else:
                    # A breaker open from the run's start has no opening to tell.
                    if opening is not None:
                        events.append(said_opening(b, opening, fault, t, channels))
                    events.append(Event(x, b, f"breaker {b} closes at {seconds(x)} s", [(x, f"B{b} closes")], False))
                    opening = None
            if opening is not None:
                for p in open_poles:
                    opening.setdefault(p, x)
            was = now
        if opening is not None:
            events.append(said_opening(b, opening, fault, t, channels))
    return sorted(events, key=lambda e: (e.time, e.breaker))


def poles_at(b, told):
    """Breaker b's poles by the times they opened: "phase A at 0.652 s, B
    and C at 0.6548 s", and the figure's marks of those times."""
    groups = {}
    for p in "ABC":
        if p in told:
            groups.setdefault(told[p], []).append(p)
    parts = []
    for x in sorted(groups):
        poles = groups[x]
        word = ("phases " if len(poles) > 1 else "phase ") if not parts else ""
        parts.append(f"{word}{' and '.join(poles)} at {seconds(x)} s")
    marks = [(x, f"B{b} opens {', '.join(groups[x])}") for x in sorted(groups)]
    return ", ".join(parts[:-1]) + (" and " if len(parts) > 1 else "") + parts[-1], marks


# The case's frequency's period: the current a pole still carries at the
# run's end is taken over the last one, and a fault switch opens at a zero
# of its current, up to half of one after the fault's set end.
CYCLE = 1.0 / 60.0


def still_carried(b, poles, fault, t, channels):
    """What the breaker's faulted poles left closed do: carry the fault's
    current to the run's end (its peak over the last cycle, from the
    breaker's current channels), or until the fault ends."""
    off = fault[3]
    word = "phases" if len(poles) > 1 else "phase"
    closed = f"{word} {' and '.join(poles)} {'stay' if len(poles) > 1 else 'stays'} closed"
    if off <= t[-1]:
        return f"{closed} until the fault ends at {seconds(off)} s"
    currents = []
    for p in poles:
        name = f"I{b}{p}"
        if name not in channels:
            return f"{closed} to the run's end"
        last = [abs(v) for x, v in zip(t, channels[name]) if x >= t[-1] - CYCLE]
        currents.append(f"{max(last):.3g} kA")
    return f"{closed}, carrying {' and '.join(currents)} peak in the run's last cycle"


def said_opening(b, opened, fault, t, channels):
    """An opening of breaker b as an Event, from the first sample at which
    each pole was open."""
    first, last = min(opened.values()), max(opened.values())
    whole = len(opened) == 3
    if fault is None or last < fault[2] or first >= fault[3] + CYCLE / 2:
        when = ""
        if fault is not None:
            when = (f", before the fault starts at {seconds(fault[2])} s" if last < fault[2] else
                    f", after the fault ended at {seconds(fault[3])} s")
        if whole:
            return Event(last, b, f"breaker {b} opens at {seconds(last)} s{when}", [(last, f"B{b} opens")], False)
        said, marks = poles_at(b, opened)
        return Event(last, b, f"breaker {b} opens {said}{when}", marks, False)
    phases = faulted_phases(fault[1])
    told = {p: opened[p] for p in phases if p in opened}
    stayed = [p for p in phases if p not in opened]
    if stayed:
        said, marks = poles_at(b, opened)
        return Event(last, b, f"breaker {b} opens {said} and does not clear the fault: "
                     f"{still_carried(b, stayed, fault, t, channels)}", marks, False)
    said, marks = poles_at(b, told)
    return Event(max(told.values()), b, f"breaker {b} opens {said}", marks, True)


# ---- Whether the fault stays fed ---------------------------------------------

# The shipped network as the fault's current finds its way through it: its
# places, what joins each pair (a line, always closed; breakers 1 to 5, by
# their pole channels; SW1 and the machine's breakers 6, 7 and 8, by their
# controls, which hold through the run) and the sources. PLACES names the
# fault locations' places among them.
LINE, SW1, MACHINE = "line", "SW1", "breaker 6"
LINKS = [
    ("bus A", "point 1", 1),
    ("point 1", "M1", LINE),
    ("M1", "M1'", SW1),
    ("M1'", "point 2", LINE),
    ("point 2", "bus B", 2),
    ("bus A", "point 3", 3),
    ("point 3", "M2", LINE),
    ("M2", "point 4", LINE),
    ("point 4", "bus B", 4),
    ("source 2's bus", "breaker 5's line side", 5),
    ("breaker 5's line side", "bus B", LINE),
    ("bus B", "the machine", MACHINE),
]
# Where each source drives, and how the summary names it when no metered
# breaker stands between it and the fault.
SOURCES = {"bus A": "source 1 at bus A", "source 2's bus": "source 2 at its bus",
           "the machine": f"the machine through {MACHINE}"}


def live_sources(controls):
    """The places where a source drives: a source at 0 kV drives nothing,
    and the machine is on bus B only through its three breakers, each
    closed by a control that rounds to 0."""
    live = set()
    if controls[2][1] != 0:
        live.add("bus A")
    if controls[10][1] != 0:
        live.add("source 2's bus")
    if all(nint(controls[n][1]) == 0 for n in (5, 7, 8)):
        live.add("the machine")
    return live


def feeding_paths(node, closed, live):
    """Every path of closed links from the fault's place to a source: the
    source's place and the links' joins on the way."""
    paths = []

    def walk(at, seen, path):
        if at in live:
            paths.append((at, list(path)))
        for a, b, join in LINKS:
            if at in (a, b) and closed(join):
                other = b if at == a else a
                if other not in seen:
                    walk(other, seen | {other}, path + [join])

    walk(node, {node}, [])
    return paths


def fed_through(fault, controls, t, i, channels, live, cache):
    """Whether the fault is fed at sample i, and how: the metered breakers
    through which a path from a source reaches it, each the nearest to the
    fault on its path, with the faulted phases they carry its current on,
    and the sources it reaches through no metered breaker."""
    location, kind = fault[0], fault[1]

    def pole_closed(b, p):
        name = f"BR{b}{p}"
        return name not in channels or channels[name][i] <= 1.0

    key = tuple(pole_closed(b, p) for b in range(1, 6) for p in "ABC")
    if key in cache:
        return cache[key]
    sw1 = nint(controls[6][1]) == 0
    fed_phases, breakers, direct = [], {}, set()
    for p in faulted_phases(kind):
        def closed(join):
            return join in (LINE, MACHINE) or (join == SW1 and sw1) or (isinstance(join, int) and pole_closed(join, p))

        paths = feeding_paths(PLACES[location - 1], closed, live)
        if not paths:
            continue
        fed_phases.append(p)
        # Each way in ends at the fault through the metered breaker nearest
        # it: opening those breakers, and the sources reached through none,
        # would isolate it.
        for source, path in paths:
            metered = [j for j in path if isinstance(j, int)]
            if metered:
                breakers.setdefault(metered[0], set()).add(p)
            else:
                direct.add(SOURCES[source])
    # A fault between phases alone draws no current through one phase.
    grounded = FAULT_TYPES[kind - 1].endswith("G")
    fed = len(fed_phases) >= (1 if grounded else 2)
    cache[key] = (fed, breakers if fed else {}, sorted(direct) if fed else [])
    return cache[key]


def and_list(items):
    return ", ".join(items[:-1]) + (" and " if len(items) > 1 else "") + items[-1]


def said_feeding(fault, controls, t, channels):
    """Whether the breakers left the fault fed, by the pole states from the
    fault's start to its end (or the run's): the words, and the breakers
    that still carry its current. A fault still fed names those breakers,
    with the peak current each carries on the faulted phases its poles
    keep closed since the last pole moved (or over the fault's last cycle,
    when that is longer), and the sources it reaches through no metered
    breaker."""
    location, kind, on, off = fault
    end = min(off, t[-1])
    inside = [i for i, x in enumerate(t) if on <= x <= end]
    if not inside:
        return "", []
    live, cache = live_sources(controls), {}
    states = [fed_through(fault, controls, t, i, channels, live, cache) for i in inside]
    # The last pole of breakers 1 to 5 to move within the fault: from then
    # on the fault is fed as it is at its end, or isolated.
    poles = [channels[f"BR{b}{p}"] for b in range(1, 6) for p in "ABC" if f"BR{b}{p}" in channels]
    last = len(inside) - 1
    while last > 0 and all(c[inside[last - 1]] == c[inside[last]] for c in poles):
        last -= 1
    since = t[inside[last]]
    fed, breakers, direct = states[-1]
    if not fed:
        if not any(state[0] for state in states):
            return "no source feeds the fault", []
        # Isolated by the last pole that left it fed.
        while last > 0 and not states[last - 1][0]:
            last -= 1
        return f"the fault is isolated at {seconds(t[inside[last]])} s", []
    # What each breaker carries on the faulted phases its poles keep closed,
    # since the last pole moved or over the fault's last cycle, whichever
    # is longer: a pole that moves in the last cycle leaves the others'
    # currents as they were.
    window = [i for i in inside if t[i] >= min(since, end - CYCLE)]
    through = []
    for b in sorted(breakers):
        names = [f"I{b}{p}" for p in faulted_phases(kind)
                 if f"I{b}{p}" in channels and (f"BR{b}{p}" not in channels or channels[f"BR{b}{p}"][window[-1]] <= 1.0)]
        peak = max((abs(channels[n][i]) for n in names for i in window), default=None)
        through.append(f"{b} ({peak:.3g} kA peak)" if peak is not None else f"{b}")
    ways = []
    if direct:
        ways.append("by " + and_list(direct))
    if through:
        word = "breaker" if len(through) == 1 else "breakers"
        ways.append(f"through {word} {and_list(through)}")
    start = f"from {seconds(since)} s " if last > 0 else ""
    until = f"until it ends at {seconds(off)} s" if off <= t[-1] else f"to the run's end at {seconds(t[-1])} s"
    return f"{start}the fault stays fed {' and '.join(ways)} {until}", sorted(breakers)


def said_events(events):
    if not events:
        return "no breaker of points 1 to 5 opens"
    return "; ".join(e.said for e in events)


def main(argv):
    try:
        if argv[1:2] == ["--controls"]:
            if len(argv) != 3:
                raise plot_channels.Refused(__doc__.strip())
            warnings = []
            try:
                controls = read_controls(argv[2], warnings)
            except OSError as e:
                raise plot_channels.Refused(f"{argv[2]} cannot be read: {e.strerror}")
            except Unread as e:
                raise plot_channels.Refused(f"{argv[2]}: {e}")
            for w in warnings:
                print(f"case_plots.py: {argv[2]}: {w}", file=sys.stderr)
            for n, (number, value) in controls.items():
                print(n, number, repr(value))
            return 0
        figures = argv[1:2] != ["--summary"]
        args = argv[1:] if figures else argv[2:]
        if len(args) != 2 or args[0].startswith("-"):
            raise plot_channels.Refused(__doc__.strip())
        mapfile, base = args
        title, t, channels, cuts = plot_channels.load(base)
        for cut in cuts:
            print(f"case_plots.py: {cut}", file=sys.stderr)
        if not t:
            raise plot_channels.Refused(f"{base}_01.out holds no rows")
        unknown, controls = None, None
        warnings = []
        try:
            controls = read_controls(mapfile, warnings)
            fault, none = the_fault(controls, t, channels)
        except OSError as e:
            fault, none, unknown = None, None, f"{mapfile} cannot be read ({e.strerror})"
        except Unread as e:
            fault, none, unknown = None, None, f"the controls in {mapfile} are not read here as the program read them ({e})"
        p = point_of(fault[0]) if fault else 1
        wanted = [f"{q}{p}{ph}" for q in "VI" for ph in "ABC"]
        missing = [n for n in wanted + [f"BR{p}{ph}" for ph in "ABC"] if n not in channels]
        if missing:
            raise plot_channels.Refused(f"no channel named {', '.join(missing)} in {base}.inf")
    except plot_channels.Refused as e:
        print(f"case_plots.py: {e}", file=sys.stderr)
        return 2

    try:
        status = draw_and_say(title, t, channels, wanted, p, fault, none, unknown, controls, figures)
        # The program's warnings of the controls, said again where the
        # summary is read: a slip there (a decimal comma) changes the study.
        for w in warnings:
            print(f"Warning in {mapfile}: {w}")
        return status
    except OSError as e:
        print(f"case_plots.py: {e.filename or 'a figure'} cannot be written: {e.strerror}", file=sys.stderr)
        return 1


def breakers_said(breakers):
    """ "breaker 1's", "breakers 1 and 2's", "breakers 1, 2 and 3's" """
    if len(breakers) == 1:
        return f"breaker {breakers[0]}'s"
    return f"breakers {', '.join(map(str, breakers[:-1]))} and {breakers[-1]}'s"


def draw_and_say(title, t, channels, wanted, p, fault, none, unknown, controls, figures=True):
    """Draws the figures (unless told not to) and says what the run did;
    the status of main."""
    events = breaker_events(t, channels, fault)
    if fault:
        location, kind, on, off = fault
        until = f"to {seconds(off)} s" if off <= t[-1] else "to beyond the run's end"
        what = (f"{FAULT_TYPES[kind - 1]} fault at location {location} ({PLACES[location - 1]}) "
                f"from {seconds(on)} s {until}")
    else:
        what = "the fault not known" if unknown else "no fault applied"
    # The figures say which study they show.
    title = f"{title}: {what}" if title else what
    drawn = plot_channels.draw(title, t, channels, wanted, WHOLE_RUN, None) if figures else NOT_DRAWN
    shown = f"point {p}'s voltages, breaker {p}'s currents"
    if fault:
        feeding, feeders = said_feeding(fault, controls, t, channels)
        # The event as the run had it: from before the fault through the
        # last pole that interrupted its current, with the breakers that
        # carried it, those that interrupted it and those that still carry
        # it (the point's own when none did), each with its currents and
        # poles and only their marks.
        cleared = [e for e in events if e.cleared]
        breakers = sorted({e.breaker for e in cleared} | set(feeders)) or [p]
        through = max([min(off, on + 0.15)] + [e.time for e in cleared])
        t0 = max(t[0], on - 0.05)
        t1 = min(t[-1], through + 0.05)
        marks = [(on, "fault on"), (off, "fault off")]
        marks += [m for e in events if e.breaker in breakers for m in e.marks]
        event = wanted[:3]
        event += [f"I{b}{ph}" for b in breakers for ph in "ABC" if f"I{b}{ph}" in channels]
        event += [f"BR{b}{ph}" for b in breakers for ph in "ABC" if f"BR{b}{ph}" in channels]
        if drawn == 0:
            drawn = plot_channels.draw(title, t, channels, event, EVENT, (t0, t1), marks)
            print(f"Plots: {WHOLE_RUN} {EVENT} (fault location {location}: {shown}; "
                  f"the event from {seconds(t0)} to {seconds(t1)} s, {breakers_said(breakers)} currents and poles)")
        print(f"The fault: {FAULT_TYPES[kind - 1]} at location {location} from {seconds(on)} s {until}; "
              f"{said_events(events)}" + (f"; {feeding}" if feeding else ""))
    elif unknown:
        if drawn == 0:
            print(f"Plots: {WHOLE_RUN} (the fault not known: {shown}; no event figure)")
        print(f"The fault is not known: {unknown}; {said_events(events)}")
    else:
        if drawn == 0:
            print(f"Plots: {WHOLE_RUN} (no fault applied: {shown}; no event figure)")
        print(f"No fault applied: {none}; {said_events(events)}")
    return 0 if drawn == NOT_DRAWN else drawn


if __name__ == "__main__":
    sys.exit(plot_channels.run(main, sys.argv))
