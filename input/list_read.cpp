#include "input/list_read.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace {

using Kind = ListItem::Kind;

bool is_blank(char c) { return c == ' ' || c == '\t'; }
// Characters that end a value that is not quoted or complex.
bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != b[i]) return false;
  return true;
}

// The records a read takes its values from: the following records of a
// unit, or one text.
struct Source {
  int unit = -1;  // -1: a text
  std::string_view rec;
  std::size_t i = 0;
  std::string_view last_token;  // the last value's text taken by token()

  ReadStatus next_record() {
    if (unit < 0) return ReadStatus::END_OF_FILE;
    i = 0;
    return UNIT_READ_RECORD(unit, rec);
  }
  bool at_end() const { return i >= rec.size(); }
  char peek() const { return rec[i]; }
  // The characters from here up to the next separator or the record end.
  std::string_view token() {
    const std::size_t b = i;
    while (i < rec.size() && !is_sep(rec[i])) ++i;
    last_token = rec.substr(b, i - b);
    return last_token;
  }
  // Passes over blanks and record ends; END_OF_FILE when the records end.
  ReadStatus skip_blanks() {
    for (;;) {
      while (i < rec.size() && is_blank(rec[i])) ++i;
      if (i < rec.size()) return ReadStatus::OK;
      const ReadStatus st = next_record();
      if (st != ReadStatus::OK) return st;
    }
  }
};

// Texts of quoted values that span records or hold doubled quotes, and
// reals too long for the stack buffer. Kept between reads so that its
// room is reused; it carries nothing from one read to the next.
std::string g_scratch;
std::string& scratch() { return g_scratch; }

bool parse_int(std::string_view t, int& v) {
  std::size_t i = 0;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    i = 1;
  }
  if (i >= t.size()) return false;
  long long a = 0;
  for (; i < t.size(); ++i) {
    if (!is_digit(t[i])) return false;
    a = a * 10 + (t[i] - '0');
    if (a > 2147483648LL) return false;
  }
  if (neg) a = -a;
  if (a > std::numeric_limits<int>::max()) return false;
  v = static_cast<int>(a);
  return true;
}

// A real literal: optional sign, digits with an optional point (one digit
// at least), then optionally an exponent: E, D or Q with an optional sign,
// or a sign alone, and digits. Also INF, INFINITY and NAN. The text is
// rewritten into the form std::from_chars reads (correctly rounded and
// free of the process locale).
bool parse_real(std::string_view t, double& v) {
  std::size_t i = 0;
  bool neg = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    neg = t[0] == '-';
    i = 1;
  }
  const std::string_view body = t.substr(i);
  if (equal_nocase(body, "inf") || equal_nocase(body, "infinity")) {
    v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (equal_nocase(body, "nan")) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }

  const std::size_t m0 = i;
  int ndig = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++ndig;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++ndig;
  }
  if (ndig == 0) return false;
  const std::size_t m1 = i;
  std::size_t e0 = i;
  std::size_t e1 = i;
  if (i < t.size()) {
    const char c = lower(t[i]);
    if (c == 'e' || c == 'd' || c == 'q')
      ++i;
    else if (c != '+' && c != '-')
      return false;
    e0 = i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t d0 = i;
    while (i < t.size() && is_digit(t[i])) ++i;
    if (i == d0 || i != t.size()) return false;
    e1 = i;
  }

  char stack[128];
  char* buf = stack;
  const std::size_t need = 1 + (m1 - m0) + 1 + (e1 - e0);
  if (need > sizeof stack) {
    scratch().resize(need);
    buf = scratch().data();
  }
  std::size_t n = 0;
  if (neg) buf[n++] = '-';
  std::memcpy(buf + n, t.data() + m0, m1 - m0);
  n += m1 - m0;
  if (e1 > e0) {
    buf[n++] = 'e';
    const char* e = t.data() + e0;
    std::size_t en = e1 - e0;
    if (*e == '+') ++e, --en;
    std::memcpy(buf + n, e, en);
    n += en;
  }
  const auto r = std::from_chars(buf, buf + n, v);
  if (r.ptr != buf + n) return false;
  if (r.ec == std::errc()) return true;
  if (r.ec != std::errc::result_out_of_range) return false;

  // Out of range: the magnitude overflows to an infinity or underflows to
  // a zero of the value's sign. Find its decimal exponent.
  long long mag = 0;
  {
    const std::string_view m = t.substr(m0, m1 - m0);
    const std::size_t point = m.find('.');
    const std::size_t int_digits = point == std::string_view::npos ? m.size() : point;
    std::size_t first = 0;
    while (first < m.size() && (m[first] == '0' || m[first] == '.')) ++first;
    if (first < int_digits) {
      mag = static_cast<long long>(int_digits - first);
    } else {
      mag = -static_cast<long long>(first - int_digits - 1);
    }
    long long ex = 0;
    std::size_t k = e0;
    bool eneg = false;
    if (k < e1 && (t[k] == '+' || t[k] == '-')) eneg = t[k++] == '-';
    for (; k < e1; ++k) ex = std::min(ex * 10 + (t[k] - '0'), 1000000000LL);
    mag += eneg ? -ex : ex;
  }
  const double big = std::numeric_limits<double>::infinity();
  v = mag > 0 ? (neg ? -big : big) : (neg ? -0.0 : 0.0);
  return true;
}

