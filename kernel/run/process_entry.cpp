#include "kernel/run/process_entry.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/message_templates.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/base/run_state.h"
#include "kernel/link/frontend_state.h"
#include "kernel/link/link_routines.h"
#include "kernel/link/link_transport.h"
#include "kernel/run/engine_main.h"
#include "kernel/run/interrupt.h"

namespace {

// What the command line gave, for the whole process.
std::string ProgramName = "kavel";
bool ProtocolFlag = false;
bool LinkFlag = false;
std::string HostName;
uint16_t Port = 0;

// The host name field and the locale buffer of the front end's protocol.
constexpr std::size_t kMaxHostName = 127;
constexpr std::size_t kMaxLocaleName = 99;

// The closing code both sides send when the process ends.
constexpr int kClosingCode = -999;

void out(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }
void err(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stderr); }

bool same_flag(std::string_view arg, std::string_view flag) {
  if (arg.size() != flag.size()) return false;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    char c = arg[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != flag[i]) return false;
  }
  return true;
}

// The leading decimal integer of a text (white space and a sign before it,
// digits up to the first other character, none read as 0): whether it is
// non-zero, and its low 16 bits. Counted modulo 2^64, which keeps the low
// bits of any length of number exact.
bool leading_integer(std::string_view text, uint16_t& low16) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint64_t v = 0;
  bool nonzero = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = 10 * v + static_cast<uint64_t>(text[i] - '0');
    nonzero = nonzero || text[i] != '0';
  }
  if (negative) v = ~v + 1;
  low16 = static_cast<uint16_t>(v & 0xFFFFu);
  return nonzero;
}

const char* locale_now() {
  const char* name = std::setlocale(LC_ALL, nullptr);
  return name != nullptr ? name : "";
}

// The closing exchange: -999 to the front end, then every message it still
// sends, until its own -999. False when the link failed or fails here; a
// message too large for the memory left fails it too, for the run is over
// and no fatal stop can report it.
bool close_link(Exchange& link) {
  try {
    link.PutInt(kClosingCode).Send();
    while (!link.Failed()) {
      if (!link.Receive(true)) continue;
      int32_t code = 0;
      link.GetInt(code);
      if (code == kClosingCode) return true;
    }
  } catch (const std::bad_alloc&) {
  }
  return false;
}

}  // namespace

int EXIT_CODE(int status) {
  if (status == exitstatus::NORMAL || status == exitstatus::NO_CONNECTION || status == exitstatus::INTERRUPTED)
    return status;
  return exitstatus::FAILED;
}

void SetLocaleFromArgs(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  out(std::string("Current locale = ") + locale_now() + "\n");

  std::string_view requested;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a.substr(0, 7) == "locale=") {
      requested = a.substr(7);
      break;
    }
  }
  if (requested.empty()) return;
  out(std::string("Requested locale = ") + std::string(requested) + "\n");
  const std::string name(requested);
  if (name.size() > kMaxLocaleName || std::setlocale(LC_ALL, name.c_str()) == nullptr) {
    err("Warning: Unable to change the locale.\n");
    return;
  }
  out(std::string("Current locale = ") + locale_now() + "\n");
}

int RunEngine(const std::function<void()>& engine) {
  try {
    try {
      engine();
    } catch (const std::exception& e) {
      // A container that cannot grow fails with one of the first two.
      const bool memory =
          dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr;
      ffmt::console(memory ? std::string("ERROR: Out of memory: the run cannot go on")
                           : std::string("ERROR: Unexpected failure: ") + e.what());
      ERRSTOP("ENGINE_MAIN", stopkind::GENERAL);
    }
  } catch (const FatalStop& stop) {
    return stop.status;
  }
  return exitstatus::NORMAL;
}

int RunStandalone(int /*argc*/, char** /*argv*/) {
  bool link = false;
  // A fatal stop has closed the files and released the arrays.
  return RunEngine([&] { ENGINE_MAIN(ProtocolFlag, link, HostName, Port); });
}

int RunLinked(int argc, char** argv) {
  SetLocaleFromArgs(argc, argv);
  MessageTable table(KAVEL_TEMPLATES);
  MESSAGE_TABLE = &table;

  int status = exitstatus::NORMAL;
  std::unique_ptr<Exchange> link;
  if (LinkFlag) {
    link = std::make_unique<Exchange>();
    // A host name longer than the protocol's field names no host this
    // program may connect to; cutting it could name another one.
    bool connected = false;
    int e = ENAMETOOLONG;
    if (HostName.size() <= kMaxHostName) {
      connected = link->Connect(HostName, Port);
      e = errno;
    }
    if (!connected) {
      err(ProgramName + ": " + std::strerror(e) + "\n");
      err("Failed to connect to " + HostName + ":" + ffmt::I(Port, 0) + "\n");
      link.reset();
      status = exitstatus::NO_CONNECTION;
    }
  }

  if (status == exitstatus::NORMAL) {
    static const MessageLink routes{LINK_PUTI, LINK_PUTR, LINK_PUTS, LINK_SEND, LINK_ALIVE};
    SetLinkObject(link.get());
    MESSAGE_LINK = &routes;
    status = RunEngine([] { ENGINE_MAIN(ProtocolFlag, LinkFlag, HostName, Port); });
    // A fatal stop left every file as it stood; the rows written before it
    // are still in their buffers and must reach the files.
    if (status != exitstatus::NORMAL) CLOSE_ALL_FILES();
  }
  std::fflush(stdout);
  std::fflush(stderr);

  if (link) {
    NONSTD_CLOSE();
    // A front end that is gone would never answer the closing code.
    const bool closed = !(LINK_FAILED || link->Failed()) && close_link(*link);
    if (!closed && status == exitstatus::NORMAL) status = exitstatus::FAILED;
    MESSAGE_LINK = nullptr;
    SetLinkObject(nullptr);
    link.reset();
  }
  MESSAGE_TABLE = nullptr;
  return status;
}

int KAVEL_MAIN(int argc, char** argv) {
  if (argc > 0 && argv[0] != nullptr) ProgramName = argv[0];
  // A file that reaches the process's size limit (ulimit -f) fails its
  // write, which is then said as any failed write (the file, the reason, a
  // fatal stop), instead of the signal ending the process with nothing
  // said.
  (void)std::signal(SIGXFSZ, SIG_IGN);
  int p = 1;
  if (argc > 1 && same_flag(argv[1], "-v4")) {
    ProtocolFlag = true;
    p = 2;
  }
  if (p < argc && same_flag(argv[p], "-v3")) {
    ProtocolFlag = false;
    ++p;
  }
  if (p < argc && same_flag(argv[p], "-v2")) {
    ProtocolFlag = false;
    ++p;
  }
  if (p + 1 < argc) {
    uint16_t port = 0;
    if (leading_integer(argv[p + 1], port)) {
      HostName = argv[p];
      Port = port;
      LinkFlag = true;
    }
  }

  int status = exitstatus::NORMAL;
  if (LinkFlag) {
    if (ProtocolFlag) {
      status = RunLinked(argc, argv);
    } else {
      out(ProgramName + " exiting. Incompatible KAVEL library. ");
      status = exitstatus::FAILED;
    }
  } else {
    status = RunStandalone(argc, argv);
  }

  if (ProtocolFlag) {
    std::string line = ProgramName + " exiting.  Status code = ";
    ffmt::put_printf(line, "%d", status);
    out(line + "\n");
  }
  std::fflush(stdout);
  std::fflush(stderr);
  if (status == exitstatus::INTERRUPTED) END_BY_INTERRUPT();
  return EXIT_CODE(status);
}
