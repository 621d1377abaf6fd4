/*
 * Plays the front end's side of the engine's TCP link on loopback and runs programs as child
 * processes. A test calls Listen, then Accept, then exchanges the key and messages, either
 * directly or in a script on a thread of its own. A message is a 4-byte length that counts itself,
 * then integers of 4 bytes, reals of 8 and texts ended by a NUL, all in the byte order given to
 * the constructor. Received bytes collect in pending_ until a whole message is there. ChildProcess
 * sends a program's output to temporary files, which are read back by Stdout and Stderr.
 */
#include "tests/support/fake_front_end.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kernel/link/link_transport.h"

namespace {

using Clock = std::chrono::steady_clock;

// Bytes of an unsigned value in the given order, built from the value and
// not from the host's memory layout, so the fake is a check of the engine's
// own byte handling.
template <class U>
void put_bytes(std::vector<unsigned char>& out, U v, ByteOrder order) {
  constexpr int n = sizeof(U);
  unsigned char b[n];
  // b holds the lowest byte first whatever the host: 0x01020304 gives 04 03 02 01, sent in that
  // order for Little and reversed otherwise.
  for (int k = 0; k < n; ++k) b[k] = static_cast<unsigned char>(v >> (8 * k));
  for (int k = 0; k < n; ++k) out.push_back(order == ByteOrder::Little ? b[k] : b[n - 1 - k]);
}

template <class U>
U get_bytes(const unsigned char* p, ByteOrder order) {
  constexpr int n = sizeof(U);
  U v = 0;
  for (int k = 0; k < n; ++k) {
    const unsigned char b = order == ByteOrder::Little ? p[k] : p[n - 1 - k];
    // The cast comes before the shift: an unsigned char would be promoted to int, too narrow for
    // the shifts up to 56 that an 8-byte value needs.
    v |= static_cast<U>(b) << (8 * k);
  }
  return v;
}

// memcpy takes the bit pattern over unchanged, where a pointer cast would break the aliasing
// rules.
uint64_t real_bits(double r) {
  uint64_t u;
  std::memcpy(&u, &r, sizeof u);
  return u;
}

double bits_real(uint64_t u) {
  double r;
  std::memcpy(&r, &u, sizeof r);
  return r;
}

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

bool operator==(const LinkValue& a, const LinkValue& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case LinkValue::Kind::Int:
      return a.i == b.i;
    case LinkValue::Kind::Real:
      // Compared by bits, so 0.0 and -0.0 differ, while a NaN equals one with the same bits.
      return real_bits(a.r) == real_bits(b.r);
    case LinkValue::Kind::Text:
      return a.s == b.s;
  }
  return false;
}

std::ostream& operator<<(std::ostream& os, const LinkValue& v) {
  switch (v.kind) {
    case LinkValue::Kind::Int:
      return os << "int " << v.i;
    case LinkValue::Kind::Real: {
      // A stream of its own leaves the caller's precision alone; 17 digits tell any two different
      // doubles apart.
      std::ostringstream s;
      s.precision(17);
      s << v.r;
      return os << "real " << s.str();
    }
    case LinkValue::Kind::Text:
      return os << "text \"" << v.s << '"';
  }
  return os;
}

// The body comes without its length field, which is why the failure messages below add 4 to its
// size. The readers share pos_ and must be called in the order the fields were sent.
FrontEndMessage::FrontEndMessage(std::vector<unsigned char> body, ByteOrder order)
    : body_(std::move(body)), order_(order) {}

int32_t FrontEndMessage::Int() {
  if (pos_ + 4 > body_.size()) {
    ADD_FAILURE() << "integer read past the end of a " << body_.size() + 4 << "-byte message";
    // Moving to the end makes later reads fail as well, instead of picking up values from the
    // middle of a field.
    pos_ = body_.size();
    return 0;
  }
  const auto v = static_cast<int32_t>(get_bytes<uint32_t>(body_.data() + pos_, order_));
  pos_ += 4;
  return v;
}

double FrontEndMessage::Real() {
  if (pos_ + 8 > body_.size()) {
    ADD_FAILURE() << "real read past the end of a " << body_.size() + 4 << "-byte message";
    pos_ = body_.size();
    return 0.0;
  }
  const double v = bits_real(get_bytes<uint64_t>(body_.data() + pos_, order_));
  pos_ += 8;
  return v;
}

std::string FrontEndMessage::Text() {
  // Looks for the NUL before taking anything, so a text cut short is reported and not returned in
  // part. On success pos_ ends up behind the NUL.
  std::size_t e = pos_;
  while (e < body_.size() && body_[e] != 0) ++e;
  if (e == body_.size()) {
    ADD_FAILURE() << "text without its NUL in the message";
    pos_ = body_.size();
    return {};
  }
  std::string s(reinterpret_cast<const char*>(body_.data() + pos_), e - pos_);
  pos_ = e + 1;
  return s;
}

