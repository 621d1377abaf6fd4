// A stand-in for the link routines that records what the engine's message
// routines put and send, message by message.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "kernel/base/message_templates.h"

// One item put: an integer, a real or a text.
struct LinkItem {
  char kind = 'I';
  int i = 0;
  double r = 0.0;
  std::string s;
  LinkItem(int v) : kind('I'), i(v) {}                     // NOLINT
  LinkItem(double v) : kind('R'), r(v) {}                  // NOLINT
  LinkItem(std::string v) : kind('S'), s(std::move(v)) {}  // NOLINT
  LinkItem(const char* v) : kind('S'), s(v) {}             // NOLINT
  bool operator==(const LinkItem&) const = default;
};
using LinkMessage = std::vector<LinkItem>;

inline std::ostream& operator<<(std::ostream& o, const LinkItem& it) {
  if (it.kind == 'I') return o << "int " << it.i;
  if (it.kind == 'R') return o << "real " << it.r;
  return o << "text [" << it.s << "]";
}

struct RecordingLink {
  static inline std::vector<LinkMessage> sent;
  static inline LinkMessage pending;
  static inline bool foreign_handle = false;
  // Whether the front end can still be reached (ALIVE).
  static inline bool alive = true;

  static void PUTI(int h, int v) { put(h, v); }
  static void PUTR(int h, double v) { put(h, v); }
  static void PUTS(int h, std::string_view t) { put(h, std::string(t)); }
  static void SEND(int h) {
    foreign_handle |= h != 0;
    sent.push_back(pending);
    pending.clear();
  }
  static void put(int h, LinkItem it) {
    foreign_handle |= h != 0;
    pending.push_back(std::move(it));
  }
  static bool ALIVE() { return alive; }
  static void reset() {
    sent.clear();
    pending.clear();
    foreign_handle = false;
    alive = true;
  }
  static const MessageLink* routines() {
    static const MessageLink r{PUTI, PUTR, PUTS, SEND, ALIVE};
    return &r;
  }
};

// The items of one expected message.
template <class... T>
LinkMessage link_message(const T&... items) {
  return LinkMessage{LinkItem(items)...};
}
