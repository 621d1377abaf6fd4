#include "input/list_peek.h"

ReadStatus PEEK_LIST(int unit, std::span<const ListItem> items) {
  // Read as READ_LIST reads, then back to where the record began: one pass
  // over the record however many lines it spans.
  const UnitPosition at = UNIT_TELL(unit);
  if (at.offset < 0) return ReadStatus::READ_ERROR;
  const ReadStatus st = READ_LIST(unit, items);
  if (!UNIT_SEEK(unit, at)) return ReadStatus::READ_ERROR;
  return st;
}
