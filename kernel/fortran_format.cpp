#include "kernel/fortran_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ffmt {
namespace {

// snprintf with the "C" conversions only: %d, %e and %f never use a locale
// decimal point in this file because every number is written as digits we
// place ourselves (the decimal point is inserted here, not by the C library).
void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

void pad_right_justified(std::string& out, const char* s, int len, int w) {
  if (len > w) {
    stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w - len), ' ');
  out.append(s, static_cast<std::size_t>(len));
}

// Decimal digits of |v| rounded to nd significant digits (nd >= 1), as
// the digit string and the exponent k of the form 0.d1d2... x 10^k.
// Rounding is that of the C library's correctly rounded conversion.
struct Digits {
  char d[48];
  int n = 0;
  int k = 0;
};

Digits sig_digits(double av, int nd) {
  Digits r;
  if (nd > 40) nd = 40;
  if (av == 0.0) {
    for (int i = 0; i < nd; ++i) r.d[i] = '0';
    r.n = nd;
    r.k = 0;
    return r;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.*e", nd - 1, av);
  // buf: d[.ddd]e±XX
  int i = 0;
  for (const char* p = buf; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') r.d[i++] = *p;
  r.n = i;
  const char* e = std::strchr(buf, 'e');
  r.k = std::atoi(e + 1) + 1;
  return r;
}

// Special values: NaN and infinities, right-justified as the runtime does.
bool put_special(std::string& out, double v, int w) {
  if (std::isnan(v)) {
    if (w < 3)
      stars(out, w);
    else
      pad_right_justified(out, "NaN", 3, w);
    return true;
  }
  if (std::isinf(v)) {
    const bool neg = v < 0;
    if (w >= 8 + (neg ? 1 : 0))
      pad_right_justified(out, neg ? "-Infinity" : "Infinity", neg ? 9 : 8, w);
    else if (w >= 3 + (neg ? 1 : 0))
      pad_right_justified(out, neg ? "-Inf" : "Inf", neg ? 4 : 3, w);
    else
      stars(out, w);
    return true;
  }
  return false;
}

// Fw.d from the digits of the value rounded to d decimals.
void put_F_impl(std::string& out, double v, int w, int d) {
  if (put_special(out, v, w)) return;
  const bool neg = std::signbit(v);
  char buf[400];
  int len = std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(v));
  if (len < 0 || len >= static_cast<int>(sizeof buf)) {
    stars(out, w);
    return;
  }
  // The C library wrote the point itself: make sure it is a '.'.
  for (int i = 0; i < len; ++i)
    if (!(buf[i] >= '0' && buf[i] <= '9')) buf[i] = '.';
  char field[420];
  int n = 0;
  if (neg) field[n++] = '-';
  const char* body = buf;
  int blen = len;
  // The zero before the point is optional: dropped when the field is too narrow.
  const bool lead_zero = buf[0] == '0' && (d > 0);
  const int need = (neg ? 1 : 0) + blen;
  if (need > w && lead_zero) {
    ++body;
    --blen;
  }
  if (d == 0) {
    // Fw.0 writes the point after the integer digits.
    std::memcpy(field + n, body, static_cast<std::size_t>(blen));
    n += blen;
    field[n++] = '.';
  } else {
    std::memcpy(field + n, body, static_cast<std::size_t>(blen));
    n += blen;
  }
  pad_right_justified(out, field, n, w);
}

// Exponent part of an E field: E±dd, ±ddd for |k| over 99, or Ee width.
// Returns false when the exponent does not fit.
bool exponent_part(char* p, int& n, int k, int e) {
  const int ak = std::abs(k);
  const char sign = k < 0 ? '-' : '+';
  if (e <= 0) {
    if (ak <= 99) {
      n += std::sprintf(p, "E%c%02d", sign, ak);
    } else if (ak <= 999) {
      n += std::sprintf(p, "%c%03d", sign, ak);
    } else {
      return false;
    }
    return true;
  }
  char digits[16];
  const int nd = std::sprintf(digits, "%0*d", e, ak);
  if (nd > e) return false;
  n += std::sprintf(p, "E%c%s", sign, digits);
  return true;
}

void put_E_impl(std::string& out, double v, int w, int d, int e) {
  if (put_special(out, v, w)) return;
  const bool neg = std::signbit(v);
  const Digits dg = sig_digits(std::fabs(v), d > 0 ? d : 1);
  char field[120];
  int n = 0;
  if (neg) field[n++] = '-';
  field[n++] = '0';
  field[n++] = '.';
  for (int i = 0; i < d; ++i) field[n++] = dg.d[i];
  if (!exponent_part(field + n, n, v == 0.0 ? 0 : dg.k, e)) {
    stars(out, w);
    return;
  }
  if (n > w) {
    // Drop the optional leading zero.
    const int z = neg ? 1 : 0;
    std::memmove(field + z, field + z + 1, static_cast<std::size_t>(n - z - 1));
    --n;
  }
  pad_right_justified(out, field, n, w);
}

void put_G_impl(std::string& out, double v, int w, int d, int e) {
  if (put_special(out, v, w)) return;
  const int nb = e > 0 ? e + 2 : 4;
  if (v == 0.0) {
    put_F_impl(out, v, w - nb, d > 0 ? d - 1 : 0);
    out.append(static_cast<std::size_t>(nb), ' ');
    return;
  }
  const Digits dg = sig_digits(std::fabs(v), d > 0 ? d : 1);
  // After rounding to d significant digits: 0.1 <= |v| < 10**d goes in F form.
  if (dg.k >= 0 && dg.k <= d) {
    put_F_impl(out, v, w - nb, d - dg.k);
    out.append(static_cast<std::size_t>(nb), ' ');
    return;
  }
  put_E_impl(out, v, w, d, e);
}

}  // namespace

void put_I(std::string& out, long long v, int w, int m) {
  char buf[32];
  char field[48];
  const unsigned long long av = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  int len = std::snprintf(buf, sizeof buf, "%llu", av);
  int n = 0;
  if (v < 0) field[n++] = '-';
  if (m >= 0) {
    // Iw.m: at least m digits; Iw.0 writes nothing for zero.
    if (m == 0 && v == 0) len = 0;
    for (int i = len; i < m && n < 40; ++i) field[n++] = '0';
  }
  std::memcpy(field + n, buf, static_cast<std::size_t>(len));
  n += len;
  if (w == 0) {
    out.append(field, static_cast<std::size_t>(n));
    return;
  }
  pad_right_justified(out, field, n, w);
}

void put_F(std::string& out, double v, int w, int d) { put_F_impl(out, v, w, d); }
void put_E(std::string& out, double v, int w, int d, int e) { put_E_impl(out, v, w, d, e); }
void put_G(std::string& out, double v, int w, int d, int e) { put_G_impl(out, v, w, d, e); }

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

void put_list(std::string& out, double v) {
  // A blank, then G25.17 with three exponent digits; values outside the
  // fixed range show one digit before the point.
  out.push_back(' ');
  if (put_special(out, v, 25)) return;
  const Digits dg = sig_digits(std::fabs(v), 17);
  if (v == 0.0 || (dg.k >= 0 && dg.k <= 17)) {
    put_G_impl(out, v, 25, 17, 3);
    return;
  }
  char field[64];
  int n = 0;
  if (std::signbit(v)) field[n++] = '-';
  field[n++] = dg.d[0];
  field[n++] = '.';
  for (int i = 1; i < 17; ++i) field[n++] = dg.d[i];
  (void)exponent_part(field + n, n, dg.k - 1, 3);
  pad_right_justified(out, field, n, 25);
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

}  // namespace ffmt
