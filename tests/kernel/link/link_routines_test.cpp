#include "kernel/link/link_routines.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include "kernel/link/link_transport.h"
#include "tests/support/fake_front_end.h"
#include "tests/support/linked_engine.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// The engine's link object registered as handle 0, keyed by a front end
// of the other byte order than the host's, so every number is reversed.
class LinkRoutines : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ConnectPair(fe, ex));
    ASSERT_TRUE(fe.SendKey());
    SetLinkObject(&ex);
    // The engine writes in the front end's order once it has its key.
    Deliver({0});
    int opening = -1;
    LINK_GETI(0, opening);
    ASSERT_EQ(opening, 0);
  }
  void TearDown() override { SetLinkObject(nullptr); }

  // Sends the values from the front end and receives them on handle 0.
  void Deliver(const LinkValues& values) {
    ASSERT_TRUE(fe.Send(values));
    ASSERT_TRUE(LINK_RECV(0, true));
  }

  FakeFrontEnd fe{std::endian::native == std::endian::little ? ByteOrder::Big : ByteOrder::Little};
  Exchange ex;
};

TEST_F(LinkRoutines, ReceivedTextsAreCutOrBlankPaddedToTheirLength) {
  const std::string forty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd";
  Deliver({17, -2.5, forty, "short", "", std::string(600, 'x')});
  int code = 0;
  double r = 0;
  Text34 a, b, c;
  char tiny[3];
  LINK_GETI(0, code);
  LINK_GETR(0, r);
  LINK_GETS(0, a);
  LINK_GETS(0, b);
  LINK_GETS(0, c);
  LINK_GETS(0, 3, tiny);
  EXPECT_EQ(code, 17);
  EXPECT_EQ(r, -2.5);
  EXPECT_EQ(a.view(), forty.substr(0, 34));
  EXPECT_EQ(b.view(), "short" + std::string(29, ' '));
  EXPECT_EQ(c.view(), std::string(34, ' '));
  EXPECT_EQ(std::string(tiny, 3), "xxx");
  EXPECT_FALSE(ex.Failed());
}

// A message holds more items until its last one is read; a poll that
// finds nothing, or a read past the end, leaves none.
TEST_F(LinkRoutines, MoreItemsUntilTheLastIsRead) {
  Deliver({5, 2.5, "t"});
  EXPECT_TRUE(LINK_MORE(0));
  EXPECT_EQ(LINK_NEXTI(0), 5);
  EXPECT_TRUE(LINK_MORE(0));
  EXPECT_EQ(LINK_NEXTR(0), 2.5);
  EXPECT_TRUE(LINK_MORE(0));
  Text12 t;
  LINK_GETS(0, t);
  EXPECT_FALSE(LINK_MORE(0));
  EXPECT_FALSE(LINK_RECV(0, false));
  EXPECT_FALSE(LINK_MORE(0));

  Deliver({1, 2});
  EXPECT_EQ(LINK_NEXTI(0), 1);
  CaptureStderr();
  EXPECT_EQ(LINK_NEXTR(0), 0.0);  // eight bytes where four are left
  EXPECT_NE(GetCapturedStderr().find("Read past the end of the received message."), std::string::npos);
  EXPECT_TRUE(ex.Failed());
  EXPECT_FALSE(LINK_MORE(0)) << "a failed link holds nothing more";
}

TEST_F(LinkRoutines, SentItemsArriveAsTheFrontEndReadsThem) {
  // A blank-padded text with its NUL appended keeps its blanks; anything
  // behind the NUL stays behind.
  Text12 name("BRK1");
  std::string padded(name.view());
  padded += '\0';
  padded += "behind";
  const Logical on = true;
  LINK_PUTI(0, 14);
  LINK_PUTR(0, 0.125);
  LINK_PUTS(0, padded);
  LINK_PUTS(0, std::string(700, 'y'));
  LINK_PUTB(0, &on);
  LINK_PUTRTXT(0, 0.5);
  LINK_SEND(0);
  EXPECT_EQ(fe.Expect("IRSSIS"), (LinkValues{14, 0.125, "BRK1        ", std::string(511, 'y'), 255, "0.5"}));
}

