#include "kernel/base/decimal_digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace ffmt::digits {

bool g_fast = true;
bool g_top = true;

namespace {

__extension__ typedef unsigned __int128 u128;

// The powers of ten as 128-bit mantissas, cut (never rounded up), so that
// a product with one is never above the exact product. Exact for
// 0 <= s <= 55, as 5^55 < 2^128. The range covers every scale a double's
// digits need: 17 digits of the smallest subnormal (4.9e-324) scale by
// 10^340, the largest double's first digit by 10^-308.
constexpr int kMaxExactPower = 55;

// Natural numbers in 32-bit limbs, least significant first, enough for
// 2^(128 + 813) > 5^350 x 2^128: only for building the table.
struct Big {
  std::uint32_t w[32] = {};
  int n = 1;
};

constexpr void mul_small(Big& a, std::uint32_t f) {
  std::uint64_t c = 0;
  for (int i = 0; i < a.n; ++i) {
    c += static_cast<std::uint64_t>(a.w[i]) * f;
    a.w[i] = static_cast<std::uint32_t>(c);
    c >>= 32;
  }
  if (c != 0) a.w[a.n++] = static_cast<std::uint32_t>(c);
}

constexpr int bit_length(const Big& a) { return 32 * (a.n - 1) + 32 - std::countl_zero(a.w[a.n - 1]); }

constexpr bool bit_of(const Big& a, int i) { return i >= 0 && i / 32 < a.n && ((a.w[i / 32] >> (i % 32)) & 1U) != 0; }

constexpr void divide_small(Big& a, std::uint32_t d) {
  std::uint64_t r = 0;
  for (int i = a.n - 1; i >= 0; --i) {
    const std::uint64_t cur = (r << 32) | a.w[i];
    a.w[i] = static_cast<std::uint32_t>(cur / d);
    r = cur % d;
  }
  while (a.n > 1 && a.w[a.n - 1] == 0) --a.n;
}

// The first 128 bits of a; returns the bit length of a.
constexpr int first_bits(const Big& a, Power& p) {
  const int len = bit_length(a);
  for (int i = len - 1; i >= len - 128; --i) {
    p.hi = (p.hi << 1) | (p.lo >> 63);
    p.lo = (p.lo << 1) | (bit_of(a, i) ? 1U : 0U);
  }
  return len;
}

// 10^n = 5^n x 2^n takes the first bits of 5^n. 10^-n = 2^-n / 5^n takes
// those of floor(2^M / 5^n), made by dividing by 5 n times (floors of
// successive divisions are the floor of the whole division); M leaves
// more than 128 bits in the quotient at n = -kMinPower.
constexpr std::array<Power, kMaxPower - kMinPower + 1> make_powers() {
  std::array<Power, kMaxPower - kMinPower + 1> table{};
  constexpr int kM = 900;
  Big five;
  five.w[0] = 1;
  Big quotient;
  quotient.n = kM / 32 + 1;
  quotient.w[kM / 32] = 1U << (kM % 32);
  for (int n = 0; n <= kMaxPower || -n >= kMinPower; ++n) {
    if (n > 0) {
      mul_small(five, 5);
      divide_small(quotient, 5);
    }
    if (n <= kMaxPower) {
      Power& p = table[static_cast<std::size_t>(n - kMinPower)];
      p.t = first_bits(five, p) - 128 + n;
    }
    if (n > 0 && -n >= kMinPower) {
      Power& p = table[static_cast<std::size_t>(-n - kMinPower)];
      p.t = first_bits(quotient, p) - kM - 128 - n;
    }
  }
  return table;
}

constexpr std::array<Power, kMaxPower - kMinPower + 1> kPowers = make_powers();

constexpr std::array<std::uint64_t, 20> make_tens() {
  std::array<std::uint64_t, 20> t{};
  t[0] = 1;
  for (std::size_t i = 1; i < t.size(); ++i) t[i] = t[i - 1] * 10;
  return t;
}

constexpr std::array<std::uint64_t, 20> kTens = make_tens();

// A positive finite double as m x 2^e with the mantissa's top bit at bit 63.
struct Binary {
  std::uint64_t m;
  int e;
};

Binary binary(double av) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(av);
  const int be = static_cast<int>(bits >> 52);
  // A normal double's mantissa with its hidden bit moves up by 11 places.
  if (be != 0) return Binary{(bits << 11) | (std::uint64_t{1} << 63), be - 1075 - 11};
  Binary b{bits & ((std::uint64_t{1} << 52) - 1), -1074};
  const int lz = std::countl_zero(b.m);
  b.m <<= lz;
  b.e -= lz;
  return b;
}

// av x 10^s as its integer part i and the next 64 bits f of its fraction.
// The exact value exceeds i + f / 2^64 by less than 2 / 2^64 (the cut
// power and the dropped bits each contribute under 1 / 2^64), and equals
// it when exact is set.
struct Scaled {
  std::uint64_t i = 0, f = 0;
  bool exact = false;
};

bool scale(const Binary& b, int s, Scaled& r) {
  if (s < kMinPower || s > kMaxPower) return false;
  const Power& p = kPowers[static_cast<std::size_t>(s - kMinPower)];
  // The 192-bit product z2:z1:z0 of the mantissa and the power lies in
  // [2^190, 2^192); the value is z x 2^-(128 + k).
  const u128 low = static_cast<u128>(b.m) * p.lo;
  const u128 high = static_cast<u128>(b.m) * p.hi + (low >> 64);
  const auto z0 = static_cast<std::uint64_t>(low);
  const auto z1 = static_cast<std::uint64_t>(high);
  const auto z2 = static_cast<std::uint64_t>(high >> 64);
  const int k = -(b.e + p.t) - 128;
  // An integer part above 64 bits, or a value below about 1/2.
  if (k < 0 || k > 63) return false;
  std::uint64_t dropped = z0;
  if (k == 0) {
    r.i = z2;
    r.f = z1;
  } else {
    r.i = z2 >> k;
    r.f = (z2 << (64 - k)) | (z1 >> k);
    dropped |= z1 << (64 - k);
  }
  r.exact = s >= 0 && s <= kMaxExactPower && dropped == 0;
  return true;
}

// Rounds the scaled value to an integer, or, with drop, to an integer
// after removing its last digit. Ties go to even; false when the value
// lies within the product's error below a midpoint.
bool round_scaled(const Scaled& r, bool drop, std::uint64_t& q) {
  q = r.i;
  u128 rest = r.f;
  u128 half = u128{1} << 63;
  if (drop) {
    q = r.i / 10;
    rest |= static_cast<u128>(r.i % 10) << 64;
    half = u128{5} << 64;
  }
  if (r.exact) {
    if (rest > half || (rest == half && (q & 1U) != 0)) ++q;
    return true;
  }
  // The exact value is above rest and below rest + 2 units.
  if (rest >= half) {
    ++q;
    return true;
  }
  return rest + 4 <= half;
}

// The full product's digits; the formatter's general path writes those it
// declines. Kept apart so that the short path stays a leaf.
[[gnu::noinline]] bool significant_full(const Binary& b, int nd, int xe, std::uint64_t& q, int& x) {
  Scaled r;
  if (!scale(b, nd - 1 - xe, r)) return false;
  const auto nd_u = static_cast<std::size_t>(nd);
  if (r.i >= kTens[nd_u + 1]) return false;
  // One digit more than asked: the exponent is one higher.
  const bool drop = r.i >= kTens[nd_u];
  if (!round_scaled(r, drop, q)) return false;
  x = xe + (drop ? 1 : 0);
  // Rounded up into the next decade.
  if (q == kTens[nd_u]) {
    q = kTens[nd_u - 1];
    ++x;
  }
  return q >= kTens[nd_u - 1] && q < kTens[nd_u];
}

[[gnu::noinline]] bool scaled_full(const Binary& b, int dec, std::uint64_t& q) {
  Scaled r;
  // Below 10^19 the rounded result cannot leave 64 bits.
  if (!scale(b, dec, r) || r.i >= kTens[19]) return false;
  return round_scaled(r, false, q);
}

