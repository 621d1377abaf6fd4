// Every seed of the fuzz targets and every input a fuzzer found, run
// through the targets' bodies in the ordinary builds: an input that once
// crashed, hung or tripped a sanitizer stays a test of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const std::filesystem::path kSource(KAVEL_SOURCE_DIR);

std::vector<std::filesystem::path> inputs_of(const std::string& target) {
  std::vector<std::filesystem::path> files;
  for (const auto& dir : {kSource / "tests/fuzz/seeds" / target, kSource / "tests/fixtures/fuzz" / target}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  }
  return files;
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SeedsAndFindingsRunThrough) {
  const std::vector<std::filesystem::path> files = inputs_of(GetParam().name);
  EXPECT_FALSE(files.empty()) << "every target has seeds";
  for (const auto& f : files) {
    SCOPED_TRACE(f.string());
    const std::string bytes = ScratchDir::read(f.string());
    ScratchDir dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int r = GetParam().run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(FUZZ_TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& i) { return std::string(i.param.name); });

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
