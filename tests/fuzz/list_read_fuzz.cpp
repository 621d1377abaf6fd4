#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "input/list_peek.h"
#include "input/list_read.h"
#include "kernel/base/fatal_stop.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/fuzz_targets.h"

namespace {

constexpr int kUnit = 60;

// The items of one read, starting from values no read gives by chance.
struct Items {
  int iv[8];
  double rv[8];
  Logical lv[8];
  Complex cv[8];
  FixedText<8> tv[8];
  FixedText<3> sv[8];
  Items() {
    for (int k = 0; k < 8; ++k) {
      iv[k] = -77;
      rv[k] = -7.5;
      lv[k] = true;
      cv[k] = Complex(-7.5, -7.5);
      tv[k] = "init";
      sv[k] = "ini";
    }
  }
  // The lists of items of the reader's own tests, by number.
  std::vector<ListItem> list(int sig) {
    switch (sig) {
      case 0:
        return {iv[0]};
      case 1:
        return {iv[0], iv[1], iv[2]};
      case 2:
        return {ListItem(iv, 5)};
      case 3:
        return {rv[0], rv[1], rv[2]};
      case 4:
        return {ListItem(rv, 4)};
      case 5:
        return {lv[0], lv[1], lv[2]};
      case 6:
        return {cv[0], cv[1]};
      case 7:
        return {tv[0], tv[1]};
      case 8:
        return {sv[0], sv[1]};
      case 9:
        return {iv[0], rv[0], tv[0]};
      case 10:
        return {tv[0], iv[0]};
      case 11:
        return {rv[0], iv[0]};
      case 12:
        return {iv[0], iv[1], tv[0], rv[0], tv[1], rv[1], tv[2], rv[2]};
      default:
        return {ListItem(iv, 2), ListItem(rv + 2, 3, 2), ListItem(tv + 1, 2), cv[3], lv[4]};
    }
  }
  bool operator==(const Items& o) const {
    return std::memcmp(iv, o.iv, sizeof iv) == 0 && std::memcmp(rv, o.rv, sizeof rv) == 0 &&
           std::memcmp(lv, o.lv, sizeof lv) == 0 && std::memcmp(cv, o.cv, sizeof cv) == 0 &&
           std::memcmp(tv, o.tv, sizeof tv) == 0 && std::memcmp(sv, o.sv, sizeof sv) == 0;
  }
};
constexpr int kLists = 14;

}  // namespace

int FUZZ_LIST_READ(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int sig = data[0] % kLists;
  const std::string_view text = bytes_of(data + 1, size - 1);

  Items from_text;
  const ReadStatus st_text = READ_LIST_FROM(text, from_text.list(sig));

  {
    std::ofstream f("list.txt", std::ios::binary | std::ios::trunc);
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  try {
    if (!UNIT_OPEN(kUnit, "list.txt", openmode::READ)) std::abort();
    // A peek sees what the read after it sees, and leaves the unit where
    // that read starts.
    Items peeked, read;
    const ReadStatus st_peek = PEEK_LIST(kUnit, peeked.list(sig));
    const ReadStatus st_read = READ_LIST(kUnit, read.list(sig));
    if (st_peek != st_read || !(peeked == read)) std::abort();
    // A text without line ends is one record, from a unit as from a text.
    if (!text.empty() && text.find_first_of("\r\n") == std::string_view::npos &&
        (st_read != st_text || !(read == from_text)))
      std::abort();
    // The records that follow, read on to the end.
    for (int k = 0; k < 64; ++k) {
      Items more;
      if (READ_LIST(kUnit, more.list(sig)) == ReadStatus::END_OF_FILE) break;
    }
  } catch (const FatalStop&) {
  }
  UNIT_CLOSE(kUnit);
  return 0;
}
