/*
 * Checks list-directed reading against stored reference results and against hand-written cases.
 * The table test loads cases and expected lines from two parallel fixture files, reads a case
 * either through a unit on a scratch file or straight from one line of text, and then compares
 * status, values and the record that follows. A small parser walks the expected line from left to
 * right, so values have to be checked in the order in which they were printed. The remaining tests
 * cover strides and empty items, repeated text across records, null values, and reads that refuse
 * non-finite reals.
 */
#include "input/list_read.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "input/line_protocol.h"
#include "tests/support/list_items.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

const std::string kFixtures = std::string(KAVEL_SOURCE_DIR) + "/tests/fixtures/input/";

// One case of the gfortran table: how it is read, the item signature and
// the input lines.
struct Case {
  // True reads the lines through a unit, where the position after the read can be checked too;
  // false passes the first line directly as text.
  bool external = true;
  std::string sig;
  std::vector<std::string> lines;
};

// A case starts with a header such as "@E i3 2": mode E, signature i3, and two input lines to
// follow. Lines between cases that do not start with '@' are skipped. A file that cannot be opened
// gives an empty table, which the size check in the test turns into a failure.
std::vector<Case> load_cases() {
  std::ifstream f(kFixtures + "list_read_cases.txt", std::ios::binary);
  std::vector<Case> cases;
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] != '@') continue;
    std::istringstream h(line.substr(1));
    std::string mode;
    int n = 0;
    Case c;
    h >> mode >> c.sig >> n;
    c.external = mode == "E";
    // Input lines are taken by count and not by content, so a blank line or one that starts with
    // '@' still belongs to the case.
    for (int k = 0; k < n; ++k) {
      std::getline(f, line);
      c.lines.push_back(line);
    }
    cases.push_back(c);
  }
  return cases;
}

// Entry n answers case n of the table, so blank lines are kept: dropping one would shift every
// later answer.
std::vector<std::string> load_expected() {
  std::ifstream f(kFixtures + "list_read_expected.txt", std::ios::binary);
  std::vector<std::string> out;
  std::string line;
  while (std::getline(f, line)) out.push_back(line);
  return out;
}

// Items of a case, starting from the values the reference starts from.
using Items = ListItems;

// Reads the reference's values item by item and compares them with ours.
class Checker {
 public:
  Checker(std::string_view rest, std::string where) : s_(rest), where_(std::move(where)) {}

  void integer(int got) {
    const std::string_view t = word();
    int want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    EXPECT_EQ(got, want) << where_;
  }
  void real(double got) {
    const std::string_view t = word();
    double want = 0.0;
    if (t == "Infinity") {
      want = INFINITY;
    } else if (t == "-Infinity") {
      want = -INFINITY;
    } else if (t == "NaN") {
      // NaN compares unequal even to itself, so it is tested by kind and returns before the
      // equality check below.
      EXPECT_TRUE(std::isnan(got)) << where_ << ": got " << got;
      return;
    } else {
      std::from_chars(t.data(), t.data() + t.size(), want);
    }
    // Bit for bit: the reference prints 17 significant digits.
    EXPECT_EQ(got, want) << where_;
    // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(got), std::signbit(want)) << where_ << ": sign of zero";
  }
  void logical(Logical got) { EXPECT_EQ(word(), got ? "T" : "F") << where_; }
  // The reference writes a complex value as one word without blanks: "(1.5;-2)" loses its
  // parentheses, splits at the semicolon, and "1.5" and "-2" each go through real() with a checker
  // of their own.
  void complex(Complex got) {
    std::string_view t = word();
    ASSERT_TRUE(t.size() > 2 && t.front() == '(' && t.back() == ')') << where_;
    t = t.substr(1, t.size() - 2);
    const std::size_t semi = t.find(';');
    Checker re(t.substr(0, semi), where_);
    Checker im(t.substr(semi + 1), where_);
    re.real(got.real());
    im.real(got.imag());
  }
  // Text is cut by its fixed width and not by word(), since it may hold blanks or brackets. With N
  // = 4, "[ab  ]" has its closing bracket at index 5, compares the four characters "ab  ", and
  // consumes six.
  template <std::size_t N>
  void text(const FixedText<N>& got) {
    skip_blank();
    ASSERT_TRUE(s_.size() >= N + 2 && s_[0] == '[' && s_[N + 1] == ']') << where_ << ": " << s_;
    EXPECT_EQ(got.view(), s_.substr(1, N)) << where_;
    s_.remove_prefix(N + 2);
  }
  std::string_view rest() {
    skip_blank();
    return s_;
  }

