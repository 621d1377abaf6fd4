// The link between two processes: this test program starts itself again
// as the engine side, the way later tests start the real program against
// the fake front end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "kernel/link/link_transport.h"
#include "tests/support/fake_front_end.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;

namespace {

constexpr const char* kPortVariable = "KAVEL_LINK_CHILD_PORT";

// The engine side, run instead of the tests when this program is started
// as the child: answers one message, closes the link with the closing
// exchange and ends with a status that tells how far it got.
void EngineSide(const char* port) {
  Exchange ex;
  if (!ex.Connect("localhost", static_cast<uint16_t>(std::atoi(port)))) std::exit(11);
  if (!ex.Receive(true)) std::exit(12);
  int32_t code = 0;
  double r = 0;
  std::string_view s;
  ex.GetInt(code).GetReal(r).GetString(s);
  std::cout << "engine got " << code << ' ' << s << '\n';
  ex.PutInt(code + 1).PutReal(2 * r).PutString(std::string(s) + "/back").Send();
  ex.PutInt(-999).Send();
  for (;;) {
    if (!ex.Receive(true)) std::exit(13);
    ex.GetInt(code);
    if (code == -999) break;
  }
  std::exit(ex.Failed() ? 14 : 0);
}

const bool kChild = [] {
  if (const char* port = std::getenv(kPortVariable)) EngineSide(port);
  return false;
}();

class LinkProcess : public testing::TestWithParam<ByteOrder> {};

INSTANTIATE_TEST_SUITE_P(BothByteOrders, LinkProcess, testing::Values(ByteOrder::Little, ByteOrder::Big));

TEST_P(LinkProcess, FakeFrontEndDrivesAnEngineInAChildProcess) {
  FakeFrontEnd fe(GetParam());
  const uint16_t port = fe.Listen();
  ASSERT_NE(port, 0);
  setenv(kPortVariable, std::to_string(port).c_str(), 1);
  ChildProcess child({std::filesystem::read_symlink("/proc/self/exe").string()});
  unsetenv(kPortVariable);
  ASSERT_TRUE(child.Started());
  ASSERT_TRUE(fe.Accept());
  ASSERT_TRUE(fe.SendKey());
  ASSERT_TRUE(fe.Send({10, 1.25, "case.map"}));
  EXPECT_EQ(fe.Expect("IRS"), (LinkValues{11, 2.5, "case.map/back"}));
  // A message before the closing code is dropped on the way.
  ASSERT_TRUE(fe.ReceiveCode(-999));
  EXPECT_TRUE(fe.Skipped().empty());
  ASSERT_TRUE(fe.Send({3}));
  ASSERT_TRUE(fe.Send({-999}));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_NE(child.Stdout().find("engine got 10 case.map"), std::string::npos) << child.Stdout();
  EXPECT_TRUE(fe.Receive(2s) == std::nullopt);
  EXPECT_TRUE(fe.PeerClosed());
}

TEST(ChildProcess, CatchesOutputAndStatusAndStopsAChildThatHangs) {
  ChildProcess ok({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(ok.Wait(), 3);
  EXPECT_EQ(ok.Stdout(), "out\n");
  EXPECT_EQ(ok.Stderr(), "err\n");

  ChildProcess stuck({"/bin/sleep", "30"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stuck.Wait(200ms), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