// T or F after an optional point; what follows is passed over.
bool parse_logical(std::string_view t, bool& v) {
  std::size_t i = (!t.empty() && t[0] == '.') ? 1 : 0;
  if (i >= t.size()) return false;
  const char c = lower(t[i]);
  if (c != 't' && c != 'f') return false;
  v = c == 't';
  return true;
}

// One part of a complex value: up to a blank, comma, ")" or record end.
bool complex_part(Source& s, double& v) {
  const std::size_t b = s.i;
  while (s.i < s.rec.size() && !is_blank(s.rec[s.i]) && s.rec[s.i] != ',' && s.rec[s.i] != ')') ++s.i;
  return s.i > b && parse_real(s.rec.substr(b, s.i - b), v);
}

// "(re, im)", blanks and record ends allowed around the parts.
ReadStatus parse_complex(Source& s, double& re, double& im) {
  if (s.peek() != '(') return ReadStatus::READ_ERROR;
  ++s.i;
  ReadStatus st = s.skip_blanks();
  if (st != ReadStatus::OK) return st;
  if (!complex_part(s, re)) return ReadStatus::READ_ERROR;
  if ((st = s.skip_blanks()) != ReadStatus::OK) return st;
  if (s.peek() != ',') return ReadStatus::READ_ERROR;
  ++s.i;
  if ((st = s.skip_blanks()) != ReadStatus::OK) return st;
  if (!complex_part(s, im)) return ReadStatus::READ_ERROR;
  if ((st = s.skip_blanks()) != ReadStatus::OK) return st;
  if (s.peek() != ')') return ReadStatus::READ_ERROR;
  ++s.i;
  return ReadStatus::OK;
}

// A quoted text; a record end inside it adds nothing, a doubled quote
// stands for one.
ReadStatus parse_quoted(Source& s, std::string_view& out) {
  const char q = s.peek();
  ++s.i;
  // Most texts close on their own line without a doubled quote: a view
  // of the record will do.
  const std::size_t close = s.rec.find(q, s.i);
  if (close != std::string_view::npos && (close + 1 >= s.rec.size() || s.rec[close + 1] != q)) {
    out = s.rec.substr(s.i, close - s.i);
    s.i = close + 1;
    return ReadStatus::OK;
  }
  std::string& t = scratch();
  t.clear();
  for (;;) {
    const std::size_t c = s.rec.find(q, s.i);
    if (c == std::string_view::npos) {
      t.append(s.rec.substr(s.i));
      const ReadStatus st = s.next_record();
      if (st != ReadStatus::OK) return st;
      continue;
    }
    t.append(s.rec.substr(s.i, c - s.i));
    if (c + 1 < s.rec.size() && s.rec[c + 1] == q) {
      t.push_back(q);
      s.i = c + 2;
      continue;
    }
    s.i = c + 1;
    out = t;
    return ReadStatus::OK;
  }
}

// A value read for an item, kept while its copies are given out.
struct Value {
  Kind kind = Kind::INT;
  bool null = true;
  int iv = 0;
  bool lv = false;
  double re = 0.0;
  double im = 0.0;
  std::string_view text;
};

// Reads the value that starts at the source's position, as the item's
// kind asks.
ReadStatus read_value(Source& s, Kind kind, Value& v) {
  v.kind = kind;
  v.null = false;
  bool ok = true;
  switch (kind) {
    case Kind::INT:
      ok = parse_int(s.token(), v.iv);
      break;
    case Kind::REAL:
      ok = parse_real(s.token(), v.re);
      break;
    case Kind::LOGICAL:
      ok = parse_logical(s.token(), v.lv);
      break;
    case Kind::COMPLEX: {
      const ReadStatus st = parse_complex(s, v.re, v.im);
      if (st != ReadStatus::OK) return st;
      break;
    }
    case Kind::TEXT:
      if (s.peek() == '\'' || s.peek() == '"') {
        const ReadStatus st = parse_quoted(s, v.text);
        if (st != ReadStatus::OK) return st;
      } else {
        v.text = s.token();
      }
      break;
  }
  if (!ok) return ReadStatus::READ_ERROR;
  // A value closed by a quote or a parenthesis must still be followed by
  // a separator.
  if (!s.at_end() && !is_sep(s.peek())) return ReadStatus::READ_ERROR;
  return ReadStatus::OK;
}

