// The fuzz targets: each body takes one input of bytes, runs one reader or
// decoder of the engine on it and returns 0. An input that ends in a fatal
// stop has had its answer; a crash, a sanitizer report, an uncaught
// exception, a run that does not end, or a disagreement a body checks for
// is a finding.
//
// The libFuzzer programs (tests/fuzz/CMakeLists.txt) call one body each;
// the ordinary tests replay every seed and every input a fuzzer found
// through the same bodies (tests/fuzz/replay_test.cpp). The bodies run one
// input after another in one process, inside a folder of their own: the
// files they write land there.
#pragma once

#include <cstddef>
#include <cstdint>

// The list-directed reader: the first byte picks a list of items, the rest
// is read from a text as one record, and from a unit as records, peeked and
// then read.
int FUZZ_LIST_READ(const uint8_t* data, std::size_t size);

// The line protocol with its file-unit stack: the input is a case of up to
// three files (see fuzz_support.h), read key by key as the readers read
// it, pages and included files opened as they are named.
int FUZZ_LINE_PROTOCOL(const uint8_t* data, std::size_t size);

// The map and page section readers: the first byte's low bit picks a first
// run, whose map file begins with dimensions that the next bytes give (see
// case_reader_fuzz.cpp) and goes on with the input, or a later run, which
// reads a whole map of the input against the arrays of such a first run;
// the rest is a case of up to three files.
int FUZZ_CASE_READER(const uint8_t* data, std::size_t size);

// The link to the front end as the engine decodes it: the first byte picks
// the set-up messages or the run-time requests (bit 0), the front end's
// byte order (bit 1) and whether the opening key comes from the fuzzer's
// bytes instead of the fake front end (bit 2); the rest is the stream of
// bytes the front end sends, after which it stops sending.
int FUZZ_LINK_MESSAGES(const uint8_t* data, std::size_t size);

// The snapshot reader and the first steps after it: the input is a
// snapshot file, from which the compiled case runs three steps as a run
// without the front end starts from a snapshot (the console's answers
// given).
int FUZZ_SNAPSHOT_READER(const uint8_t* data, std::size_t size);

struct FuzzTarget {
  const char* name;
  int (*run)(const uint8_t* data, std::size_t size);
};

inline constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"list_read", FUZZ_LIST_READ},         {"line_protocol", FUZZ_LINE_PROTOCOL},     {"case_reader", FUZZ_CASE_READER},
    {"link_messages", FUZZ_LINK_MESSAGES}, {"snapshot_reader", FUZZ_SNAPSHOT_READER},
};
