#!/usr/bin/python3
"""Reference values of the analog filter design, the transfer-function
blocks and the frequency scanner's transform, filter and sequences.

Writes, into the folder given (default tests/fixtures/models/control):

filter_design_reference.txt
  The analog designs by SciPy (signal.butter / signal.cheby1 with
  analog=True) and their response by signal.freqs on a log grid from
  W0/100 to 100 W0:
    - Butterworth low-pass and high-pass, orders 1 to 10, -3 dB at W0;
    - Chebyshev low-pass and high-pass, orders 1 to 10, whose -3 dB point
      lies at W0: the ripple edge at W0 / cosh(acosh(1/eps)/N) (low-pass)
      or W0 cosh(acosh(1/eps)/N) (high-pass), eps = sqrt(10^(rp/10) - 1);
    - Butterworth band-pass and band-stop of total order N = 2 .. 10 (SciPy
      order N/2) with the edges W0 (sqrt(1 + 1/(4 Q^2)) -+ 1/(2 Q)), times
      (-1)^(N/2) (the sign of the product of the prototype's poles).
  Per case a line "case KIND BAND N RIPPLE W0 Q", then one line
  "w re(H) im(H)" per grid point.

transfer_function_reference.txt
  Continuous transfer functions discretised by the bilinear transform in
  state-space form (signal.zpk2ss or tf2ss, signal.cont2discrete with
  method='bilinear', signal.dlsim from zero state), driven by an input
  sampled every DT: Butterworth low-passes of orders 1 to 10, a
  Butterworth high-pass of order 4 (numerator of the denominator's order)
  and a lead-lag. Per case "tf N W DT", "numc" and "denc" (coefficients in
  ascending powers of s/W), then "k u y" per sample. Polynomial bilinear
  with lfilter loses digits above order 4, so the state-space route is
  used throughout. H(s/W) sampled every DT is H(s) sampled every W DT
  under the bilinear transform, so the references are computed on the
  normalised functions, whose state-space forms are well scaled.

aa_filter_reference.txt
  The scanner's sixth-order low-pass 1 / (C0 + C1 (s/wc) + ... + C6
  (s/wc)^6) discretised the same way, for the Butterworth coefficients and
  for those of (s+1)^5 (s+2) / 2 (DC gain 1/2): "aaf FC DT C0 .. C6", then
  "k u y".

aa_tables_reference.txt
  For nu = j/216, j = 1 .. 255: 1/|H(j nu)| and -unwrap(angle H(j nu)) of
  butter(6, 1, analog=True): "j gain lag".

fft_bins_reference.txt
  numpy.fft.fft of y(n) = sin(0.7 n + 0.013 n^2) + 0.3 cos(2.1 n) + 0.1 for
  M = 16 .. 512 samples: per M a line "spectrum M", then for m = 1 .. M/2-1
  "m 2|Y(m)|/M angle(Y(m))", then "dc" with sign(Re Y0) |Y0 + conj(Y(M/2))|/M.

sequences_reference.txt
  Symmetrical components by the NumPy matrix [[1,a,a^2],[1,a^2,a],[1,1,1]]/3
  of phasors MA e^(i PA) ... given per harmonic: "h MA PA MB PB MC PC |S1|
  arg S1 |S2| arg S2 |S0| arg S0".

Run with Debian's Python:
  /usr/bin/python3 tests/reference/filters_scanner_reference.py
"""
import math
import os
import sys

import numpy as np
from scipy import signal

W0 = 2.0 * np.pi * 50.0
GRID = np.logspace(-2.0, 2.0, 33) * W0
BAND_Q = 2.0


def cheby_edge(n, rp):
    eps = math.sqrt(10.0 ** (rp / 10.0) - 1.0)
    return math.cosh(math.acosh(1.0 / eps) / n)