 private:
  void skip_blank() {
    while (!s_.empty() && s_[0] == ' ') s_.remove_prefix(1);
  }
  std::string_view word() {
    skip_blank();
    // The last word has no blank after it; find() then gives npos, and the minimum makes the word
    // run to the end.
    const std::size_t e = std::min(s_.find(' '), s_.size());
    const std::string_view w = s_.substr(0, e);
    s_.remove_prefix(e);
    return w;
  }
  // The part not yet consumed. It is a view, so the string given to the constructor must outlive
  // the checker; the case loop keeps the values in a named string for that reason.
  std::string_view s_;
  std::string where_;
};

// The order of calls must match the order of values on the reference line, because each call
// consumes its value. A signature with no branch here consumes nothing, and any reference values
// it has then show up as unread in the caller.
void check_values(Items& v, const std::string& sig, Checker& c) {
  auto ints = [&](int n) {
    for (int k = 0; k < n; ++k) c.integer(v.iv[k]);
  };
  auto reals = [&](int n) {
    for (int k = 0; k < n; ++k) c.real(v.rv[k]);
  };
  if (sig == "i1") ints(1);
  if (sig == "i3") ints(3);
  if (sig == "ia5") ints(5);
  if (sig == "r3") reals(3);
  if (sig == "ra4") reals(4);
  if (sig == "l3")
    for (int k = 0; k < 3; ++k) c.logical(v.lv[k]);
  if (sig == "c2")
    for (int k = 0; k < 2; ++k) c.complex(v.cv[k]);
  if (sig == "t2")
    for (int k = 0; k < 2; ++k) c.text(v.tv[k]);
  if (sig == "s2")
    for (int k = 0; k < 2; ++k) c.text(v.sv[k]);
  if (sig == "irt") {
    c.integer(v.iv[0]);
    c.real(v.rv[0]);
    c.text(v.tv[0]);
  }
  if (sig == "ti") {
    c.text(v.tv[0]);
    c.integer(v.iv[0]);
  }
  if (sig == "ri") {
    c.real(v.rv[0]);
    c.integer(v.iv[0]);
  }
  if (sig == "br") {
    c.integer(v.iv[0]);
    c.integer(v.iv[1]);
    for (int k = 0; k < 3; ++k) {
      c.text(v.tv[k]);
      c.real(v.rv[k]);
    }
  }
}

const char* status_word(ReadStatus st) {
  switch (st) {
    case ReadStatus::OK:
      return "OK";
    case ReadStatus::END_OF_FILE:
      return "END";
    case ReadStatus::READ_ERROR:
      return "ERR";
  }
  return "?";
}

// Where the reader keeps to the standard and gfortran does not: gfortran
// takes a semicolon for a value separator also in decimal-point mode.
const std::map<std::string, std::string> kDeliberate = {{"1;2;3", "ERR"}};

