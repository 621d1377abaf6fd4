#include "kernel/link/runtime_messages.h"

#include <climits>
#include <cmath>
#include <string>

#include "kernel/base/dimensions.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/link_routines.h"
#include "kernel/link/link_transport.h"
#include "kernel/link/probe_tables.h"
#include "kernel/network/case_arrays.h"
#include "kernel/network/model_support.h"
#include "kernel/network/network_arrays.h"
#include "kernel/network/output_channels.h"
#include "snapshot/snapshot.h"

namespace {

std::string num(long long v) { return ffmt::I(v, 0); }

// A channel code taken apart.
struct Channel {
  int kind;
  int index;  // element, node or branch
  int ss;     // subsystem of kinds 9 to 11
};

Channel decode(int code) {
  const int kind = BITFIELD(code, 24, 7);
  if (kind >= 9 && kind <= 11) return {kind, BITFIELD(code, 0, 16), BITFIELD(code, 16, 8)};
  return {kind, BITFIELD(code, 0, 24), 0};
}

// The largest message the link carries; a range is cut to what fits.
constexpr long long kMaxRangeValues = (LINK_MAX_MESSAGE - 64) / 8;

// How many elements exist from the channel's own element on: 0 when it
// names nothing of this case. The time is one value.
long long span(const Channel& c) {
  const auto rest = [&](int ext) -> long long { return c.index >= 1 && c.index <= ext ? ext - c.index + 1 : 0; };
  switch (c.kind) {
    case 0:
      return 1;
    case 1:
      return rest(STOL.extent(1));
    case 2:
      return rest(STOI.extent(1));
    case 3:
    case 5:
      return rest(STOF.extent(1));
    case 4:
      return rest(STOC.extent(1));
    case 6:
      return rest(PGB.extent(1));
    case 7:
      return rest(VAR.extent(1));
    case 8:
      return rest(CON.extent(1));
    case 9:
      return c.ss >= 1 && c.ss <= VNODE.extent(2) ? rest(VNODE.extent(1)) : 0;
    case 10:
    case 11:
      return c.ss >= 1 && c.ss <= CBR.extent(2) ? rest(CBR.extent(1)) : 0;
    default:
      return 0;
  }
}

std::string describe(int code) {
  const Channel c = decode(code);
  std::string s = "Channel code " + num(code) + " (kind " + num(c.kind) + ", ";
  if (c.kind >= 9 && c.kind <= 11)
    return s + (c.kind == 9 ? "node " : "branch ") + num(c.index) + " of subsystem " + num(c.ss) + ")";
  return s + "element " + num(c.index) + ")";
}

template <class A>
bool inside(const A& a, long long i) {
  return i >= 1 && i <= a.extent(1);
}
template <class A>
bool inside(const A& a, long long i, int s) {
  return i >= 1 && i <= a.extent(1) && s >= 1 && s <= a.extent(2);
}

// One element of a channel. Codes are checked when they are added, but the
// arrays can be sized anew between runs, so every read is checked again:
// an element that no longer exists is sent as 0.
void put_element(int kind, long long i, int s) {
  switch (kind) {
    case 0:
      LINK_PUTR(0, (RELABEL_TIME ? ISTEP - SNAP_IIISNP : ISTEP) * DELT);
      return;
    case 1:
      LINK_PUTI(0, inside(STOL, i) ? LOG2INT(STOL(i)) : 0);
      return;
    case 2:
      LINK_PUTI(0, inside(STOI, i) ? STOI(i) : 0);
      return;
    case 3:
    case 5:
      LINK_PUTR(0, inside(STOF, i) ? STOF(i) : 0.0);
      return;
    case 4:
      return;
    case 6:
      LINK_PUTR(0, inside(PGB, i) ? PGB(i) : 0.0);
      return;
    case 7:
      LINK_PUTR(0, inside(VAR, i) ? VAR(i) : 0.0);
      return;
    case 8:
      LINK_PUTR(0, inside(CON, i) ? CON(i) : 0.0);
      return;
    case 9:
      LINK_PUTR(0, inside(VNODE, i, s) ? VNODE(i, s) : 0.0);
      return;
    case 10:
      LINK_PUTR(0, inside(CBR, i, s) ? CBR(i, s) : 0.0);
      return;
    case 11:
      LINK_PUTR(0, inside(CBR, i, s) ? -CBR(i, s) : 0.0);
      return;
    default:
      LINK_PUTR(0, 0.0);
      return;
  }
}

void link_lost(bool& stop) {
  stop = true;
  LINK_FAILED = true;
  ffmt::console("Link to the front end lost: the run ends here.");
}

void grant(int& credit) {
  const long long n = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  long long c = credit + n;
  if (c > INT_MAX) c = INT_MAX;
  if (c < INT_MIN) c = INT_MIN;
  credit = static_cast<int>(c);
}

// The run loop turns the interval into a whole number of steps, so it
// must be a finite number of at most INT_MAX steps; as any interval below
// half a step, 0 makes every step a sample.
void print_step() {
  const double p = LINK_NEXTR(0);
  if (!LINK_ALIVE()) return;
  if (!(p >= 0.0 && std::isfinite(p)) || (DELT > 0.0 && p / DELT >= static_cast<double>(INT_MAX))) {
    std::string v;
    ffmt::put_printf(v, "%g", p);
    ENGINE_WARNING("Output interval of " + v + " s refused; the interval stays as it was.");
    return;
  }
  PRINT_STEP = p;
}

// A request's fields are all read before it acts: a truncated request
// fails the link and changes nothing.
void obey(int code, int& credit) {
  switch (code) {
    case REQ_GRANT_STEPS:
      grant(credit);
      return;
    case REQ_ADD_CHANNEL:
    case REQ_REMOVE_CHANNEL: {
      const int c = LINK_NEXTI(0);
      if (LINK_ALIVE()) MONITOR_LIST(code == REQ_ADD_CHANNEL ? 2 : 3, c);
      return;
    }
    case REQ_SET_VAR:
    case REQ_SET_BUTTON: {
      const int a = LINK_NEXTI(0);
      if (!LINK_ALIVE()) return;
      if (code == REQ_SET_VAR) {
        SET_VAR(a);
      } else {
        SET_BUTTON(a);
      }
      return;
    }
    case REQ_PRINT_STEP:
      print_step();
      return;
    case REQ_CHANNEL_RANGE:
      SEND_CHANNEL_RANGE();
      return;
    case REQ_PROBE_VALUES:
      SEND_VALUE_LISTS();
      return;
    case REQ_SNAPSHOT:
      SNAP_NOW = true;
      WRITESNP();
      SNAP_NOW = false;
      return;
    default:
      ffmt::console("Unimplemented message #", code);
      return;
  }
}

void check_cx(int address, std::string_view text, std::string_view name) {
  if (address >= 1 && address <= CX.extent(1)) return;
  NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, text);
  ERRSTOP(name, stopkind::GENERAL);
}

}  // namespace

