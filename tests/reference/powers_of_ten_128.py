#!/usr/bin/python3
"""The 128-bit powers of ten of the formatter's digit generator, in exact
integer arithmetic: for each s from -330 to 350, the mantissa P in
[2^127, 2^128) and the exponent t with P x 2^t <= 10^s < (P + 1) x 2^t
(P cut, never rounded up). Writes tests/fixtures/kernel/powers_of_ten_128.txt,
one line "s hi lo t" per power, hi and lo the mantissa's halves in hex.

Run with Debian's Python: /usr/bin/python3 tests/reference/powers_of_ten_128.py
"""
from fractions import Fraction
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "fixtures" / "kernel" / "powers_of_ten_128.txt"

lines = ["# s hi lo t: 10^s ~ (hi x 2^64 + lo) x 2^t, the mantissa cut to 128 bits"]
for s in range(-330, 351):
    x = Fraction(10) ** s
    # The exponent that puts x / 2^t in [2^127, 2^128).
    t = x.numerator.bit_length() - x.denominator.bit_length() - 128
    while x / Fraction(2) ** t >= 2 ** 128:
        t += 1
    while x / Fraction(2) ** t < 2 ** 127:
        t -= 1
    p = int(x / Fraction(2) ** t)  # floor: x is positive
    lines.append(f"{s} {p >> 64:016x} {p & (2**64 - 1):016x} {t}")
OUT.write_text("\n".join(lines) + "\n")
print(f"wrote {OUT} ({len(lines) - 1} powers)")
