// The engine's way to the front end: routines that take a link handle and
// one value and call one operation of the link object, and the small
// conversions between numbers of a given byte size that the message
// formatter shares.
#pragma once

#include <cstddef>
#include <string_view>

#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

class Exchange;

// The process entry registers the link object it created (handle 0) and
// clears it before deleting it; null when the run has no front end.
void SetLinkObject(Exchange* link);
Exchange* LinkObject(int handle);

void LINK_SEND(int handle);
// Receives, waiting when the low byte of wait is not 0; true when a whole
// message arrived.
Logical LINK_RECV(int handle, Logical wait);
void LINK_GETI(int handle, int& value);
void LINK_GETR(int handle, double& value);
// The next integer or real of the received message, as a value.
inline int LINK_NEXTI(int handle) {
  int v = 0;
  LINK_GETI(handle, v);
  return v;
}
inline double LINK_NEXTR(int handle) {
  double v = 0.0;
  LINK_GETR(handle, v);
  return v;
}
// True when the received message holds items not read yet: a message
// whose length its own fields do not tell is read while this holds.
bool LINK_MORE(int handle);
// The received text, at most n characters, blank-padded to n.
void LINK_GETS(int handle, int n, char* text);
template <std::size_t N>
void LINK_GETS(int handle, FixedText<N>& text) {
  LINK_GETS(handle, static_cast<int>(N), text.data());
}
void LINK_PUTI(int handle, int value);
void LINK_PUTR(int handle, double value);
// The real as text, four significant digits in the shortest form.
void LINK_PUTRTXT(int handle, double value);
// The text up to its first NUL, blanks kept; at most 511 characters.
void LINK_PUTS(int handle, std::string_view text);
// The first byte of the value, put as an integer 0 to 255.
void LINK_PUTB(int handle, const void* value);

// (value >> position, sign bits coming in) masked to its lowest length
// bits; position and length count modulo 32.
int BITFIELD(int value, int position, int length);

// Numbers of a given kind: 2 a 16-bit integer, 4 a 32-bit integer or a
// 32-bit real, 8 (or 0) a 32-bit integer and a 64-bit real.
int GET_INT_KIND(const void* value, int kind);
void SET_INT_KIND(void* place, int kind, int value);
double GET_REAL_KIND(const void* value, int kind);
void SET_REAL_KIND(void* place, int kind, double value);
int FIRST_BYTE(const void* value);
