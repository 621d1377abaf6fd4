// Rows of numbers put by the time step and formatted and written by a
// thread of their own, so that a row costs the step only the copy of its
// numbers: the step puts each row into a ring allocated when the writer
// starts, and the thread takes them in batches, waking when a batch has
// gathered, when the step waits for rows to be written, or when the writer
// is finished. The value files and the recorders' scratch files are
// written so.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct RowWriter {
  std::size_t width = 0;                // numbers in a row
  std::uint64_t rows = 0;               // rows the ring holds
  std::atomic<std::uint64_t> batch{0};  // rows put before a sleeping thread is woken
  std::vector<double> ring;             // rows x width
  // On the thread: one row, in the order put; then, after the last row,
  // whatever the owner holds unwritten.
  void (*write_row)(const double* row) = nullptr;
  void (*write_out)() = nullptr;
  // Rows put and rows written; the step wants the rows up to 'wanted'
  // written now; the flags say who sleeps.
  std::atomic<std::uint64_t> head{0}, tail{0}, wanted{0};
  std::atomic<bool> writer_asleep{false}, step_asleep{false}, closing{false};
  std::mutex m;
  std::condition_variable cv;
  std::thread thread;

  // An owner declares its writer after the state the writer's routines
  // use, so that a process that ends with the writer running has it finish
  // (every row written) while that state is still there.
  ~RowWriter();
};

// Starts the thread with a ring of 'rows' rows of 'width' numbers; no
// writer may be running. The ring is allocated here, and only here.
void ROWS_START(RowWriter& w, std::size_t width, std::uint64_t rows, void (*write_row)(const double*),
                void (*write_out)());
bool ROWS_RUNNING(const RowWriter& w);
// The place of the next row, waiting while a whole ring is unwritten.
double* ROWS_NEXT(RowWriter& w);
// The row at ROWS_NEXT is complete: returns its number, from 1.
std::uint64_t ROWS_PUT(RowWriter& w);
// From now on a sleeping thread is woken once n rows (at least one, at
// most half the ring) have gathered: an owner that knows few rows are left
// lowers it, so that the rows its end waits for are few.
void ROWS_BATCH(RowWriter& w, std::uint64_t n);
// About 'left' rows are to come before the owner waits for every row
// written: once they are fewer than half the ring, a sleeping thread is
// woken every quarter of them (every 32 rows at the least), and never less
// often than before, so that the wait finds few.
void ROWS_ENDING(RowWriter& w, double left);
// Waits until the first n rows have been written.
void ROWS_WAIT(RowWriter& w, std::uint64_t n);
// Writes every row put, has write_out run and ends the thread; nothing
// when no writer runs.
void ROWS_FINISH(RowWriter& w);
