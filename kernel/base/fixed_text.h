// Fixed-length, blank-padded texts: line buffers (72), file names (34),
// routine names (12), channel descriptions (200). Two texts compare equal
// when they are equal after blank padding of the shorter, with case.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

// Equality of two texts after blank padding of the shorter.
inline bool padded_equal(std::string_view a, std::string_view b) {
  if (a.size() < b.size()) std::swap(a, b);
  if (a.compare(0, b.size(), b) != 0) return false;
  for (std::size_t i = b.size(); i < a.size(); ++i)
    if (a[i] != ' ') return false;
  return true;
}

template <std::size_t N>
class FixedText {
 public:
  FixedText() { std::memset(c_, ' ', N); }
  FixedText(std::string_view s) { assign(s); }  // NOLINT: texts convert freely
  FixedText(const char* s) { assign(s); }       // NOLINT

  // Copies s, cut at N characters or padded with blanks.
  void assign(std::string_view s) {
    const std::size_t n = std::min(s.size(), N);
    if (n > 0) std::memcpy(c_, s.data(), n);
    std::memset(c_ + n, ' ', N - n);
  }
  FixedText& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  FixedText& operator=(const char* s) {
    assign(s);
    return *this;
  }
  template <std::size_t M>
  FixedText& operator=(const FixedText<M>& o) {
    assign(o.view());
    return *this;
  }

  static constexpr std::size_t size() { return N; }
  char* data() { return c_; }
  const char* data() const { return c_; }
  char& operator[](std::size_t i) { return c_[i]; }
  char operator[](std::size_t i) const { return c_[i]; }

  // The whole padded text.
  std::string_view view() const { return std::string_view(c_, N); }
  // Without trailing blanks.
  std::string_view trimmed() const {
    std::size_t n = N;
    while (n > 0 && c_[n - 1] == ' ') --n;
    return std::string_view(c_, n);
  }
  std::string str() const { return std::string(trimmed()); }
  // Length without trailing blanks.
  std::size_t len_trim() const { return trimmed().size(); }

  friend bool operator==(const FixedText& a, std::string_view b) { return padded_equal(a.view(), b); }
  template <std::size_t M>
  friend bool operator==(const FixedText& a, const FixedText<M>& b) {
    return padded_equal(a.view(), b.view());
  }

 private:
  char c_[N];
};

using Text12 = FixedText<12>;
using Text16 = FixedText<16>;
using Text34 = FixedText<34>;
using Text72 = FixedText<72>;
using Text200 = FixedText<200>;
