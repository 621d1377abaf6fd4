// TEST SUPPORT ONLY. The channel files a run of the program leaves
// (out.inf and out_01.out ...): the channel names in order, the sample
// times and the values by name.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct Channels {
  std::vector<std::string> names;
  std::vector<double> t;
  std::map<std::string, std::vector<double>> v;

  // Largest and smallest value of a channel over a <= t < b.
  double max(const std::string& n, double a, double b) const { return extreme(n, a, b, 1.0); }
  double min(const std::string& n, double a, double b) const { return -extreme(n, a, b, -1.0); }
  double extreme(const std::string& n, double a, double b, double sign) const;
};

// The numbers of a line, read as far as they go.
std::vector<double> numbers(const std::string& line);

// The significant digits a number is written with: from its first digit
// that is not 0 up to its exponent (0 for a number of zeros alone).
std::size_t significant_digits(const std::string& number);

// The channels of the run whose base name is "out", in the folder.
Channels read_channels(const std::filesystem::path& folder = ".");
