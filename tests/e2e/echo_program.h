// The echo program as the end-to-end tests start it, and what they look
// for in what it prints.
#pragma once

#include <string>

inline std::string echo_program() { return std::string(KAVEL_BINARY_DIR) + "/kavel_echo"; }

// The last line of a run with "-v4".
inline std::string status_line(int status) {
  return echo_program() + " exiting.  Status code = " + std::to_string(status) + "\n";
}

inline bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

inline bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }
