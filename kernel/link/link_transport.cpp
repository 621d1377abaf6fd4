#include "kernel/link/link_transport.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr int kInitialBuffer = 4096;

uint32_t byte_reversed(uint32_t x) {
  return (x >> 24) | ((x >> 8) & 0x0000FF00u) | ((x << 8) & 0x00FF0000u) | (x << 24);
}
uint32_t halves_swapped(uint32_t x) { return (x >> 16) | (x << 16); }
uint32_t bytes_of_halves_swapped(uint32_t x) { return ((x & 0x00FF00FFu) << 8) | ((x >> 8) & 0x00FF00FFu); }

// A caught signal that interrupts connect() leaves the connection being
// made (a host that times its work with signals does that): it is waited
// for, not asked for again, and its outcome is that of the connect.
int connect_interrupted(int s) {
  pollfd p{s, POLLOUT, 0};
  int ready = 0;
  do {
    ready = ::poll(&p, 1, -1);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return -1;
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return -1;
  if (err == 0) return 0;
  errno = err;
  return -1;
}

}  // namespace

ExchangeBuffer::ExchangeBuffer()
    : data(std::make_unique_for_overwrite<unsigned char[]>(kInitialBuffer)),
      capacity(kInitialBuffer),
      room(kInitialBuffer) {}

void ExchangeBuffer::Reserve(int n) {
  if (position + n <= capacity) return;
  capacity = position + n + 16;
  if (capacity <= room) return;
  // Doubling keeps a message built item by item from copying itself over
  // and over.
  room = std::max(capacity, room <= INT_MAX / 2 ? 2 * room : INT_MAX);
  auto bigger = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(room));
  if (position > 0) std::memcpy(bigger.get(), data.get(), static_cast<std::size_t>(position));
  data = std::move(bigger);
}

void ExchangeBuffer::Shrink() {
  if (room <= LINK_USUAL_BUFFER) return;
  data = std::make_unique_for_overwrite<unsigned char[]>(kInitialBuffer);
  capacity = room = kInitialBuffer;
  position = 0;
}

void ExchangeBuffer::Append(const void* bytes, int n, bool reversed) {
  Reserve(n);
  if (n <= 0) return;
  const auto* b = static_cast<const unsigned char*>(bytes);
  unsigned char* d = data.get() + position;
  if (reversed) {
    for (int k = 0; k < n; ++k) d[k] = b[n - 1 - k];
  } else {
    std::memcpy(d, b, static_cast<std::size_t>(n));
  }
  position += n;
}

void ExchangeBuffer::Take(void* destination, int n, bool reversed) {
  auto* d = static_cast<unsigned char*>(destination);
  const unsigned char* b = data.get() + position;
  if (reversed) {
    for (int k = 0; k < n; ++k) d[k] = b[n - 1 - k];
  } else {
    std::memcpy(d, b, static_cast<std::size_t>(n));
  }
  position += n;
}

Exchange::Exchange() {
  // An empty outgoing message already holds the slot of its length word.
  out_.position = 4;
}

Exchange::~Exchange() { CloseSocket(); }

void Exchange::CloseSocket() {
  if (socket_ >= 0) ::close(socket_);
  socket_ = -1;
}

bool Exchange::Connect(std::string_view host, uint16_t port) {
  const std::string name(host);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    std::cerr << "Exchange::Connect: Cannot resolve address '" << name << "'\n";
    return false;
  }
  sockaddr_in address{};
  std::memcpy(&address, found->ai_addr, sizeof address);
  ::freeaddrinfo(found);
  address.sin_port = htons(port);

  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return false;
  int made = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  if (made != 0 && errno == EINTR) made = connect_interrupted(s);
  if (made != 0) {
    // The caller reports the same error again, so errno must survive.
    const int err = errno;
    ::close(s);
    std::cerr << "Exchange Connect: " << std::strerror(err) << '\n';
    errno = err;
    return false;
  }
  // The run-time exchange is many small request-and-answer messages.
  const int one = 1;
  ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  CloseSocket();
  socket_ = s;
  Reset(false);
  return true;
}

void Exchange::Reset(bool server) {
  out_.position = 4;
  inLength_ = 0;
  failed_ = false;
  if (!server) ExpectKey();
}

void Exchange::ExpectKey() {
  swap_ = false;
  keyReceived_ = false;
  received_ = 0;
  expected_ = 12;
}

Exchange& Exchange::PutInt(int32_t value) {
  out_.Append(&value, 4, swap_);
  return *this;
}

Exchange& Exchange::PutReal(double value) {
  out_.Append(&value, 8, swap_);
  return *this;
}

Exchange& Exchange::PutString(std::string_view text) {
  // An inner NUL would end the text early on the wire and shift every
  // item behind it, so the text stops there.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  out_.Append(text.data(), static_cast<int>(text.size()), false);
  const char end = '\0';
  out_.Append(&end, 1, false);
  return *this;
}

