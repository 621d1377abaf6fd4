#include "input/list_peek.h"

#include <string>

namespace {

// The lines of one record joined; kept between calls so that its room is
// reused, it carries nothing from one call to the next.
std::string g_joined;

ReadStatus back_up(int unit, int nrec, ReadStatus st) {
  for (int k = 0; k < nrec; ++k)
    if (!UNIT_BACKSPACE(unit)) return ReadStatus::READ_ERROR;
  return st;
}

}  // namespace

ReadStatus PEEK_LIST(int unit, std::span<const ListItem> items) {
  // The leading items of a record seldom run past its first line; the
  // lines are joined with a blank, which is what a record end counts as.
  std::string& text = g_joined;
  text.clear();
  int nrec = 0;
  for (;;) {
    std::string_view rec;
    const ReadStatus st = UNIT_READ_RECORD(unit, rec);
    if (st != ReadStatus::OK) return back_up(unit, nrec, st);
    ++nrec;
    if (nrec > 1) text.push_back(' ');
    text.append(rec);
    const ReadStatus got = READ_LIST_FROM(text, items);
    // END_OF_FILE from a text: its values ran out, the next line goes on.
    if (got != ReadStatus::END_OF_FILE) return back_up(unit, nrec, got);
  }
}
