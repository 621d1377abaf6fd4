#!/usr/bin/python3
"""Plots chosen channels of an output-channel file set into a PNG.

Usage: /usr/bin/python3 scripts/plot_channels.py [--window T0 T1] BASE OUT.png NAME [NAME ...]

BASE is the output file name the run was given (BASE.inf holds the channel
names, one per line; BASE_01.out, BASE_02.out, ... hold the case's title
line, then rows of the time and up to ten channels). Channels are named as
in BASE.inf. The figure is titled with the case's title line and has one
axis per unit: kV (names beginning with V), kA (I), MW (P, S1W), Mvar (Q,
S1Q), per unit of the machine's 1100 MVA (S2W, S2Q), pole states (BR: 2
open, 0 closed), the fault type code (FAULTTYPE). --window draws the times
T0 to T1 (seconds) only.

Exit status: 0 drawn; 2 a wrong argument, base name, channel name or
window (the message lists the channels there are); 3 no matplotlib (Debian's
python3-matplotlib), so no plot.
"""
import glob
import re
import sys

NO_PLOT_LIBRARY = 3


class Refused(Exception):
    """A wrong request: its message is all the user needs to see."""


def unit_of(name):
    if name.startswith("BR"):
        return "pole state (2 open, 0 closed)"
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
    """The title line, the times and every channel's values, by name."""
    try:
        with open(base + ".inf") as f:
            names = [line.strip() for line in f if line.strip()]
    except OSError:
        raise Refused(f"no output files named {base}: {base}.inf cannot be read")
    paths = sorted(glob.glob(glob.escape(base) + "_[0-9][0-9].out"))
    if not paths:
        raise Refused(f"no output files named {base}: there is no {base}_01.out")
    title, t, columns = "", None, []
    for path in paths:
        with open(path) as f:
            lines = f.read().splitlines()
        title = title or (lines[0].strip() if lines else "")
        rows = []
        for k, line in enumerate(lines[1:], start=2):
            if not line.strip():
                continue
            try:
                rows.append([number(x) for x in line.split()])
            except ValueError:
                raise Refused(f"{path} line {k} is not a row of numbers")
        if t is None:
            t = [r[0] for r in rows]
        elif len(rows) != len(t):
            raise Refused(f"{path} has {len(rows)} rows, {paths[0]} {len(t)}")
        width = len(rows[0]) - 1 if rows else 0
        columns += [[r[j] for r in rows] for j in range(1, width + 1)]
    # A channel file holds no more channels than the names; the names
    # beyond its columns have no values.
    return title, t or [], {n: columns[k] for k, n in enumerate(names) if k < len(columns)}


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
    fig, axes = plt.subplots(len(units), 1, sharex=True, figsize=(10, 1.2 + 2.6 * len(units)), squeeze=False)
    for ax, unit in zip(axes[:, 0], units):
        for n in wanted:
            if unit_of(n) == unit:
                ax.plot(tt, [channels[n][k] for k in keep], label=n, linewidth=0.8)
        ax.set_ylabel(unit)
        # Two states only: both always shown, so that a flat line reads.
        if unit == unit_of("BR"):
            ax.set_ylim(-0.3, 2.3)
            ax.set_yticks([0, 2])
        ax.grid(True, linewidth=0.3)
        ax.legend(loc="upper right", fontsize="small")
    for x, label in marks:
        if not tt[0] <= x <= tt[-1]:
            continue
        for ax in axes[:, 0]:
            ax.axvline(x, color="0.3", linestyle="--", linewidth=0.7)
        top = axes[0, 0]
        top.annotate(label, (x, 1.0), xycoords=("data", "axes fraction"), xytext=(2, -2),
                     textcoords="offset points", rotation=90, va="top", ha="left", fontsize="small", color="0.2",
                     bbox={"facecolor": "white", "edgecolor": "none", "alpha": 0.8, "pad": 1})
    axes[-1, 0].set_xlabel("time (s)")
    axes[-1, 0].set_xlim(tt[0], tt[-1])
    fig.suptitle(title)
    fig.tight_layout()
    fig.savefig(png, dpi=120)
    return 0


def main(argv):
    try:
        window, base, png, wanted = parse(argv)
        title, t, channels = load(base)
        unknown = [n for n in wanted if n not in channels]
        if unknown:
            raise Refused(
                f"no channel named {', '.join(unknown)} in {base}.inf; its channels are: {', '.join(channels)}"
            )
        if not t:
            raise Refused(f"{base}_01.out holds no rows")
        if window is not None and not any(window[0] <= x <= window[1] for x in t):
            raise Refused(f"--window {window[0]:g} {window[1]:g} holds no sample: the run covers {t[0]:g} to {t[-1]:g} s")
    except Refused as e:
        print(f"plot_channels.py: {e}", file=sys.stderr)
        return 2
    return draw(title, t, channels, wanted, png, window)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
