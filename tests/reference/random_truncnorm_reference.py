#!/usr/bin/python3
"""Standard deviation of the clipped Gaussian random values.

RANDOM_GAUSS draws normal values, draws again beyond L standard deviations
(the clip held to [1, 10]) and returns the value over L: the truncated
normal distribution scipy.stats.truncnorm(-L, L) scaled by 1 / L.
RANDOM_VALUE of kind 1 maps that [-1, 1] onto [LO, HI]. Writes one row per
clip: L, the standard deviation of RANDOM_GAUSS and that of RANDOM_VALUE on
[0, 1].

Run with Debian's Python:
  /usr/bin/python3 tests/reference/random_truncnorm_reference.py
"""
import sys

from scipy import stats

CLIPS = (1.0, 3.0, 10.0)


def main(path):
    with open(path, "w") as f:
        f.write("# L, standard deviation of RANDOM_GAUSS, of RANDOM_VALUE on [0, 1]\n")
        for clip in CLIPS:
            sd = stats.truncnorm(-clip, clip).std() / clip
            f.write("%r %.17e %.17e\n" % (clip, sd, 0.5 * sd))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/random_truncnorm_reference.txt")
