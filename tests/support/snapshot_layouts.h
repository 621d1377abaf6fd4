// TEST SUPPORT ONLY. A snapshot file's lines as those of a file of an
// older layout, or with a subsystem's flag of a hold or a renewal turned:
// what a user can make of a file with an editor, each a form the program
// once wrote.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace snapshot_layouts {

// Index of the first line from `from` on whose text, blanks before it
// passed over, begins with `what`; the count of lines when none does.
inline std::size_t find_line(const std::vector<std::string>& v, const std::string& what, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i) {
    const std::size_t b = v[i].find_first_not_of(' ');
    if (b != std::string::npos && v[i].compare(b, what.size(), what) == 0) return i;
  }
  return v.size();
}

// The section of the file's end whose key line is `key`, with the comment
// line before it, to the next comment line: gone.
inline void erase_section(std::vector<std::string>& v, const std::string& key) {
  const std::size_t at = find_line(v, key);
  if (at == 0 || at >= v.size()) return;
  const std::size_t end = find_line(v, "!", at + 1);
  v.erase(v.begin() + static_cast<std::ptrdiff_t>(at - 1), v.begin() + static_cast<std::ptrdiff_t>(end));
}

// The file as one of `layout` (3, the one written now, to 0) is: its head
// line's fourth value that layout's (none for 0, a file written before
// the layout was marked) and its end without the sections that layout
// lacks: the subsystems a switching held (below 3), the renewed step ends
// (below 2), the branches apart and the carried state (0).
inline std::vector<std::string> lowered(std::vector<std::string> v, int layout) {
  if (layout < 3) erase_section(v, "HELD:");
  if (layout < 2) erase_section(v, "RENEWED:");
  if (layout < 1) {
    erase_section(v, "APART:");
    erase_section(v, "CARRIED:");
  }
  std::string& head = v.at(1);
  const std::size_t last = head.find_last_not_of(' ');
  const std::size_t word = head.find_last_of(' ', last) + 1;
  head = layout == 0 ? head.substr(0, word) : head.substr(0, word) + std::to_string(layout);
  return v;
}

// Subsystem k's flag of a switching's hold (in "HELD:", all on one line)
// turned.
inline std::vector<std::string> held_turned(std::vector<std::string> v, int k) {
  std::string& line = v.at(find_line(v, "HELD:") + 1);
  std::size_t at = 0;
  for (int n = 0; n < k; ++n) at = line.find_first_of("TF", n == 0 ? 0 : at + 1);
  line[at] = line[at] == 'T' ? 'F' : 'T';
  return v;
}

// Subsystem k, whose step end was not solved again, flagged as renewed,
// with the voltages its step ended with those of its nodes: its flag in
// "RENEWED:" T, and its "VNODE" lines (those after its node data's
// comment line, eight values a line, `nodes` values) after it.
inline std::vector<std::string> renewed_turned(std::vector<std::string> v, int k, int nodes) {
  const std::size_t sub = find_line(v, "!*** SUBSYSTEM:   " + std::to_string(k));
  const std::size_t vnode = find_line(v, "!*** General node data", sub) + 1;
  const std::size_t flag = find_line(v, "RENEWED:") + static_cast<std::size_t>(k);
  v.at(flag) = " T";
  const std::vector<std::string> copy(v.begin() + static_cast<std::ptrdiff_t>(vnode),
                                      v.begin() + static_cast<std::ptrdiff_t>(vnode) + (nodes + 7) / 8);
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(flag) + 1, copy.begin(), copy.end());
  return v;
}

// The forms of a file to try an edit in, with their names: as written,
// lowered to each older layout, and with subsystem k's flags turned (a
// renewal only where its step end was not solved again, its node count
// `nodes`).
inline std::vector<std::pair<std::string, std::vector<std::string>>> forms(const std::vector<std::string>& v, int k,
                                                                           int nodes) {
  return {{"as written", v},
          {"layout 2", lowered(v, 2)},
          {"layout 1", lowered(v, 1)},
          {"layout 0", lowered(v, 0)},
          {"hold flag turned", held_turned(v, k)},
          {"renewal flag turned", renewed_turned(v, k, nodes)}};
}

}  // namespace snapshot_layouts
