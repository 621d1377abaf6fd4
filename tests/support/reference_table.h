// TEST SUPPORT ONLY. The rows of a committed reference table (the output
// of a script under tests/reference/): numbers separated by blanks, one row
// per line, lines starting with "#" skipped; or its named values, "name
// value" lines.
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

// The rows of tests/fixtures/<path>; no rows when the file is missing.
inline std::vector<std::vector<double>> reference_rows(std::string_view path) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/" + std::string(path));
  std::vector<std::vector<double>> rows;
  for (std::string line; std::getline(f, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    rows.push_back(std::move(row));
  }
  return rows;
}

// The value of the line "name value" of tests/fixtures/<path>; NaN when no
// line names it.
inline double reference_value(std::string_view path, std::string_view name) {
  std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/" + std::string(path));
  for (std::string line; std::getline(f, line);) {
    std::istringstream in(line);
    std::string n;
    double v = 0.0;
    if (in >> n >> v && n == name) return v;
  }
  return std::nan("");
}
