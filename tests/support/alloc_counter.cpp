#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "kernel/base/array.h"

namespace {
thread_local long t_allocations = 0;
thread_local long t_array_allocations = 0;
std::atomic<long> g_allocations{0};

// Kept out of line so that the compiler does not pair the replaced
// operators with the library's own.
[[gnu::noinline]] void* counted_alloc(std::size_t n) {
  ++t_allocations;
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n > 0 ? n : 1);
}
[[gnu::noinline]] void counted_free(void* p) { std::free(p); }
}  // namespace

void* operator new(std::size_t n) {
  if (void* p = counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  ++t_array_allocations;
  return operator new(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  ++t_array_allocations;
  return counted_alloc(n);
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { counted_free(p); }

// The engine's arrays of numbers and logicals take their storage from the
// system, not through operator new: it counts here all the same.
long allocations_on_this_thread() { return t_allocations + array_storages_taken_on_this_thread(); }
long array_allocations_on_this_thread() { return t_array_allocations + array_storages_taken_on_this_thread(); }
long allocations_in_process() { return g_allocations.load(); }
