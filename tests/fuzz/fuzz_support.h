// What the fuzz targets share: the files of a case from one input, and the
// engine's state put back between inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// An input as the files of a case: the text before the first line that
// holds only "%%" is the file "main", the texts after the first and the
// second such line the files "a" and "b"; a third such line ends the input.
// Writes the three files in the current folder, empty where the input has
// no part for them.
void write_case_files(std::string_view input);

// The same input as a view of its bytes.
inline std::string_view bytes_of(const uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Every unit closed, the stack back below the map file, the line texts
// blank, every dimension-sized array and subsystem matrix released: the
// state before a run's case is read.
void reset_reading();
