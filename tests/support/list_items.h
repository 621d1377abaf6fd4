// The items of a list-directed read as the reader's tests and its fuzz
// target take them: one list per signature of the reference table
// (tests/fixtures/input/list_read_cases.txt), every item starting from a
// value no read gives by chance.
#pragma once

#include <cstring>
#include <string_view>
#include <vector>

#include "input/list_read.h"

// The signatures, in the order the fuzz target numbers them.
inline constexpr std::string_view LIST_SIGNATURES[] = {"i1", "i3", "ia5", "r3", "ra4", "l3", "c2",
                                                       "t2", "s2", "irt", "ti", "ri",  "br"};

struct ListItems {
  int iv[8];
  double rv[8];
  Logical lv[8];
  Complex cv[8];
  FixedText<8> tv[8];
  FixedText<3> sv[8];
  ListItems() {
    for (int k = 0; k < 8; ++k) {
      iv[k] = -77;
      rv[k] = -7.5;
      lv[k] = true;
      cv[k] = Complex(-7.5, -7.5);
      tv[k] = "init";
      sv[k] = "ini";
    }
  }
  // The list of a signature; none for "none" and for a signature not known.
  std::vector<ListItem> list(std::string_view sig) {
    if (sig == "i1") return {iv[0]};
    if (sig == "i3") return {iv[0], iv[1], iv[2]};
    if (sig == "ia5") return {ListItem(iv, 5)};
    if (sig == "r3") return {rv[0], rv[1], rv[2]};
    if (sig == "ra4") return {ListItem(rv, 4)};
    if (sig == "l3") return {lv[0], lv[1], lv[2]};
    if (sig == "c2") return {cv[0], cv[1]};
    if (sig == "t2") return {tv[0], tv[1]};
    if (sig == "s2") return {sv[0], sv[1]};
    if (sig == "irt") return {iv[0], rv[0], tv[0]};
    if (sig == "ti") return {tv[0], iv[0]};
    if (sig == "ri") return {rv[0], iv[0]};
    if (sig == "br") return {iv[0], iv[1], tv[0], rv[0], tv[1], rv[1], tv[2], rv[2]};
    return {};
  }
  // Every item the same to the bit (NaNs included).
  bool operator==(const ListItems& o) const {
    return std::memcmp(iv, o.iv, sizeof iv) == 0 && std::memcmp(rv, o.rv, sizeof rv) == 0 &&
           std::memcmp(lv, o.lv, sizeof lv) == 0 && std::memcmp(cv, o.cv, sizeof cv) == 0 &&
           std::memcmp(tv, o.tv, sizeof tv) == 0 && std::memcmp(sv, o.sv, sizeof sv) == 0;
  }
};
