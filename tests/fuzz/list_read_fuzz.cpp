#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/list_peek.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/list_items.h"

namespace {

constexpr int kUnit = 60;

// The reference table's lists, and one more that mixes runs of items
// with strides.
constexpr int kLists = static_cast<int>(std::size(LIST_SIGNATURES)) + 1;

std::vector<ListItem> list_of(ListItems& v, int k) {
  if (k < static_cast<int>(std::size(LIST_SIGNATURES))) return v.list(LIST_SIGNATURES[k]);
  return {ListItem(v.iv, 2), ListItem(v.rv + 2, 3, 2), ListItem(v.tv + 1, 2), v.cv[3], v.lv[4]};
}

}  // namespace

int FUZZ_LIST_READ(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int sig = data[0] % kLists;
  const std::string_view text = bytes_of(data + 1, size - 1);

  ListItems from_text;
  const ReadStatus st_text = READ_LIST_FROM(text, list_of(from_text, sig));
  // A read of model data differs only in refusing what is no finite number.
  ListItems finite;
  const ReadStatus st_finite = READ_FINITE_FROM(text, list_of(finite, sig));
  if (st_finite != ReadStatus::READ_ERROR && (st_finite != st_text || !(finite == from_text))) std::abort();

  {
    std::ofstream f("list.txt", std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  try {
    if (!UNIT_OPEN(kUnit, "list.txt", openmode::READ)) std::abort();
    // A peek sees what the read after it sees, and leaves the unit where
    // that read starts.
    ListItems peeked, read;
    const ReadStatus st_peek = PEEK_LIST(kUnit, list_of(peeked, sig));
    const ReadStatus st_read = READ_LIST(kUnit, list_of(read, sig));
    if (st_peek != st_read || !(peeked == read)) std::abort();
    // A text without line ends is one record, from a unit as from a text.
    if (!text.empty() && text.find_first_of("\r\n") == std::string_view::npos &&
        (st_read != st_text || !(read == from_text)))
      std::abort();
    // The records that follow, read on to the end.
    for (int k = 0; k < 64; ++k) {
      ListItems more;
      if (READ_LIST(kUnit, list_of(more, sig)) == ReadStatus::END_OF_FILE) break;
    }
  } catch (const FatalStop&) {
  }
  UNIT_CLOSE(kUnit);
  return 0;
}