// Peeks at the first integer without moving pos_, so the message can still be read from its start
// afterwards. A body too short for an integer gives 0.
int32_t FrontEndMessage::Code() const {
  if (body_.size() < 4) return 0;
  return static_cast<int32_t>(get_bytes<uint32_t>(body_.data(), order_));
}

// Reads one field per letter: "IRS" takes 4 bytes, then 8, then a text with its NUL. An unknown
// letter adds a failure and no value, so the result can be shorter than the layout. Bytes left
// over are a failure too.
LinkValues FrontEndMessage::Values(std::string_view layout) {
  LinkValues v;
  for (char c : layout) {
    switch (c) {
      case 'I':
        v.emplace_back(Int());
        break;
      case 'R':
        v.emplace_back(Real());
        break;
      case 'S':
        v.emplace_back(Text());
        break;
      default:
        ADD_FAILURE() << "layout letter '" << c << "' is none of I, R, S";
    }
  }
  if (!AtEnd()) ADD_FAILURE() << "message holds " << body_.size() - pos_ << " bytes more than the layout " << layout;
  return v;
}

FakeFrontEnd::FakeFrontEnd(ByteOrder order) : order_(order) {}

FakeFrontEnd::~FakeFrontEnd() {
  // The script thread uses the sockets, so it has to end before they are closed.
  Join();
  Close();
}

// Port 0 lets the system choose a free port, which getsockname then reads back for the caller to
// hand on. Returns 0 on failure. The address is in network byte order, whatever order_ says.
uint16_t FakeFrontEnd::Listen(uint16_t port) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (listener_ < 0) return 0;
  const int one = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener_, 1) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(listener_);
    listener_ = -1;
    return 0;
  }
  port_ = ntohs(a.sin_port);
  return port_;
}

// The deadline is a fixed point in time, so a poll repeated after a signal gets just the time that
// is left. A hangup or socket error also returns true; the caller's next send or recv then reports
// it.
bool FakeFrontEnd::WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left < 0) return false;
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left));
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool FakeFrontEnd::Accept(Timeout timeout) {
  if (listener_ < 0) return false;
  if (!WaitFor(listener_, POLLIN, Clock::now() + timeout)) return false;
  // One connection is taken and the listener closed, so another Accept needs a new Listen.
  conn_ = ::accept(listener_, nullptr, nullptr);
  ::close(listener_);
  listener_ = -1;
  if (conn_ < 0) return false;
  // Every later wait is a poll with a deadline.
  ::fcntl(conn_, F_SETFL, ::fcntl(conn_, F_GETFL) | O_NONBLOCK);
  return true;
}

bool FakeFrontEnd::SendKey(Timeout timeout) {
  return SendKey(static_cast<uint32_t>(LINK_KEY_INT), LINK_KEY_REAL, timeout);
}

// The key goes out as 12 bare bytes, a 4-byte integer and an 8-byte real, with no length in front,
// unlike the messages from Encode.
bool FakeFrontEnd::SendKey(uint32_t key, double real, Timeout timeout) {
  std::vector<unsigned char> b;
  put_bytes(b, key, order_);
  put_bytes(b, real_bits(real), order_);
  return SendRaw(b, timeout);
}

std::vector<unsigned char> FakeFrontEnd::EncodeInt(int32_t v) const {
  std::vector<unsigned char> b;
  put_bytes(b, static_cast<uint32_t>(v), order_);
  return b;
}

std::vector<unsigned char> FakeFrontEnd::EncodeReal(double v) const {
  std::vector<unsigned char> b;
  put_bytes(b, real_bits(v), order_);
  return b;
}

std::vector<unsigned char> FakeFrontEnd::Encode(const LinkValues& values) const {
  std::vector<unsigned char> body;
  for (const LinkValue& v : values) {
    switch (v.kind) {
      case LinkValue::Kind::Int:
        put_bytes(body, static_cast<uint32_t>(v.i), order_);
        break;
      case LinkValue::Kind::Real:
        put_bytes(body, real_bits(v.r), order_);
        break;
      case LinkValue::Kind::Text:
        body.insert(body.end(), v.s.begin(), v.s.end());
        body.push_back(0);
        break;
    }
  }
  // The length counts its own 4 bytes: an integer and the text "ab" make a body of 4 + 3 = 7 bytes
  // and a length of 11.
  std::vector<unsigned char> m = EncodeInt(static_cast<int32_t>(body.size() + 4));
  m.insert(m.end(), body.begin(), body.end());
  return m;
}

