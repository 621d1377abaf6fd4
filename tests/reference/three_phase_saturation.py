#!/usr/bin/python3
"""Hand values of the three-phase magnetising saturation for the compiled
case's bank (241.6666666666664 MVA, 132.72878543481067 kV, air-core
reactance 0.2 pu, knee 1.25 pu, 60 Hz, magnetising current 1 %).

The characteristic, written out from its definition: the air-core
inductance La = X V^2 / (S w), the rated peak current Ipk = Im S sqrt 2 / V,
the rated peak flux lr = sqrt 2 V / w and the knee flux lk = Vk lr; the
hyperbola
    i(l) = (d + sqrt(4 La D + d^2)) / (2 La) - i0,   d = |l| - lk,
with D the root of La/lk^2 D^2 + (La Ipk - lr)/lk D + Ipk (La Ipk - lr + lk)
= 0 that puts the rated point (lr, Ipk) on it, and i0 the value at zero flux.

For one phase fed at k times its rated voltage, v = k sqrt 2 V cos(w t + w
DT / 2), the flux at every solved instant is the trapezoidal integral of
the voltages from the run's start (where the branch stood at 0 V) up to and
including that instant, without decay; the peak current of the last period
is the characteristic at the peak flux.

Writes "name value" lines. Run with Debian's Python:
    /usr/bin/python3 tests/reference/three_phase_saturation.py
"""
import sys

import numpy as np

S, V, XAIR, VK, F, IM = 241.6666666666664, 132.72878543481067, 0.2, 1.25, 60.0, 0.01
PER = 400
DT = 1.0 / (F * PER)
W = 2.0 * np.pi * F


def constants():
    la = XAIR * V**2 / (S * W)
    ipk = IM * S * np.sqrt(2.0) / V
    lr = np.sqrt(2.0) * V / W
    lk = VK * lr
    roots = np.roots([la / lk**2, (la * ipk - lr) / lk, ipk * (la * ipk - lr + lk)])
    # The root whose hyperbola passes through the rated point.
    def curve(d_):
        def i(l):
            d = abs(l) - lk
            return (d + np.sqrt(4 * la * d_ + d * d)) / (2 * la) - (-lk + np.sqrt(4 * la * d_ + lk * lk)) / (2 * la)
        return i
    d = min(roots.real, key=lambda r: abs(curve(r)(lr) - ipk) if 4 * la * r + (lr - lk) ** 2 >= 0 else 1e9)
    return la, ipk, lr, lk, d, curve(d)


def peak_current(k, periods):
    *_, i = constants()
    n = periods * PER
    t = np.arange(n) * DT
    v = k * np.sqrt(2.0) * V * np.cos(W * t + W * DT / 2.0)
    full = np.concatenate(([0.0], v))  # the branch's voltage before the first solution
    flux = np.cumsum(DT / 2.0 * (full[1:] + full[:-1]))
    last = flux[-PER:]
    return max(abs(i(l)) for l in last), max(abs(last))


def main(path):
    la, ipk, lr, lk, d, i = constants()
    with open(path, "w") as f:
        f.write("# S=%r V=%r Xair=%r Vk=%r f=%r Im=%r DT=%r\n" % (S, V, XAIR, VK, F, IM, DT))
        for name, x in (("La", la), ("Ipk", ipk), ("lr", lr), ("lk", lk), ("D", d), ("i_at_lr", i(lr))):
            f.write("%s %.17e\n" % (name, x))
        for k in (1.0, 1.5):
            ip, lp = peak_current(k, 3)
            f.write("peak_current_%g %.17e\npeak_flux_%g %.17e\n" % (k, ip, k, lp))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/transformers/three_phase_saturation.txt")
