/*
 * Reads and formats the compile date, splits clock values into calendar and time parts, converts
 * between blank-padded and NUL-terminated texts, and rounds reals. The build stamp passes through
 * several routines here: BUILD_TIME takes the compiler's date and time apart word by word, and
 * BUILD_STAMP turns the result into local-time digits and pads them with FSTR_FROM_C.
 */
#include "kernel/base/utilities.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iostream>
#include <string>

#include "kernel/base/fortran_format.h"

FixedText<32> BUILD_TEXT;

namespace {

// Skips blanks and reads the next word (up to a blank or a colon).
std::string_view next_word(std::string_view& s) {
  std::size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == ':')) ++b;
  std::size_t e = b;
  while (e < s.size() && s[e] != ' ' && s[e] != ':') ++e;
  const std::string_view w = s.substr(b, e - b);
  // The blank or colon that ended the word stays in s; the next call skips it.
  s.remove_prefix(e);
  return w;
}

int next_int(std::string_view& s) {
  const std::string_view w = next_word(s);
  int v = 0;
  // from_chars leaves v untouched when it finds no number, so a missing or non-numeric word gives
  // 0.
  std::from_chars(w.data(), w.data() + w.size(), v);
  return v;
}

}  // namespace

// The macros expand here, so the time is that of this file's compilation, not of the program's
// linking.
std::time_t BUILD_TIME() { return BUILD_TIME(__DATE__, __TIME__); }

std::time_t BUILD_TIME(std::string_view date, std::string_view time) {
  static constexpr std::array<std::string_view, 12> months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view d = date;
  const std::string_view word = next_word(d);
  // Each call eats its word from the front of d, so month, day and year must be read in this
  // order. A day below 10 comes with two blanks before it, which next_word skips.
  const int day = next_int(d);
  const int year = next_int(d);
  int month = -1;
  for (int k = 0; k < 12; ++k)
    if (word == months[static_cast<std::size_t>(k)]) month = k;
  if (month < 0) {
    std::cerr << "WARNING: wrong time stamp '" << date << "' in code!\n";
    month = 0;
  }
  std::string_view t = time;
  std::tm tm{};
  tm.tm_hour = next_int(t);
  tm.tm_min = next_int(t);
  tm.tm_sec = next_int(t);
  tm.tm_mday = day;
  tm.tm_mon = month;
  tm.tm_year = year - 1900;
  // Daylight saving is the platform's to decide.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void BUILD_STAMP(char* text, int n) { BUILD_STAMP(text, n, BUILD_TIME()); }

void BUILD_STAMP(char* text, int n, std::time_t build) {
  std::tm tm{};
  localtime_r(&build, &tm);
  std::string stamp = "Build# ";
  ffmt::put_I(stamp, tm.tm_year + 1900, 4);
  ffmt::put_I(stamp, tm.tm_mon + 1, 2, 2);
  ffmt::put_I(stamp, tm.tm_mday, 2, 2);
  FSTR_FROM_C(text, stamp.c_str(), n);
}

void DATE_TIME(int& year, int& month, int& day, int& hour, int& minute, int& second) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  year = tm.tm_year + 1900;
  month = tm.tm_mon + 1;
  day = tm.tm_mday;
  hour = tm.tm_hour;
  minute = tm.tm_min;
  second = tm.tm_sec;
}

void CPU_TIME(int& hours, int& minutes, int& seconds, int& milliseconds) {
  // All zero where the system cannot tell.
  const std::clock_t c = std::clock();
  // Multiplying before dividing keeps the part below a second: with 1000000 ticks a second,
  // 1234567 ticks give 1234 ms, split below into 1 s and 234 ms.
  const long long ms = c == static_cast<std::clock_t>(-1) ? 0 : static_cast<long long>(c) * 1000 / CLOCKS_PER_SEC;
  hours = static_cast<int>(ms / 3600000);
  minutes = static_cast<int>(ms / 60000 % 60);
  seconds = static_cast<int>(ms / 1000 % 60);
  milliseconds = static_cast<int>(ms % 1000);
}

void FSTR_FROM_C(char* fixed, const char* ctext, int n) {
  if (n < 1) {
    std::strcpy(fixed, ctext);
    return;
  }
  int k = 0;
  while (k < n && ctext[k] != '\0') {
    fixed[k] = ctext[k];
    ++k;
  }
  // No NUL is written here: a text of n characters or more fills the field and the rest of it is
  // dropped.
  std::memset(fixed + k, ' ', static_cast<std::size_t>(n - k));
}

void CSTR_FROM_F(char* ctext, const char* fixed, int n) {
  if (n <= 0) {
    std::strcpy(ctext, fixed);
    return;
  }
  int k = 0;
  while (k < n && fixed[k] != '\0') {
    ctext[k] = fixed[k];
    ++k;
  }
  // With n = 4, "AB" and two blanks become "AB", but "AB", a blank and a NUL keep the blank.
  if (k == n) {
    while (k > 0 && ctext[k - 1] == ' ') --k;
  }
  ctext[k] = '\0';
}

Text72 BLANK72() { return Text72(); }

std::string_view TRIMMED(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return text.substr(0, n);
}

std::string_view FILE_BASE(std::string_view name, std::size_t limit) {
  std::size_t n = 0;
  while (n < name.size() && n < limit && name[n] != ' ' && name[n] != '.') ++n;
  return name.substr(0, n);
}

bool NAMES_NO_FILE(std::string_view base) { return base.empty() || base.back() == '/'; }

Logical NONBLANK72(const Text72& line) { return line.view().find_first_not_of(' ') != std::string_view::npos; }

double ROUND_SIG7(double x) {
  const double s = x >= 0.0 ? 1.0 : -1.0;
  double a = std::fabs(x);
  if (a >= 1e-30) {
    // The exponent is rounded, not cut, so the digits kept vary: 5000.1234 has e = 4 and q = 0.001
    // and gives 5000.123, while 2000.1234 has e = 3 and keeps eight digits.
    const double e = std::round(std::log10(a));
    const double q = std::pow(10.0, e - 7.0);
    a = std::round(a / q) * q;
  }
  return s * a;
}
