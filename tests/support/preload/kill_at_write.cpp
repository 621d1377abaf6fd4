// Loaded into a program started by a test (LD_PRELOAD), it kills the
// program (SIGKILL, which nothing can catch) at a moment the test names:
// KAVEL_KILL_AT_WRITE="NAME:N" kills it as it is about to make its Nth
// write to a file named NAME, so that the file is left holding the first
// N - 1 writes. Without the variable every write goes through untouched.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

struct Target {
  char name[256] = {};
  long at = 0;  // the write that is not made; 0 while no kill is asked
};

Target read_target() {
  Target t;
  const char* v = std::getenv("KAVEL_KILL_AT_WRITE");
  if (v == nullptr) return t;
  const char* colon = std::strrchr(v, ':');
  if (colon == nullptr || static_cast<std::size_t>(colon - v) >= sizeof t.name) return t;
  std::memcpy(t.name, v, static_cast<std::size_t>(colon - v));
  t.at = std::atol(colon + 1);
  return t;
}

const Target g_target = read_target();
std::atomic<long> g_writes{0};

// Whether the descriptor is open on a file of the target's name.
bool is_target(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* base = std::strrchr(path, '/');
  return std::strcmp(base != nullptr ? base + 1 : path, g_target.name) == 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
  static const auto next = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  if (g_target.at > 0 && is_target(fd) && g_writes.fetch_add(1) + 1 == g_target.at) ::kill(::getpid(), SIGKILL);
  return next(fd, buf, count);
}
