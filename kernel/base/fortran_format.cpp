#include "kernel/base/fortran_format.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/base/decimal_digits.h"

namespace ffmt {
namespace {

// Digits come from the fast generator where it decides, else from
// std::to_chars; both are correctly rounded (an exact decimal tie goes to
// the even digit, as the Fortran runtime does) and never consult the
// process locale; every point, sign and exponent is placed here.

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// A finished field: right-justified in w columns and tail blanks after
// them, or asterisks in the w columns when too long.
void justify(std::string& out, const char* s, int len, int w, int tail = 0) {
  if (len > w) {
    stars(out, w);
    return;
  }
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(w + std::max(tail, 0)), ' ');
  std::memcpy(out.data() + at + (w - len), s, static_cast<std::size_t>(len));
}

// The longest digit string any field asks for: a double's exact decimal
// expansion has at most 767 significant digits, 309 integer digits.
constexpr int kMaxDigits = 800;

// |v| = 0.d1 d2 ... dn x 10^k, rounded to n significant digits.
struct Digits {
  char d[kMaxDigits + 1];
  int n = 0;
  int k = 0;
};

void sig_digits(double av, int nd, Digits& r) {
  if (nd < 1) nd = 1;
  if (nd > kMaxDigits) nd = kMaxDigits;
  r.n = nd;
  if (av == 0.0) {
    std::memset(r.d, '0', static_cast<std::size_t>(nd));
    r.k = 0;
    return;
  }
  std::uint64_t q = 0;
  int xq = 0;
  if (digits::g_fast && digits::significant(av, nd, q, xq)) {
    digits::write_digits(r.d, q, nd);
    r.k = xq + 1;
    return;
  }
  char buf[kMaxDigits + 16];
  const auto res = std::to_chars(buf, buf + sizeof buf, av, std::chars_format::scientific, nd - 1);
  // buf: d[.ddd]e±xx
  int i = 0;
  const char* p = buf;
  for (; p < res.ptr && *p != 'e'; ++p)
    if (*p != '.') r.d[i++] = *p;
  int x = 0;
  const bool eneg = p + 1 < res.ptr && p[1] == '-';
  for (const char* q = p + 2; q < res.ptr; ++q) x = x * 10 + (*q - '0');
  r.k = (eneg ? -x : x) + 1;
}

// w (> 0) blank columns appended to out, for a field written in place.
char* blank_field_of(std::string& out, int w) {
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(w), ' ');
  return out.data() + at;
}

// A finished field written in place: right-justified in the w (> 0)
// columns at p, or asterisks in them when too long.
void justify_at(char* p, const char* s, int len, int w) {
  if (len > w) {
    std::memset(p, '*', static_cast<std::size_t>(w));
    return;
  }
  std::memset(p, ' ', static_cast<std::size_t>(w - len));
  std::memcpy(p + (w - len), s, static_cast<std::size_t>(len));
}

// NaN and the infinities, right-justified in the w (> 0) columns at p.
bool special_at(char* p, double v, int w) {
  if (std::isnan(v)) {
    justify_at(p, "NaN", 3, w);
    return true;
  }
  if (std::isinf(v)) {
    const bool neg = v < 0;
    if (w >= (neg ? 9 : 8))
      justify_at(p, neg ? "-Infinity" : "Infinity", neg ? 9 : 8, w);
    else
      justify_at(p, neg ? "-Inf" : "Inf", neg ? 4 : 3, w);
    return true;
  }
  return false;
}

// NaN and the infinities, right-justified in w columns.
bool put_special(std::string& out, double v, int w) {
  if (std::isfinite(v)) return false;
  if (w > 0) special_at(blank_field_of(out, w), v, w);
  return true;
}

// A field of w columns and tail blanks after it, blank, appended to out:
// the fast paths write their characters into it in place.
char* blank_field(std::string& out, int w, int tail) {
  const std::size_t at = out.size();
  out.append(static_cast<std::size_t>(w + std::max(tail, 0)), ' ');
  return out.data() + at;
}

