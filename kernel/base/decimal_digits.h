// Correctly rounded decimal digits of a double for the number formatter:
// a fast generator for results that fit 64 bits (up to 17 significant
// digits, or a fixed count of decimals), exact in integer arithmetic on the
// value's binary mantissa. Ties go to the even digit, as they do in the
// Fortran runtime and the C library. The generator declines the few values
// that lie too near a rounding midpoint for its 128-bit powers of ten to
// decide (exact decimal ties among them); the formatter's general path
// writes those.
#pragma once

#include <cstdint>

namespace ffmt::digits {

// The most significant digits the generator writes.
constexpr int kMaxSignificant = 17;

// av (finite, > 0) rounded to nd significant digits (1 <= nd <= 17):
// av ~ q x 10^(x - nd + 1) with 10^(nd-1) <= q < 10^nd, x the decimal
// exponent of the rounded value. False when the generator declines.
bool significant(double av, int nd, std::uint64_t& q, int& x);

// av (finite, >= 0) x 10^dec rounded to an integer (dec >= 0). False when
// the generator declines, also when the result would not fit 64 bits.
bool scaled(double av, int dec, std::uint64_t& q);

// The count of decimal digits of q (1 for 0).
int digit_count(std::uint64_t q);

// The decimal digits of q (q < 10^n) in exactly n characters, leading
// zeros as needed; returns p + n.
char* write_digits(char* p, std::uint64_t q, int n);

// The generator's power 10^s (kMinPower <= s <= kMaxPower) as a 128-bit
// mantissa hi x 2^64 + lo in [2^127, 2^128), cut, times 2^t: the tests
// check the table against exact arithmetic.
constexpr int kMinPower = -330;
constexpr int kMaxPower = 350;
struct Power {
  std::uint64_t hi = 0, lo = 0;
  int t = 0;
};
Power power_of_ten(int s);

// While false, the formatter writes every digit by its general path; the
// tests set it to compare the two paths field by field.
extern bool g_fast;

// While false, the generator takes the full 128-bit power of ten for every
// value, without first trying its top word alone; the tests set it to
// compare the two.
extern bool g_top;

}  // namespace ffmt::digits
