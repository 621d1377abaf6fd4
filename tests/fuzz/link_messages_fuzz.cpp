#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/link_routines.h"
#include "kernel/link/link_transport.h"
#include "kernel/link/probe_tables.h"
#include "kernel/link/run_parameters.h"
#include "kernel/link/runtime_messages.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/meter_tables.h"

namespace {

// Run-time requests a stream may hold: each call of the message loop
// takes one at least, so this bounds the loop whatever the stream.
constexpr int kMaxLoops = 100000;
// Far below what a loopback socket buffers.
constexpr std::size_t kSentAtOnce = 16 * 1024;

// A loopback listener for the whole process: the engine connects to it as
// it connects to the front end.
int listener_port(int& listener) {
  static int fd = -1;
  static int port = 0;
  if (fd < 0) {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      std::abort();
    port = ntohs(a.sin_port);
  }
  listener = fd;
  return port;
}

// The opening key in the front end's byte order.
std::string key(bool big) {
  unsigned char b[12];
  std::memcpy(b, &LINK_KEY_INT, 4);
  std::memcpy(b + 4, &LINK_KEY_REAL, 8);
  // The engine's host is little-endian on every machine this runs on.
  if (big) {
    std::reverse(b, b + 4);
    std::reverse(b + 4, b + 12);
  }
  return std::string(reinterpret_cast<const char*>(b), 12);
}

// The small case the requests read from and write to.
void allocate_case() {
  CX.allocate({5});
  STOL.allocate({3});
  STOI.allocate({3});
  STOF.allocate({4});
  STOC.allocate({2});
  PGB.allocate({10});
  VAR.allocate({2});
  CON.allocate({2});
  VNODE.allocate({4, 2});
  CBR.allocate({3, 2});
  for (int i = 1; i <= 10; ++i) PGB(i) = 100.0 + i;
  NMONITORED = 0;
  NBUTTONS = 0;
  NEXT_PERCENT_MARK = 0;
  ISTEP = 0;
  NSTEPS = 200;
  DELT = 50.0e-6;
  TIME = 0.0;
  PRINT_STEP = 1.0e-4;
  SNAP_IIISNP = 0;
  FIRSTSTEP = true;
  RELABEL_TIME = false;
}

void release_case() {
  for (auto* a : {&STOF, &PGB, &VAR, &CON}) a->release();
  for (auto* a : {&VNODE, &CBR}) a->release();
  CX.release();
  STOL.release();
  STOI.release();
  STOC.release();
  release_meter_tables();
  NMONITORED = 0;
  NBUTTONS = 0;
}

// The fuzzer's timer signal interrupts a waiting call now and then; the
// front end's side of the socket goes on as if it had not.
void send_all(int fd, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const ssize_t w = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    at += static_cast<std::size_t>(w);
  }
}

void drain(int fd) {
  char buf[65536];
  for (;;) {
    const ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
  }
}

int accept_one(int listener) {
  int fd = -1;
  do {
    fd = ::accept(listener, nullptr, nullptr);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

int FUZZ_LINK_MESSAGES(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool runtime = (data[0] & 1) != 0;
  const bool big = (data[0] & 2) != 0;
  const bool raw = (data[0] & 4) != 0;
  std::string stream = raw ? std::string() : key(big);
  stream.append(bytes_of(data + 1, size - 1));

  static MessageTable table(KAVEL_TEMPLATES);
  static const MessageLink routes{LINK_PUTI, LINK_PUTR, LINK_PUTS, LINK_SEND, LINK_ALIVE};
  int listener = -1;
  const int port = listener_port(listener);
  auto ex = std::make_unique<Exchange>();
  if (!ex->Connect("127.0.0.1", static_cast<uint16_t>(port))) std::abort();
  const int fd = accept_one(listener);
  if (fd < 0) std::abort();
  // The front end sends its bytes and stops sending, and reads whatever
  // the engine sends until the engine closes. A stream that fits in the
  // socket's buffers is sent at once, one that may not on a thread of its
  // own, while the engine reads.
  std::thread writer;
  if (stream.size() <= kSentAtOnce) {
    send_all(fd, stream);
    ::shutdown(fd, SHUT_WR);
  } else {
    writer = std::thread([&] {
      send_all(fd, stream);
      ::shutdown(fd, SHUT_WR);
    });
  }
  std::thread reader([fd] { drain(fd); });

  allocate_case();
  MESSAGE_TABLE = &table;
  MESSAGE_LINK = &routes;
  SetLinkObject(ex.get());
  LINKED = true;
  LINK_FAILED = false;
  try {
    if (runtime) {
      // The run loop's share of a linked run: the requests at each sample,
      // then the progress and the monitored values it sends.
      for (int n = 0; n < kMaxLoops; ++n) {
        int credit = 0;
        bool stop = false;
        RESTORE_BUTTONS();
        RUNTIME_MESSAGES(credit, stop);
        if (stop) break;
        SEND_PROGRESS();
        SEND_MONITORED();
        ++ISTEP;
        TIME = ISTEP * DELT;
        FIRSTSTEP = false;
      }
      SEND_VALUE_LISTS();
    } else {
      RUNINFO_LINK();
    }
  } catch (const FatalStop&) {
  }
  NONSTD_CLOSE();
  MESSAGE_LINK = nullptr;
  MESSAGE_TABLE = nullptr;
  LINKED = false;
  SetLinkObject(nullptr);
  ex.reset();
  if (writer.joinable()) writer.join();
  reader.join();
  ::close(fd);
  release_case();
  return 0;
}