// Fw.d of a finite value, and tail blanks after it. Returns false (writing
// nothing) when the field cannot hold it, so that a caller can fill a
// wider field with asterisks.
bool fixed_field(std::string& out, double v, int w, int d, int tail = 0) {
  if (d < 0) d = 0;
  const bool neg = std::signbit(v);
  std::uint64_t q = 0;
  if (digits::g_fast && d <= kMaxDigits && digits::scaled(std::fabs(v), d, q)) {
    // The digits before the point: at least one, a zero when q has no
    // more digits than the decimals.
    const int nq = digits::digit_count(q);
    int ni = std::max(nq - d, 1);
    int len = (neg ? 1 : 0) + ni + 1 + d;
    // The zero before the point is optional: it goes when the field is full.
    if (d > 0 && nq <= d && len > w) {
      ni = 0;
      --len;
    }
    if (len > w) return false;
    char* p = blank_field(out, w, tail) + (w - len);
    if (neg) *p++ = '-';
    // All the digits one place to the right, then those before the point
    // moved back to open the point's place.
    digits::write_digits(p + 1, q, ni + d);
    for (int i = 0; i < ni; ++i) p[i] = p[i + 1];
    p[ni] = '.';
    return true;
  }
  char buf[kMaxDigits + 16];
  char* const body = buf + 1;
  const auto res = std::to_chars(body, buf + sizeof buf - 1, std::fabs(v), std::chars_format::fixed, d);
  if (res.ec != std::errc()) return false;
  int len = static_cast<int>(res.ptr - body);
  // Fw.0 still writes the point.
  if (d == 0) body[len++] = '.';
  char* s = body;
  // The zero before the point is optional: it goes when the field is full.
  if (d > 0 && body[0] == '0' && (neg ? 1 : 0) + len > w) {
    ++s;
    --len;
  }
  if ((neg ? 1 : 0) + len > w) return false;
  if (neg) {
    *--s = '-';
    ++len;
  }
  justify(out, s, len, w, tail);
  return true;
}

// Exponent of an E field: "E±dd", "±ddd" beyond 99, or "E±" and e digits.
// Returns the length written, 0 when the exponent does not fit.
int exponent_part(char* p, int x, int e) {
  const int ax = x < 0 ? -x : x;
  const char sign = x < 0 ? '-' : '+';
  int n = 0;
  int nd = e;
  if (e <= 0) {
    if (ax > 999) return 0;
    nd = ax > 99 ? 3 : 2;
    if (ax <= 99) p[n++] = 'E';
  } else {
    int lim = 1;
    for (int i = 0; i < e && lim <= 100000; ++i) lim *= 10;
    if (ax >= lim) return 0;
    p[n++] = 'E';
  }
  p[n++] = sign;
  if (nd == 2) {
    p[n] = static_cast<char>('0' + ax / 10);
    p[n + 1] = static_cast<char>('0' + ax % 10);
    return n + 2;
  }
  for (int i = nd - 1, a = ax; i >= 0; --i, a /= 10) p[n + i] = static_cast<char>('0' + a % 10);
  return n + nd;
}

