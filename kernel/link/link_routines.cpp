/*
 * Forwards calls made with a link handle to the one registered Exchange, whose pointer is kept
 * here but not owned. Only handle 0 resolves to it; without a link, getters give zero or blanks,
 * and puts and sends do nothing beyond a message on stderr. The remaining functions convert
 * between int or double and raw bytes of a given size, using memcpy so that the address needs no
 * alignment.
 */
#include "kernel/link/link_routines.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iostream>

#include "kernel/link/link_transport.h"

namespace {

Exchange* the_link = nullptr;

// Texts on the link hold at most this many characters before their NUL;
// the front end keeps them in buffers of that size.
constexpr std::size_t kMaxLinkText = 511;

// A link routine without a link is a caller that forgot to check for one:
// say so, and act as a link that receives nothing.
Exchange* link_of(int handle) {
  Exchange* link = LinkObject(handle);
  if (link == nullptr) std::cerr << " Link routine called without a link to the front end\n";
  return link;
}

}  // namespace

void SetLinkObject(Exchange* link) { the_link = link; }

Exchange* LinkObject(int handle) { return handle == 0 ? the_link : nullptr; }

void LINK_SEND(int handle) {
  if (Exchange* link = link_of(handle)) link->Send();
}

Logical LINK_RECV(int handle, Logical wait) {
  Exchange* link = link_of(handle);
  if (link == nullptr) return false;
  // A wait of 256 has a zero low byte and so only polls, while 1 blocks.
  return link->Receive((wait.v & 0xFF) != 0);
}

void LINK_GETI(int handle, int& value) {
  value = 0;
  if (Exchange* link = link_of(handle)) link->GetInt(value);
}

void LINK_GETR(int handle, double& value) {
  value = 0.0;
  if (Exchange* link = link_of(handle)) link->GetReal(value);
}

bool LINK_MORE(int handle) {
  const Exchange* link = link_of(handle);
  // A read that fails leaves its bytes unread, so without the Failed test a loop running while
  // this holds might never end.
  return link != nullptr && !link->Failed() && link->Unread() > 0;
}

void LINK_GETS(int handle, int n, char* text) {
  if (n < 1) return;
  std::string_view got;
  if (Exchange* link = link_of(handle)) link->GetString(got);
  // Text beyond n characters is dropped here, but GetString has already stepped past its NUL, so
  // the next read starts at the following item.
  const std::size_t k = std::min(got.size(), static_cast<std::size_t>(n));
  if (k > 0) std::memcpy(text, got.data(), k);
  std::memset(text + k, ' ', static_cast<std::size_t>(n) - k);
}

void LINK_PUTI(int handle, int value) {
  if (Exchange* link = link_of(handle)) link->PutInt(value);
}

void LINK_PUTR(int handle, double value) {
  if (Exchange* link = link_of(handle)) link->PutReal(value);
}

void LINK_PUTRTXT(int handle, double value) {
  // Four significant digits in the shortest of fixed and exponent form,
  // with a decimal point whatever the process locale.
  char scratch[64];
  // For example, 1234567 becomes 1.235e+06 and 0.5 stays 0.5.
  const auto r = std::to_chars(scratch, scratch + sizeof scratch, value, std::chars_format::general, 4);
  if (Exchange* link = link_of(handle))
    link->PutString(std::string_view(scratch, static_cast<std::size_t>(r.ptr - scratch)));
}

void LINK_PUTS(int handle, std::string_view text) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  if (text.size() > kMaxLinkText) text = text.substr(0, kMaxLinkText);
  if (Exchange* link = link_of(handle)) link->PutString(text);
}

void LINK_PUTB(int handle, const void* value) {
  if (Exchange* link = link_of(handle)) link->PutInt(FIRST_BYTE(value));
}

int BITFIELD(int value, int position, int length) {
  const int p = position & 31;
  const int n = length & 31;
  // With value 0x1234, position 4 and length 8 the result is 0x23. A length of 32 counts as 0,
  // which makes the mask and the result 0.
  const uint32_t mask = (uint32_t{1} << n) - 1u;
  return static_cast<int>(static_cast<uint32_t>(value >> p) & mask);
}

int GET_INT_KIND(const void* value, int kind) {
  if (kind == 2) {
    int16_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void SET_INT_KIND(void* place, int kind, int value) {
  if (kind == 2) {
    // Only the low 16 bits are kept: 70000 is stored as 4464.
    const auto v = static_cast<int16_t>(value);
    std::memcpy(place, &v, sizeof v);
    return;
  }
  // Kind 8 also lands here and writes four bytes, leaving the four behind them untouched.
  const int32_t v = value;
  std::memcpy(place, &v, sizeof v);
}

double GET_REAL_KIND(const void* value, int kind) {
  if (kind == 4) {
    float v;
    std::memcpy(&v, value, sizeof v);
    return v;
  }
  // Each kind other than 4 reads eight bytes, so the source must hold that many.
  double v;
  std::memcpy(&v, value, sizeof v);
  return v;
}

void SET_REAL_KIND(void* place, int kind, double value) {
  if (kind == 4) {
    const auto v = static_cast<float>(value);
    std::memcpy(place, &v, sizeof v);
    return;
  }
  std::memcpy(place, &value, sizeof value);
}

int FIRST_BYTE(const void* value) { return *static_cast<const unsigned char*>(value); }
