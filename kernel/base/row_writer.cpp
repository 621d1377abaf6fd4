#include "kernel/base/row_writer.h"

#include <algorithm>
#include <chrono>

namespace {

double* ring_row(RowWriter& w, std::uint64_t n) { return w.ring.data() + (n % w.rows) * w.width; }

void wake(RowWriter& w) {
  { const std::lock_guard<std::mutex> lock(w.m); }
  w.cv.notify_all();
}

// Whether the thread, awake and writing, gets there within a short spin
// (a tenth of a millisecond): a sleep costs the step a wake of its own,
// which can take longer than the rows it waits for.
template <class Done>
bool soon(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
  for (;;) {
    for (int k = 0; k < 64; ++k) {
      if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= until) return done();
  }
}

void write_rows(RowWriter* wp) {
  RowWriter& w = *wp;
  for (;;) {
    const std::uint64_t t = w.tail.load(std::memory_order_relaxed);
    const std::uint64_t h = w.head.load(std::memory_order_acquire);
    if (t == h) {
      // The last row is put before closing is set.
      if (w.closing.load() && w.head.load() == t) break;
      w.writer_asleep.store(true);
      {
        // A step that has taken the flag back has woken the thread, or is
        // about to: it wakes it once only, and may have counted its batch
        // from an earlier tail than this one, so the thread does not sleep
        // again until it has looked at the ring.
        std::unique_lock<std::mutex> lock(w.m);
        w.cv.wait(lock, [&] {
          return w.head.load() - t >= w.batch || w.wanted.load() > t || w.closing.load() || !w.writer_asleep.load();
        });
      }
      w.writer_asleep.store(false);
      continue;
    }
    for (std::uint64_t n = t; n < h; ++n) w.write_row(ring_row(w, n));
    w.tail.store(h);
    if (w.step_asleep.load()) wake(w);
  }
  w.write_out();
}

}  // namespace

RowWriter::~RowWriter() { ROWS_FINISH(*this); }

void ROWS_START(RowWriter& w, std::size_t width, std::uint64_t rows, void (*write_row)(const double*),
                void (*write_out)()) {
  w.width = width;
  w.rows = rows;
  // Each wake costs the step a system call: the thread sleeps until half
  // the ring is full, and writes while the step fills the other half.
  ROWS_BATCH(w, rows / 2);
  w.ring.assign(rows * width, 0.0);
  w.write_row = write_row;
  w.write_out = write_out;
  w.head.store(0);
  w.tail.store(0);
  w.wanted.store(0);
  w.writer_asleep.store(false);
  w.step_asleep.store(false);
  w.closing.store(false);
  w.thread = std::thread(write_rows, &w);
}

bool ROWS_RUNNING(const RowWriter& w) { return w.thread.joinable(); }

double* ROWS_NEXT(RowWriter& w) {
  const std::uint64_t h = w.head.load(std::memory_order_relaxed);
  if (h - w.tail.load(std::memory_order_acquire) >= w.rows &&
      !(!w.writer_asleep.load() && soon([&] { return h - w.tail.load(std::memory_order_acquire) < w.rows; }))) {
    w.step_asleep.store(true);
    {
      std::unique_lock<std::mutex> lock(w.m);
      w.cv.wait(lock, [&] { return h - w.tail.load() < w.rows; });
    }
    w.step_asleep.store(false);
  }
  return ring_row(w, h);
}

std::uint64_t ROWS_PUT(RowWriter& w) {
  const std::uint64_t h = w.head.load(std::memory_order_relaxed) + 1;
  w.head.store(h);
  // One wake for each sleep: the thread may take a while to run.
  if (h - w.tail.load(std::memory_order_relaxed) >= w.batch.load(std::memory_order_relaxed) && w.writer_asleep.load() &&
      w.writer_asleep.exchange(false))
    wake(w);
  return h;
}

void ROWS_BATCH(RowWriter& w, std::uint64_t n) {
  w.batch.store(std::clamp<std::uint64_t>(n, 1, std::max<std::uint64_t>(w.rows / 2, 1)));
}

void ROWS_ENDING(RowWriter& w, double left) {
  constexpr std::uint64_t kLeast = 32;
  const std::uint64_t batch = w.batch.load(std::memory_order_relaxed);
  if (batch <= kLeast || !(left < static_cast<double>(w.rows / 2))) return;
  const std::uint64_t want = std::max(left > 0.0 ? static_cast<std::uint64_t>(left / 4.0) : 0, kLeast);
  if (want < batch) ROWS_BATCH(w, want);
}

void ROWS_WAIT(RowWriter& w, std::uint64_t n) {
  if (w.tail.load(std::memory_order_acquire) >= n) return;
  w.wanted.store(n);
  wake(w);
  if (soon([&] { return w.tail.load(std::memory_order_acquire) >= n; })) return;
  w.step_asleep.store(true);
  {
    std::unique_lock<std::mutex> lock(w.m);
    w.cv.wait(lock, [&] { return w.tail.load() >= n; });
  }
  w.step_asleep.store(false);
}

void ROWS_FINISH(RowWriter& w) {
  if (!w.thread.joinable()) return;
  w.closing.store(true);
  wake(w);
  w.thread.join();
}
