#!/usr/bin/python3
"""Plots chosen channels of an output-channel file set into a PNG.

Usage: /usr/bin/python3 scripts/plot_channels.py [--window T0 T1] BASE OUT.png NAME [NAME ...]

BASE is the output file name the run was given (BASE.inf holds the channel
names, one per line; BASE_01.out, BASE_02.out, ... hold the case's title
line, then rows of the time and up to ten channels). Channels are named as
in BASE.inf. The figure is titled with the case's title line and has one
axis per unit: kV (names beginning with V), kA (I), MW (P, S1W), Mvar (Q,
S1Q), per unit of the machine's 1100 MVA (S2W, S2Q), pole states (BR: 2
open, 0 closed; each further pole of an axis drawn 0.15 higher, so that
each opening shows), the fault type code (FAULTTYPE). --window draws the
times T0 to T1 (seconds) only. A channel name with a blank in it is listed
quoted ('V_LL pt1'), as it is given back.

Exit status: 0 drawn; 2 a wrong argument, base name, channel name or
window (the message lists the channels there are); 3 no matplotlib (Debian's
python3-matplotlib), so no plot.
"""
import glob
import os
import re
import signal
import sys

NO_PLOT_LIBRARY = 3
POLES = "pole state (2 open, 0 closed)"
# Pole states are all 0 or 2: each further pole trace of an axis is drawn
# this much higher, so that none hides another and each opening shows.
POLE_LIFT = 0.15
# Points of white around a mark's label, and between two labels' boxes.
LABEL_PAD = 1.0
LABEL_GAP = 1.0
# The marks' labels stand in a band along the top of the first axis, kept
# clear of its traces; the band takes at most this share of the axis.
LABEL_BAND = 0.5
# Inches from the figure's top edge to its title. At the library's own
# height, a fraction of the figure's, a tall figure's title comes down
# over its top axis, since the layout leaves room for the title's height
# only.
TITLE_TOP = 0.1


class Refused(Exception):
    """A wrong request: its message is all the user needs to see."""


def as_text(text):
    """The text as it stands: the plotting library takes what lies between
    two $ for a formula (a title 'Case $x^$ study' then draws nothing and
    stops the script), and draws a $ escaped as \\$ as the $ it is."""
    return text.replace("$", r"\$")


def unit_of(name):
    if name.startswith("BR"):
        return POLES
    if name == "FAULTTYPE":
        return "fault type code"
    if name in ("S2W", "S2Q"):
        return "per unit of 1100 MVA"
    if name.startswith("V"):
        return "kV"
    if name.startswith("I"):
        return "kA"
    if name.startswith("P") or (name.startswith("S") and name.endswith("W")):
        return "MW"
    if name.startswith("Q") or (name.startswith("S") and name.endswith("Q")):
        return "Mvar"
    return "unit not known"


# A number too small for two exponent digits is written without its E
# (0.12345678901234-100).
_BARE_EXPONENT = re.compile(r"(?<=[0-9.])([+-][0-9]+)$")


def number(text):
    try:
        return float(text)
    except ValueError:
        return float(_BARE_EXPONENT.sub(r"E\1", text.replace("D", "E").replace("d", "e")))