// Ew.d[Ee] of a finite value in the w (> 0) columns at p: 0.ddd...E±xx,
// the zero before the point dropped when the field is full.
void e_field_at(char* p, double v, int w, int d, int e) {
  if (d < 0) d = 0;
  const bool neg = std::signbit(v);
  // Zero shows its zeros with the exponent 0.
  std::uint64_t q = 0;
  int x = -1;
  // The usual field: a value with a decimal exponent of two or three
  // digits (every double's) or zero, which takes 4 columns, written
  // straight in.
  if (digits::g_fast && e == 0 && (v == 0.0 || digits::significant(std::fabs(v), d, q, x))) {
    int n = (neg ? 1 : 0) + 6 + d;
    const bool zero = n <= w;
    if (!zero) --n;
    if (n > w) {
      std::memset(p, '*', static_cast<std::size_t>(w));
      return;
    }
    if (w > n) {
      std::memset(p, ' ', static_cast<std::size_t>(w - n));
      p += w - n;
    }
    // The text before the exponent without a minus and a zero both.
    const int lead = neg && zero ? 1 : 0;
    const int ml = n - lead - 4;
    if (d <= 6 && ml + 4 >= 8) {
      // "0." and up to six digits in one word, from the eight digits of q
      // (its leading zeros): "-." when the zero goes from a negative
      // value, "." from a positive one. The bytes past the digits are
      // stored where the exponent then goes.
      if (lead != 0) *p++ = '-';
      std::uint64_t m = digits::digit_word(static_cast<std::uint32_t>(q)) >> (8 * (6 - d));
      m ^= static_cast<std::uint64_t>('0' ^ '.') << 8;
      if (neg && !zero) m ^= static_cast<std::uint64_t>('0' ^ '-');
      if (!neg && !zero) m >>= 8;
      std::memcpy(p, &m, 8);
      p += ml;
    } else {
      if (neg) *p++ = '-';
      if (zero) *p++ = '0';
      *p++ = '.';
      p = digits::write_digits(p, q, d);
    }
    // The exponent's four characters in one word, the first in its lowest
    // byte: "E", the sign and two digits, or the sign and three digits.
    const int ax = x + 1 < 0 ? -(x + 1) : x + 1;
    const std::uint32_t sign = x + 1 < 0 ? '-' : '+';
    std::uint32_t ex = 0;
    if (ax <= 99) {
      const auto t = static_cast<std::uint32_t>(ax * 103) >> 10;
      ex = 'E' | sign << 8 | ('0' + t) << 16 | ('0' + (static_cast<std::uint32_t>(ax) - 10 * t)) << 24;
    } else {
      ex = sign | static_cast<std::uint32_t>('0' + ax / 100) << 8 |
           static_cast<std::uint32_t>('0' + ax / 10 % 10) << 16 | static_cast<std::uint32_t>('0' + ax % 10) << 24;
    }
    std::memcpy(p, &ex, 4);
    return;
  }
  if (digits::g_fast && e <= 5 && (v == 0.0 || digits::significant(std::fabs(v), d, q, x))) {
    char ex[8];
    const int ne = exponent_part(ex, x + 1, e);
    int n = (neg ? 1 : 0) + 2 + d + ne;
    // The zero before the point goes when the field is full.
    const bool zero = n <= w;
    if (!zero) --n;
    if (ne == 0 || n > w) {
      std::memset(p, '*', static_cast<std::size_t>(w));
      return;
    }
    std::memset(p, ' ', static_cast<std::size_t>(w - n));
    p += w - n;
    if (neg) *p++ = '-';
    if (zero) *p++ = '0';
    *p++ = '.';
    p = digits::write_digits(p, q, d);
    std::memcpy(p, ex, static_cast<std::size_t>(ne));
    return;
  }
  Digits dg;
  sig_digits(std::fabs(v), d, dg);
  char field[kMaxDigits + 32];
  int n = 0;
  if (neg) field[n++] = '-';
  field[n++] = '0';
  field[n++] = '.';
  for (int i = 0; i < d; ++i) field[n++] = dg.d[i];
  const int ne = exponent_part(field + n, v == 0.0 ? 0 : dg.k, e);
  if (ne == 0) {
    std::memset(p, '*', static_cast<std::size_t>(w));
    return;
  }
  n += ne;
  if (n > w) {
    const int z = neg ? 1 : 0;
    std::memmove(field + z, field + z + 1, static_cast<std::size_t>(n - z - 1));
    --n;
  }
  justify_at(p, field, n, w);
}

// The list-directed exponent form: one digit before the point, d
// significant digits in all.
void put_E1P(std::string& out, double v, int w, int d, int e) {
  Digits dg;
  sig_digits(std::fabs(v), d, dg);
  char field[kMaxDigits + 32];
  int n = 0;
  if (std::signbit(v)) field[n++] = '-';
  field[n++] = dg.d[0];
  field[n++] = '.';
  for (int i = 1; i < d; ++i) field[n++] = dg.d[i];
  const int ne = exponent_part(field + n, v == 0.0 ? 0 : dg.k - 1, e);
  if (ne == 0) {
    stars(out, w);
    return;
  }
  justify(out, field, n + ne, w);
}

