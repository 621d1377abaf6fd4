// The one number formatter: Fortran edit descriptors (Iw, Fw.d, Ew.d[Ee],
// Gw.d[Ee], Aw, Lw), list-directed ("free format") output and the C
// conversions of the message templates, independent of the process locale.
// The Fortran forms give the texts the gfortran runtime gives (checked
// against its table in the tests): values rounded from their exact binary
// value with ties to even, a field that cannot hold its value filled with
// asterisks, NaN and Infinity right-justified.
//
// The put_ forms append to a string and allocate nothing once the string
// has room: the output rows of the run loop use them.
#pragma once

#include <string>
#include <string_view>

#include "kernel/base/decimal_digits.h"
#include "kernel/base/fixed_text.h"

namespace ffmt {

// Iw, or Iw.m with at least m digits (m >= 0); I0 takes the width it needs.
void put_I(std::string& out, long long v, int w, int m = -1);
void put_F(std::string& out, double v, int w, int d);
// Ew.d, or Ew.dEe with e exponent digits (e > 0).
void put_E(std::string& out, double v, int w, int d, int e = 0);
// The same fields written in place, for rows built in a buffer of their
// own: each fills the w columns at p (Iw with w = 0 the columns it needs,
// at most 20) and returns the end of the field.
char* write_I(char* p, long long v, int w);
char* write_E(char* p, double v, int w, int d, int e = 0);
// The general path of write_I, for the fields the inline one does not
// write (also every field while the digit generator's fast paths are off).
char* write_I_general(char* p, long long v, int w);
inline char* write_I(char* p, long long v, int w) {
  // The usual field, written inline: an integer of up to eight digits
  // (seven and a sign) laid out in one word.
  if (v > -10000000 && v < 100000000 && w > 0 && w <= 20 && digits::g_fast &&
      digits::write_small_field(p, static_cast<std::uint32_t>(v < 0 ? -v : v), v < 0, w))
    return p + w;
  return write_I_general(p, v, w);
}
// Gw.d[Ee]: the fixed form in w - 4 (w - e - 2) columns and blanks after it
// while the value, rounded to d digits, lies from 0.1 below 10^d, else Ew.d.
// The bounds are compared in double precision as the Fortran runtime does,
// so a value within rounding of a bound takes the form beyond it.
void put_G(std::string& out, double v, int w, int d, int e = 0);
// Aw: the text cut to its first w characters or right-justified in w;
// w < 0 is the plain A descriptor (the text as it is).
void put_A(std::string& out, std::string_view s, int w = -1);
void put_L(std::string& out, bool v, int w);
void put_X(std::string& out, int n);

// List-directed output items. A number carries its own leading separator
// blank (integers fill 12 columns, reals 26); a text has none of its own.
void put_list(std::string& out, int v);
void put_list(std::string& out, long long v);
void put_list(std::string& out, double v);
void put_list(std::string& out, bool v);

// One free-format (list-directed) record: a text at the start or after a
// number gets one separating blank, a text after a text none; numbers bring
// their own leading blanks.
class FreeRecord {
 public:
  FreeRecord& operator<<(std::string_view t) {
    if (s_.empty() || !last_text_) s_ += ' ';
    s_ += t;
    last_text_ = true;
    return *this;
  }
  FreeRecord& operator<<(const char* t) { return *this << std::string_view(t); }
  FreeRecord& operator<<(const std::string& t) { return *this << std::string_view(t); }
  // A fixed-length text goes out whole, trailing blanks included.
  template <std::size_t M>
  FreeRecord& operator<<(const FixedText<M>& t) {
    return *this << t.view();
  }
  template <class N>
  FreeRecord& operator<<(N v) {
    put_list(s_, v);
    last_text_ = false;
    return *this;
  }
  const std::string& str() const { return s_; }

 private:
  std::string s_;
  bool last_text_ = false;
};

// One value by a C conversion, as the message templates carry
// them ("%d", "%02d", "%3d", "%.2f", "%11.6f", "%#+-10.3g", "%g", "%s"):
// flags "-+ #0", width, precision, the conversions d i u o x X c f F e E g G
// s; length modifiers are passed over. Text around the conversion is copied
// and "%%" writes "%". A number given to a conversion of the other kind is
// converted; a text given to a numeric conversion is written as by "%s".
// Unlike the C library, the decimal point is always '.'.
void put_printf(std::string& out, std::string_view fmt, long long v);
inline void put_printf(std::string& out, std::string_view fmt, int v) {
  put_printf(out, fmt, static_cast<long long>(v));
}
void put_printf(std::string& out, std::string_view fmt, double v);
void put_printf(std::string& out, std::string_view fmt, std::string_view s);

// Returning forms for message building outside the time step.
std::string I(long long v, int w, int m = -1);
std::string F(double v, int w, int d);
std::string E(double v, int w, int d, int e = 0);
std::string G(double v, int w, int d, int e = 0);
std::string A(std::string_view s, int w = -1);
std::string L(bool v, int w);
template <class T>
std::string list(T v) {
  std::string s;
  put_list(s, v);
  return s;
}

// A free-format record of the given items, as one string with its leading
// blank and without a line end.
template <class... T>
std::string free_record(const T&... items) {
  FreeRecord r;
  if constexpr (sizeof...(T) > 0) (r << ... << items);
  return r.str();
}

// One line on the console: the record and its line end, flushed at once so
// that console lines, prompts and the link's traffic keep their order.
void put_console_line(std::string_view record);

// One free-format record of the items as a console line (it begins with a
// blank, as every free-format line does).
template <class... T>
void console(const T&... items) {
  put_console_line(free_record(items...));
}

}  // namespace ffmt
