// TEST SUPPORT ONLY. The README's code as a user pastes it from the raw
// file: the lines of the fenced code blocks between the README's markers
// "<!-- NAME: begin -->" and "<!-- NAME: end -->", as they stand, with the
// text between the blocks left out.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/scratch_dir.h"

inline std::string readme_blocks(const std::string& name) {
  const std::string readme = ScratchDir::read(std::string(KAVEL_SOURCE_DIR) + "/README.md");
  const std::string begin = "<!-- " + name + ": begin -->", end = "<!-- " + name + ": end -->";
  const std::size_t from = readme.find(begin), to = readme.find(end);
  EXPECT_TRUE(from != std::string::npos && to != std::string::npos && from < to)
      << "README.md marks no " << name << " with " << begin << " and " << end;
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  std::istringstream lines(readme.substr(from, to - from));
  std::string code;
  bool in = false;
  for (std::string l; std::getline(lines, l);) {
    if (l.rfind("```", 0) == 0) {
      in = !in;
      continue;
    }
    if (in) code += l + "\n";
  }
  EXPECT_FALSE(in) << name << ": a code block is not closed before " << end;
  EXPECT_FALSE(code.empty()) << name << ": no code block between " << begin << " and " << end;
  return code;
}