constexpr double power_of_ten_by_products(int p) {
  double r = 1.0;
  for (int i = 0; i < (p >= 0 ? p : -p); ++i) r *= 10;
  return p >= 0 ? r : 1.0 / r;
}

// The powers the general form's bounds use for the usual d, taken once
// from the same products.
constexpr int kLowPower = -1;
constexpr int kHighPower = 40;
constexpr std::array<double, kHighPower - kLowPower + 1> kPowersOfTen = [] {
  std::array<double, kHighPower - kLowPower + 1> t{};
  for (int p = kLowPower; p <= kHighPower; ++p)
    t[static_cast<std::size_t>(p - kLowPower)] = power_of_ten_by_products(p);
  return t;
}();

double power_of_ten(int p) {
  if (p >= kLowPower && p <= kHighPower) return kPowersOfTen[static_cast<std::size_t>(p - kLowPower)];
  return power_of_ten_by_products(p);
}

// The scale 1 - 0.5 / 10^d of the general form's bounds.
constexpr double bound_scale_by_division(int d) { return 1 - 0.5 / power_of_ten_by_products(d); }
constexpr std::array<double, kHighPower + 1> kBoundScales = [] {
  std::array<double, kHighPower + 1> t{};
  for (int d = 0; d <= kHighPower; ++d) t[static_cast<std::size_t>(d)] = bound_scale_by_division(d);
  return t;
}();

double bound_scale(int d) {
  if (d >= 0 && d <= kHighPower) return kBoundScales[static_cast<std::size_t>(d)];
  return bound_scale_by_division(d);
}

// The digits before the point of the fixed form of m (> 0) in Gw.d: the
// least n with m below the bound 10^n x r_sc, by a binary search over
// 0 .. d, where the Fortran runtime looks.
int search_digits_before_point(double m, int d, double r_sc) {
  int low = 0, high = d + 1, lbound = 0, ubound = d + 1, mid = 0;
  while (low <= high) {
    mid = (low + high) / 2;
    const double t = power_of_ten(mid - 1) * r_sc;
    if (m < t) {
      ubound = mid;
      if (ubound == lbound + 1) break;
      high = mid - 1;
    } else if (m > t) {
      lbound = mid;
      if (ubound == lbound + 1) {
        ++mid;
        break;
      }
      low = mid + 1;
    } else {
      ++mid;
      break;
    }
  }
  return mid - 1;
}

// The same count, found from the decimal exponent that m's binary exponent
// gives (the count or one less) and checked against the bounds; the
// search where the bounds are not tabled or m is not below the top bound.
int digits_before_point(double m, int d, double r_sc) {
  if (!digits::g_fast || d + 1 > kHighPower || !(m < power_of_ten(d) * r_sc))
    return search_digits_before_point(m, d, r_sc);
  const int e2 = static_cast<int>((std::bit_cast<std::uint64_t>(m) >> 52) & 0x7ff) - 1023;
  int n = std::clamp(((e2 * 78913) >> 18) + 1, 0, d);
  while (n > 0 && m < power_of_ten(n - 1) * r_sc) --n;
  while (!(m < power_of_ten(n) * r_sc)) ++n;
  return n;
}

// Gw.d[Ee]. The choice between the fixed and the exponent form compares
// |v| in double precision with the bounds 10^s x (1 - 0.5 x 10^-d), as the
// Fortran runtime does: a value within rounding of a bound takes the form
// of the bound's far side. one_p selects the list-directed exponent form.
void put_G_impl(std::string& out, double v, int w, int d, int e, bool one_p) {
  if (put_special(out, v, w)) return;
  const double m = std::fabs(v);
  const double r = 0.5;
  const double exp_d = power_of_ten(d);
  const double r_sc = bound_scale(d);
  if ((m > 0.0 && (m < 0.1 * r_sc || r >= exp_d - m)) || d <= 0) {
    if (one_p)
      put_E1P(out, v, w, d, e);
    else
      put_E(out, v, w, d, e);
    return;
  }
  const int mid = m == 0.0 ? 0 : digits_before_point(m, d, r_sc) + 1;
  int npad = e <= 0 ? 4 : e + 2;
  if (npad >= w) npad = w - 1;
  if (!fixed_field(out, v, w - npad, m == 0.0 ? d - 1 : d - mid + 1, npad)) stars(out, w);
}

}  // namespace

