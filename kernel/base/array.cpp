#include "kernel/base/array.h"

#include <sys/mman.h>

#include <cstdlib>

namespace {

// Blocks from this size on are mapped: below it the heap's zeroing costs
// little, and a mapping a system call.
constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

thread_local long t_storages = 0;

void* map_zeroed(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

}  // namespace

void* array_storage_zeroed(std::size_t bytes, bool& mapped) {
  ++t_storages;
  mapped = bytes >= kMappedFrom;
  return mapped ? map_zeroed(bytes) : std::calloc(bytes, 1);
}

void array_storage_free(void* p, std::size_t bytes, bool mapped) {
  if (mapped)
    (void)::munmap(p, bytes);
  else
    std::free(p);
}

// Pages of a private anonymous mapping given back read as zero again; unlike
// a fixed mapping over them, a failure leaves the block as it was.
bool array_storage_rezero(void* p, std::size_t bytes) { return bytes == 0 || ::madvise(p, bytes, MADV_DONTNEED) == 0; }

long array_storages_taken_on_this_thread() { return t_storages; }