def load(base):
    """The title line, the times and every channel's values, by name, and
    what was cut: a run that did not end (interrupted, killed) leaves files
    whose last row may be cut short, and files that hold fewer rows than
    others. Only the rows every file holds whole are taken; each file cut or
    short is named in one line of the list returned."""
    try:
        with open(base + ".inf") as f:
            names = [line.strip() for line in f if line.strip()]
    except OSError:
        raise Refused(f"no output files named {base}: {base}.inf cannot be read")
    paths = sorted(glob.glob(glob.escape(base) + "_[0-9][0-9].out"))
    if not paths:
        raise Refused(f"no output files named {base}: there is no {base}_01.out")
    title, files = "", []
    for path in paths:
        # Read as bytes, which Python turns into numbers as it does text,
        # several times faster.
        with open(path, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        # A whole file ends with its last row's line end.
        cut = lines.pop()
        title = title or (lines[0] if lines else cut).decode("utf-8", "replace").strip()
        columns = columns_of(path, lines[1:])
        files.append((path, columns, len(lines) + 1 if cut.strip() and lines else None))
    count = [len(columns[0]) if columns else 0 for _, columns, _ in files]
    whole, most = min(count), max(count)
    cuts = []
    for (path, _, line), rows in zip(files, count):
        if line is not None:
            cuts.append(f"{path} is cut short in row {rows + 1} (line {line})")
        elif rows < most:
            cuts.append(f"{path} ends after row {rows}, where others go on")
    t = files[0][1][0][:whole] if files[0][1] else []
    if cuts and t:
        cuts.append(f"the rows every file holds whole are drawn: {whole}, up to {t[-1]:g} s")
    columns = [c[:whole] for _, file_columns, _ in files for c in file_columns[1:]]
    # A channel file holds no more channels than the names; the names
    # beyond its columns have no values.
    return title, t, {n: columns[k] for k, n in enumerate(names) if k < len(columns)}, cuts


def columns_of(path, body):
    """The columns of a file's rows (its lines after the title), the time
    first. The program writes every row in the same fixed width: such a
    file is read in one piece; any other row by row, saying which line is
    no row of numbers or holds a number too many or too few."""
    if body and len(set(map(len, body))) == 1 and body[0].strip():
        width = len(body[0].split())
        try:
            values = list(map(float, b" ".join(body).split()))
        except ValueError:
            values = []
        if width and len(values) == width * len(body):
            return [values[j::width] for j in range(width)]
    rows = []
    for k, line in enumerate(body, start=2):
        if not line.strip():
            continue
        try:
            rows.append(list(map(float, line.split())))
        except ValueError:
            try:
                rows.append([number(x.decode("latin-1")) for x in line.split()])
            except ValueError:
                raise Refused(f"{path} line {k} is not a row of numbers")
        if len(rows[-1]) != len(rows[0]):
            raise Refused(f"{path} line {k} holds {len(rows[-1])} numbers, the rows before it {len(rows[0])}")
    return [list(c) for c in zip(*rows)]


def named(names):
    """Channel names as a shell takes them back: a name with a blank in it
    quoted ('V_LL pt1')."""
    return ", ".join(f"'{n}'" if " " in n or "\t" in n else n for n in names)


def parse(argv):
    args = list(argv[1:])
    window = None
    if args[:1] == ["--window"]:
        try:
            window = (float(args[1]), float(args[2]))
        except (IndexError, ValueError):
            raise Refused("--window needs two times in seconds: --window T0 T1")
        if not window[0] < window[1]:
            raise Refused(f"--window {args[1]} {args[2]}: the first time must be below the second")
        args = args[3:]
    if len(args) < 3 or args[0].startswith("-"):
        raise Refused(__doc__.strip())
    return window, args[0], args[1], args[2:]


def draw(title, t, channels, wanted, png, window, marks=()):
    """Draws the figure; marks are (time, label) pairs drawn as vertical
    lines across every axis, labelled at the top of the first."""
    try:
        import matplotlib

        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("plot_channels.py: matplotlib is not installed (Debian: python3-matplotlib); no plot drawn", file=sys.stderr)
        return NO_PLOT_LIBRARY
    keep = [k for k, x in enumerate(t) if window is None or window[0] <= x <= window[1]]
    tt = [t[k] for k in keep]
    units = []
    for n in wanted:
        if unit_of(n) not in units:
            units.append(unit_of(n))
    height = 1.2 + 2.6 * len(units)
    fig, axes = plt.subplots(len(units), 1, sharex=True, figsize=(10, height), squeeze=False)
    for ax, unit in zip(axes[:, 0], units):
        shown = [n for n in wanted if unit_of(n) == unit]
        for k, n in enumerate(shown):
            lift = POLE_LIFT * k if unit == POLES else 0.0
            label = f"{n} +{lift:g}" if lift else n
            ax.plot(tt, [channels[n][i] + lift for i in keep], label=as_text(label), linewidth=0.8)
        ax.set_ylabel(unit)
        # Two states only: both always shown, so that a flat line reads.
        if unit == POLES:
            ax.set_ylim(-0.3, 2.3 + POLE_LIFT * (len(shown) - 1))
            ax.set_yticks([0, 2])
        ax.grid(True, linewidth=0.3)
        # Beside the axis, where no trace is; the layout makes room for it.
        ax.legend(loc="upper left", bbox_to_anchor=(1.0, 1.0), fontsize="small")
    axes[-1, 0].set_xlabel("time (s)")
    axes[-1, 0].set_xlim(tt[0], tt[-1])
    fig.suptitle(as_text(title), y=1.0 - TITLE_TOP / height, va="top")
    fig.tight_layout()
    # The labels go where the layout has put the axes.
    place_marks(fig, axes[:, 0], [(x, label) for x, label in marks if tt[0] <= x <= tt[-1]])
    try:
        fig.savefig(png, dpi=120)
    except KeyboardInterrupt:
        # A figure cut short is no figure.
        try:
            os.remove(png)
        except OSError:
            pass
        raise
    return 0


def _meet(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def place_marks(fig, axes, marks):
    """Draws each (time, label) mark as a dashed line across every axis and
    sets its label along the top of the first, right of its line (left of
    it where the axis ends first). A label that would meet one placed before
    it (two breakers opening within a millisecond) goes below that one or,
    with the band full, to its right: no two labels' boxes meet. The first
    axis' upper limit is then raised until its traces end below the lowest
    label, so that no label covers a trace."""
    if not marks:
        return
    renderer = fig.canvas.get_renderer()
    top = axes[0]
    frame = top.get_window_extent(renderer)
    t0, t1 = top.get_xlim()
    px = fig.dpi / 72.0  # pixels a point
    # Around a label's text: its white box and half the gap to the next.
    margin = (LABEL_PAD + LABEL_GAP / 2) * px
    floor = frame.y1 - LABEL_BAND * frame.height
    placed = []  # the labels' boxes, margins included, in pixels: (x0, y0, x1, y1)
    for x, label in sorted(marks):
        for ax in axes:
            ax.axvline(x, color="0.3", linestyle="--", linewidth=0.7)
        note = top.annotate(as_text(label), (x, 1.0), xycoords=("data", "axes fraction"), xytext=(0, 0),
                            textcoords="offset points", va="top", ha="left", fontsize="small", color="0.2",
                            bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": LABEL_PAD})
        text = note.get_window_extent(renderer)
        w, h = text.width + 2 * margin, text.height + 2 * margin
        line = frame.x0 + (x - t0) / (t1 - t0) * frame.width
        # The text 2 points beside its line and below the axis' top.
        left, highest = line + 2 * px - margin, frame.y1 - 2 * px + margin
        if left + w > frame.x1:
            left = line - 2 * px + margin - w
        while True:
            beside = [b for b in placed if b[0] < left + w and left < b[2]]
            tops = [highest] + sorted((b[1] for b in beside if b[1] < highest), reverse=True)
            fits = [y for y in tops
                    if y - h >= floor and not any(_meet((left, y - h, left + w, y), b) for b in beside)]
            if fits or not beside:
                spot = fits[0] if fits else highest
                break
            left = max(b[2] for b in beside)
        placed.append((left, spot - h, left + w, spot))
        note.xyann = ((left + margin - line) / px, (spot - margin - frame.y1) / px)
    # The band down to the lowest label, and a label's gap below it.
    band = frame.y1 - min(b[1] for b in placed) + LABEL_GAP * px
    lo, hi = top.get_ylim()
    top.set_ylim(lo, lo + (hi - lo) * frame.height / max(frame.height - band, 1.0))


def main(argv):
    try:
        window, base, png, wanted = parse(argv)
        title, t, channels, cuts = load(base)
        for cut in cuts:
            print(f"plot_channels.py: {cut}", file=sys.stderr)
        unknown = [n for n in wanted if n not in channels]
        if unknown:
            raise Refused(
                f"no channel named {named(unknown)} in {base}.inf; its channels are: {named(channels)}"
            )
        if not t:
            raise Refused(f"{base}_01.out holds no rows")
        if window is not None and not any(window[0] <= x <= window[1] for x in t):
            raise Refused(f"--window {window[0]:g} {window[1]:g} holds no sample: the run covers {t[0]:g} to {t[-1]:g} s")
    except Refused as e:
        print(f"plot_channels.py: {e}", file=sys.stderr)
        return 2
    return draw(title, t, channels, wanted, png, window)


def run(main, argv):
    """main(argv)'s status. Ctrl-C ends the script as the signal ends a
    program, with no traceback: the shell, or ./run-case, says what was
    stopped; so does a reader of its output that goes away."""
    try:
        status = main(argv)
        # Written out here, where a reader gone is still caught.
        sys.stdout.flush()
        return status
    except KeyboardInterrupt:
        sys.stdout.flush()
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGINT)
        return 130
    except BrokenPipeError:
        # The reader of the output has gone (a pipe into head): what is
        # left to print goes nowhere, and the exit flushes nothing.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1


if __name__ == "__main__":
    sys.exit(run(main, sys.argv))
