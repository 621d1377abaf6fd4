// The one reader of free-format (list-directed) values: every number,
// logical, complex value and text taken from a case, page, snapshot or
// table file goes through it.
//
//   int n1, n2;  double r;  Text12 kind;
//   if (READ_LIST(IUNIT, {n1, n2, kind, r}) != ReadStatus::OK) ...
//   READ_LIST(IUNIT, {n, ListItem(&X(1), n)});        // an array section
//   READ_LIST_FROM(value_text, {name});               // from a text
//
// Values are separated by blanks (a tab counts as a blank) or a comma with
// blanks around it; a record end counts as a blank. Two commas with only
// blanks between, or a comma that opens the first record, give a null
// value: the item keeps what it held. A slash ends the read and every item
// left keeps its value. "r*c" stands for r copies of c, "r*" for r nulls;
// a copy must go to an item of the same type as the first. Integers are
// integer literals only; reals take E, D or Q exponents, a bare signed
// exponent ("1.5+3"), INF, INFINITY and NAN; logicals are T or F after an
// optional "." (what follows up to the separator is passed over); complex
// values are (re, im); texts are quoted in ' or " (a doubled quote stands
// for one) or end at a blank, comma or slash. A text value longer than its
// item is cut, a shorter one padded with blanks.
//
// A read from a unit starts at its next record and goes on into the
// following records until every item has its value; the rest of the last
// record read is dropped. A read from a text sees one record. After a
// READ_ERROR the items may hold part of the values.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string_view>

#include "input/line_protocol.h"
#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

// A reference to one item of a read, or to a run of items of one type
// (n elements, stride elements apart).
class ListItem {
 public:
  enum class Kind : unsigned char { INT, REAL, LOGICAL, COMPLEX, TEXT };

  ListItem(int& v) : ListItem(Kind::INT, &v, 1, 1, sizeof(int)) {}              // NOLINT
  ListItem(double& v) : ListItem(Kind::REAL, &v, 1, 1, sizeof(double)) {}       // NOLINT
  ListItem(Logical& v) : ListItem(Kind::LOGICAL, &v, 1, 1, sizeof(Logical)) {}  // NOLINT
  ListItem(Complex& v) : ListItem(Kind::COMPLEX, &v, 1, 1, sizeof(Complex)) {}  // NOLINT
  template <std::size_t N>
  ListItem(FixedText<N>& t) : ListItem(Kind::TEXT, t.data(), 1, 1, N) {}  // NOLINT

  // n elements from first on, stride elements apart.
  ListItem(int* first, int n, int stride = 1) : ListItem(Kind::INT, first, n, stride, sizeof(int)) {}
  ListItem(double* first, int n, int stride = 1) : ListItem(Kind::REAL, first, n, stride, sizeof(double)) {}
  ListItem(Logical* first, int n, int stride = 1) : ListItem(Kind::LOGICAL, first, n, stride, sizeof(Logical)) {}
  ListItem(Complex* first, int n, int stride = 1) : ListItem(Kind::COMPLEX, first, n, stride, sizeof(Complex)) {}
  template <std::size_t N>
  ListItem(FixedText<N>* first, int n, int stride = 1)
      : ListItem(Kind::TEXT, first != nullptr ? first->data() : nullptr, n, stride, N) {
    static_assert(sizeof(FixedText<N>) == N, "fixed texts are stored without gaps");
  }

  // A whole shared array, in storage order.
  template <class T, int R>
  ListItem(Array<T, R>& a)  // NOLINT
      : ListItem(a.allocated() ? a.data() : nullptr, static_cast<int>(a.size())) {}

  Kind kind() const { return kind_; }
  int count() const { return n_; }
  // The same item cut to its leading n elements (all of them when it has
  // no more than n).
  ListItem leading(int n) const {
    ListItem r = *this;
    if (n < r.n_) r.n_ = n > 0 ? n : 0;
    return r;
  }
  // Address of element k (from 0).
  char* at(int k) const { return p_ + static_cast<std::ptrdiff_t>(k) * step_; }
  // Length of a text element.
  std::size_t text_len() const { return len_; }

 private:
  ListItem(Kind k, void* p, int n, int stride, std::size_t elem)
      : kind_(k),
        p_(static_cast<char*>(p)),
        n_(p == nullptr || n < 0 ? 0 : n),
        step_(static_cast<std::ptrdiff_t>(stride) * static_cast<std::ptrdiff_t>(elem)),
        len_(elem) {}

  Kind kind_;
  char* p_;
  int n_;
  std::ptrdiff_t step_;
  std::size_t len_;
};

// Reads the items from the next records of the unit.
ReadStatus READ_LIST(int unit, std::span<const ListItem> items);
inline ReadStatus READ_LIST(int unit, std::initializer_list<ListItem> items) {
  return READ_LIST(unit, std::span<const ListItem>(items.begin(), items.size()));
}

// What a read from a unit left of the last record it took: the text after
// the last value read (valid until the unit's next operation), and whether
// it holds values the read did not take: anything but blanks and commas
// before the record's end or a slash, or copies of a repeated value left
// over. A record that holds more values than its read takes is mostly a
// slip (a decimal comma, "0,62", reads as two values).
struct ListRest {
  std::string_view text;
  bool values = false;
  // After a READ_ERROR, the text of the value the read could not take.
  std::string_view refused;
};
ReadStatus READ_LIST(int unit, std::span<const ListItem> items, ListRest& rest);
inline ReadStatus READ_LIST(int unit, std::initializer_list<ListItem> items, ListRest& rest) {
  return READ_LIST(unit, std::span<const ListItem>(items.begin(), items.size()), rest);
}

// Reads the items from one record held in a text; values missing at its
// end give END_OF_FILE.
ReadStatus READ_LIST_FROM(std::string_view text, std::span<const ListItem> items);
inline ReadStatus READ_LIST_FROM(std::string_view text, std::initializer_list<ListItem> items) {
  return READ_LIST_FROM(text, std::span<const ListItem>(items.begin(), items.size()));
}

// The same reads for model data, whose reals must be numbers a simulation
// can use: a real or complex value read as NAN, INF or INFINITY, or one
// beyond the largest real, ends the read with READ_ERROR, so that the
// caller refuses the record as it refuses an unreadable one.
ReadStatus READ_FINITE(int unit, std::span<const ListItem> items);
inline ReadStatus READ_FINITE(int unit, std::initializer_list<ListItem> items) {
  return READ_FINITE(unit, std::span<const ListItem>(items.begin(), items.size()));
}
ReadStatus READ_FINITE_FROM(std::string_view text, std::span<const ListItem> items);
inline ReadStatus READ_FINITE_FROM(std::string_view text, std::initializer_list<ListItem> items) {
  return READ_FINITE_FROM(text, std::span<const ListItem>(items.begin(), items.size()));
}

// One number from a text, told apart from a null value: given is false,
// and v keeps what it held, when the text holds none (blank, a lone comma,
// a slash). A null leaves its item as it was, so two reads into items of
// different starting values tell it from a number equal to either.
template <class T>
ReadStatus READ_VALUE_FROM(std::string_view text, T& v, bool& given) {
  T a = T(0), b = T(1);
  given = false;
  const ReadStatus st = READ_LIST_FROM(text, {a});
  if (st == ReadStatus::END_OF_FILE) return ReadStatus::OK;
  if (st != ReadStatus::OK || READ_LIST_FROM(text, {b}) != ReadStatus::OK) return ReadStatus::READ_ERROR;
  if (a == T(0) && b == T(1)) return ReadStatus::OK;
  v = a;
  given = true;
  return ReadStatus::OK;
}