bool FakeFrontEnd::Send(const LinkValues& values, Timeout timeout) { return SendRaw(Encode(values), timeout); }

// Sends the bytes as they are, so a test can also send part of a message or a malformed one. The
// one deadline covers all the waits, however many pieces the socket takes.
bool FakeFrontEnd::SendRaw(const std::vector<unsigned char>& bytes, Timeout timeout) {
  if (conn_ < 0) return false;
  const auto deadline = Clock::now() + timeout;
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed link into an error return; otherwise SIGPIPE could
    // end the test program.
    const ssize_t r = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(conn_, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

// TCP keeps no message boundaries, so one recv may bring part of a message or several. With 30
// bytes pending and a length of 12, this call returns the first 12 and leaves 18 for the next. No
// message comes back on a timeout, a closed link or a bad length.
std::optional<FrontEndMessage> FakeFrontEnd::Receive(Timeout timeout) {
  if (conn_ < 0 || broken_) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pending_.size() >= 4) {
      const auto total = static_cast<int32_t>(get_bytes<uint32_t>(pending_.data(), order_));
      if (total < 4) {
        ADD_FAILURE() << "the engine sent a message length of " << total;
        // After a bad length the start of the next message cannot be found, so later calls give up
        // at once.
        broken_ = true;
        return std::nullopt;
      }
      const auto n = static_cast<std::size_t>(total);
      if (pending_.size() >= n) {
        std::vector<unsigned char> body(pending_.begin() + 4, pending_.begin() + static_cast<std::ptrdiff_t>(n));
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
        return FrontEndMessage(std::move(body), order_);
      }
    }
    // Tested after pending_, so whole messages that came before the engine closed the link are
    // still delivered.
    if (peerClosed_) return std::nullopt;
    unsigned char b[65536];
    const ssize_t r = ::recv(conn_, b, sizeof b, 0);
    if (r > 0) {
      pending_.insert(pending_.end(), b, b + r);
      continue;
    }
    if (r == 0) {
      peerClosed_ = true;
      continue;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(conn_, POLLIN, deadline)) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) peerClosed_ = true;
    return std::nullopt;
  }
}

std::optional<FrontEndMessage> FakeFrontEnd::ReceiveCode(int32_t code, Timeout timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
    // With the time used up, a timeout of 0 still takes messages that have already arrived.
    std::optional<FrontEndMessage> m = Receive(left.count() > 0 ? left : Timeout{0});
    if (!m || m->Code() == code) return m;
    // Messages with other codes are kept in the order they came, not dropped.
    skipped_.push_back(std::move(*m));
  }
}

LinkValues FakeFrontEnd::Expect(std::string_view layout, Timeout timeout) {
  std::optional<FrontEndMessage> m = Receive(timeout);
  if (!m) {
    ADD_FAILURE() << "no message from the engine (" << (peerClosed_ ? "it closed the link" : "timeout") << ")";
    return {};
  }
  return m->Values(layout);
}

void FakeFrontEnd::Close() {
  if (conn_ >= 0) ::close(conn_);
  if (listener_ >= 0) ::close(listener_);
  // The -1 marks the descriptors as gone: a second Close does nothing, and the destructor cannot
  // close a number since given to another file.
  conn_ = -1;
  listener_ = -1;
}

void FakeFrontEnd::Start(std::function<void(FakeFrontEnd&)> script) {
  // Assigning to a std::thread that is still joinable ends the program, so an earlier script is
  // waited for first. The thread works on this object without a lock, so a test should call Join
  // before it uses the object again.
  Join();
  script_ = std::thread([this, s = std::move(script)] { s(*this); });
}

void FakeFrontEnd::Join() {
  if (script_.joinable()) script_.join();
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above; Clang also answers through __has_feature, which needs an #if
// of its own because a compiler without it could not parse the call.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// The environment of a child under the sanitizer's memory limit.
std::vector<std::string> rss_limited_environment(std::size_t limit) {
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string v = *e;
    if (v.rfind("ASAN_OPTIONS=", 0) == 0) {
      // The caller's own options stay in front, with a colon as separator, and the limit is
      // appended to them.
      asan = v + ":";
    } else {
      env.push_back(v);
    }
  }
  // The option is in MiB: 536870912 bytes become 512.
  env.push_back(asan + "hard_rss_limit_mb=" + std::to_string(limit >> 20));
  return env;
}

}  // namespace

