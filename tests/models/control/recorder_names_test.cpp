/*
 * Checks the text helpers of the recorder and the name file through which a station hands its
 * channel names to it. The first two tests call the helpers alone: token lengths, digit fields,
 * stripped copies and file extensions. The others work in a scratch directory, where the analog
 * writer and then the digital writer lay out one file, and the reader takes it back into a
 * RecNames and deletes it. The file tests set the shared unit number IUNIT beforehand, and two of
 * them check that it comes back unchanged.
 */
#include "models/control/recorder_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "input/input_state.h"
#include "tests/models/control/comtrade_reader.h"
#include "tests/support/scratch_dir.h"

namespace { namespace KAVEL_TEST_FILE {

namespace {

namespace fs = std::filesystem;

TEST(RecorderText, TokensLengthsAndDigits) {
  // A variable and not a literal, because LEN_TO_BLANK can write the limit back.
  int limit = 20;
  EXPECT_EQ(LEN_TO_BLANK("stn4 x", limit), 4);
  EXPECT_EQ(LEN_TO_BLANK(" stn4", limit), 0);
  EXPECT_EQ(LEN_TO_BLANK("abcdefghijklmnopqrstuvwxyz", limit), 20);
  limit = 0;
  EXPECT_EQ(LEN_TO_BLANK(std::string(70, 'x'), limit), 60);
  EXPECT_EQ(limit, 60) << "a limit of 0 stands for 60 and is written back";

  // Counts up to the last character that is not blank, where LEN_TO_BLANK stops at the first
  // blank.
  EXPECT_EQ(LEN_NONBLANK("A1  "), 2);
  EXPECT_EQ(LEN_NONBLANK("    "), 0);

  FixedText<2> two;
  TWO_DIGIT_TEXT(7, two);
  EXPECT_EQ(two.view(), "07");
  // A number of more than two digits keeps its last two, so a year gives its two-digit form.
  TWO_DIGIT_TEXT(2024, two);
  EXPECT_EQ(two.view(), "24");
  FixedText<8> eight;
  // The last argument is the count of digits: they stand at the right end, zero-filled, and dashes
  // fill the rest of the field. Below, 12345 with 3 digits keeps 345 after five dashes.
  DIGITS_TEXT(3, eight, 2);
  EXPECT_EQ(eight.view(), "------03");
  DIGITS_TEXT(12345, eight, 3);
  EXPECT_EQ(eight.view(), "-----345");

  struct Token {
    std::string_view text, token;
  };
  const Token tokens[] = {
      {"V2a ", "V2a"}, {"Bus 12", "Bus"}, {"abcdefghijklmnopqrst", "abcdefghijklmno"},  // 15 characters at most
      {" V2a", "N/A"},                                                                  // a leading blank: no token
      {"", "N/A"},
  };
  for (const Token& t : tokens) {
    FixedText<60> f;
    FIRST_TOKEN15(f, t.text);
    EXPECT_EQ(f.trimmed(), t.token) << t.text;
  }
  FixedText<60> f60;
  FIRST_TOKEN60(f60, "abcdefghijklmnopqrst uvw");
  EXPECT_EQ(f60.trimmed(), "abcdefghijklmnopqrst");
  // A plain array with no room for a terminating zero, so the check below gives the length of 4
  // itself.
  char f4[4];
  FIRST_TOKEN_N("abcdef", f4);
  EXPECT_EQ(std::string_view(f4, 4), "abcd");
}

TEST(RecorderText, StrippedCopiesAndExtensions) {
  struct Case {
    std::string_view text, out;
    int len;
  };
  const Case cases[] = {{"  A1 ", "A1", 2}, {"      ", "N/A", 3}, {"x", "x", 1}, {"", "N/A", 3}};
  for (const Case& c : cases) {
    // All ten characters are filled beforehand, so any that the copy fails to blank would show up
    // in the trimmed text.
    FixedText<10> field("garbage!!!");
    int len = -1;
    COPY_STRIPPED(c.text, std::span<char>(field.data(), field.size()), len);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(field.view().substr(0, static_cast<std::size_t>(len)), c.out);
    EXPECT_EQ(field.trimmed(), c.out) << "the rest of the field is blank";
  }
  // In place, the field being the text itself.
  FixedText<12> same("   Bus 1  ");
  int len = 0;
  COPY_STRIPPED(same.view(), std::span<char>(same.data(), same.size()), len);
  // The five characters move to the front, the blank inside stays, and seven blanks fill the field
  // of 12.
  EXPECT_EQ(same.view(), "Bus 1       ");
  EXPECT_EQ(len, 5);

  struct Ext {
    std::string_view name, ext, out;
  };
  // The extension goes in at the first blank of the name, so what follows that blank is dropped:
  // "ab cd" gives "ab.tmp".
  const Ext exts[] = {{"stn4", ".nam", "stn4.nam"}, {"statio01", ".dat", "statio01.dat"}, {"ab cd", ".tmp", "ab.tmp"}};
  for (const Ext& e : exts) {
    RecFileName n(e.name);
    ADD_EXT(n, e.ext);
    EXPECT_EQ(n.trimmed(), e.out) << e.name;
  }
  RecFileName nam;
  NAME_FILE_NAME("stn4", nam);
  EXPECT_EQ(nam.trimmed(), "stn4.nam");
  // The file name takes at most eight characters of the station, so stations that agree in their
  // first eight share one name file.
  NAME_FILE_NAME("station_fifteen", nam);
  EXPECT_EQ(nam.trimmed(), "station_.nam");
}

// The texts a station hands over, as the case passes them: names with one
// trailing blank, a blank circuit component, a name with a blank inside,
// one of 20 characters.
struct Texts {
  std::array<std::string_view, 12> names{
      "V2a ", "V2b ", "V2c ", "I2a ", "I2b ", "I2c ", "A7 ", "Bus 12", "abcdefghijklmnopqrst", "A10 ", "A11 ", "A12 "};
  std::array<std::string_view, 12> comps{"A1 ", " ",   "A3 ", "A4 ",  "A5 ",  "A6 ",
                                         "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "};
  std::array<std::string_view, 12> units{"A1 ", "A2 ", "A3 ", "A4 ",  "A5 ",  "A6 ",
                                         "A7 ", "A8 ", "A9 ", "A10 ", "A11 ", "A12 "};
  std::array<std::string_view, 12> descs{"A1 ",
                                         "A2 ",
                                         "A3 ",
                                         "A4 ",
                                         "A5 ",
                                         "A6 ",
                                         "A7 ",
                                         "A8 ",
                                         "A9 ",
                                         "A10 ",
                                         "A description longer than forty characters",
                                         "A12 "};
  std::array<std::string_view, 16> dnames{"D1 ", "D2 ",  "D3 ",  "D4 ",  "D5 ",  "D6 ",  "D7 ",  "D8 ",
                                          "D9 ", "D10 ", "D11 ", "D12 ", "D13 ", "D14 ", "D15 ", "D16 "};
  // This initializer reads dnames, which must therefore stay declared above it.
  std::array<std::string_view, 16> ddescs = dnames;
  std::array<std::string_view, 5> extra{"Extra_Line_1 ", "Extra_Line_2 ", "Extra_Line_3 ", "Extra_Line_4 ",
                                        "  Extra  Line  5 "};
};

void write_names(std::string_view station, const Texts& t) {
  // The analog writer has to come first: it alone is given the station, and its lines lead the
  // file that the digital writer continues.
  WRITE_ANA_NAMES(station, t.names, t.comps, t.units, t.descs);
  WRITE_DIG_NAMES(t.dnames, t.ddescs, t.extra);
}

std::string padded(std::string_view s, std::size_t w) {
  std::string r(s);
  // Also cuts a text longer than w; the tokens passed here have at most 15 characters.
  r.resize(w, ' ');
  return r;
}

TEST(NameFile, WritersLayOutTheFileInFixedColumns) {
  ScratchDir dir;
  IUNIT = 49;
  const Texts t;
  write_names("stn4", t);
  EXPECT_EQ(IUNIT, 49) << "the writers give the unit back";
  const auto lines = comtrade::crlf_lines(ScratchDir::read("stn4.nam"));
  // Three lines of analog names, components and units, 12 analog descriptions, one line of digital
  // names, 16 digital descriptions and 5 extra lines: 3 + 12 + 1 + 16 + 5 = 37.
  ASSERT_EQ(lines.size(), 37u);

  std::string line1;
  for (std::string_view tok :
       {"V2a", "V2b", "V2c", "I2a", "I2b", "I2c", "A7", "Bus", "abcdefghijklmno", "A10", "A11", "A12"}) {
    if (!line1.empty()) line1 += ' ';
    line1 += padded(tok, 15);
  }
  EXPECT_EQ(lines[0], line1);
  EXPECT_EQ(lines[0].size(), 12u * 15u + 11u);
  // Columns are 15 wide with one blank between them, so column n, counted from 0, starts at 16 n.
  EXPECT_EQ(lines[1].substr(16, 15), padded("N/A", 15)) << "a blank text";
  EXPECT_EQ(lines[3], std::string(37, ' ') + "A1 ") << "descriptions stand right-justified in 40 columns";
  EXPECT_EQ(lines[13], "A description longer than forty characte");
  EXPECT_EQ(lines[15].size(), 16u * 15u + 15u);
  EXPECT_EQ(lines[15].substr(9 * 16, 15), padded("D10", 15));
  EXPECT_EQ(lines[16], std::string(37, ' ') + "D1 ");
  // Extra lines are right-justified in 60 columns: 47 blanks and the 13 characters of the text
  // with its trailing blank.
  EXPECT_EQ(lines[32], std::string(47, ' ') + "Extra_Line_1 ");
  EXPECT_EQ(lines[36].size(), 60u);
}

TEST(NameFile, ReadBackStrippedAndDeleted) {
  ScratchDir dir;
  IUNIT = 49;
  write_names("station12", Texts{});
  ASSERT_TRUE(fs::exists("station1.nam"));
  RecFileName name;
  NAME_FILE_NAME("station12", name);
  RecNames n;
  EXPECT_EQ(READ_NAME_FILE(name, n), NameFileStatus::READ);
  EXPECT_FALSE(fs::exists("station1.nam")) << "the recorder deletes the name file";
  EXPECT_EQ(IUNIT, 49);

  EXPECT_EQ(n.ana_name[0].view(), "V2a");
  EXPECT_EQ(n.ana_name[0].len, 3);
  EXPECT_EQ(n.ana_name[7].view(), "Bus");
  EXPECT_EQ(n.ana_name[8].view(), "abcdefghijklmno");
  EXPECT_EQ(n.ana_comp[1].view(), "N/A");
  EXPECT_EQ(n.ana_unit[11].view(), "A12");
  EXPECT_EQ(n.ana_desc[0].view(), "A1");
  EXPECT_EQ(n.ana_desc[0].len, 2);
  // The two characters cut by the writer are gone for good; the reader strips only the blanks of
  // the justification.
  EXPECT_EQ(n.ana_desc[10].view(), "A description longer than forty characte");
  EXPECT_EQ(n.dig_name[15].view(), "D16");
  EXPECT_EQ(n.dig_desc[9].view(), "D10");
  EXPECT_EQ(n.extra[0].view(), "Extra_Line_1");
  // Blanks at both ends go, but the double blanks inside the text are kept.
  EXPECT_EQ(n.extra[4].view(), "Extra  Line  5");
}

TEST(NameFile, MissingOrShortFilesGiveNA) {
  ScratchDir dir;
  IUNIT = 49;
  RecFileName name("gone.nam");
  RecNames n;
  EXPECT_EQ(READ_NAME_FILE(name, n), NameFileStatus::MISSING);
  EXPECT_FALSE(fs::exists("gone.nam")) << "nothing is created";
  EXPECT_EQ(n.ana_name[0].view(), "N/A");
  EXPECT_EQ(n.extra[4].view(), "N/A");

  // A file that ends after its first two lines.
  ScratchDir::write("cut.nam", "Va              Vb\r\nBus1\r\n");
  // A short file is deleted like a complete one. What was read before its end is kept, and the
  // texts it did not reach read N/A, even within a line that was present.
  EXPECT_EQ(READ_NAME_FILE(RecFileName("cut.nam"), n), NameFileStatus::SHORT);
  EXPECT_FALSE(fs::exists("cut.nam"));
  EXPECT_EQ(n.ana_name[0].view(), "Va");
  EXPECT_EQ(n.ana_name[1].view(), "Vb");
  EXPECT_EQ(n.ana_name[2].view(), "N/A");
  EXPECT_EQ(n.ana_comp[0].view(), "Bus1");
  EXPECT_EQ(n.ana_unit[0].view(), "N/A");
  EXPECT_EQ(n.dig_desc[0].view(), "N/A");
}

}  // namespace

}  // namespace KAVEL_TEST_FILE
}  // namespace
