// The engine linked to an in-process fake front end, as the process entry
// links it: the link object registered as handle 0, LINKED set and the
// message route of the templates, non-standard messages and fatal stop
// pointed at the link routines. The opening key is taken before Open
// returns, so the engine writes in the front end's byte order from then on.
//
//   LinkedEngine link(ByteOrder::Big);
//   ASSERT_TRUE(link.Open());
//   link.fe.Send({1, 5});            // the front end's request
//   RUNTIME_MESSAGES(credit, stop);  // the engine's side
//   link.fe.Expect("II");            // what the engine sent
#pragma once

#include "kernel/link/link_transport.h"
#include "tests/support/fake_front_end.h"

// The front end listens, the engine's link object connects and the front
// end accepts: the connection alone, before any key. False when a step
// fails.
bool ConnectPair(FakeFrontEnd& fe, Exchange& ex);

class LinkedEngine {
 public:
  explicit LinkedEngine(ByteOrder order) : fe(order) {}
  ~LinkedEngine();
  LinkedEngine(const LinkedEngine&) = delete;
  LinkedEngine& operator=(const LinkedEngine&) = delete;

  // Connects, sends the key and lets the engine take it. Also clears
  // LINK_FAILED, so each test starts with a healthy link.
  bool Open();

  FakeFrontEnd fe;
  Exchange ex;
};
