// The ring of rows and its writer thread: every row written once, in the
// order put, however far the step runs ahead; waiting for rows; finishing,
// also by the writer's end; nothing allocated per row on either thread.
#include "kernel/base/row_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "tests/support/alloc_counter.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

// What the thread saw: the rows' first numbers in order, and when
// write_out came (the count of rows seen then).
struct Seen {
  std::vector<double> firsts;
  std::atomic<std::uint64_t> rows{0};
  long outs = 0;
  std::uint64_t out_after = 0;
  long allocations = 0;  // on the thread, from its second row on
  long at_second_row = 0;
  bool in_order = true;  // every number of a row is its first plus its column
  std::size_t width = 1;
  int slow = 0;  // busy turns per row
};
Seen g_seen;

void seen_row(const double* row) {
  Seen& s = g_seen;
  const std::uint64_t n = s.rows.load();
  if (n == 1) s.at_second_row = allocations_on_this_thread();
  if (n < s.firsts.capacity()) s.firsts.push_back(row[0]);
  for (std::size_t j = 1; j < s.width; ++j)
    if (row[j] != row[0] + static_cast<double>(j)) s.in_order = false;
  // A row that costs the thread far more than it costs the step to put.
  volatile double x = 0.0;
  for (int i = 0; i < s.slow; ++i) x = x + 1.0;
  if (n >= 1) s.allocations = allocations_on_this_thread() - s.at_second_row;
  s.rows.store(n + 1);
}

void seen_out() {
  ++g_seen.outs;
  g_seen.out_after = g_seen.rows.load();
}

void reset(std::size_t width, std::size_t rows, int slow) {
  g_seen.firsts.clear();
  g_seen.firsts.reserve(rows);
  g_seen.rows.store(0);
  g_seen.outs = 0;
  g_seen.out_after = 0;
  g_seen.allocations = 0;
  g_seen.in_order = true;
  g_seen.width = width;
  g_seen.slow = slow;
}

void put(RowWriter& w, double first) {
  double* row = ROWS_NEXT(w);
  for (std::size_t j = 0; j < w.width; ++j) row[j] = first + static_cast<double>(j);
  (void)ROWS_PUT(w);
}

TEST(RowWriter, RowsPutFasterThanWrittenAreAllWrittenOnceInOrder) {
  // Rings of one row, a few rows and many; rows that the thread writes
  // slowly, so that the step waits for room again and again; and a small
  // ring written as fast as it is put, whose thread sleeps and is woken
  // thousands of times (a wake lost there leaves both sides waiting).
  struct Case {
    std::uint64_t ring;
    std::size_t width;
    int slow;
    int rows;
  };
  for (const Case c : {Case{1, 3, 2000, 20000}, Case{8, 5, 2000, 20000}, Case{512, 11, 200, 20000},
                       Case{1024, 30, 0, 20000}, Case{16, 1, 0, 400000}}) {
    const int kRows = c.rows;
    reset(c.width, kRows, c.slow);
    RowWriter w;
    ROWS_START(w, c.width, c.ring, seen_row, seen_out);
    const long before = allocations_on_this_thread();
    for (int n = 0; n < kRows; ++n) put(w, n);
    EXPECT_EQ(allocations_on_this_thread(), before) << "ring " << c.ring;
    ROWS_FINISH(w);
    EXPECT_FALSE(ROWS_RUNNING(w));
    ASSERT_EQ(g_seen.firsts.size(), static_cast<std::size_t>(kRows)) << "ring " << c.ring;
    for (int n = 0; n < kRows; ++n) ASSERT_EQ(g_seen.firsts[static_cast<std::size_t>(n)], n) << "ring " << c.ring;
    EXPECT_TRUE(g_seen.in_order);
    EXPECT_EQ(g_seen.outs, 1);
    EXPECT_EQ(g_seen.out_after, static_cast<std::uint64_t>(kRows)) << "write_out comes after the last row";
    EXPECT_EQ(g_seen.allocations, 0) << "the thread allocates nothing per row";
  }
}

TEST(RowWriter, AWaitReturnsOnceItsRowsAreWritten) {
  // Fewer rows than a batch: the thread would sleep on them, but a wait
  // has it write them at once. Waiting for rows written already returns.
  reset(2, 100, 0);
  RowWriter w;
  ROWS_START(w, 2, 512, seen_row, seen_out);
  for (const int n : {3, 4, 1, 60}) {
    std::uint64_t last = 0;
    for (int k = 0; k < n; ++k) {
      double* row = ROWS_NEXT(w);
      row[0] = static_cast<double>(g_seen.firsts.size() + static_cast<std::size_t>(k));
      row[1] = row[0] + 1.0;
      last = ROWS_PUT(w);
    }
    ROWS_WAIT(w, last);
    EXPECT_GE(g_seen.rows.load(), last);
    ROWS_WAIT(w, last);
    ROWS_WAIT(w, 1);
  }
  EXPECT_EQ(g_seen.outs, 0) << "the thread runs on";
  ROWS_FINISH(w);
  EXPECT_EQ(g_seen.rows.load(), 68u);
  EXPECT_EQ(g_seen.outs, 1);
}

TEST(RowWriter, ALoweredBatchHasItsRowsWrittenWithoutAWait) {
  // A batch lowered to 4 rows: a sleeping thread is woken by the fourth
  // row put, and writes them with nobody waiting (the thread is given
  // seconds; three rows are left to the finish).
  reset(1, 100, 0);
  RowWriter w;
  ROWS_START(w, 1, 512, seen_row, seen_out);
  ROWS_BATCH(w, 4);
  for (int n = 0; n < 3; ++n) put(w, n);
  ROWS_WAIT(w, 3);
  for (int n = 3; n < 10; ++n) put(w, n);
  for (int k = 0; k < 5000 && g_seen.rows.load() < 7; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_GE(g_seen.rows.load(), 7u);
  ROWS_FINISH(w);
  EXPECT_EQ(g_seen.rows.load(), 10u);

  // A batch asked beyond the ring is held at half of it: a sleeping thread
  // is still woken before the ring fills, which would otherwise leave the
  // step waiting for room for ever.
  reset(1, 1000, 0);
  ROWS_START(w, 1, 16, seen_row, seen_out);
  ROWS_BATCH(w, 1000);
  EXPECT_EQ(w.batch.load(), 8u);
  for (int n = 0; n < 1000; ++n) put(w, n);
  ROWS_FINISH(w);
  EXPECT_EQ(g_seen.rows.load(), 1000u);
}

TEST(RowWriter, AWriterStartsAgainAfterItsFinishAndFinishesAtItsEnd) {
  reset(1, 300, 0);
  {
    RowWriter w;
    ROWS_FINISH(w);  // none running: nothing to do
    EXPECT_FALSE(ROWS_RUNNING(w));
    for (int round = 0; round < 3; ++round) {
      ROWS_START(w, 1, 16, seen_row, seen_out);
      EXPECT_TRUE(ROWS_RUNNING(w));
      for (int n = 0; n < 50; ++n) put(w, 50 * round + n);
      ROWS_FINISH(w);
    }
    EXPECT_EQ(g_seen.outs, 3);
    // Rows put and never waited for: the writer's end writes them.
    ROWS_START(w, 1, 16, seen_row, seen_out);
    for (int n = 150; n < 300; ++n) put(w, n);
  }
  ASSERT_EQ(g_seen.firsts.size(), 300u);
  for (int n = 0; n < 300; ++n) EXPECT_EQ(g_seen.firsts[static_cast<std::size_t>(n)], n);
  EXPECT_EQ(g_seen.outs, 4);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
