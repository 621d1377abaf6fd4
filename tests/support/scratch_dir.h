// A fresh directory for the files a test writes. The test runs inside it
// (relative file names land there) and it is removed afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

class ScratchDir {
 public:
  ScratchDir() : old_(std::filesystem::current_path()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kavel_test_XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return dir_; }

  // Writes a file of exactly the given bytes.
  static void write(const std::string& name, std::string_view bytes) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // f1.txt .. f<levels>.txt, each including the next one twice and ending
  // in the line `end`: 2^levels openings from a few hundred bytes.
  static void write_include_fan_out(int levels, const std::string& end) {
    // Built a piece at a time: g++ 12 warns falsely on "f" + to_string.
    const auto file = [](int k) {
      std::string name = "f";
      name += std::to_string(k);
      name += ".txt";
      return name;
    };
    for (int k = 1; k <= levels; ++k) {
      std::string text;
      for (int twice = 0; twice < 2 && k < levels; ++twice) text += "INCLUDE " + file(k + 1) + "\n";
      write(file(k), text + end + "\n");
    }
  }

 private:
  std::filesystem::path old_;
  std::filesystem::path dir_;
};

// Runs the enclosing scope inside an existing folder (a fixture folder,
// where file names inside the files are relative) and goes back afterwards.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::filesystem::path old_;
};