void RUNTIME_MESSAGES(int& credit, bool& stop) {
  SNAP_NOW = false;
  for (;;) {
    // The credit is looked at afresh before every receive, so a grant ends
    // the wait as soon as the requests already waiting are handled.
    const bool wait = credit <= 0;
    const bool got = LINK_RECV(0, wait);
    if (!LINK_ALIVE()) {
      link_lost(stop);
      return;
    }
    if (got) {
      const int code = LINK_NEXTI(0);
      if (code == REQ_STOP) {
        stop = true;
        return;
      }
      obey(code, credit);
      if (!LINK_ALIVE()) {
        link_lost(stop);
        return;
      }
    } else if (!wait) {
      return;
    }
  }
}

void SEND_RUN_START(int samples) {
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_RUN_START);
  LINK_PUTI(0, NPGBS);
  LINK_PUTI(0, samples);
  LINK_PUTI(0, NRUNS);
  LINK_PUTI(0, IRUN);
  LINK_SEND(0);
}

void SEND_RUN_END() {
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_RUN_END);
  LINK_SEND(0);
}

void SEND_PROGRESS() {
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_STEP_TIME);
  LINK_PUTI(0, ISTEP);
  LINK_PUTR(0, TIME);
  LINK_SEND(0);
  // A percentage every hundredth of the run; the first step of a run sends
  // one and puts the next mark two hundredths ahead.
  const int s = static_cast<int>(std::lround(0.01 * NSTEPS));
  const int mark = FIRSTSTEP ? s + SNAP_IIISNP : NEXT_PERCENT_MARK;
  if (ISTEP >= mark || FIRSTSTEP) {
    // A run of no steps after the first is done at its first step.
    const int percent =
        NSTEPS > 0 ? static_cast<int>(std::lround(100.0 * (ISTEP - SNAP_IIISNP) / static_cast<double>(NSTEPS))) : 100;
    LINK_PUTI(0, MSG_PERCENT_DONE);
    LINK_PUTI(0, percent);
    LINK_SEND(0);
    NEXT_PERCENT_MARK = mark + s;
  }
}

void SEND_MONITORED() { MONITOR_LIST(0, 0); }

void SEND_VALUE_LISTS() {
  const int nn = NPROBE_NODE < PROBE_VAL.extent(1) ? NPROBE_NODE : PROBE_VAL.extent(1);
  if (nn > 0) {
    NONSTD_CLOSE();
    LINK_PUTI(0, MSG_PROBE_VALUES);
    for (int i = 1; i <= nn; ++i) LINK_PUTR(0, PROBE_VAL(i));
    LINK_SEND(0);
  }
  const int nb = NPROBE_BR < PROBE_BRVAL.extent(1) ? NPROBE_BR : PROBE_BRVAL.extent(1);
  if (nb > 0) {
    NONSTD_CLOSE();
    LINK_PUTI(0, MSG_PROBE_TRIPLES);
    for (int j = 1; j <= nb; ++j)
      for (int k = 1; k <= 3; ++k) LINK_PUTR(0, PROBE_BRVAL(j, k));
    LINK_SEND(0);
  }
}

