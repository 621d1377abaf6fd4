#include "kernel/link/link_transport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

#include "tests/support/fake_front_end.h"
#include "tests/support/linked_engine.h"

namespace { namespace KAVEL_TEST_FILE {

using namespace std::chrono_literals;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

const char* OrderName(const testing::TestParamInfo<ByteOrder>& p) {
  return p.param == ByteOrder::Little ? "LittleEndianPeer" : "BigEndianPeer";
}

// Waits until the engine's socket holds n bytes, so a polling receive in
// the test sees exactly what the fake has sent.
void WaitAvailable(Exchange& ex, int n) {
  for (int k = 0; k < 2000 && ex.Available() < n; ++k) std::this_thread::sleep_for(1ms);
  ASSERT_GE(ex.Available(), n);
}

std::vector<unsigned char> Concat(std::vector<unsigned char> a, const std::vector<unsigned char>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<unsigned char> Slice(const std::vector<unsigned char>& v, std::size_t from, std::size_t to) {
  return {v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(to)};
}

class LinkTransport : public testing::TestWithParam<ByteOrder> {
 protected:
  void SetUp() override { ASSERT_TRUE(ConnectPair(fe, ex)); }
  bool PeerIsReversed() const { return (GetParam() == ByteOrder::Big) != (std::endian::native == std::endian::big); }

  FakeFrontEnd fe{GetParam()};
  Exchange ex;
};

INSTANTIATE_TEST_SUITE_P(BothByteOrders, LinkTransport, testing::Values(ByteOrder::Little, ByteOrder::Big), OrderName);

TEST_P(LinkTransport, ItemsRoundTripInThePeersByteOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const LinkValues values = {7,     INT_MIN,   INT_MAX, -1,   0.1, -0.0,           tiny,
                             1e300, -HUGE_VAL, nan,     "hi", "",  "two  blanks  "};
  const std::string_view layout = "IIIIRRRRRRSSS";

  ASSERT_TRUE(fe.SendKey());
  ASSERT_TRUE(fe.Send(values));
  ASSERT_TRUE(ex.Receive(true));
  EXPECT_TRUE(ex.KeyReceived());
  EXPECT_EQ(ex.Swapped(), PeerIsReversed());
  LinkValues got;
  for (char c : layout) {
    if (c == 'I') {
      int32_t i = 0;
      ex.GetInt(i);
      got.emplace_back(i);
    } else if (c == 'R') {
      double r = 0;
      ex.GetReal(r);
      got.emplace_back(r);
    } else {
      std::string_view s;
      ex.GetString(s);
      got.emplace_back(std::string(s));
    }
  }
  EXPECT_EQ(got, values);
  EXPECT_FALSE(ex.Failed());

  // Back to the front end, chained as the engine's writers do.
  ex.PutInt(7).PutInt(INT_MIN).PutInt(INT_MAX).PutInt(-1);
  ex.PutReal(0.1).PutReal(-0.0).PutReal(tiny).PutReal(1e300).PutReal(-HUGE_VAL).PutReal(nan);
  ex.PutString("hi").PutString("").PutString("two  blanks  ");
  ex.Send();
  EXPECT_EQ(fe.Expect(layout), values);

  // The integer 258 in the peer's order: the fake builds its bytes from the
  // value, the engine must have reversed its own when the orders differ.
  ex.PutInt(258).Send();
  const auto m = fe.Receive();
  ASSERT_TRUE(m);
  const std::vector<unsigned char> want =
      GetParam() == ByteOrder::Big ? std::vector<unsigned char>{0, 0, 1, 2} : std::vector<unsigned char>{2, 1, 0, 0};
  EXPECT_EQ(m->Body(), want);

  int one = 0;
  socklen_t len = sizeof one;
  ASSERT_EQ(getsockopt(ex.Socket(), IPPROTO_TCP, TCP_NODELAY, &one, &len), 0);
  EXPECT_NE(one, 0);
}

TEST_P(LinkTransport, MessageWithoutItemsIsItsLengthWordAlone) {
  // The engine writes in the peer's order only once it has read the key.
  ASSERT_TRUE(fe.SendKey());
  WaitAvailable(ex, 12);
  EXPECT_FALSE(ex.Receive(false));
  ex.Send();
  ex.PutInt(5).Send();
  const auto empty = fe.Receive();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->Body().empty());
  EXPECT_EQ(fe.Expect("I"), LinkValues{5});
}

TEST_P(LinkTransport, TextsEndAtTheirFirstNul) {
  ASSERT_TRUE(fe.SendKey());
  WaitAvailable(ex, 12);
  EXPECT_FALSE(ex.Receive(false));
  ex.PutString(std::string("ab\0cd", 5)).PutString(std::string_view{}).PutInt(1).Send();
  EXPECT_EQ(fe.Expect("SSI"), (LinkValues{"ab", "", 1}));
}

TEST_P(LinkTransport, MessagesLargerThanTheFirstBufferArriveWhole) {
  // 4 + 4 + 1249 * 8 = 10,000 bytes with the length word.
  LinkValues values = {11};
  for (int k = 0; k < 1249; ++k) values.emplace_back(k * 0.25 - 100.0);
  const std::vector<unsigned char> bytes = fe.Encode(values);
  ASSERT_EQ(bytes.size(), 10000u);

  ASSERT_TRUE(fe.SendKey());
  ASSERT_TRUE(fe.SendRaw(bytes));
  ASSERT_TRUE(ex.Receive(true));
  EXPECT_EQ(ex.Incoming().capacity, 10000 + 16);
  int32_t code = 0;
  ex.GetInt(code);
  EXPECT_EQ(code, 11);
  for (int k = 0; k < 1249; ++k) {
    double r = 0;
    ex.GetReal(r);
    ASSERT_EQ(r, k * 0.25 - 100.0) << "item " << k;
  }
  EXPECT_FALSE(ex.Failed());

  // And the engine's own 10,000-byte message reaches the front end whole.
  ex.PutInt(12);
  for (int k = 0; k < 2498; ++k) ex.PutInt(k);
  ex.Send();
  const auto m = fe.Receive();
  ASSERT_TRUE(m);
  ASSERT_EQ(m->Body().size(), 9996u);
  FrontEndMessage r = *m;
  EXPECT_EQ(r.Int(), 12);
  for (int k = 0; k < 2498; ++k) ASSERT_EQ(r.Int(), k);
}

// A buffer grown beyond its usual size for one message goes back to its
// first size once that message is done, in both directions.
TEST_P(LinkTransport, BuffersGrownForOneLargeMessageReturnToTheirFirstSize) {
  LinkValues big = {11};
  for (int k = 0; k < 150000; ++k) big.emplace_back(k * 0.5);
  const std::size_t length = 8 + 8 * 150000;
  ASSERT_GT(length, static_cast<std::size_t>(LINK_USUAL_BUFFER));
  ASSERT_TRUE(fe.SendKey());
  fe.Start([&](FakeFrontEnd& f) {
    f.Send(big);
    f.Send({12});
  });
  ASSERT_TRUE(ex.Receive(true));
  EXPECT_EQ(ex.Incoming().capacity, static_cast<int>(length) + 16);
  int32_t code = 0;
  double last = 0.0;
  ex.GetInt(code);
  for (int k = 0; k < 150000; ++k) ex.GetReal(last);
  EXPECT_EQ(last, 149999 * 0.5);
  ASSERT_TRUE(ex.Receive(true));
  EXPECT_EQ(ex.Incoming().capacity, 4096);
  ex.GetInt(code);
  EXPECT_EQ(code, 12);
  fe.Join();

  std::size_t received = 0;
  fe.Start([&](FakeFrontEnd& f) {
    const auto m = f.Receive();
    if (m) received = m->Body().size();
  });
  ex.PutInt(13);
  for (int k = 0; k < 150000; ++k) ex.PutReal(k * 0.5);
  ex.Send();
  EXPECT_EQ(ex.Outgoing().capacity, 4096);
  EXPECT_EQ(ex.Outgoing().position, 4);
  fe.Join();
  EXPECT_EQ(received, length - 4);
  EXPECT_FALSE(ex.Failed());
}

TEST_P(LinkTransport, PollingReceiveCompletesAMessageOverSeveralCalls) {
  ASSERT_TRUE(fe.SendKey());
  const std::vector<unsigned char> m = fe.Encode({3, 1.5, "abc"});
  WaitAvailable(ex, 12);
  EXPECT_FALSE(ex.Receive(false));
  EXPECT_TRUE(ex.KeyReceived());
  // Half the length word, then the rest of it with part of the body, then
  // the remainder: every call before the last finds the message unfinished.
  std::size_t sent = 0;
  for (std::size_t cut : {std::size_t{2}, std::size_t{9}, m.size()}) {
    ASSERT_TRUE(fe.SendRaw(Slice(m, sent, cut)));
    WaitAvailable(ex, static_cast<int>(cut - sent));
    sent = cut;
    ASSERT_EQ(ex.Receive(false), cut == m.size()) << "after " << cut << " bytes";
  }
  int32_t i = 0;
  double r = 0;
  std::string_view s;
  ex.GetInt(i).GetReal(r).GetString(s);
  EXPECT_EQ(i, 3);
  EXPECT_EQ(r, 1.5);
  EXPECT_EQ(s, "abc");
  // Nothing waiting: a poll returns at once.
  EXPECT_FALSE(ex.Receive(false));
  EXPECT_FALSE(ex.Failed());
}

TEST_P(LinkTransport, WaitingReceiveWaitsForALengthWordSentByteByByte) {
  const std::vector<unsigned char> bytes =
      Concat(Concat(fe.EncodeInt(LINK_KEY_INT), fe.EncodeReal(LINK_KEY_REAL)), fe.Encode({42, "slow"}));
  fe.Start([bytes](FakeFrontEnd& f) {
    for (unsigned char b : bytes) {
      if (!f.SendRaw({b})) return;
      std::this_thread::sleep_for(2ms);
    }
  });
  ASSERT_TRUE(ex.Receive(true));
  fe.Join();
  int32_t i = 0;
  std::string_view s;
  ex.GetInt(i).GetString(s);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s, "slow");
}

TEST_P(LinkTransport, MessagesSentTogetherAreTakenOneAtATime) {
  ASSERT_TRUE(fe.SendRaw(Concat(Concat(fe.EncodeInt(LINK_KEY_INT), fe.EncodeReal(LINK_KEY_REAL)),
                                Concat(fe.Encode({1, "first"}), fe.Encode({2, 2.0})))));
  int32_t i = 0;
  ASSERT_TRUE(ex.Receive(true));
  ex.GetInt(i);
  EXPECT_EQ(i, 1);
  ASSERT_TRUE(ex.Receive(false));
  ex.GetInt(i);
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(ex.Receive(false));
}

TEST_P(LinkTransport, BadRealInTheKeyFailsTheLink) {
  // A real one bit off passes; a larger difference, or no number, fails.
  struct Case {
    double real;
    bool accepted;
  };
  const Case cases[] = {{std::nextafter(LINK_KEY_REAL, 4.0), true},
                        {LINK_KEY_REAL + 1e-9, false},
                        {std::numeric_limits<double>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    FakeFrontEnd f(GetParam());
    Exchange e;
    ASSERT_TRUE(ConnectPair(f, e));
    ASSERT_TRUE(f.SendKey(static_cast<uint32_t>(LINK_KEY_INT), c.real));
    ASSERT_TRUE(f.Send({9}));
    CaptureStderr();
    const bool got = e.Receive(true);
    const std::string err = GetCapturedStderr();
    EXPECT_EQ(got, c.accepted) << c.real;
    EXPECT_EQ(e.Failed(), !c.accepted) << c.real;
    EXPECT_EQ(err, c.accepted ? "" : "Exchange Error: Bad floating point format") << c.real;
  }
}

TEST_P(LinkTransport, PeerClosingMidMessageFailsTheLinkAtOnce) {
  for (bool wait : {true, false}) {
    FakeFrontEnd f(GetParam());
    Exchange e;
    ASSERT_TRUE(ConnectPair(f, e));
    ASSERT_TRUE(f.SendKey());
    const std::vector<unsigned char> m = f.Encode({1, 2, 3, 4});
    ASSERT_TRUE(f.SendRaw(Slice(m, 0, 10)));
    f.Close();
    CaptureStderr();
    // A poll takes what is there and then meets the closed end, once the
    // close has reached this side.
    EXPECT_FALSE(e.Receive(wait));
    for (int k = 0; k < 2000 && !e.Failed(); ++k) {
      std::this_thread::sleep_for(1ms);
      EXPECT_FALSE(e.Receive(false));
    }
    const std::string err = GetCapturedStderr();
    EXPECT_TRUE(e.Failed()) << "wait " << wait;
    EXPECT_EQ(err, "Exchange Error: Unexpected closure of transport mechanism.") << "wait " << wait;
    // A failed link returns at once and sends nothing.
    EXPECT_FALSE(e.Receive(true));
    e.PutInt(1).Send();
  }
}

TEST_P(LinkTransport, SendToAPeerThatHasGoneFailsWithoutKillingTheProcess) {
  ASSERT_TRUE(fe.SendKey());
  fe.Close();
  CaptureStderr();
  // The first sends may still be taken by the socket; the peer's reset
  // fails a later one.
  for (int k = 0; k < 200 && !ex.Failed(); ++k) {
    ex.PutInt(k).Send();
    std::this_thread::sleep_for(1ms);
  }
  const std::string err = GetCapturedStderr();
  EXPECT_TRUE(ex.Failed());
  EXPECT_EQ(err, "Exchange Error: Unexpected error at transport mechanism.");
}

TEST_P(LinkTransport, LengthWordOutsideTheFormatFailsTheLink) {
  for (int32_t length : {4, 0, -8, INT_MIN, LINK_MAX_MESSAGE + 1, INT_MAX}) {
    FakeFrontEnd f(GetParam());
    Exchange e;
    ASSERT_TRUE(ConnectPair(f, e));
    ASSERT_TRUE(f.SendKey());
    ASSERT_TRUE(f.SendRaw(Concat(f.EncodeInt(length), f.EncodeInt(1))));
    CaptureStderr();
    EXPECT_FALSE(e.Receive(true));
    EXPECT_EQ(GetCapturedStderr(), "Exchange Error: Bad message length received.") << length;
    EXPECT_TRUE(e.Failed()) << length;
    EXPECT_EQ(e.Incoming().capacity, 4096) << length;
  }
}

TEST_P(LinkTransport, ReadsStayInsideTheReceivedMessage) {
  ASSERT_TRUE(fe.SendKey());
  // A text that runs to the end of its message without a NUL.
  std::vector<unsigned char> body = fe.EncodeInt(3);
  body.insert(body.end(), {'a', 'b', 'c'});
  ASSERT_TRUE(fe.SendRaw(Concat(fe.EncodeInt(static_cast<int32_t>(body.size() + 4)), body)));
  ASSERT_TRUE(ex.Receive(true));
  int32_t i = 0;
  std::string_view s = "x";
  ex.GetInt(i);
  EXPECT_EQ(i, 3);
  CaptureStderr();
  ex.GetString(s);
  EXPECT_EQ(GetCapturedStderr(), "Exchange Error: Unterminated text in the received message.");
  EXPECT_TRUE(s.empty());
  EXPECT_TRUE(ex.Failed());
}

TEST_P(LinkTransport, ReadPastTheLastItemFailsTheLink) {
  ASSERT_TRUE(fe.SendKey());
  ASSERT_TRUE(fe.Send({5}));
  ASSERT_TRUE(ex.Receive(true));
  int32_t i = 0;
  double r = 1.0;
  ex.GetInt(i);
  EXPECT_EQ(i, 5);
  CaptureStderr();
  ex.GetReal(r);
  EXPECT_EQ(GetCapturedStderr(), "Exchange Error: Read past the end of the received message.");
  EXPECT_EQ(r, 0.0);
  EXPECT_TRUE(ex.Failed());
}

// A key integer as the engine reads it from the wire, whatever the peer.
std::vector<unsigned char> RawKey(uint32_t key) {
  std::vector<unsigned char> b(12);
  std::memcpy(b.data(), &key, 4);
  std::memcpy(b.data() + 4, &LINK_KEY_REAL, 8);
  return b;
}

TEST(LinkKey, RefusedKeysFailTheLinkWithTheirOwnText) {
  const auto k = static_cast<uint32_t>(LINK_KEY_INT);
  struct Case {
    uint32_t key;
    const char* text;
  };
  const Case cases[] = {
      {(k >> 16) | (k << 16), "Exchange Error: Word reversal not supported"},
      {((k & 0x00FF00FFu) << 8) | ((k >> 8) & 0x00FF00FFu), "Exchange Error: Word-byte reversal not supported"},
      {0x12345678u, "Exchange Error: Bad key value received."},
      {0u, "Exchange Error: Bad key value received."},
  };
  for (const Case& c : cases) {
    FakeFrontEnd f(ByteOrder::Little);
    Exchange e;
    ASSERT_TRUE(ConnectPair(f, e));
    ASSERT_TRUE(f.SendRaw(Concat(RawKey(c.key), f.Encode({1}))));
    CaptureStderr();
    EXPECT_FALSE(e.Receive(true));
    EXPECT_EQ(GetCapturedStderr(), c.text);
    EXPECT_TRUE(e.Failed());
    EXPECT_FALSE(e.KeyReceived());
    // Nothing more comes through: no receive, no send.
    EXPECT_FALSE(e.Receive(true));
    e.PutInt(1).Send();
    EXPECT_FALSE(f.Receive(50ms));
  }
}

TEST(LinkConnect, FailuresAreReportedAndLeaveTheErrorForTheCaller) {
  uint16_t port = 0;
  {
    FakeFrontEnd f(ByteOrder::Little);
    port = f.Listen();
    ASSERT_NE(port, 0);
  }
  Exchange e;
  CaptureStderr();
  EXPECT_FALSE(e.Connect("127.0.0.1", port));
  const int err = errno;
  EXPECT_EQ(GetCapturedStderr(), "Exchange Connect: " + std::string(std::strerror(ECONNREFUSED)) + "\n");
  EXPECT_EQ(err, ECONNREFUSED);
  EXPECT_EQ(e.Socket(), -1);

  CaptureStderr();
  EXPECT_FALSE(e.Connect("no.such.host.invalid", 4000));
  EXPECT_EQ(GetCapturedStderr(), "Exchange::Connect: Cannot resolve address 'no.such.host.invalid'\n");
}

// A caught signal while connect() waits for the peer leaves the connection
// being made: it is made. The listener's queue is full, so the connect
// waits for its handshake to be tried again (a second later) until the
// listener takes the connection ahead of it; the signals come meanwhile.
TEST(LinkConnect, ASignalWhileConnectingDoesNotFailTheConnection) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int ahead = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connect(ahead, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "queued, filling the queue";

  struct sigaction caught {
  }, before{};
  caught.sa_handler = [](int) {};  // no SA_RESTART: a waiting call returns EINTR
  ASSERT_EQ(sigaction(SIGUSR1, &caught, &before), 0);
  const pthread_t engine = pthread_self();
  std::thread host([&] {
    for (int k = 0; k < 4; ++k) {
      std::this_thread::sleep_for(50ms);
      pthread_kill(engine, SIGUSR1);
    }
    close(accept(listener, nullptr, nullptr));
  });
  Exchange e;
  CaptureStderr();
  const bool made = e.Connect("127.0.0.1", ntohs(a.sin_port));
  const std::string said = GetCapturedStderr();
  host.join();
  sigaction(SIGUSR1, &before, nullptr);
  EXPECT_EQ(said, "");
  ASSERT_TRUE(made);
  const int taken = accept(listener, nullptr, nullptr);
  EXPECT_GE(taken, 0);
  close(taken);
  close(ahead);
  close(listener);
}

// Reads what reaches the pipe within the time given, or until the text
// holds the marker.
std::string Drain(int fd, std::chrono::milliseconds within, std::string_view marker = {}) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!marker.empty() && got.find(marker) != std::string::npos) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) > 0) {
      char b[256];
      const ssize_t n = read(fd, b, sizeof b);
      if (n > 0) got.append(b, static_cast<std::size_t>(n));
    }
  }
  return got;
}