TEST(ListRead, AgreesWithGfortranOnTheCaseTable) {
  const std::vector<Case> cases = load_cases();
  const std::vector<std::string> expected = load_expected();
  // Without a lower bound, a missing or nearly empty table would let the loop pass with little or
  // nothing compared.
  ASSERT_GT(cases.size(), 150u);
  ASSERT_EQ(cases.size(), expected.size()) << "regenerate with tests/reference/list_read_reference.sh";
  ScratchDir dir;
  constexpr int unit = 60;
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    std::string joined;
    // Lines are joined with a visible backslash and n, not a line break, which keeps messages on
    // one line. The joined text is also the key looked up in kDeliberate.
    for (const std::string& l : c.lines) joined += (joined.empty() ? "" : "\\n") + l;
    const std::string where = "case " + std::to_string(n + 1) + " " + c.sig + " <" + joined + ">";

    std::istringstream e(expected[n]);
    std::string num, sig, status;
    e >> num >> sig >> status;
    // The signature stands in both fixtures, so a shift between them is caught here before wrong
    // values are compared.
    ASSERT_EQ(sig, c.sig) << where << ": fixture out of step";
    std::string rest;
    std::getline(e, rest);

    Items v;
    const std::vector<ListItem> items = v.list(c.sig);
    ASSERT_TRUE(!items.empty() || c.sig == "none") << where << ": unknown signature " << c.sig;
    ReadStatus st;
    std::string next = "<none>";
    if (c.external) {
      std::string bytes;
      for (const std::string& l : c.lines) bytes += l + "\n";
      ScratchDir::write("case.txt", bytes);
      ASSERT_TRUE(UNIT_OPEN(unit, "case.txt", openmode::READ));
      st = READ_LIST(unit, items);
      std::string_view rec;
      // Reading one more record shows where a successful list read left the unit. The record is
      // copied into a string before the unit is closed.
      if (st == ReadStatus::OK) next = UNIT_READ_RECORD(unit, rec) == ReadStatus::OK ? std::string(rec) : "<EOF>";
      UNIT_CLOSE(unit);
    } else {
      st = READ_LIST_FROM(c.lines.at(0), items);
    }

    // A deliberate difference is held to our own status, and the reference's status, values and
    // next record are skipped.
    if (auto d = kDeliberate.find(joined); d != kDeliberate.end()) {
      EXPECT_EQ(status_word(st), d->second) << where;
      continue;
    }
    ASSERT_EQ(status_word(st), status) << where;
    if (st != ReadStatus::OK) continue;  // values after an error are not defined
    const std::size_t bar = rest.find(" | next=");
    const std::string values = rest.substr(0, bar);
    Checker chk(values, where);
    check_values(v, c.sig, chk);
    EXPECT_TRUE(chk.rest().empty()) << where << ": unread reference values " << chk.rest();
    if (c.external) {
      // The marker " | next=" is 8 characters long. In " 1 2 3 | next=abc" it starts at 6, so the
      // record begins at 14. Only our record has its trailing blanks removed, so the fixture must
      // hold none.
      std::string want_next = rest.substr(bar + 8);
      while (!next.empty() && next.back() == ' ') next.pop_back();
      EXPECT_EQ(next, want_next) << where << ": the read left the file elsewhere";
    }
  }
}

TEST(ListRead, ArraySectionsStridesAndWholeArrays) {
  // Row 2 of a 3 x 3 matrix stored first index fastest.
  double m[9] = {};
  // Start, count and stride: elements 1, 4 and 7 are filled. The 99 is left over, and surplus
  // values are no error.
  ASSERT_EQ(READ_LIST_FROM("1.5 2.5 3.5 99", {ListItem(&m[1], 3, 3)}), ReadStatus::OK);
  EXPECT_EQ(m[1], 1.5);
  EXPECT_EQ(m[4], 2.5);
  EXPECT_EQ(m[7], 3.5);
  EXPECT_EQ(m[0] + m[2] + m[3] + m[5] + m[6] + m[8], 0.0);

  Array<int, 2> a({2, 2});
  int n = 0;
  // 3*7 counts as three values, so the array takes 7, 7, 7, 8 in storage order and the 8 lands in
  // the last element.
  ASSERT_EQ(READ_LIST_FROM("4, 3*7 8", {n, a}), ReadStatus::OK);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(a(1, 1), 7);
  EXPECT_EQ(a(2, 2), 8);

  Array<Text200, 1> names({3});
  ASSERT_EQ(READ_LIST_FROM("'first name' second", {ListItem(&names(2), 2)}), ReadStatus::OK);
  EXPECT_EQ(names(2).str(), "first name");
  EXPECT_EQ(names(3).str(), "second");

  // An unallocated array and an empty section take no value.
  Array<double, 1> none;
  double x = 0;
  // The text holds a single value, so x gets 5 only if the two items before it take nothing.
  ASSERT_EQ(READ_LIST_FROM("5", {none, ListItem(&x, 0), x}), ReadStatus::OK);
  EXPECT_EQ(x, 5.0);
}

TEST(ListRead, RepeatedTextThatSpansRecords) {
  ScratchDir dir;
  // The doubled quote stands for one apostrophe. The line end inside the quotes adds no character;
  // the blank that opens the second line is what separates "a" from "long".
  ScratchDir::write("t.txt", "2*'it''s a\n long one' 'x'\nnext\n");
  ASSERT_TRUE(UNIT_OPEN(61, "t.txt", openmode::READ));
  Text34 a, b, c;
  ASSERT_EQ(READ_LIST(61, {a, b, c}), ReadStatus::OK);
  EXPECT_EQ(a.str(), "it's a long one");
  EXPECT_EQ(b.str(), "it's a long one");
  EXPECT_EQ(c.str(), "x");
  Text12 next;
  ASSERT_EQ(UNIT_READ_TEXT(61, next), ReadStatus::OK);
  EXPECT_EQ(next.str(), "next");
  UNIT_CLOSE(61);
}