void put_I(std::string& out, long long v, int w, int m) {
  const unsigned long long av = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  // Iw.0 writes no digit for zero; Iw.m at least m digits (at most 40).
  int nd = m == 0 && v == 0 ? 0 : digits::digit_count(av);
  nd = std::max(nd, std::min(m, 40));
  const int len = nd + (v < 0 ? 1 : 0);
  if (w != 0 && len > w) {
    stars(out, w);
    return;
  }
  char* p = w == 0 ? blank_field(out, len, 0) : blank_field(out, w, 0) + (w - len);
  if (v < 0) *p++ = '-';
  digits::write_digits(p, av, nd);
}

char* write_I_general(char* p, long long v, int w) {
  const unsigned long long av = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  const int nd = digits::digit_count(av);
  const int len = nd + (v < 0 ? 1 : 0);
  if (w != 0 && len > w) {
    if (w <= 0) return p;
    std::memset(p, '*', static_cast<std::size_t>(w));
    return p + w;
  }
  if (w == 0) w = len;
  std::memset(p, ' ', static_cast<std::size_t>(w - len));
  char* q = p + (w - len);
  if (v < 0) *q++ = '-';
  digits::write_digits(q, av, nd);
  return p + w;
}

void put_F(std::string& out, double v, int w, int d) {
  if (put_special(out, v, w)) return;
  if (!fixed_field(out, v, w, d)) stars(out, w);
}
void put_E(std::string& out, double v, int w, int d, int e) {
  if (w > 0) write_E(blank_field_of(out, w), v, w, d, e);
}

char* write_E(char* p, double v, int w, int d, int e) {
  if (w <= 0) return p;
  if (!special_at(p, v, w)) e_field_at(p, v, w, d, e);
  return p + w;
}
void put_G(std::string& out, double v, int w, int d, int e) { put_G_impl(out, v, w, d, e, false); }

void put_A(std::string& out, std::string_view s, int w) {
  if (w < 0) {
    out.append(s);
    return;
  }
  const std::size_t uw = static_cast<std::size_t>(w);
  if (s.size() >= uw) {
    out.append(s.substr(0, uw));
  } else {
    out.append(uw - s.size(), ' ');
    out.append(s);
  }
}

void put_L(std::string& out, bool v, int w) {
  if (w > 1) out.append(static_cast<std::size_t>(w - 1), ' ');
  out.push_back(v ? 'T' : 'F');
}

void put_X(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), ' ');
}

void put_list(std::string& out, int v) { put_I(out, v, 12); }
void put_list(std::string& out, long long v) { put_I(out, v, 21); }
void put_list(std::string& out, bool v) { out.append(v ? " T" : " F"); }

// A blank, then the general form with 17 significant digits in 25 columns
// and a three-digit exponent; the exponent form shows one digit before the
// point.
void put_list(std::string& out, double v) {
  out.push_back(' ');
  put_G_impl(out, v, 25, 17, 3, true);
}

namespace {

// One parsed C conversion: flags, width, precision and letter.
struct CSpec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int prec = -1;
  char conv = 0;
};

// Pads body (with its sign or prefix of length lead) to the width.
void c_pad(std::string& out, const CSpec& c, const char* body, int len, int lead, bool zero_ok) {
  const int fill = c.width > len ? c.width - len : 0;
  if (c.left) {
    out.append(body, static_cast<std::size_t>(len));
    out.append(static_cast<std::size_t>(fill), ' ');
  } else if (c.zero && zero_ok) {
    out.append(body, static_cast<std::size_t>(lead));
    out.append(static_cast<std::size_t>(fill), '0');
    out.append(body + lead, static_cast<std::size_t>(len - lead));
  } else {
    out.append(static_cast<std::size_t>(fill), ' ');
    out.append(body, static_cast<std::size_t>(len));
  }
}

