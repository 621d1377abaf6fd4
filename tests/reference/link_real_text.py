#!/usr/bin/python3
# Texts that C's "%.4g" writes for the reals the link sends as text; the
# expected column of the real-as-text test. Python's % operator follows C.
values = [0.5, 2.0, 1234567.0, 0.0001234, -3.14159, 1e-05, 100000.0, 12345.0, 99995.0, 0.0, -0.0, 1e300]
for x in values:
    print(repr(x), '%.4g' % x)