// A value equal to either starting value of the two reads is still a value.
TEST(ListRead, OneValueToldApartFromANull) {
  struct Case {
    const char* text;
    ReadStatus st;
    bool given;
    double v;
  };
  const Case cases[] = {
      {" 0", ReadStatus::OK, true, 0.0},         {"1.0 ", ReadStatus::OK, true, 1.0},
      {"-2.5, 7", ReadStatus::OK, true, -2.5},   {"   ", ReadStatus::OK, false, 9.0},
      {" ,", ReadStatus::OK, false, 9.0},        {"/ 3", ReadStatus::OK, false, 9.0},
      {"x", ReadStatus::READ_ERROR, false, 9.0},
  };
  for (const Case& c : cases) {
    double v = 9.0;
    // Starts as the opposite of the expected answer, so a call that leaves the flag untouched
    // fails, also in the error case.
    bool given = !c.given;
    EXPECT_EQ(READ_VALUE_FROM(c.text, v, given), c.st) << c.text;
    EXPECT_EQ(given, c.given) << c.text;
    EXPECT_EQ(v, c.v) << c.text;
  }
  int n = 4;
  bool given = false;
  EXPECT_EQ(READ_VALUE_FROM("1", n, given), ReadStatus::OK);
  EXPECT_TRUE(given);
  EXPECT_EQ(n, 1);
}

// Model data refuse a real that is no finite number however it is
// written (the forms gfortran reads as infinities and NaN, an exponent
// beyond the largest real, a repeat, a complex part), and only a value
// read: nulls and items after a slash keep what they held.
TEST(ListRead, FiniteReadsRefuseWhatIsNoNumber) {
  struct Case {
    const char* text;
    ReadStatus st;
  };
  const Case cases[] = {
      {"1 2.5 (1.0, -2.0)", ReadStatus::OK},
      {"1 , , (0, 0)", ReadStatus::OK},
      {"1 /", ReadStatus::OK},
      {"1 2.5", ReadStatus::END_OF_FILE},
      {"1 NaN (0, 0)", ReadStatus::READ_ERROR},
      {"1 -nan", ReadStatus::READ_ERROR},
      {"1 Inf", ReadStatus::READ_ERROR},
      {"1 -Infinity", ReadStatus::READ_ERROR},
      {"1 1e400", ReadStatus::READ_ERROR},
      {"1 -1.5D999", ReadStatus::READ_ERROR},
      {"1 1*-inf", ReadStatus::READ_ERROR},
      {"1 2.5 (1.0, inf)", ReadStatus::READ_ERROR},
      {"1 2.5 (NAN, 0)", ReadStatus::READ_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    int n = 0;
    double x = 7.0;
    Complex z(3.0, 4.0);
    EXPECT_EQ(READ_FINITE_FROM(c.text, {n, x, z}), c.st);
    // Refused texts are not compared with the plain read, which accepts a NaN, as the check after
    // the loop shows.
    if (c.st == ReadStatus::READ_ERROR) continue;
    EXPECT_TRUE(std::isfinite(x) && std::isfinite(z.real()) && std::isfinite(z.imag()));
    // The plain read takes the same text as it stands.
    int n2 = 0;
    double x2 = 7.0;
    Complex z2(3.0, 4.0);
    EXPECT_EQ(READ_LIST_FROM(c.text, {n2, x2, z2}), c.st);
    // After END_OF_FILE this still holds: both reads must leave the same values when the text "1
    // 2.5" runs out before the complex item.
    EXPECT_EQ(x2, x);
    EXPECT_EQ(z2, z);
  }
  double x = 0.0;
  EXPECT_EQ(READ_LIST_FROM("nan", {x}), ReadStatus::OK);
  EXPECT_TRUE(std::isnan(x));

  // From a unit: the value on the record after the first is refused too.
  ScratchDir dir;
  ScratchDir::write("f.txt", "1.0\n-inf\n");
  ASSERT_TRUE(UNIT_OPEN(61, "f.txt", openmode::READ));
  double a = 0.0, b = 0.0;
  EXPECT_EQ(READ_FINITE(61, {a, b}), ReadStatus::READ_ERROR);
  // The value stored before the refused one stays in place.
  EXPECT_EQ(a, 1.0);
  UNIT_CLOSE(61);
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
