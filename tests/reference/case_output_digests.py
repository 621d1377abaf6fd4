#!/usr/bin/python3
"""The shipped case's output files (the compiled case run on case/data as
the README runs it), kept as one digest per file so that later builds can
show they write the same files in every byte. Written first by the build
before the switch and model-driven branches were solved by kind; renewed
when the saturable magnetising branches came to be settled inside the
step, which left every file up to the fault as it was, bit for bit, and
moved the channels after it by at most 0.6 % of each channel's peak;
renewed again when the machine came to be held through a knee's step end
solved again with every state held, which left every file up to 0.665 s
as it was and moved the channels after it by at most 1.8 % of each
channel's peak (half of them by less than 0.01 %); renewed again when the
machine came to take its windings to the voltages its steps ended with,
which left the recorders' files as they were, moved every channel but the
machine's power meters by less than 1e-6 of its peak, and its reactive
power S2Q by 0.0010 pu before the fault (0.0045 pu in its first steps),
towards the case's 10 us run (its mean distance from that run from
0.0083 pu to 0.0073 pu; S2W's largest, in the first steps, from 0.054 pu
to 0.028 pu); renewed again when every solution came to take the
machine's own response at its terminals (its q axis and zero sequence),
which left the recorders' files as they were, moved every channel but the
machine's power meters by less than 3e-7 of its peak, and S2W and S2Q by
0.0091 pu and 0.00014 pu at the first sample, by less than 3e-8 pu after
20 ms (S2W's largest distance from the 10 us run in the first 20 ms from
0.0282 pu to 0.0287 pu, its mean there from 0.00250 pu to 0.00246 pu);
renewed again when the machine's rotor came to stand at its load flow's
angle in the time-zero solution, a step back from where it stood, which
moved every channel by less than 4e-8 of its peak and one sample of the
second recorder by one count (the machine is off the network; its power
meters moved by less than 1e-8 pu); renewed again when each recorder's
analogue channels came to carry their own phases (A, B, C for the
voltages and again for the currents, where all were A), which changed
the configuration files' phase fields and nothing else:

  tests/fixtures/case/shipped_output_digests.txt: lines "FILE DIGEST", the
      64-bit FNV-1a digest (hexadecimal) of the file's bytes with the lines
      that tell the date and clock time of the run left out (the
      COMTRADE header's "Date of simulation" and "Time of simulation"
      lines, the configuration's start and trigger stamps).

Run with Debian's Python on the folder of such a run:
    /usr/bin/python3 tests/reference/case_output_digests.py RUN_FOLDER
"""
import os
import re
import sys

FILES = (["out.inf"] + ["out_%02d.out" % f for f in range(1, 8)] +
         ["stn%d%s" % (s, x) for s in range(1, 6) for x in (".hdr", ".cfg", ".dat")])
CLOCK = re.compile(rb"^(Date of simulation|Time of simulation|\d+/\d+/\d+,\d+:\d+:\d+)")


def digest(path):
    h = 0xcbf29ce484222325
    with open(path, "rb") as f:
        for line in f.read().split(b"\n"):
            if CLOCK.match(line):
                continue
            for byte in line + b"\n":
                h = ((h ^ byte) * 0x100000001b3) & 0xffffffffffffffff
    return h


def main(folder, out="tests/fixtures/case"):
    with open(os.path.join(out, "shipped_output_digests.txt"), "w") as f:
        f.write("# 64-bit FNV-1a of each output file of the shipped case, its date and clock lines left out\n")
        for name in FILES:
            f.write("%s %016x\n" % (name, digest(os.path.join(folder, name))))


if __name__ == "__main__":
    main(sys.argv[1])