bool Exchange::CanTake(int n) {
  if (failed_) return false;
  if (in_.position + n > inLength_) {
    Fail("Read past the end of the received message.");
    return false;
  }
  return true;
}

Exchange& Exchange::GetInt(int32_t& value) {
  value = 0;
  if (CanTake(4)) in_.Take(&value, 4, swap_);
  return *this;
}

Exchange& Exchange::GetReal(double& value) {
  value = 0.0;
  if (CanTake(8)) in_.Take(&value, 8, swap_);
  return *this;
}

Exchange& Exchange::GetString(std::string_view& text) {
  text = {};
  if (!CanTake(1)) return *this;
  const auto* first = reinterpret_cast<const char*>(in_.data.get() + in_.position);
  const auto* nul =
      static_cast<const char*>(std::memchr(first, '\0', static_cast<std::size_t>(inLength_ - in_.position)));
  if (nul == nullptr) {
    Fail("Unterminated text in the received message.");
    return *this;
  }
  text = std::string_view(first, static_cast<std::size_t>(nul - first));
  in_.position += static_cast<int>(text.size()) + 1;
  return *this;
}

void Exchange::Send() {
  // The length word goes into its slot in the peer's byte order.
  const int n = out_.position;
  out_.position = 0;
  PutInt(n);
  const unsigned char* p = out_.data.get();
  int left = failed_ ? 0 : n;
  while (left > 0) {
    // A peer that has gone away must fail the send, not kill the process.
    const ssize_t r = ::send(socket_, p, static_cast<std::size_t>(left), MSG_NOSIGNAL);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("Unexpected error at transport mechanism.");
      break;
    }
    if (r == 0) {
      Fail("Unexpected closure of transport mechanism.");
      break;
    }
    p += r;
    left -= static_cast<int>(r);
  }
  out_.Shrink();
  out_.position = 4;
}

bool Exchange::Receive(bool wait) {
  // The bytes of the previous message are overwritten from here on.
  inLength_ = 0;
  if (failed_) return false;
  if (received_ == 0) in_.Shrink();
  if (wait) {
    const int waiting = Available();
    if (waiting < 0) return false;
    // Everything the engine has printed must be out before it blocks.
    if (waiting == 0) {
      std::cout.flush();
      std::cerr.flush();
      std::fflush(stdout);
      std::fflush(stderr);
    }
  }
  bool done = false;
  while (!done) {
    if (!wait) {
      const int waiting = Available();
      if (waiting < 0) return false;
      if (waiting == 0) {
        // Nothing waiting: return, unless the socket is readable all the
        // same, which means the peer closed or the socket broke; the
        // receive below then reports it instead of a poll that never ends.
        pollfd p{socket_, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) break;
      }
    }
    const ssize_t r = ::recv(socket_, in_.data.get() + received_, static_cast<std::size_t>(expected_ - received_), 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      Fail("Unexpected error at transport mechanism.");
      return false;
    }
    if (r == 0) {
      Fail("Unexpected closure of transport mechanism.");
      return false;
    }
    received_ += static_cast<int>(r);
    if (received_ < expected_) continue;

    if (expected_ == 4) {
      // A length word: the rest of the message lands behind it.
      in_.position = 0;
      int32_t total = 0;
      in_.Take(&total, 4, swap_);
      if (total <= 4 || total > LINK_MAX_MESSAGE) {
        Fail("Bad message length received.");
        return false;
      }
      expected_ = total;
      in_.Reserve(expected_ - 4);
      continue;
    }
    if (keyReceived_) {
      done = true;
      inLength_ = expected_;
    } else {
      CheckKey();
      if (failed_) return false;
    }
    received_ = 0;
    expected_ = 4;
  }
  if (done) in_.position = 4;
  return done;
}

void Exchange::CheckKey() {
  in_.position = 0;
  uint32_t key = 0;
  in_.Take(&key, 4, false);
  const auto reference = static_cast<uint32_t>(LINK_KEY_INT);
  if (key == reference || key == byte_reversed(reference)) {
    swap_ = key != reference;
    keyReceived_ = true;
    double real = 0.0;
    in_.Take(&real, 8, swap_);
    // Reals in another format would corrupt every value that follows, so
    // the link is not kept (a NaN fails the test too).
    if (!(std::fabs(real - LINK_KEY_REAL) <= 1e-11)) Fail("Bad floating point format");
    return;
  }
  if (key == halves_swapped(reference)) {
    Fail("Word reversal not supported");
  } else if (key == bytes_of_halves_swapped(reference)) {
    Fail("Word-byte reversal not supported");
  } else {
    Fail("Bad key value received.");
  }
}

int Exchange::Available() {
  int n = 0;
  if (socket_ < 0 || ::ioctl(socket_, FIONREAD, &n) != 0) {
    Fail("Unable to check read buffer.");
    return -1;
  }
  return n;
}

void Exchange::Error(std::string_view text) { std::cerr << "Exchange Error: " << text; }

void Exchange::Fail(std::string_view text) {
  Error(text);
  failed_ = true;
}
