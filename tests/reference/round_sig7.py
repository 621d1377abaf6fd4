#!/usr/bin/python3
"""Expected values of ROUND_SIG7, computed in exact decimal arithmetic on the
exact value of each double: the place of rounding is 10^(e - 7) with e the
nearest integer to the decimal logarithm of |x| (taken to 40 digits), and the
value is rounded there with halves away from zero; magnitudes below 1e-30
are kept. Prints the table of tests/kernel/base/utilities_test.cpp, each
result as the nearest double.

Run with Debian's Python: /usr/bin/python3 tests/reference/round_sig7.py
"""
from decimal import Decimal, ROUND_HALF_UP, getcontext

getcontext().prec = 60

CASES = [
    3.14159265358979,
    123456789.0,
    0.000123456789,
    -9.87654321,
    2.0 / 3.0,
    6.02214076e23,
    1.602176634e-19,
    3.16227761234,   # just below sqrt(10): seven decimals
    3.16227771234,   # just above: the logarithm rounds up, six decimals
    12345678.5,      # a half at the units place goes away from zero
    -12345678.5,
    0.15,
    1e-30,
    -2.5e-31,        # below 1e-30: kept
    9.9999e-31,
    0.0,
]


def round_sig7(x):
    a = abs(Decimal(x))
    if a < Decimal(1e-30):
        return x
    e = int(a.log10().quantize(Decimal(1), rounding=ROUND_HALF_UP))
    q = Decimal(10) ** (e - 7)
    r = (a / q).quantize(Decimal(1), rounding=ROUND_HALF_UP) * q
    return float(r) if x >= 0 else -float(r)


for x in CASES:
    print("      {%r, %r}," % (x, round_sig7(x)))
