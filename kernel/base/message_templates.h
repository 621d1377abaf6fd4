// Message templates: the front end's messages, by group and number, with
// bracketed placeholders for integers ("[I]", "[I%02d]"), reals ("[R]",
// "[R%.2f]") and texts ("[S34]"). In a linked run a message goes to the front
// end as MSG_TEXT (group, number and the argument values, since the front end
// holds the same table), and only a short list of codes is passed on; where
// no link object exists it is printed with its arguments filled in. A
// message of the data_errs group numbered 0 or 10 and above is fatal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/base/fixed_text.h"

// The static template table "kavel": entry 0 names the table (a one-text
// list), entries 1 to 6 are the groups, a null entry ends it. Each group
// lists its name, then its templates numbered from 1, then a null entry.
extern const char* const* const KAVEL_TEMPLATES[];

// The object over a static table: counts its groups and their templates.
// Created by the process entry in a linked run only.
class MessageTable {
 public:
  explicit MessageTable(const char* const* const* table);
  MessageTable(const MessageTable&) = delete;
  MessageTable& operator=(const MessageTable&) = delete;

  // The template, or null when group or number lies outside the table.
  const char* Text(int group, int number) const;
  int group_count() const { return ngroups_; }
  int text_count(int group) const;

 private:
  const char* const* const* table_;
  int ngroups_ = 0;
  std::vector<int> ntexts_;  // by group, from index 1
};

// The process's table: null where none exists (a run without the front end).
extern MessageTable* MESSAGE_TABLE;

// The route of the engine's messages to the front end: the link routines
// with link handle 0 (LINK_PUTI, LINK_PUTR, LINK_PUTS, LINK_SEND). Null while
// no link object exists; the process entry points it at the link routines
// once it has connected, and back to null before the link object goes.
// PUTS receives the text without a NUL; the link routine adds it. ALIVE
// (LINK_ALIVE; null: always) tells whether the front end can still be
// reached: once it cannot, a message meant for it goes to the console.
struct MessageLink {
  void (*PUTI)(int handle, int v);
  void (*PUTR)(int handle, double v);
  void (*PUTS)(int handle, std::string_view text);
  void (*SEND)(int handle);
  bool (*ALIVE)() = nullptr;
};
extern const MessageLink* MESSAGE_LINK;

// Link message codes, engine to front end, that the message routines send.
namespace msgcode {
enum : int { RUN_END = 0, TEXT = 5, RUN_ABORTED = 10, NONSTD = 14 };
}

// One argument of a template message, taken when the message is issued.
struct MsgArg {
  enum Kind : std::uint8_t { INT, REAL, TEXT } kind = INT;
  long long i = 0;
  double r = 0.0;
  std::string_view s;
};

inline MsgArg msg_arg(int v) { return {MsgArg::INT, v, 0.0, {}}; }
inline MsgArg msg_arg(short v) { return {MsgArg::INT, v, 0.0, {}}; }
inline MsgArg msg_arg(long v) { return {MsgArg::INT, v, 0.0, {}}; }
inline MsgArg msg_arg(long long v) { return {MsgArg::INT, v, 0.0, {}}; }
inline MsgArg msg_arg(double v) { return {MsgArg::REAL, 0, v, {}}; }
inline MsgArg msg_arg(float v) { return {MsgArg::REAL, 0, v, {}}; }
inline MsgArg msg_arg(std::string_view v) { return {MsgArg::TEXT, 0, 0.0, v}; }
inline MsgArg msg_arg(const char* v) { return msg_arg(std::string_view(v)); }
inline MsgArg msg_arg(const std::string& v) { return msg_arg(std::string_view(v)); }
template <std::size_t N>
MsgArg msg_arg(const FixedText<N>& v) {
  return msg_arg(v.view());
}

// The arguments of one message: at most ten, as no template has more.
struct MsgArgs {
  static constexpr int MAX = 10;
  MsgArg a[MAX];
  int n = 0;
};

// Collects the argument references of one message.
template <class... T>
MsgArgs MSGFMT_ARGS(const T&... args) {
  static_assert(sizeof...(T) <= MsgArgs::MAX, "a template message takes at most ten arguments");
  MsgArgs r;
  ((r.a[r.n++] = msg_arg(args)), ...);
  return r;
}

// Applies the fatal rule to a message and issues it: a data_errs message
// numbered 0 or from 10 on is framed by the general data-error texts and
// returns to the abort point with status 2000 + number.
void MSGFMT_FATAL(int group, int number, const char* tmpl, const MsgArgs& args);
// Issues one message: sent (linked, passed codes only) or printed.
void MSGFMT(const char* tmpl, int group, int number, const MsgArgs& args);
// Builds and sends MSG_TEXT through the link routines.
void MSGFMT_SEND(const char* tmpl, int group, int number, const MsgArgs& args);
void MSGFMT_SENDARGS(const char* tmpl, const MsgArgs& args);
void MSGFMT_SENDARG(std::string_view code, const MsgArg& arg);
// The printed text of a template with its arguments filled in.
void MSGFMT_TEXT(std::string& out, const char* tmpl, const MsgArgs& args);
// One argument by its placeholder code (letter, digits, format).
void MSGFMT_ARG(std::string& out, const MsgArg& arg, std::string_view code);
// Prints the filled-in template to standard output.
void MSGFMT_PRINT(const char* tmpl, const MsgArgs& args);

// True when MSG_TEXT of group and number reaches the front end.
bool MSGFMT_PASSED(int group, int number);

// A template message: group, number, then (only when the number is 0) the
// template text, then one argument per placeholder in template order.
template <class... T>
void MSGOUT(int group, int number, const T&... args) {
  MsgArgs a = MSGFMT_ARGS(args...);
  const char* tmpl = nullptr;
  std::string own;
  if (number == 0 && a.n > 0 && a.a[0].kind == MsgArg::TEXT) {
    own.assign(a.a[0].s);
    tmpl = own.c_str();
    for (int i = 1; i < a.n; ++i) a.a[i - 1] = a.a[i];
    --a.n;
  }
  MSGFMT_FATAL(group, number, tmpl, a);
}
// The same entry under the names the start and finish reports use.
template <class... T>
void MSGOUT2(int group, int number, const T&... args) {
  MSGOUT(group, number, args...);
}
template <class... T>
void MSGOUT3(int group, int number, const T&... args) {
  MSGOUT(group, number, args...);
}