void RESTORE_BUTTONS() {
  // In the order pressed, so a button pressed twice keeps the value it had
  // before its second press.
  for (int i = 1; i <= NBUTTONS; ++i) {
    const int a = BUTTON_ADDR(i);
    if (a >= 1 && a <= CX.extent(1)) CX(a) = BUTTON_OLD(i);
  }
  NBUTTONS = 0;
}

void SEND_INT_VALUE(int id, int value, std::string_view name) {
  if (!LINKED) return;
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_NAMED_INT);
  LINK_PUTI(0, id);
  LINK_PUTI(0, value);
  LINK_PUTS(0, name);
  LINK_SEND(0);
}

void SEND_REAL_VALUE(int id, double value, std::string_view name) {
  if (!LINKED) return;
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_NAMED_REAL);
  LINK_PUTI(0, id);
  LINK_PUTRTXT(0, value);
  LINK_PUTS(0, name);
  LINK_SEND(0);
}

void SEND_LABELLED_REAL(int id, double value, std::string_view label) {
  if (!LINKED) return;
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_LABELLED_REAL);
  LINK_PUTI(0, id);
  LINK_PUTR(0, value);
  LINK_PUTS(0, label);
  LINK_SEND(0);
}

void MONITOR_LIST(int mode, int code) {
  switch (mode) {
    case 0:
      NONSTD_CLOSE();
      LINK_PUTI(0, MSG_MONITOR_VALUES);
      for (int i = 1; i <= NMONITORED; ++i) SEND_CHANNEL_VALUES(MONITORED(i), 1);
      LINK_SEND(0);
      return;
    case 2:
      if (span(decode(code)) < 1) {
        ENGINE_WARNING(describe(code) + " names no value of this case and is not monitored.");
        return;
      }
      if (NMONITORED >= MAX_MONITORED) {
        ENGINE_WARNING("The list of monitored channels is full (" + num(MAX_MONITORED) + "); " + describe(code) +
                       " is not monitored.");
        return;
      }
      MONITORED(++NMONITORED) = code;
      NONSTD_CLOSE();
      LINK_PUTI(0, MSG_CHANNEL_ADDED);
      LINK_PUTI(0, code);
      LINK_SEND(0);
      return;
    case 3: {
      if (NMONITORED == 0) return;
      int i = 1;
      while (i <= NMONITORED && MONITORED(i) != code) ++i;
      if (i <= NMONITORED) {
        for (; i < NMONITORED; ++i) MONITORED(i) = MONITORED(i + 1);
        --NMONITORED;
      }
      NONSTD_CLOSE();
      LINK_PUTI(0, MSG_CHANNEL_REMOVED);
      LINK_PUTI(0, code);
      LINK_SEND(0);
      return;
    }
    default:
      return;
  }
}

void SEND_CHANNEL_VALUES(int code, int count) {
  const Channel c = decode(code);
  for (long long e = 0; e < count; ++e) put_element(c.kind, c.index + e, c.ss);
}

void SEND_CHANNEL_RANGE() {
  const int code = LINK_NEXTI(0);
  const int count = LINK_NEXTI(0);
  if (!LINK_ALIVE()) return;
  // The reply says how many values follow: a range that runs past its
  // array, or past what one message carries, is cut there.
  long long n = count > 0 ? count : 0;
  const long long room = span(decode(code));
  if (n > room) n = room;
  if (n > kMaxRangeValues) n = kMaxRangeValues;
  if (n != count)
    ENGINE_WARNING("Value range of " + num(count) + " from " + describe(code) + " cut to the " + num(n) +
                   " that exist.");
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_CHANNEL_RANGE);
  LINK_PUTI(0, code);
  LINK_PUTI(0, static_cast<int>(n));
  SEND_CHANNEL_VALUES(code, static_cast<int>(n));
  LINK_SEND(0);
}

void SET_VAR(int address) {
  check_cx(address, "Invalid address of Slider/Switch/Dial", "SET_VAR");
  const double v = LINK_NEXTR(0);
  if (!LINK_ALIVE()) return;
  CX(address) = v;
  NONSTD_CLOSE();
  LINK_PUTI(0, MSG_VAR_SET);
  LINK_PUTI(0, address);
  LINK_SEND(0);
}

void SET_BUTTON(int address) {
  check_cx(address, "Invalid address of Push Button", "SET_BUTTON");
  const double v = LINK_NEXTR(0);
  if (!LINK_ALIVE()) return;
  // A press beyond the pending list's room is dropped; CX keeps its value.
  if (NBUTTONS >= MAX_BUTTONS) return;
  ++NBUTTONS;
  BUTTON_ADDR(NBUTTONS) = address;
  BUTTON_OLD(NBUTTONS) = CX(address);
  CX(address) = v;
}
