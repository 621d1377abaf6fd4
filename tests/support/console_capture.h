// What a call prints on the console, for tests of messages and stops.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Console output of a call that must end in the fatal stop (a test failure
// when it returns).
std::string stop_output(const std::function<void()>& f);

// Console output of a call that must return (a test failure when it ends
// in the fatal stop).
std::string run_output(const std::function<void()>& f);

// The fatal stop's closing line for a routine.
inline std::string stopped_by(const std::string& name) { return "ERROR: Abnormal termination of KAVEL by " + name; }

// How many times what stands in text.
inline std::size_t occurrences(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The component ids of the console messages "text[ module : id ]", sorted.
inline std::vector<int> message_ids(const std::string& out, std::string_view text) {
  std::vector<int> ids;
  for (std::size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) {
    const std::size_t close = out.find(']', at), colon = out.rfind(':', close);
    ids.push_back(std::stoi(out.substr(colon + 1, close - colon - 1)));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}
