#include "kernel/base/decimal_digits.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

namespace ffmt::digits {

bool g_fast = true;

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

constexpr std::array<char, 200> make_pairs() {
  std::array<char, 200> p{};
  for (int i = 0; i < 100; ++i) {
    p[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
    p[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
  }
  return p;
}

constexpr std::array<char, 200> kPairs = make_pairs();

// A positive finite double as m x 2^e with the mantissa's top bit at bit 63.
struct Binary {
  std::uint64_t m;
  int e;
};

Binary binary(double av) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(av);
  const int be = static_cast<int>(bits >> 52);
  Binary b{bits & ((std::uint64_t{1} << 52) - 1), -1074};
  if (be != 0) {
    b.m |= std::uint64_t{1} << 52;
    b.e = be - 1075;
  }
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

}  // namespace

Power power_of_ten(int s) { return kPowers[static_cast<std::size_t>(s - kMinPower)]; }

bool significant(double av, int nd, std::uint64_t& q, int& x) {
  if (nd < 1 || nd > kMaxSignificant || !(av > 0.0) || av > std::numeric_limits<double>::max()) return false;
  const Binary b = binary(av);
  // floor(log10(2^(e + 63))): the decimal exponent x or x - 1.
  const int xe = ((b.e + 63) * 78913) >> 18;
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

bool scaled(double av, int dec, std::uint64_t& q) {
  if (av == 0.0) {
    q = 0;
    return true;
  }
  if (!(av > 0.0) || av > std::numeric_limits<double>::max() || dec < 0) return false;
  Scaled r;
  // Below 10^19 the rounded result cannot leave 64 bits.
  if (!scale(binary(av), dec, r) || r.i >= kTens[19]) return false;
  return round_scaled(r, false, q);
}

namespace {

// Four digits of y < 10^4 at p.
void write4(char* p, std::uint32_t y) {
  const std::uint32_t hi = y / 100;
  std::memcpy(p, kPairs.data() + 2 * hi, 2);
  std::memcpy(p + 2, kPairs.data() + 2 * (y - 100 * hi), 2);
}

// Eight digits of y < 10^8 at p.
void write8(char* p, std::uint32_t y) {
  const std::uint32_t hi = y / 10000;
  write4(p, hi);
  write4(p + 4, y - 10000 * hi);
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
  // From the right, eight digits at a time, then four, two and one.
  char* c = p + n;
  while (c - p >= 8) {
    const std::uint64_t hi = q / 100000000;
    c -= 8;
    write8(c, static_cast<std::uint32_t>(q - hi * 100000000));
    q = hi;
  }
  auto y = static_cast<std::uint32_t>(q);
  if (c - p >= 4) {
    const std::uint32_t hi = y / 10000;
    c -= 4;
    write4(c, y - hi * 10000);
    y = hi;
  }
  if (c - p >= 2) {
    const std::uint32_t hi = y / 100;
    c -= 2;
    std::memcpy(c, kPairs.data() + 2 * (y - 100 * hi), 2);
    y = hi;
  }
  if (c > p) *--c = static_cast<char>('0' + y);
  return p + n;
}

}  // namespace ffmt::digits