void c_text(std::string& out, const CSpec& c, std::string_view s) {
  if (c.prec >= 0 && s.size() > static_cast<std::size_t>(c.prec)) s = s.substr(0, static_cast<std::size_t>(c.prec));
  CSpec t = c;
  t.zero = false;
  c_pad(out, t, s.data(), static_cast<int>(s.size()), 0, false);
}

void c_integer(std::string& out, const CSpec& c, long long v) {
  char buf[96];
  char* const end = buf + sizeof buf;
  char* p = end;
  const bool is_signed = c.conv == 'd' || c.conv == 'i';
  // The template's integers are C ints: the unsigned conversions see their
  // 32-bit pattern.
  unsigned long long u;
  if (is_signed)
    u = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  else if (v >= INT32_MIN && v <= INT32_MAX)
    u = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
  else
    u = static_cast<unsigned long long>(v);
  const unsigned base = c.conv == 'o' ? 8 : (c.conv == 'x' || c.conv == 'X') ? 16 : 10;
  const char* digits = c.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
  if (!(c.prec == 0 && u == 0)) {
    for (unsigned long long a = u; a != 0 || p == end; a /= base) *--p = digits[a % base];
  }
  const int prec = c.prec > 60 ? 60 : c.prec;
  while (end - p < prec) *--p = '0';
  if (c.alt && c.conv == 'o' && (p == end || *p != '0')) *--p = '0';
  int lead = 0;
  if (c.alt && base == 16 && u != 0) {
    *--p = c.conv;
    *--p = '0';
    lead = 2;
  }
  if (is_signed && v < 0) {
    *--p = '-';
    ++lead;
  } else if (is_signed && c.plus) {
    *--p = '+';
    ++lead;
  } else if (is_signed && c.space) {
    *--p = ' ';
    ++lead;
  }
  c_pad(out, c, p, static_cast<int>(end - p), lead, c.prec < 0);
}

void c_real(std::string& out, const CSpec& c, double v) {
  const bool upper = c.conv == 'F' || c.conv == 'E' || c.conv == 'G';
  char buf[kMaxDigits + 400];
  int n = 0;
  if (std::signbit(v))
    buf[n++] = '-';
  else if (c.plus)
    buf[n++] = '+';
  else if (c.space)
    buf[n++] = ' ';
  const int lead = n;
  const double av = std::fabs(v);
  if (!std::isfinite(v)) {
    const char* t = std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    std::memcpy(buf + n, t, 3);
    c_pad(out, c, buf, n + 3, lead, false);
    return;
  }
  int prec = c.prec < 0 ? 6 : c.prec;
  if (prec > kMaxDigits) prec = kMaxDigits;
  const char lc = static_cast<char>(c.conv | 0x20);
  bool strip = false;
  std::chars_format form = std::chars_format::fixed;
  if (lc == 'e') {
    form = std::chars_format::scientific;
  } else if (lc == 'g') {
    // %g: the exponent of the value rounded to P significant digits picks
    // the fixed or the exponent form.
    const int p = prec == 0 ? 1 : prec;
    Digits dg;
    sig_digits(av, p, dg);
    const int x = av == 0.0 ? 0 : dg.k - 1;
    if (p > x && x >= -4) {
      prec = p - 1 - x;
    } else {
      form = std::chars_format::scientific;
      prec = p - 1;
    }
    strip = !c.alt;
  }
  char* const body = buf + n;
  const auto res = std::to_chars(body, buf + sizeof buf - 2, av, form, prec);
  int len = static_cast<int>(res.ptr - body);
  int mant = len;  // length of the part before any exponent
  for (int i = 0; i < len; ++i)
    if (body[i] == 'e') mant = i;
  bool has_point = false;
  for (int i = 0; i < mant; ++i)
    if (body[i] == '.') has_point = true;
  if (strip && has_point) {
    int z = mant;
    while (body[z - 1] == '0') --z;
    if (body[z - 1] == '.') --z;
    std::memmove(body + z, body + mant, static_cast<std::size_t>(len - mant));
    len -= mant - z;
    mant = z;
  } else if (c.alt && !has_point) {
    // The alternative form always shows the point.
    std::memmove(body + mant + 1, body + mant, static_cast<std::size_t>(len - mant));
    body[mant] = '.';
    ++len;
    ++mant;
  }
  if (upper)
    for (int i = mant; i < len; ++i)
      if (body[i] == 'e') body[i] = 'E';
  c_pad(out, c, buf, n + len, lead, true);
}

