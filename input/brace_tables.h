// Tables of numbers written between a line "{" and a line "}" in a page
// data file, for model routines that read their own data lines.
#pragma once

#include <span>

// First extent of a matrix read by READMATX: its most rows.
constexpr int MATX_ROWS = 100;

// Reads n pairs, one per data line, into x(1..n) and y(1..n) (the spans'
// first elements); y of a line that gives only x is 0.0. The file stands
// before the "{" line and is left after the "}" line.
void READXY(int& n, std::span<double> x, std::span<double> y);

// Reads a matrix of rows x cols values row by row (a row may run over
// several lines; its elements not given are 0.0) into m, stored first
// index fastest with a first extent of MATX_ROWS.
void READMATX(int& rows, int& cols, std::span<double> m);
