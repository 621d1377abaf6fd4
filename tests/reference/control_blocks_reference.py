#!/usr/bin/python3
"""Reference responses of the control blocks kept on the run-time store.

Bilinear (Tustin) discretisation by SciPy, which is exactly the trapezoidal
rule, for the blocks integrated that way:
  - first-order lag G / (1 + sT) of a unit step (0 at sample 0, 1 from
    sample 1) and of a sine starting at 0;
  - washout sT / (1 + sT) of a sine plus a half step.
Continuous responses (scipy.signal.lsim of the transfer function, exact for
inputs linear between samples) for the blocks stepped by explicit formulas,
which the tests compare with a tolerance that follows from the step size:
  - second-order low-pass G W^2 / (s^2 + 2 z W s + W^2) of a unit step, with
    the damping z the block uses (its own plus DELT * W);
  - lead-lag G (1 + s T1) / (1 + s T2) of a unit step.
Both continuous inputs rise linearly from 0 at sample 0 to 1 at sample 1,
which is what a block sampling a unit step at every step sees.

Writes one row per sample: n, lag of the step, lag of the sine, washout,
second-order low-pass output, its rate (derivative / W), lead-lag.

Run with Debian's Python:
  /usr/bin/python3 tests/reference/control_blocks_reference.py
"""
import sys

import numpy as np
from scipy import signal

DT = 50.0e-6   # s
STEPS = 400
F_SINE = 60.0  # Hz

POLE_STEP = (2.5, 0.004)   # G, T (s): longer than 5 steps, trapezoidal form
POLE_SINE = (1.0, 0.0025)
WASHOUT_T = 0.002
FILTER = (1.5, 0.4, 2.0 * np.pi * 50.0)  # G, damping, W (rad/s)
LEAD_LAG = (2.0, 0.005, 0.02)            # G, T1, T2 (s)


def main(path):
    n = np.arange(STEPS + 1)
    t = n * DT
    step = np.where(n >= 1, 1.0, 0.0)
    sine = np.sin(2.0 * np.pi * F_SINE * t)
    fs = 1.0 / DT

    g, tc = POLE_STEP
    b, a = signal.bilinear([g], [tc, 1.0], fs=fs)
    pole_step = signal.lfilter(b, a, step)
    g, tc = POLE_SINE
    b, a = signal.bilinear([g], [tc, 1.0], fs=fs)
    pole_sine = signal.lfilter(b, a, sine)
    b, a = signal.bilinear([WASHOUT_T, 0.0], [WASHOUT_T, 1.0], fs=fs)
    washout = signal.lfilter(b, a, sine + 0.5 * step)

    g, z, w = FILTER
    zeta = z + DT * w
    sys2 = signal.lti([g * w * w], [1.0, 2.0 * zeta * w, w * w])
    _, y2, x2 = signal.lsim(sys2, step, t)
    # The rate: dy/dt / W, from the state-space form's derivative.
    rate = np.array([(sys2.to_ss().C @ (sys2.to_ss().A @ xs))[0] for xs in x2]) / w
    g, t1, t2 = LEAD_LAG
    _, ll, _ = signal.lsim(signal.lti([g * t1, g], [t2, 1.0]), step, t)

    with open(path, "w") as f:
        f.write("# DT=%r F_SINE=%r POLE_STEP=%r POLE_SINE=%r WASHOUT_T=%r FILTER=%r LEAD_LAG=%r\n"
                % (DT, F_SINE, POLE_STEP, POLE_SINE, WASHOUT_T, FILTER, LEAD_LAG))
        for k in n:
            f.write("%d %.17e %.17e %.17e %.17e %.17e %.17e\n"
                    % (k, pole_step[k], pole_sine[k], washout[k], y2[k], rate[k], ll[k]))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control/control_blocks_reference.txt")