void store(const Value& v, const ListItem& it, int k) {
  char* p = it.at(k);
  switch (it.kind()) {
    case Kind::INT:
      *reinterpret_cast<int*>(p) = v.iv;
      break;
    case Kind::REAL:
      *reinterpret_cast<double*>(p) = v.re;
      break;
    case Kind::LOGICAL:
      *reinterpret_cast<Logical*>(p) = Logical(v.lv);
      break;
    case Kind::COMPLEX:
      *reinterpret_cast<Complex*>(p) = Complex(v.re, v.im);
      break;
    case Kind::TEXT: {
      const std::size_t len = it.text_len();
      const std::size_t n = std::min(len, v.text.size());
      std::memcpy(p, v.text.data(), n);
      std::memset(p + n, ' ', len - n);
      break;
    }
  }
}

// Where the separator after the last value stands: at the start of the
// first record (a comma there is a null value), after a value or a record
// end (one comma may still belong to the separator), or after a comma (a
// further comma is a null value).
enum class Sep { START, NO_COMMA, COMMA };

// A real or complex value that is no finite number, for reads that refuse one.
bool not_finite(const Value& v) {
  if (v.kind == Kind::REAL) return !std::isfinite(v.re);
  return v.kind == Kind::COMPLEX && !(std::isfinite(v.re) && std::isfinite(v.im));
}

ReadStatus read_items(Source& s, std::span<const ListItem> items, bool finite, int& left) {
  left = 0;
  Sep sep = Sep::START;
  Value val;
  int copies = 0;  // copies of val still to give out
  for (const ListItem& it : items) {
    for (int k = 0; k < it.count(); ++k) {
      if (copies > 0) {
        --copies;
        if (val.null) continue;
        if (val.kind != it.kind()) return ReadStatus::READ_ERROR;
        if (finite && not_finite(val)) return ReadStatus::READ_ERROR;
        store(val, it, k);
        continue;
      }
      // Find the next value, or a null value, or the slash.
      bool null = false;
      for (;;) {
        if (s.at_end()) {
          if (sep == Sep::START) sep = Sep::NO_COMMA;
          const ReadStatus st = s.next_record();
          if (st != ReadStatus::OK) return st;
          continue;
        }
        const char c = s.peek();
        if (is_blank(c)) {
          ++s.i;
          continue;
        }
        if (c == ',') {
          ++s.i;
          if (sep == Sep::NO_COMMA) {
            sep = Sep::COMMA;
            continue;
          }
          sep = Sep::COMMA;
          null = true;
        } else if (c == '/') {
          return ReadStatus::OK;
        }
        break;
      }
      if (null) continue;

      // A repeat count: digits and "*".
      int r = 1;
      {
        std::size_t j = s.i;
        while (j < s.rec.size() && is_digit(s.rec[j])) ++j;
        if (j > s.i && j < s.rec.size() && s.rec[j] == '*') {
          if (!parse_int(s.rec.substr(s.i, j - s.i), r) || r == 0) return ReadStatus::READ_ERROR;
          s.i = j + 1;
          if (s.at_end() || is_sep(s.peek())) {
            // r null values.
            val.null = true;
            copies = r - 1;
            sep = Sep::NO_COMMA;
            continue;
          }
        }
      }
      const ReadStatus st = read_value(s, it.kind(), val);
      if (st != ReadStatus::OK) return st;
      if (finite && not_finite(val)) return ReadStatus::READ_ERROR;
      store(val, it, k);
      copies = r - 1;
      sep = Sep::NO_COMMA;
    }
  }
  left = copies;
  return ReadStatus::OK;
}

}  // namespace

namespace {

ReadStatus read_unit(int unit, std::span<const ListItem> items, bool finite, ListRest* rest = nullptr) {
  Source s;
  s.unit = unit;
  ReadStatus st = s.next_record();
  int left = 0;
  if (st == ReadStatus::OK) st = read_items(s, items, finite, left);
  if (rest != nullptr) {
    rest->text = s.rec.substr(std::min(s.i, s.rec.size()));
    rest->refused = st == ReadStatus::READ_ERROR ? s.last_token : std::string_view();
    rest->values = false;
    if (st == ReadStatus::OK) {
      rest->values = left > 0;
      for (std::size_t i = 0; i < rest->text.size() && !rest->values && rest->text[i] != '/'; ++i)
        rest->values = !is_blank(rest->text[i]) && rest->text[i] != ',';
    }
  }
  return st;
}

ReadStatus read_text(std::string_view text, std::span<const ListItem> items, bool finite) {
  Source s;
  s.rec = text;
  int left = 0;
  return read_items(s, items, finite, left);
}

}  // namespace

ReadStatus READ_LIST(int unit, std::span<const ListItem> items) { return read_unit(unit, items, false); }

ReadStatus READ_LIST(int unit, std::span<const ListItem> items, ListRest& rest) {
  return read_unit(unit, items, false, &rest);
}

ReadStatus READ_LIST_FROM(std::string_view text, std::span<const ListItem> items) {
  return read_text(text, items, false);
}

ReadStatus READ_FINITE(int unit, std::span<const ListItem> items) { return read_unit(unit, items, true); }

ReadStatus READ_FINITE_FROM(std::string_view text, std::span<const ListItem> items) {
  return read_text(text, items, true);
}
