// Case files for the benchmarks that run whole cases.
#pragma once

#include <filesystem>
#include <string>

// Copies a map file and its page data file from `from` into the working
// folder, with the map's finish-time line replaced by `finish`.
void copy_case_with_finish(const std::filesystem::path& from, const std::string& map, const std::string& page,
                           const std::string& finish_line, const std::string& finish);

// Reads the case of the map file `casefile` in the working folder from
// data, with the stand-in case, and runs its time-zero step.
void start_case_from_data(const std::string& casefile);
