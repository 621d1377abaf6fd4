#include "tests/support/linked_engine.h"

#include <chrono>
#include <thread>

#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/link_routines.h"

namespace {
const MessageLink kRoutes{LINK_PUTI, LINK_PUTR, LINK_PUTS, LINK_SEND};
}

bool ConnectPair(FakeFrontEnd& fe, Exchange& ex) {
  return fe.Listen() != 0 && ex.Connect("127.0.0.1", fe.Port()) && fe.Accept();
}

bool LinkedEngine::Open() {
  if (!ConnectPair(fe, ex) || !fe.SendKey()) return false;
  // A poll takes the key once its bytes are in; on loopback they are there
  // as soon as the send returns, the wait is only for safety.
  for (int k = 0; k < 2000 && !ex.KeyReceived() && !ex.Failed(); ++k) {
    ex.Receive(false);
    if (!ex.KeyReceived()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ex.KeyReceived()) return false;
  SetLinkObject(&ex);
  LINKED = true;
  MESSAGE_LINK = &kRoutes;
  LINK_FAILED = false;
  return true;
}

LinkedEngine::~LinkedEngine() {
  NONSTD_CLOSE();
  MESSAGE_LINK = nullptr;
  LINKED = false;
  SetLinkObject(nullptr);
}