TEST_F(LinkRoutines, RealsAsTextHaveFourSignificantDigits) {
  // The texts C's "%.4g" writes for these values
  // (tests/reference/link_real_text.py).
  const std::pair<double, const char*> cases[] = {
      {0.5, "0.5"},     {2.0, "2"},          {1234567.0, "1.235e+06"}, {0.0001234, "0.0001234"}, {-3.14159, "-3.142"},
      {1e-05, "1e-05"}, {100000.0, "1e+05"}, {12345.0, "1.234e+04"},   {99995.0, "1e+05"},       {0.0, "0"},
      {-0.0, "-0"},     {1e300, "1e+300"},
  };
  for (const auto& [x, text] : cases) LINK_PUTRTXT(0, x);
  LINK_SEND(0);
  const LinkValues got = fe.Expect(std::string(std::size(cases), 'S'));
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t k = 0; k < got.size(); ++k) EXPECT_EQ(got[k].s, cases[k].second) << cases[k].first;
}

TEST_F(LinkRoutines, WaitFlagCountsByItsLowByte) {
  // Low byte 0 with other bits set: a poll, which finds nothing.
  EXPECT_FALSE(LINK_RECV(0, Logical::raw(0x100)));
  // Low byte 2 (lowest bit clear): a wait, which the late message ends.
  fe.Start([](FakeFrontEnd& f) {
    std::this_thread::sleep_for(50ms);
    f.Send({3});
  });
  EXPECT_TRUE(LINK_RECV(0, Logical::raw(2)));
  fe.Join();
  int code = 0;
  LINK_GETI(0, code);
  EXPECT_EQ(code, 3);
}

TEST(LinkRoutinesWithoutLink, DoNothingButSaySo) {
  SetLinkObject(nullptr);
  int i = 9;
  double r = 9.0;
  char t[4] = {'a', 'b', 'c', 'd'};
  CaptureStderr();
  EXPECT_FALSE(LINK_RECV(0, true));
  LINK_GETI(0, i);
  LINK_GETR(0, r);
  LINK_GETS(0, 4, t);
  LINK_PUTI(0, 1);
  LINK_SEND(0);
  const std::string err = GetCapturedStderr();
  EXPECT_EQ(i, 0);
  EXPECT_EQ(r, 0.0);
  EXPECT_EQ(std::string(t, 4), "    ");
  EXPECT_NE(err.find("without a link"), std::string::npos);
  EXPECT_EQ(LinkObject(1), nullptr);
}

TEST(BitField, TakesTheFieldsOfAChannelCode) {
  // Kind 10 (branch current), subsystem 3, branch 17.
  const int code = (10 << 24) | (3 << 16) | 17;
  struct Case {
    int value, position, length, field;
  };
  const Case cases[] = {
      {code, 24, 7, 10},     {code, 0, 24, (3 << 16) | 17}, {code, 0, 16, 17}, {code, 16, 8, 3},
      {-1, 28, 8, 255},       // sign bits come in from the left
      {INT32_MIN, 31, 1, 1},  // the sign bit alone
      {6, 33, 2, 3},          // position counts modulo 32
      {code, 0, 32, 0},       // a length of 32 counts as 0
      {code, 24, 39, 10},     // 39 modulo 32 is 7
  };
  for (const Case& c : cases)
    EXPECT_EQ(BITFIELD(c.value, c.position, c.length), c.field) << c.value << " " << c.position << " " << c.length;
}

TEST(NumberKinds, ReadAndWriteTheirOwnBytesOnly) {
  unsigned char b[8];
  std::memset(b, 0x7F, sizeof b);
  SET_INT_KIND(b, 2, 70000);  // keeps the low 16 bits, 4464
  EXPECT_EQ(GET_INT_KIND(b, 2), 4464);
  EXPECT_EQ(b[2], 0x7F);
  SET_INT_KIND(b, 2, -5);
  EXPECT_EQ(GET_INT_KIND(b, 2), -5);
  SET_INT_KIND(b, 4, -70000);
  EXPECT_EQ(GET_INT_KIND(b, 4), -70000);
  EXPECT_EQ(GET_INT_KIND(b, 0), -70000);
  EXPECT_EQ(b[4], 0x7F);

  std::memset(b, 0x7F, sizeof b);
  SET_REAL_KIND(b, 4, 0.1);
  EXPECT_EQ(GET_REAL_KIND(b, 4), static_cast<double>(0.1f));
  EXPECT_EQ(b[4], 0x7F);
  SET_REAL_KIND(b, 8, 0.1);
  EXPECT_EQ(GET_REAL_KIND(b, 8), 0.1);
  EXPECT_EQ(GET_REAL_KIND(b, 0), 0.1);

  const int32_t v = 0x12345678;
  unsigned char first;
  std::memcpy(&first, &v, 1);
  EXPECT_EQ(FIRST_BYTE(&v), first);
  const Logical t = true;
  EXPECT_EQ(FIRST_BYTE(&t), 255);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
