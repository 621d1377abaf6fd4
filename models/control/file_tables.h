// Signals taken from data: a time series played from a text file, x-y
// tables read from a text file or given in the component's data, and a
// plain piecewise-linear lookup.
//
// The two file components build their file's name from NAME (preceded by
// "../" when RELFLAG is 0; cut at its first blank), open it on the next
// unit of the case-input unit stack and read, rewind and close only that
// unit. In a run from data they read at time zero, close the file again
// and reopen it on the next step; it then stays open until the run's last
// step. Their positions live in storage, so a run started from a snapshot
// finds its place in the file again. Every problem with a file stops the
// run under the component's name with the file's name in the message.
//
//   component       slots
//   FILEREAD        STORI 3: unit, rows consumed, reopen flag; STORF 35:
//                   sample interval, time of the next sample, rows A (at or
//                   before TIME), B (after it) and C (a copy of B), 11 each
//   XYTABLE         STORL 1: reopen flag; STORI 3: unit, row pointer, rows
//                   in the file; STORF 2N + 2: the current row, the last one
//   XY_TABLE_T      RTCF 110: x (slots 0 .. 9), output j at 10 j .. 10 j + 9
//   XY_TABLE_T_RUN  RTCF 110 read back
#pragma once

#include <string_view>

// OUT(1 .. N) from a file of a header line and rows of N values (N from 1
// to 11; a row may continue over lines), interpolated at TIME. MODE 0: the
// first value of a row is its time (s, the first row at TIME 0); MODE 1:
// rows 1 / FS seconds apart (FS above 1e-6). At the end of the file,
// EOFACT 0 holds the last row, 1 starts the file again one interval after
// its last row, 2 extrapolates along the last segment; any other value
// stops the run.
void FILEREAD(std::string_view NAME, int RELFLAG, int N, int MODE, int EOFACT, double FS, double* OUT);

// OUT(1 .. 10): the values of the file's rows "X Y1 .. YN" (N from 1 to
// 10; leading lines that are blank or whose first token begins with "!"
// or "/" are comments) interpolated at X, the first or last row beyond the
// table's ends; NEAREST non-zero takes the nearer row. X must increase
// strictly from row to row. Outputs above N are 0.
void XYTABLE(std::string_view NAME, int RELFLAG, int N, int NEAREST, double X, double* OUT);

// Set-up of a table of N points (1 to 10) and M outputs (1 to 10) given in
// T: the x values in T(1 .. N), output j's values in T(10 j + 1 .. 10 j + N).
// The x values must increase strictly.
void XY_TABLE_T(int N, int M, const double* T);
// OUT(1 .. 10): the table interpolated at X (the end rows beyond its ends),
// NEAREST non-zero taking the nearer point; outputs above M are 0.
void XY_TABLE_T_RUN(int N, int M, int NEAREST, double X, double* OUT);

// Y at XQ on the polyline through (X(i), Y(i)), i = 1 .. N, extrapolated
// along the first and last segments; a segment narrower than 1e-20 gives
// its left value. N = 1 gives Y(1), N < 1 gives 0.
double PWL_LOOKUP(int N, const double* X, const double* Y, double XQ);
