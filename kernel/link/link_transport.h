// The TCP link to the front end. The engine is the client: it connects,
// learns the front end's byte order from the 12-byte opening key, and then
// exchanges length-prefixed messages of 4-byte integers, 8-byte reals and
// NUL-terminated texts, with integers and reals in the front end's order.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

// The opening key the front end sends: an integer whose four bytes all
// differ (so its byte-reversed and half-swapped forms are told apart) and
// a double whose eight bytes all differ. The peer uses the same values.
constexpr int32_t LINK_KEY_INT = 0x4B41564C;
constexpr double LINK_KEY_REAL = 3.141592653589793;

// The largest total length a received message may announce. Anything
// above it is taken as a broken stream rather than allocated.
constexpr int LINK_MAX_MESSAGE = 64 * 1024 * 1024;

// A buffer that grew beyond this for one exceptional message (a long value
// range, a large message from the front end) returns to its first size
// after it; below it the buffers only grow, so a steady run allocates
// nothing per message.
constexpr int LINK_USUAL_BUFFER = 1024 * 1024;

// One growable byte buffer. Its bytes are not cleared: only those put or
// received are ever read, so memory is taken as bytes arrive, not as a
// length word announces them.
struct ExchangeBuffer {
  std::unique_ptr<unsigned char[]> data;
  int capacity = 0;  // bytes it may hold: what was reserved last, and 16 more
  int position = 0;  // next byte to write (outgoing) or to read (incoming)
  int room = 0;      // bytes allocated: at least the capacity, grown by doubling

  ExchangeBuffer();
  void Reserve(int n);
  // Back to the first size when it has grown beyond LINK_USUAL_BUFFER; the
  // contents are dropped.
  void Shrink();
  void Append(const void* bytes, int n, bool reversed);
  void Take(void* destination, int n, bool reversed);
};

class Exchange {
 public:
  Exchange();
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Resolves the host, connects an IPv4 TCP socket to its first address
  // and expects the opening key. Failures are printed; false then.
  bool Connect(std::string_view host, uint16_t port);
  void Reset(bool server);
  void ExpectKey();

  Exchange& PutInt(int32_t value);
  Exchange& PutReal(double value);
  // Appends the text up to its first NUL (or its end) and one NUL.
  Exchange& PutString(std::string_view text);

  // Items of the message the last Receive returned true for. Reading past
  // its end fails the link and yields 0 or an empty text. The text view
  // points into the incoming buffer and is valid until the next Receive.
  Exchange& GetInt(int32_t& value);
  Exchange& GetReal(double& value);
  Exchange& GetString(std::string_view& text);
  // Bytes of that message not read yet; 0 when there is none.
  int Unread() const { return inLength_ > in_.position ? inLength_ - in_.position : 0; }

  // Sends the message built with the put operations, whole.
  void Send();
  // True when a whole message arrived during this call. With wait false
  // it reads only what is already waiting and never blocks.
  bool Receive(bool wait);
  // Bytes waiting on the socket, or -1.
  int Available();
  // Prints "Exchange Error: " and the text to standard error.
  void Error(std::string_view text);

  // A failed link (refused key, broken stream, peer gone) sends nothing
  // and receives nothing until it is connected again.
  bool Failed() const { return failed_; }
  bool KeyReceived() const { return keyReceived_; }
  bool Swapped() const { return swap_; }
  int Socket() const { return socket_; }
  const ExchangeBuffer& Incoming() const { return in_; }
  const ExchangeBuffer& Outgoing() const { return out_; }

 private:
  void Fail(std::string_view text);
  void CheckKey();
  bool CanTake(int n);
  void CloseSocket();

  int socket_ = -1;
  ExchangeBuffer out_;
  ExchangeBuffer in_;
  bool swap_ = false;
  bool keyReceived_ = false;
  int received_ = 0;
  int expected_ = 0;
  // Total length of the message ready to be read, 0 when none.
  int inLength_ = 0;
  bool failed_ = false;
};