// The short path: the product with the power's top word alone. Its
// integer part i and 64 fraction bits f lie below the exact value by less
// than 2^(64-k) + 1 units of f, where i has 64 - k bits, and by nothing
// where the power and the product are exact (ties among them): it decides
// every value but those within that of a midpoint or at one, and leaves
// those to the full product. Its margin is 4 units wider than that error,
// so that it decides no value the full product would decline: the two give
// the same results. Integer parts below 10^16 < 2^54 (up to 15 digits and
// the one dropped) leave k >= 9, so that about one value in 2^8 goes on to
// the full product; longer ones go there at once.
constexpr int kMinTopShift = 9;

bool top_product(const Binary& b, int s, std::uint64_t& i, std::uint64_t& f, std::uint64_t& err) {
  if (s < kMinPower || s > kMaxPower) return false;
  const Power& p = kPowers[static_cast<std::size_t>(s - kMinPower)];
  // The value is about z x 2^-(64 + k).
  const int k = -(b.e + p.t) - 128;
  if (k < kMinTopShift || k > 63) return false;
  const u128 z = static_cast<u128>(b.m) * p.hi;
  const auto z1 = static_cast<std::uint64_t>(z);
  const auto z2 = static_cast<std::uint64_t>(z >> 64);
  i = z2 >> k;
  f = (z2 << (64 - k)) | (z1 >> k);
  err = (std::uint64_t{1} << (64 - k)) + 5;
  return true;
}

constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

bool significant_top(const Binary& b, int nd, int xe, std::uint64_t& q, int& x) {
  std::uint64_t i = 0, f = 0, err = 0;
  if (!top_product(b, nd - 1 - xe, i, f, err)) return false;
  const auto nd_u = static_cast<std::size_t>(nd);
  if (i >= kTens[nd_u + 1]) return false;
  int xq = xe;
  if (i >= kTens[nd_u]) {
    // One digit more than asked, dropped: the exponent is one higher and
    // the rest is (i mod 10) x 2^64 + f against the midpoint 5 x 2^64.
    const std::uint64_t i10 = i / 10;
    const std::uint64_t d = i - 10 * i10;
    i = i10;
    ++xq;
    if (d > 5 || (d == 5 && f != 0))
      ++i;
    else if (d > 4 || (d == 4 && f > 0 - err))
      return false;
  } else if (f > kHalf) {
    ++i;
  } else if (f > kHalf - err) {
    return false;
  }
  // Rounded up into the next decade.
  if (i == kTens[nd_u]) {
    i = kTens[nd_u - 1];
    ++xq;
  }
  if (i < kTens[nd_u - 1]) return false;
  q = i;
  x = xq;
  return true;
}

bool scaled_top(const Binary& b, int dec, std::uint64_t& q) {
  std::uint64_t i = 0, f = 0, err = 0;
  if (!top_product(b, dec, i, f, err)) return false;
  if (f > kHalf)
    ++i;
  else if (f > kHalf - err)
    return false;
  q = i;
  return true;
}

}  // namespace

Power power_of_ten(int s) { return kPowers[static_cast<std::size_t>(s - kMinPower)]; }

bool significant(double av, int nd, std::uint64_t& q, int& x) {
  if (nd < 1 || nd > kMaxSignificant || !(av > 0.0) || av > std::numeric_limits<double>::max()) return false;
  const Binary b = binary(av);
  // floor(log10(2^(e + 63))): the decimal exponent x or x - 1.
  const int xe = ((b.e + 63) * 78913) >> 18;
  if (g_top && significant_top(b, nd, xe, q, x)) return true;
  return significant_full(b, nd, xe, q, x);
}

bool scaled(double av, int dec, std::uint64_t& q) {
  if (av == 0.0) {
    q = 0;
    return true;
  }
  if (!(av > 0.0) || av > std::numeric_limits<double>::max() || dec < 0) return false;
  const Binary b = binary(av);
  if (g_top && scaled_top(b, dec, q)) return true;
  return scaled_full(b, dec, q);
}

