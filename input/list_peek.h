// Records that give a count and then that many values ("3 1 2 3"): the
// count must be known, and checked against the array it fills, before the
// values are read.
#pragma once

#include <initializer_list>
#include <span>

#include "input/list_read.h"

// Reads the items from the next records of the unit as READ_LIST does and
// then backs the unit up to where it stood, so that the caller reads the
// same record again, sized by what it found. READ_ERROR also when the unit
// cannot be backed up.
ReadStatus PEEK_LIST(int unit, std::span<const ListItem> items);
inline ReadStatus PEEK_LIST(int unit, std::initializer_list<ListItem> items) {
  return PEEK_LIST(unit, std::span<const ListItem>(items.begin(), items.size()));
}
