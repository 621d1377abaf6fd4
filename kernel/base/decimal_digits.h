// Correctly rounded decimal digits of a double for the number formatter:
// a fast generator for results that fit 64 bits (up to 17 significant
// digits, or a fixed count of decimals), exact in integer arithmetic on the
// value's binary mantissa. Ties go to the even digit, as they do in the
// Fortran runtime and the C library. The generator declines the few values
// that lie too near a rounding midpoint for its 128-bit powers of ten to
// decide (exact decimal ties among them); the formatter's general path
// writes those.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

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

// The eight digits of y < 10^8 (leading zeros as '0') as characters in one
// word, the first digit in its lowest byte, so that a little-endian store
// lays them out in order: y split into two halves of four digits, each
// into two pairs, each pair into two digits, all lanes at once. A split
// puts the quotient h in the low lane and the remainder r = w - c h above
// it (by s bits): w 2^s + h (1 - c 2^s), the arithmetic wrapping. The
// reciprocals are exact for their ranges: 109951163 / 2^40 for y / 10^4
// below 10^8, 10486 / 2^20 and 5243 / 2^19 for w / 100 below 10^4, 103 /
// 2^10 for w / 10 below 100.
inline std::uint64_t digit_word(std::uint32_t y) {
  const std::uint64_t w4 = y;
  const std::uint64_t h4 = (w4 * 109951163) >> 40;
  const std::uint64_t w2 = (w4 << 32) + h4 * (1 - (std::uint64_t{10000} << 32));
  const std::uint64_t h2 = ((w2 * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t w1 = (w2 << 16) + h2 * (1 - (std::uint64_t{100} << 16));
  const std::uint64_t h1 = ((w1 * 103) >> 10) & 0x000F000F000F000FULL;
  const std::uint64_t w = (w1 << 8) + h1 * (1 - (std::uint64_t{10} << 8));
  return w | 0x3030303030303030ULL;
}

// The integer field of q < 10^8, with a minus sign when neg (then q <
// 10^7): its digits right-justified in the w (1 to 20) columns at p,
// blanks before them. False, writing nothing, when the columns cannot
// hold the digits and the sign. Inline, for the rows written per sample.
inline bool write_small_field(char* p, std::uint32_t q, bool neg, int w) {
  static_assert(std::endian::native == std::endian::little, "digit words are stored little-endian");
  std::uint64_t d = digit_word(q);
  // The leading zeros are the low bytes that are '0', all but the last
  // digit's.
  const int lz = std::countr_zero((d ^ 0x3030303030303030ULL) | (std::uint64_t{1} << 56)) / 8;
  if (8 - lz + (neg ? 1 : 0) > w) return false;
  const std::uint64_t zeros = (std::uint64_t{1} << (8 * lz)) - 1;
  constexpr std::uint64_t kBlanks = 0x2020202020202020ULL;
  d = (d & ~zeros) | (kBlanks & zeros);
  if (neg) d ^= static_cast<std::uint64_t>(' ' ^ '-') << (8 * (lz - 1));
  if (w >= 8) {
    // Blanks from the start, the last word over the last eight columns.
    for (int i = 0; i < w - 8; i += 8) std::memcpy(p + i, &kBlanks, 8);
    std::memcpy(p + w - 8, &d, 8);
    return true;
  }
  // The last w bytes of the word hold the field: two overlapping stores.
  const std::uint64_t t = d >> (8 * (8 - w));
  if (w >= 4) {
    const auto a = static_cast<std::uint32_t>(t), b = static_cast<std::uint32_t>(t >> (8 * (w - 4)));
    std::memcpy(p, &a, 4);
    std::memcpy(p + w - 4, &b, 4);
  } else if (w >= 2) {
    const auto a = static_cast<std::uint16_t>(t), b = static_cast<std::uint16_t>(t >> (8 * (w - 2)));
    std::memcpy(p, &a, 2);
    std::memcpy(p + w - 2, &b, 2);
  } else {
    *p = static_cast<char>(t);
  }
  return true;
}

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
