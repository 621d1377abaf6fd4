#include "kernel/base/nonstd_message.h"

#include <string>
#include <vector>

#include "kernel/base/fortran_format.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/run_state.h"

namespace {

// The message being built. Its texts wait here rather than in the link's
// outgoing buffer, so that a message sent in between can never carry them.
struct OpenMessage {
  bool open = false;
  int module = 0, id = 0, kind = 0;
  std::vector<std::string> texts;
};
OpenMessage g_msg;

// On the link a text ends at its first NUL.
std::string_view up_to_nul(std::string_view t) {
  const std::size_t n = t.find('\0');
  return n == std::string_view::npos ? t : t.substr(0, n);
}

void send_open() {
  const MessageLink& link = *MESSAGE_LINK;
  link.PUTI(0, msgcode::NONSTD);
  link.PUTI(0, g_msg.module);
  link.PUTI(0, g_msg.id);
  link.PUTI(0, g_msg.kind);
  for (const std::string& t : g_msg.texts) link.PUTS(0, t);
  link.SEND(0);
  g_msg.open = false;
  g_msg.texts.clear();
}

}  // namespace

void NONSTD_CLOSE() {
  if (!g_msg.open) return;
  if (MESSAGE_LINK != nullptr) {
    send_open();
  } else {
    g_msg.open = false;
    g_msg.texts.clear();
  }
}

void NONSTD_MESSAGE(int module, int id, int kind, std::string_view text) {
  // After the link is lost a message would go nowhere: it is the console's.
  const bool reachable = MESSAGE_LINK != nullptr && (MESSAGE_LINK->ALIVE == nullptr || MESSAGE_LINK->ALIVE());
  if (LINKED && reachable) {
    // A new message closes the open one. A text added or closing with no
    // message open goes out as a complete message of its own.
    if (kind > 0 || !g_msg.open) {
      NONSTD_CLOSE();
      g_msg.open = true;
      g_msg.module = module;
      g_msg.id = id;
      g_msg.kind = kind > 0 ? kind : nonstd::COMPLETE;
    }
    g_msg.texts.emplace_back(up_to_nul(text));
    if (kind < 0 || g_msg.kind == nonstd::COMPLETE) send_open();
    return;
  }
  if (kind <= 0)
    ffmt::console(text);
  else
    ffmt::console(text, "[", module, ":", id, "]");
}
