// The libFuzzer entry of one fuzz target; KAVEL_FUZZ_BODY names its body.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_targets.h"

namespace {

std::string g_folder;

void remove_folder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

// The bodies write their files in the current folder: a fresh one of the
// process's own. Paths on the command line must therefore be absolute.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  std::string folder = (std::filesystem::temp_directory_path() / "kavel_fuzz_XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr || ::chdir(folder.c_str()) != 0) std::abort();
  g_folder = folder;
  std::atexit(remove_folder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) { return KAVEL_FUZZ_BODY(data, size); }
