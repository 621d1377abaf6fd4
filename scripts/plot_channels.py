#!/usr/bin/python3
"""Plots chosen channels of an output-channel file set into a PNG.

Usage: /usr/bin/python3 scripts/plot_channels.py BASE OUT.png NAME [NAME ...]

BASE is the output file name the run was given (BASE.inf holds the channel
names, one per line; BASE_01.out, BASE_02.out, ... hold a title line, then
rows of the time and up to ten channels). Channels are named as in
BASE.inf; voltages (names beginning with V) go on the upper axes, all
others on the lower. Needs Debian's python3-matplotlib and python3-numpy.
"""
import glob
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402


def load(base):
    with open(base + ".inf") as f:
        names = [line.strip() for line in f]
    columns, t = [], None
    for path in sorted(glob.glob(base + "_[0-9][0-9].out")):
        data = np.loadtxt(path, skiprows=1, ndmin=2)
        t = data[:, 0]
        columns.append(data[:, 1:])
    values = np.hstack(columns)
    return t, {n: values[:, k] for k, n in enumerate(names)}


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    base, png, wanted = argv[1], argv[2], argv[3:]
    t, channels = load(base)
    unknown = [n for n in wanted if n not in channels]
    if unknown:
        sys.exit("no such channel: " + ", ".join(unknown))
    volts = [n for n in wanted if n.startswith("V")]
    others = [n for n in wanted if not n.startswith("V")]
    groups = [g for g in (volts, others) if g]
    fig, axes = plt.subplots(len(groups), 1, sharex=True, figsize=(10, 3.5 * len(groups)), squeeze=False)
    for ax, group in zip(axes[:, 0], groups):
        for n in group:
            ax.plot(t, channels[n], label=n, linewidth=0.8)
        ax.set_ylabel("kV" if group is volts else "kA, MW, Mvar")
        ax.grid(True, linewidth=0.3)
        ax.legend(loc="upper right", fontsize="small")
    axes[-1, 0].set_xlabel("time (s)")
    fig.tight_layout()
    fig.savefig(png, dpi=120)


if __name__ == "__main__":
    main(sys.argv)
