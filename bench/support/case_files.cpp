#include "bench/support/case_files.h"

#include <fstream>
#include <sstream>

void copy_case_with_finish(const std::filesystem::path& from, const std::string& map, const std::string& page,
                           const std::string& finish_line, const std::string& finish) {
  std::filesystem::copy_file(from / page, page);
  std::ifstream in(from / map);
  std::stringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  text.replace(text.find(finish_line), finish_line.size(), finish);
  std::ofstream(map) << text;
}
