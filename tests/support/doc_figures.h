// TEST SUPPORT ONLY. The figures the README and docs/ quote from runs, read
// from their own text, so that the test that measures a figure fails when
// the text says something else: an edited figure, or one the code has moved
// away from.
//
// A figure is found by the sentence it stands in: a pattern of the text as
// it reads, with "{}" where each number stands, e.g.
//   doc_figures("docs/accuracy.md", "`S2W` within {} % at 0.45 s and 1 s (measured +{} % and +{} %)")
// Runs of blanks and line ends count as one blank on both sides, so a
// reflowed paragraph or a table row matches alike. The pattern must stand
// in the file exactly once. A number is read as written: a sign, digits
// with "," between thousands, a decimal part and an exponent ("1.5e-9");
// the digits written give its resolution.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scratch_dir.h"

struct DocFigure {
  double value = 0.0;
  // Half a unit of the last digit written: 0.005 for "0.34", 0.5 for "5,241".
  double half_unit = 0.0;
  std::string text;
};

namespace doc_figures_detail {

inline std::string squeeze_blanks(std::string_view s) {
  std::string out;
  bool blank = false;
  for (const char c : s) {
    if (std::isspace(static_cast<unsigned char>(c)) != 0) {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

inline bool is_digit(const std::string& s, std::size_t i) {
  return i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) != 0;
}

// Three digits and no fourth: a "," before them separates thousands.
inline bool thousands_follow(const std::string& s, std::size_t i) {
  return is_digit(s, i) && is_digit(s, i + 1) && is_digit(s, i + 2) && !is_digit(s, i + 3);
}

// The number that starts at s[i], or an empty text when none does.
inline DocFigure read_number(const std::string& s, std::size_t& i) {
  DocFigure f;
  const std::size_t from = i;
  std::string digits;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) digits += s[i++];
  int decimals = 0, exponent = 0;
  bool any = false, point = false;
  while (i < s.size()) {
    const char c = s[i];
    if (is_digit(s, i)) {
      digits += c;
      any = true;
      if (point) ++decimals;
      ++i;
    } else if (c == ',' && any && !point && thousands_follow(s, i + 1)) {
      ++i;  // a thousands separator
    } else if (c == '.' && !point && is_digit(s, i + 1)) {
      digits += c;
      point = true;
      ++i;
    } else {
      break;
    }
  }
  if (!any) {
    i = from;
    return f;
  }
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
    if (is_digit(s, j)) {
      exponent = std::atoi(s.c_str() + i + 1);
      while (is_digit(s, j)) ++j;
      i = j;
    }
  }
  f.value = std::strtod(digits.c_str(), nullptr) * std::pow(10.0, exponent);
  f.half_unit = 0.5 * std::pow(10.0, exponent - decimals);
  f.text = s.substr(from, i - from);
  return f;
}

// Matches the pattern at text[at]; the numbers at its "{}" go to figures.
inline bool match_at(const std::string& text, std::size_t at, const std::string& pattern,
                     std::vector<DocFigure>& figures) {
  figures.clear();
  std::size_t i = at, p = 0;
  while (p < pattern.size()) {
    if (pattern.compare(p, 2, "{}") == 0) {
      DocFigure f = read_number(text, i);
      if (f.text.empty()) return false;
      figures.push_back(f);
      p += 2;
    } else {
      if (i >= text.size() || text[i] != pattern[p]) return false;
      ++i;
      ++p;
    }
  }
  return true;
}

}  // namespace doc_figures_detail

// The figures at the pattern's "{}", in order; a failure (and no figures)
// when the pattern does not stand in the file exactly once.
inline std::vector<DocFigure> doc_figures(const std::string& file, const std::string& pattern) {
  using namespace doc_figures_detail;
  const std::string text = squeeze_blanks(ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/" + file));
  const std::string pat = squeeze_blanks(pattern);
  const std::string head = pat.substr(0, pat.find("{}"));
  EXPECT_FALSE(head.empty()) << "\"" << pattern << "\" begins with a figure: begin it with the words before it";
  std::vector<DocFigure> found, figures;
  int matches = 0;
  for (std::size_t at = text.find(head); !head.empty() && at != std::string::npos; at = text.find(head, at + 1)) {
    if (match_at(text, at, pat, figures)) {
      ++matches;
      found = figures;
    }
  }
  EXPECT_EQ(matches, 1) << file << " holds \"" << pattern << "\" " << matches << " times, where a figure is read from it once";
  if (matches != 1) return {};
  return found;
}

// True when the measured value, written to the figure's digits, is the
// figure: |measured - figure| within half a unit of its last digit.
inline ::testing::AssertionResult quotes(const DocFigure& figure, double measured) {
  if (std::abs(measured - figure.value) <= figure.half_unit * (1.0 + 1e-9))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the text quotes " << figure.text << " where the run measures " << measured;
}

// True when the figures from `first` on give the values the test holds
// (its bounds, its steps, its circuit's data), one for each, to rounding:
// "7 %" gives a bound of 0.07 held as 7.000000000000001 per cent.
inline ::testing::AssertionResult holds(const std::vector<DocFigure>& figures, std::size_t first,
                                        std::initializer_list<double> held) {
  if (first + held.size() > figures.size())
    return ::testing::AssertionFailure() << "the text gives " << figures.size() << " figures, where the test holds "
                                         << held.size() << " from figure " << first + 1;
  std::size_t i = first;
  for (const double value : held) {
    const DocFigure& f = figures[i++];
    if (std::abs(f.value - value) > 1e-12 * std::abs(value))
      return ::testing::AssertionFailure()
             << "figure " << i << " of the text is " << f.text << " where the test holds " << value;
  }
  return ::testing::AssertionSuccess();
}

// True when the document shows a line a run printed (its line end and
// leading blank aside), as a message it quotes: a message whose words or
// numbers the code has moved away from fails.
inline ::testing::AssertionResult doc_quotes_line(const std::string& file, std::string printed) {
  while (!printed.empty() && (printed.back() == '\n' || printed.back() == ' ')) printed.pop_back();
  const std::string text =
      doc_figures_detail::squeeze_blanks(ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/" + file));
  const std::string line = doc_figures_detail::squeeze_blanks(printed);
  if (text.find(line) != std::string::npos) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << file << " does not show the line the run printed:\n" << printed;
}