// Starts argv[0], taken as a path and not looked up in PATH, with its output going to two
// temporary files. Files, unlike pipes, do not fill up and block the child while Wait sleeps. When
// the start fails, pid_ stays unset and Wait returns no status.
ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& stdinPath, std::size_t memoryLimit,
                           bool ownGroup) {
  const std::string dir = std::filesystem::temp_directory_path().string();
  for (std::string* path : {&outPath_, &errPath_}) {
    std::string t = dir + "/kavel_child_XXXXXX";
    const int fd = ::mkstemp(t.data());
    if (fd < 0) return;  // no child without somewhere to catch its output
    ::close(fd);
    *path = t;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(), O_WRONLY | O_TRUNC, 0);
  if (!stdinPath.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envText;
  std::vector<char*> env;
  // AddressSanitizer reserves a huge range of addresses, which RLIMIT_AS would refuse, so such a
  // build limits resident memory through its options instead.
  if (memoryLimit > 0 && kAddressSanitizer) {
    envText = rss_limited_environment(memoryLimit);
    // These pointers lead into envText, which must stay unchanged until the child has started.
    for (std::string& e : envText) env.push_back(e.data());
    env.push_back(nullptr);
  }
  char** envp = env.empty() ? environ : env.data();
  pid_t pid = -1;
  if (memoryLimit > 0 && !kAddressSanitizer && !argv.empty()) {
    // The limit is set between fork and exec, where only calls that are
    // safe after a fork in a threaded process may stand.
    const rlimit limit{memoryLimit, memoryLimit};
    const bool in = !stdinPath.empty();
    pid = ::fork();
    if (pid == 0) {
      // O_CLOEXEC closes these descriptors at exec, while the copies dup2 makes on 0, 1 and 2 stay
      // open. A failure in any step exits with 127, which Wait then returns as the status.
      const int o = ::open(outPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      const int e = ::open(errPath_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      const int i = in ? ::open(stdinPath.c_str(), O_RDONLY | O_CLOEXEC) : -1;
      if (o < 0 || e < 0 || (in && i < 0) || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || (i >= 0 && ::dup2(i, 0) < 0) ||
          ::setrlimit(RLIMIT_AS, &limit) != 0)
        ::_exit(127);
      ::execve(args[0], args.data(), envp);
      ::_exit(127);
    }
    if (pid > 0) pid_ = pid;
  } else if (!argv.empty()) {
    // A group of its own, as a shell starts a foreground job: SIGINT at its
    // default even where the test's own is ignored (a test started in the
    // background), so that Interrupt() reaches the child and all it starts.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
      sigset_t defaults;
      sigemptyset(&defaults);
      sigaddset(&defaults, SIGINT);
      posix_spawnattr_setsigdefault(&attr, &defaults);
      // Group 0 means a new group whose id is the child's own pid, the one Interrupt() signals.
      posix_spawnattr_setpgroup(&attr, 0);
      posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    }
    if (posix_spawn(&pid, args[0], &actions, &attr, args.data(), envp) == 0) pid_ = pid;
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void ChildProcess::Interrupt() const {
  // A negative pid addresses the whole process group, so the child must have been started with
  // ownGroup. Once it is reaped its pid may belong to another process, hence the test of reaped_.
  if (pid_ > 0 && !reaped_) ::kill(-pid_, SIGINT);
}

// Tells a death by signal from the other cases in which Wait returns no status. It is 0 until the
// child has been reaped.
int ChildProcess::Signal() const { return reaped_ && WIFSIGNALED(status_) ? WTERMSIG(status_) : 0; }

ChildProcess::~ChildProcess() {
  // A child still running is killed and then waited for, so that it neither outlives the test nor
  // stays behind as a zombie.
  if (pid_ > 0 && !reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status_, 0);
  }
  if (!outPath_.empty()) std::remove(outPath_.c_str());
  if (!errPath_.empty()) std::remove(errPath_.c_str());
}

// Polls every 5 ms until the child ends or the deadline passes, when it kills and reaps the child.
// Returns a status just for a normal exit; a child that did not start, ran out of time or died by
// a signal gives none. A later call answers from the stored status_.
std::optional<int> ChildProcess::Wait(Timeout timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = Clock::now() + timeout;
  while (!reaped_) {
    // Asked before the deadline is looked at, so a child that has already ended is found even with
    // a timeout of 0.
    const pid_t r = ::waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      break;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status_)) return std::nullopt;
  return WEXITSTATUS(status_);
}

// The output stays readable until the destructor removes the files; read before Wait, it may be
// incomplete.
std::string ChildProcess::Stdout() const { return read_file(outPath_); }
std::string ChildProcess::Stderr() const { return read_file(errPath_); }

// Names kavel_bare in the build folder, a different program from the one kavel() in
// case_data_set.cpp runs.
std::string KavelProgram() { return std::string(KAVEL_BINARY_DIR) + "/kavel_bare"; }