def design_cases():
    out = []
    for n in range(1, 11):
        out.append((1, 1, n, 0.0, W0, 0.0, signal.butter(n, W0, "low", analog=True, output="ba"), 1.0))
        out.append((1, 2, n, 0.0, W0, 0.0, signal.butter(n, W0, "high", analog=True, output="ba"), 1.0))
        out.append((2, 1, n, 1.0, W0, 0.0,
                    signal.cheby1(n, 1.0, W0 / cheby_edge(n, 1.0), "low", analog=True, output="ba"), 1.0))
        out.append((2, 2, n, 0.5, W0, 0.0,
                    signal.cheby1(n, 0.5, W0 * cheby_edge(n, 0.5), "high", analog=True, output="ba"), 1.0))
    r = math.sqrt(1.0 + 1.0 / (4.0 * BAND_Q * BAND_Q))
    edges = [W0 * (r - 1.0 / (2.0 * BAND_Q)), W0 * (r + 1.0 / (2.0 * BAND_Q))]
    for n in range(2, 11, 2):
        sign = (-1.0) ** (n // 2)
        out.append((1, 3, n, 0.0, W0, BAND_Q, signal.butter(n // 2, edges, "bandpass", analog=True, output="ba"), sign))
        out.append((1, 4, n, 0.0, W0, BAND_Q, signal.butter(n // 2, edges, "bandstop", analog=True, output="ba"), sign))
    return out


def write_designs(path):
    with open(path, "w") as f:
        for kind, band, n, rp, w0, q, (b, a), sign in design_cases():
            f.write("case %d %d %d %.17g %.17g %.17g\n" % (kind, band, n, rp, w0, q))
            _, h = signal.freqs(b, a, worN=GRID)
            for w, v in zip(GRID, sign * h):
                f.write("%.17e %.17e %.17e\n" % (w, v.real, v.imag))


def balance(a, b, c):
    """A diagonal similarity that evens out the state-space form's scale."""
    t = np.diag(np.power(2.0, -np.round(np.log2(np.maximum(np.abs(a).max(axis=1), 1e-300)))))
    ti = np.linalg.inv(t)
    return t @ a @ ti, t @ b, c @ ti


def bilinear_response(num, den, dt, u):
    """Bilinear (trapezoidal) discretisation in state-space form, from rest."""
    a, b, c, d = signal.tf2ss(num, den)
    a, b, c = balance(a, b, c)
    ad, bd, cd, dd, _ = signal.cont2discrete((a, b, c, d), dt, method="bilinear")
    _, y, _ = signal.dlsim((ad, bd, cd, dd, dt), u)
    return y[:, 0]


def zpk_response(z, p, k, dt, u):
    a, b, c, d = signal.zpk2ss(z, p, k)
    a, b, c = balance(a, b, c)
    ad, bd, cd, dd, _ = signal.cont2discrete((a, b, c, d), dt, method="bilinear")
    _, y, _ = signal.dlsim((ad, bd, cd, dd, dt), u)
    return y[:, 0]


def tf_input(dt, count):
    t = np.arange(count) * dt
    return np.sin(2.0 * np.pi * 37.0 * t) + 0.5 * (t > 0.003) + 0.3 * np.cos(2.0 * np.pi * 410.0 * t)


def write_transfer_functions(path):
    dt, count, w = 50.0e-6, 400, 2.0 * np.pi * 200.0
    # The higher orders at lower corner frequencies (designs whose corner
    # lies far below the step's rate: designed_filter_corners_scipy.py).
    corner = {7: 2.0 * np.pi * 100.0, 8: 2.0 * np.pi * 40.0, 9: 2.0 * np.pi * 25.0, 10: 2.0 * np.pi * 15.0}
    u = tf_input(dt, count)
    cases = []
    for n in range(1, 11):
        # Normalised Butterworth in powers of s/W; the reference from the
        # filter's poles scaled to W.
        wn = corner.get(n, w)
        z, p, k = signal.butter(n, 1.0, analog=True, output="zpk")
        bn, an = signal.zpk2tf(z, p, k)
        cases.append((n, wn, bn, an, zpk_response(z, p, k, wn * dt, u)))
    z, p, k = signal.butter(4, 1.0, "high", analog=True, output="zpk")
    bn, an = signal.zpk2tf(z, p, k)
    cases.append((4, w, bn, an, zpk_response(z, p, k, w * dt, u)))
    # 3 (1 + 0.5 s/W) / (1 + 2 s/W): a lead-lag with a direct feed-through.
    bn, an = np.array([1.5, 3.0]), np.array([2.0, 1.0])
    cases.append((1, w, bn, an, bilinear_response(bn, an, w * dt, u)))
    with open(path, "w") as f:
        for n, w, bn, an, y in cases:
            numc = np.zeros(11)
            denc = np.zeros(11)
            # SciPy's coefficients run from the highest power down.
            numc[: len(bn)] = np.asarray(bn, dtype=float)[::-1]
            denc[: len(an)] = np.asarray(an, dtype=float)[::-1]
            f.write("tf %d %.17g %.17g\n" % (n, w, dt))
            f.write("numc " + " ".join("%.17e" % v for v in numc) + "\n")
            f.write("denc " + " ".join("%.17e" % v for v in denc) + "\n")
            for k in range(count):
                f.write("%d %.17e %.17e\n" % (k, u[k], y[k]))


BUTTER6 = [1.0, 3.863703305156273, 7.464101615137755, 9.141620172685641, 7.464101615137755, 3.863703305156273, 1.0]


def write_aa_filter(path):
    dt, count, fc = 50.0e-6, 600, 337.5
    u = tf_input(dt, count) + 0.2 * np.sin(2.0 * np.pi * 1500.0 * np.arange(count) * dt)
    wc = 2.0 * np.pi * fc
    other = np.polymul(np.poly1d([1.0, 1.0]) ** 5, np.poly1d([1.0, 2.0])).coeffs[::-1] / 2.0
    with open(path, "w") as f:
        for c in (BUTTER6, list(other)):
            c = np.asarray(c, dtype=float)
            # 1 / sum c_k s^k, highest power first for SciPy, at wc dt.
            y = bilinear_response([1.0], c[::-1], wc * dt, u)
            f.write("aaf %.17g %.17g " % (fc, dt) + " ".join("%.17e" % v for v in c) + "\n")
            for k in range(count):
                f.write("%d %.17e %.17e\n" % (k, u[k], y[k]))


def write_aa_tables(path):
    b, a = signal.butter(6, 1.0, analog=True)
    nu = np.arange(1, 256) / 216.0
    _, h = signal.freqs(b, a, worN=nu)
    lag = -np.unwrap(np.angle(h))
    with open(path, "w") as f:
        for j in range(255):
            f.write("%d %.17e %.17e\n" % (j + 1, 1.0 / abs(h[j]), lag[j]))


def write_spectrum(path):
    with open(path, "w") as f:
        for e in range(4, 10):
            m = 2 ** e
            n = np.arange(m)
            y = np.sin(0.7 * n + 0.013 * n * n) + 0.3 * np.cos(2.1 * n) + 0.1
            big = np.fft.fft(y)
            f.write("spectrum %d\n" % m)
            for k in range(1, m // 2):
                f.write("%d %.17e %.17e\n" % (k, 2.0 * abs(big[k]) / m, np.angle(big[k])))
            y0 = big[0]
            f.write("dc %.17e\n" % (np.sign(y0.real) * abs(y0 + np.conj(big[m // 2])) / m))


def write_sequences(path):
    a = np.exp(2j * np.pi / 3.0)
    t = np.array([[1, a, a * a], [1, a * a, a], [1, 1, 1]]) / 3.0
    rows = [
        (1.0, 0.3, 1.0, 0.3 - 2.0 * np.pi / 3.0, 1.0, 0.3 + 2.0 * np.pi / 3.0),  # positive sequence
        (2.0, -1.0, 2.0, -1.0, 2.0, -1.0),                                      # zero sequence
        (1.5, 0.2, 0.7, 2.5, 0.4, -2.9),
        (0.0, 0.0, 0.0, 0.0, 0.0, 0.0),
        (3.0, 3.0, 1.0, -0.5, 2.0, 1.2),
    ]
    with open(path, "w") as f:
        for h, (ma, pa, mb, pb, mc, pc) in enumerate(rows, start=1):
            v = np.array([ma * np.exp(1j * pa), mb * np.exp(1j * pb), mc * np.exp(1j * pc)])
            s1, s2, s0 = t @ v
            f.write("%d " % h + " ".join("%.17e" % x for x in (ma, pa, mb, pb, mc, pc)))
            for s in (s1, s2, s0):
                f.write(" %.17e %.17e" % (abs(s), np.angle(s) if abs(s) >= 1e-20 else 0.0))
            f.write("\n")


def main(folder):
    write_designs(os.path.join(folder, "filter_design_reference.txt"))
    write_transfer_functions(os.path.join(folder, "transfer_function_reference.txt"))
    write_aa_filter(os.path.join(folder, "aa_filter_reference.txt"))
    write_aa_tables(os.path.join(folder, "aa_tables_reference.txt"))
    write_spectrum(os.path.join(folder, "fft_bins_reference.txt"))
    write_sequences(os.path.join(folder, "sequences_reference.txt"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "tests/fixtures/models/control")