TEST(LinkReceive, WaitingWithNothingThereFlushesTheEnginesOutputFirst) {
  FakeFrontEnd f(ByteOrder::Little);
  Exchange e;
  ASSERT_TRUE(ConnectPair(f, e));

  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::fflush(stdout);
  const int saved = dup(1);
  dup2(p[1], 1);

  // Nothing waiting: the front end answers only once the engine's pending
  // output has reached it. The wait ends with the line; its bound only has
  // to outlast a slow start of the engine's side on a loaded machine.
  bool seen = false;
  f.Start([&](FakeFrontEnd& fe) {
    seen = Drain(p[0], FakeFrontEnd::kDefaultTimeout, "pending line").find("pending line") != std::string::npos;
    fe.SendKey();
    fe.Send({1});
  });
  std::printf("pending line");
  EXPECT_TRUE(e.Receive(true));
  f.Join();

  // With the message already waiting, nothing is flushed.
  ASSERT_TRUE(f.Send({2}));
  WaitAvailable(e, 8);
  std::printf("kept back");
  EXPECT_TRUE(e.Receive(true));
  const std::string early = Drain(p[0], 100ms);

  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  close(p[1]);
  close(p[0]);
  EXPECT_TRUE(seen);
  EXPECT_EQ(early, "");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
