// A small stand-in for the graphical front end, for tests of the link and
// of whole linked runs. It listens on a loopback port, accepts one
// connection, sends the opening key in a byte order of its own choosing
// and exchanges length-prefixed messages in that order. Every wait has a
// timeout, so a test never hangs on a silent or stuck peer.
//
// In-process: Listen, let the engine side connect, then Accept (connect
// completes against the listen queue, so one thread is enough while the
// socket buffers hold the traffic); or run a script on the fake's own
// thread with Start and Join. Against the real program: Listen, start it
// with ChildProcess({KavelProgram(), "-v4", "127.0.0.1", port}), Accept.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

enum class ByteOrder { Little, Big };

// One item of a link message.
struct LinkValue {
  enum class Kind { Int, Real, Text };
  Kind kind = Kind::Int;
  int32_t i = 0;
  double r = 0.0;
  std::string s;

  LinkValue(int v) : kind(Kind::Int), i(v) {}                      // NOLINT: values convert freely
  LinkValue(double v) : kind(Kind::Real), r(v) {}                  // NOLINT
  LinkValue(const char* v) : kind(Kind::Text), s(v) {}             // NOLINT
  LinkValue(std::string v) : kind(Kind::Text), s(std::move(v)) {}  // NOLINT

  friend bool operator==(const LinkValue& a, const LinkValue& b);
  friend std::ostream& operator<<(std::ostream& os, const LinkValue& v);
};

using LinkValues = std::vector<LinkValue>;

// A received message: the items behind its length word, taken in order in
// the front end's byte order. A read past the end records a test failure
// and yields 0 or an empty text.
class FrontEndMessage {
 public:
  FrontEndMessage(std::vector<unsigned char> body, ByteOrder order);
  int32_t Int();
  double Real();
  std::string Text();
  // The first integer (the message code) without moving on; 0 when none.
  int32_t Code() const;
  bool AtEnd() const { return pos_ == body_.size(); }
  // Decodes the whole message by a layout of the letters I, R and S (4-byte
  // integer, 8-byte real, NUL-terminated text); a message that does not
  // match it exactly records a test failure.
  LinkValues Values(std::string_view layout);
  const std::vector<unsigned char>& Body() const { return body_; }

 private:
  std::vector<unsigned char> body_;
  ByteOrder order_;
  std::size_t pos_ = 0;
};

class FakeFrontEnd {
 public:
  using Timeout = std::chrono::milliseconds;
  static constexpr Timeout kDefaultTimeout{10000};

  explicit FakeFrontEnd(ByteOrder order);
  ~FakeFrontEnd();
  FakeFrontEnd(const FakeFrontEnd&) = delete;
  FakeFrontEnd& operator=(const FakeFrontEnd&) = delete;

  ByteOrder Order() const { return order_; }

  // Listens on 127.0.0.1; port 0 takes a free one. Returns the port, 0 on
  // failure.
  uint16_t Listen(uint16_t port = 0);
  uint16_t Port() const { return port_; }
  // Takes one connection and stops listening.
  bool Accept(Timeout timeout = kDefaultTimeout);

  // The 12-byte opening key in this front end's byte order; the second
  // form sends any integer and real, for refused keys.
  bool SendKey(Timeout timeout = kDefaultTimeout);
  bool SendKey(uint32_t key, double real, Timeout timeout = kDefaultTimeout);

  // The bytes of one item, or of a whole message with its length word.
  std::vector<unsigned char> EncodeInt(int32_t v) const;
  std::vector<unsigned char> EncodeReal(double v) const;
  std::vector<unsigned char> Encode(const LinkValues& values) const;

  bool Send(const LinkValues& values, Timeout timeout = kDefaultTimeout);
  bool SendRaw(const std::vector<unsigned char>& bytes, Timeout timeout = kDefaultTimeout);

  // The next whole message; none on timeout, on a closed peer or on a
  // malformed length word (the last two also set PeerClosed or Broken).
  std::optional<FrontEndMessage> Receive(Timeout timeout = kDefaultTimeout);
  // Receives until a message begins with the code; the ones before it are
  // dropped into Skipped().
  std::optional<FrontEndMessage> ReceiveCode(int32_t code, Timeout timeout = kDefaultTimeout);
  // Receives one message and decodes it by the layout; a timeout or a
  // mismatch records a test failure and returns what could be read.
  LinkValues Expect(std::string_view layout, Timeout timeout = kDefaultTimeout);

  const std::vector<FrontEndMessage>& Skipped() const { return skipped_; }
  bool PeerClosed() const { return peerClosed_; }
  bool Broken() const { return broken_; }

  // Closes the connection and the listener.
  void Close();

  // Runs a script on a thread of its own; Join waits for it (the
  // destructor joins too).
  void Start(std::function<void(FakeFrontEnd&)> script);
  void Join();

 private:
  bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline);

  ByteOrder order_;
  int listener_ = -1;
  int conn_ = -1;
  uint16_t port_ = 0;
  std::vector<unsigned char> pending_;
  std::vector<FrontEndMessage> skipped_;
  bool peerClosed_ = false;
  bool broken_ = false;
  std::thread script_;
};

// A child process with its standard output and error caught in files.
class ChildProcess {
 public:
  using Timeout = std::chrono::milliseconds;

  // stdinPath: a file the child reads as its standard input; empty, it
  // reads the test's own. memoryLimit, when not 0, bounds the child's
  // memory in bytes: its address space (RLIMIT_AS); in a build with the
  // address sanitizer, whose shadow takes terabytes of address space, its
  // resident memory, which the sanitizer's own limit watches instead.
  // ownGroup (without a memory limit): the child leads a process group of
  // its own, with SIGINT at its default, as a shell's foreground job.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& stdinPath = "",
                        std::size_t memoryLimit = 0, bool ownGroup = false);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // The exit status; none when the child has not ended within the timeout
  // (it is then killed) or ended by a signal.
  std::optional<int> Wait(Timeout timeout = FakeFrontEnd::kDefaultTimeout);
  // After Wait: the signal that ended the child, 0 when it exited.
  int Signal() const;
  // SIGINT to the child's process group, as Ctrl-C at a terminal sends it
  // (a child started with ownGroup).
  void Interrupt() const;
  std::string Stdout() const;
  std::string Stderr() const;

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string outPath_;
  std::string errPath_;
};

// The engine program without case components (kavel_bare), which runs
// the network of any small case read from its files.
std::string KavelProgram();
