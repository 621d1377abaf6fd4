/*
 * Reads back the channel files a run leaves and measures them. read_channels splits sample lines
 * with numbers and files the values under the names from out.inf; extreme then scans one channel
 * over a time window.
 */
#include "tests/support/case_channels.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

// Takes the largest sign * x[k], so min() passes -1 and negates the result: 3 and 5 give -3,
// returned as 3. A window without samples leaves -HUGE_VAL, or +HUGE_VAL from min().
double Channels::extreme(const std::string& n, double a, double b, double sign) const {
  const std::vector<double>& x = v.at(n);
  double m = -HUGE_VAL;
  for (std::size_t k = 0; k < t.size(); ++k)
    if (t[k] >= a && t[k] < b) m = std::max(m, sign * x[k]);
  return m;
}

std::vector<double> numbers(const std::string& line) {
  std::vector<double> out;
  const char* p = line.c_str();
  for (;;) {
    char* end = nullptr;
    const double x = std::strtod(p, &end);
    if (end == p) return out;
    out.push_back(x);
    p = end;
  }
}

std::size_t significant_digits(const std::string& number) {
  const std::size_t first = number.find_first_of("123456789");
  if (first == std::string::npos) return 0;
  // In "0E5" the first nonzero digit lies past the exponent letter, so the loop counts none;
  // "0.0120" gives 3.
  const std::size_t end = std::min(number.find_first_of("EeDd"), number.size());
  std::size_t digits = 0;
  for (std::size_t i = first; i < end; ++i) digits += number[i] >= '0' && number[i] <= '9' ? 1 : 0;
  return digits;
}

Channels read_channels(const std::filesystem::path& folder) {
  Channels c;
  std::ifstream inf(folder / "out.inf");
  for (std::string l; std::getline(inf, l);) c.names.push_back(l.substr(0, l.find_last_not_of(' ') + 1));
  std::size_t first = 0;
  for (int f = 1; first < c.names.size(); ++f) {
    std::ifstream in(folder / (std::string("out_") + (f < 10 ? "0" : "") + std::to_string(f) + ".out"));
    if (!in) break;
    std::string l;
    std::getline(in, l);  // title
    const bool first_file = f == 1;
    while (std::getline(in, l)) {
      const std::vector<double> x = numbers(l);
      if (x.empty()) continue;
      if (first_file) c.t.push_back(x[0]);
      // Column 0 is the time and a file takes up to ten names, so column 1 of out_02.out belongs
      // to names[10].
      for (std::size_t k = 1; k < x.size(); ++k) c.v[c.names[first + k - 1]].push_back(x[k]);
    }
    first += 10;
  }
  return c;
}
