/*
 * Reads tables of numbers between brace lines into arrays the caller owns. Both readers take the
 * same path: the size is checked against the spans, the opening brace is required, each row is
 * read after expect_line() has found data, and expect_close() skips to the closing brace. A
 * missing brace, a short table or too large a size ends in ERRSTOP.
 */
#include "input/brace_tables.h"

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"

namespace {

// The table must open with "{".
void expect_open(std::string_view name) {
  RDCMNT();
  if (SECTION_KEY == "{") return;
  ffmt::console("Model data is missing begin bracket, {");
  ERRSTOP(name, stopkind::DATA_FILE);
}

// Passes over data lines left in the table; the next key must be "}".
void expect_close(std::string_view name) {
  NEXTKEY();
  if (SECTION_KEY == "}") return;
  ffmt::console("Model data is missing end bracket, }");
  ERRSTOP(name, stopkind::DATA_FILE);
}

// A data line stands next unless the table ended early.
void expect_line(std::string_view name, int want, int found, std::string_view what) {
  // While data lines follow, SECTION_KEY still holds the "{" that opened the table.
  RDCMNT();
  if (SECTION_KEY == "{") return;
  ffmt::console("Unexpected end of data encountered by READXY");
  ffmt::console("Expecting ", want, what, found);
  ERRSTOP(name, stopkind::DATA_FILE);
}

// A table larger than the caller's arrays is refused before anything is
// written.
void check_room(std::string_view name, std::string_view what, int want, std::size_t room) {
  // A count of zero or less passes, and the read loops then do nothing. The sign is tested first
  // because a negative int cast to size_t would look huge.
  if (want <= 0 || static_cast<std::size_t>(want) <= room) return;
  ffmt::console(name, ": the table asks for", want, what, static_cast<int>(room));
  ERRSTOP(name, stopkind::DATA_FILE);
}

}  // namespace

void READXY(int& n, std::span<double> x, std::span<double> y) {
  const std::string_view name = "READXY";
  check_room(name, "pairs; there is room for", n, std::min(x.size(), y.size()));
  expect_open(name);
  for (int i = 1; i <= n; ++i) {
    expect_line(name, n, i - 1, " pairs but found only ");
    double& xi = x[static_cast<std::size_t>(i - 1)];
    double& yi = y[static_cast<std::size_t>(i - 1)];
    yi = 0.0;
    CHECK_READ(READ_FINITE(IUNIT, {xi, yi}), name, stopkind::DATA_FILE);
  }
  expect_close(name);
}

void READMATX(int& rows, int& cols, std::span<double> m) {
  const std::string_view name = "READMATX";
  check_room(name, "rows; there is room for", rows, MATX_ROWS);
  check_room(name, "columns; there is room for", cols, m.size() / MATX_ROWS);
  expect_open(name);
  for (int i = 1; i <= rows; ++i) {
    expect_line(name, rows, i - 1, " rows but found only ");
    double* row = m.data() + (i - 1);
    // Column j + 1 of row i lies at (i - 1) + 100 * j, so row 2, column 3 is m[201]. Zeroing first
    // gives elements missing from the data their 0.0.
    for (int j = 0; j < cols; ++j) row[static_cast<std::size_t>(j) * MATX_ROWS] = 0.0;
    CHECK_READ(READ_FINITE(IUNIT, {ListItem(row, cols, MATX_ROWS)}), name, stopkind::DATA_FILE);
  }
  expect_close(name);
}