enum class CValue { INT, REAL, TEXT };

// A real given to an integer conversion: truncated, limited to the range.
long long to_integer(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return static_cast<long long>(v);
}

void put_printf_impl(std::string& out, std::string_view fmt, CValue kind, long long iv, double rv,
                     std::string_view sv) {
  bool used = false;
  std::size_t i = 0;
  while (i < fmt.size()) {
    const char ch = fmt[i];
    if (ch != '%') {
      out.push_back(ch);
      ++i;
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out.push_back('%');
      i += 2;
      continue;
    }
    const std::size_t start = i++;
    CSpec c;
    for (; i < fmt.size(); ++i) {
      const char f = fmt[i];
      if (f == '-')
        c.left = true;
      else if (f == '+')
        c.plus = true;
      else if (f == ' ')
        c.space = true;
      else if (f == '#')
        c.alt = true;
      else if (f == '0')
        c.zero = true;
      else
        break;
    }
    for (; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i)
      c.width = std::min(c.width * 10 + (fmt[i] - '0'), 1000);
    if (i < fmt.size() && fmt[i] == '.') {
      c.prec = 0;
      for (++i; i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9'; ++i)
        c.prec = std::min(c.prec * 10 + (fmt[i] - '0'), 1000);
    }
    while (i < fmt.size() && std::strchr("hlLqjzt", fmt[i]) != nullptr) ++i;
    c.conv = i < fmt.size() ? fmt[i++] : 0;
    const bool known = c.conv != 0 && std::strchr("diuoxXcfFeEgGs", c.conv) != nullptr;
    // A conversion the value cannot fill stays as it was written.
    if (!known || used) {
      out.append(fmt.substr(start, i - start));
      continue;
    }
    used = true;
    if (c.conv == 's' || kind == CValue::TEXT) {
      if (kind == CValue::TEXT) {
        c_text(out, c, sv);
      } else {
        // A number under "%s" goes out in its default C form.
        CSpec d;
        d.width = c.width;
        d.left = c.left;
        d.conv = kind == CValue::INT ? 'd' : 'g';
        if (kind == CValue::INT)
          c_integer(out, d, iv);
        else
          c_real(out, d, rv);
      }
    } else if (c.conv == 'c') {
      const char ch1 = static_cast<char>(kind == CValue::INT ? iv : to_integer(rv));
      c_text(out, c, std::string_view(&ch1, 1));
    } else if (std::strchr("diuoxX", c.conv) != nullptr) {
      c_integer(out, c, kind == CValue::INT ? iv : to_integer(rv));
    } else {
      c_real(out, c, kind == CValue::REAL ? rv : static_cast<double>(iv));
    }
  }
}

}  // namespace

void put_printf(std::string& out, std::string_view fmt, long long v) {
  put_printf_impl(out, fmt, CValue::INT, v, 0.0, {});
}
void put_printf(std::string& out, std::string_view fmt, double v) { put_printf_impl(out, fmt, CValue::REAL, 0, v, {}); }
void put_printf(std::string& out, std::string_view fmt, std::string_view s) {
  put_printf_impl(out, fmt, CValue::TEXT, 0, 0.0, s);
}

std::string I(long long v, int w, int m) {
  std::string s;
  put_I(s, v, w, m);
  return s;
}
std::string F(double v, int w, int d) {
  std::string s;
  put_F(s, v, w, d);
  return s;
}
std::string E(double v, int w, int d, int e) {
  std::string s;
  put_E(s, v, w, d, e);
  return s;
}
std::string G(double v, int w, int d, int e) {
  std::string s;
  put_G(s, v, w, d, e);
  return s;
}
std::string A(std::string_view t, int w) {
  std::string s;
  put_A(s, t, w);
  return s;
}
std::string L(bool v, int w) {
  std::string s;
  put_L(s, v, w);
  return s;
}

void put_console_line(std::string_view record) {
  std::fwrite(record.data(), 1, record.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace ffmt