namespace {

// The digits are built eight at a time in the bytes of one word (see
// digit_word), to be stored as they lie in memory.
static_assert(std::endian::native == std::endian::little, "digit words are stored little-endian");

// The same for the four digits of y < 10^4 in a 32-bit word.
std::uint32_t digit_word4(std::uint32_t y) {
  const std::uint32_t h2 = (y * 5243) >> 19;
  const std::uint32_t w1 = (y << 16) + h2 * (1 - (100U << 16));
  const std::uint32_t h1 = ((w1 * 103) >> 10) & 0x000F000FU;
  const std::uint32_t w = (w1 << 8) + h1 * (1 - (10U << 8));
  return w | 0x30303030U;
}

void store8(char* p, std::uint64_t w) { std::memcpy(p, &w, 8); }
void store4(char* p, std::uint32_t w) { std::memcpy(p, &w, 4); }
void store2(char* p, std::uint32_t w) {
  const auto h = static_cast<std::uint16_t>(w);
  std::memcpy(p, &h, 2);
}

// More than 16 digits, apart, so that the usual lengths need no stack
// frame: beyond 20 (the most of 64 bits) leading zeros, then the leading
// digits' word, its unused bytes overwritten by two words of eight.
[[gnu::noinline]] char* write_long(char* p, std::uint64_t q, int n) {
  if (n > 20) {
    std::memset(p, '0', static_cast<std::size_t>(n - 20));
    p += n - 20;
    n = 20;
  }
  const std::uint64_t lead = q / 100000000;
  const std::uint64_t top = lead / 100000000;
  store8(p, digit_word(static_cast<std::uint32_t>(top)) >> (8 * (24 - n)));
  store8(p + n - 16, digit_word(static_cast<std::uint32_t>(lead - top * 100000000)));
  store8(p + n - 8, digit_word(static_cast<std::uint32_t>(q - lead * 100000000)));
  return p + n;
}

}  // namespace

int digit_count(std::uint64_t q) {
  // floor(log10(2^bits)) is the count or one less; q | 1 makes 0 count as 1
  // and leaves the comparison with the even powers as it is.
  const std::uint64_t q1 = q | 1;
  const int n = ((64 - std::countl_zero(q1)) * 1233) >> 12;
  return n + (q1 >= kTens[static_cast<std::size_t>(n)] ? 1 : 0);
}

char* write_digits(char* p, std::uint64_t q, int n) {
  if (n <= 0) return p;
  if (n <= 4) {
    const auto y = static_cast<std::uint32_t>(q);
    if (n == 1) {
      *p = static_cast<char>('0' + y);
      return p + 1;
    }
    if (n == 2) {
      const std::uint32_t h = (y * 103) >> 10;
      p[0] = static_cast<char>('0' + h);
      p[1] = static_cast<char>('0' + (y - 10 * h));
      return p + 2;
    }
    // Three digits in two overlapping pairs.
    const std::uint32_t w = digit_word4(y) >> (8 * (4 - n));
    if (n == 4) {
      store4(p, w);
    } else {
      store2(p, w);
      store2(p + 1, w >> 8);
    }
    return p + n;
  }
  if (n <= 8) {
    // The last n of eight digits in two overlapping stores of four.
    const std::uint64_t w = digit_word(static_cast<std::uint32_t>(q)) >> (8 * (8 - n));
    store4(p, static_cast<std::uint32_t>(w));
    store4(p + n - 4, static_cast<std::uint32_t>(w >> (8 * (n - 4))));
    return p + n;
  }
  if (n > 16) return write_long(p, q, n);
  // The leading digits' word first, its unused bytes then overwritten by
  // the last eight digits.
  const std::uint64_t lead = q / 100000000;
  store8(p, digit_word(static_cast<std::uint32_t>(lead)) >> (8 * (16 - n)));
  store8(p + n - 8, digit_word(static_cast<std::uint32_t>(q - lead * 100000000)));
  return p + n;
}

}  // namespace ffmt::digits
