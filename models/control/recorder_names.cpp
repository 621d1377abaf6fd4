/*
 * Cuts and pads station, channel and header texts to fixed columns and passes them through one
 * text file per station. WRITE_ANA_NAMES opens that file and writes its first part,
 * WRITE_DIG_NAMES adds the rest and closes it, so the two must run as a pair for one station
 * before the next station starts. Between the two calls the open file is known only through IUNIT
 * and the g_open variables. READ_NAME_FILE takes the file apart in the same order and widths, so a
 * change of layout has to be made on both sides.
 */
#include "models/control/recorder_names.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "input/input_state.h"
#include "input/line_protocol.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"
#include "kernel/network/model_support.h"
#include "models/control/recorder_units.h"

namespace {

constexpr std::string_view kNA = "N/A";

// The first token of the text, at most limit characters, into the field.
void first_token(std::string_view text, std::span<char> field, std::size_t limit) {
  std::fill(field.begin(), field.end(), ' ');
  // A leading blank counts as no name here, while COPY_STRIPPED skips it: a blank followed by A
  // gives N/A here and A there.
  if (text.empty() || text[0] == ' ') {
    std::memcpy(field.data(), kNA.data(), std::min(kNA.size(), field.size()));
    return;
  }
  std::size_t n = 0;
  while (n < text.size() && n < limit && n < field.size() && text[n] != ' ') ++n;
  std::memcpy(field.data(), text.data(), n);
}

// The station whose name file is open between the two writers, that file,
// and whether everything written to it went out.
RecFileName g_open_station;
RecFileName g_open_name;
// Turns false at the first failure and stays so until the next WRITE_ANA_NAMES, since the result
// of each write is and-ed into it.
bool g_open_ok = false;

// The message names the station and the file, and the system's reason
// when there is one.
void name_file_warning(std::string_view what, const RecFileName& name, std::string_view why = {}) {
  std::string text("Recorder ");
  text.append(g_open_station.trimmed()).append(": ").append(what);
  text.append(name.trimmed());
  if (!why.empty()) text.append(": ").append(why);
  NONSTD_MESSAGE(COMPID(1), COMPID(2), nonstd::COMPLETE, text);
}

// One line of name fields: 15 columns each, one blank between.
void write_tokens(std::string& line, std::span<const std::string_view> texts) {
  line.clear();
  FixedText<60> tok;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) line.push_back(' ');
    FIRST_TOKEN15(tok, texts[i]);
    // The token is blank-filled to 60 characters, so its first 15 are a complete field; 12 fields
    // make a line of 12 * 15 + 11 = 191 columns.
    line.append(tok.view().substr(0, rec::NAME_W));
  }
  // The write stands before the && so that one failed line does not keep the later ones from being
  // tried.
  g_open_ok = REC_WRITE_LINE(IUNIT, line) && g_open_ok;
}

// One text per line in w columns.
void write_texts(std::string& line, std::span<const std::string_view> texts, int w) {
  for (const std::string_view t : texts) {
    line.clear();
    ffmt::put_A(line, t, w);
    g_open_ok = REC_WRITE_LINE(IUNIT, line) && g_open_ok;
  }
}

// Field i of a record read as (A15, 1X) repeated; missing columns are blank.
std::string_view name_field(std::string_view rec, std::size_t i) {
  const std::size_t from = i * (rec::NAME_W + 1);
  // Field 2 starts at 2 * 16 = 32; without this test substr would throw on a start past the end of
  // a short record.
  if (from >= rec.size()) return {};
  return rec.substr(from, rec::NAME_W);
}

void strip_into(StrippedText& t, std::string_view s) {
  t.text = s;
  // Source and target are the same 60 characters here, which COPY_STRIPPED allows.
  COPY_STRIPPED(t.text.view(), std::span<char>(t.text.data(), t.text.size()), t.len);
}

}  // namespace

// ---- Text helpers ---------------------------------------------------------

int LEN_TO_BLANK(std::string_view text, int& limit) {
  if (limit == 0) limit = 60;
  int n = 0;
  while (n < limit && static_cast<std::size_t>(n) < text.size() && text[static_cast<std::size_t>(n)] != ' ') ++n;
  return n;
}

void ADD_EXT(std::span<char> name, std::string_view ext) {
  int limit = 20;
  const auto at = static_cast<std::size_t>(LEN_TO_BLANK(std::string_view(name.data(), name.size()), limit));
  // Only four characters are replaced, blanks standing in for a short extension: MAIN has its
  // first blank at 4 and becomes MAIN.nam.
  for (std::size_t i = 0; i < 4 && at + i < name.size(); ++i) name[at + i] = i < ext.size() ? ext[i] : ' ';
}

int LEN_NONBLANK(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return static_cast<int>(n);
}

void TWO_DIGIT_TEXT(int v, FixedText<2>& field) {
  // Negating as unsigned keeps the most negative int well defined; -7 gives 07 and 123 gives 23.
  const unsigned a = (v < 0 ? 0U - static_cast<unsigned>(v) : static_cast<unsigned>(v)) % 100U;
  field[0] = static_cast<char>('0' + a / 10U);
  field[1] = static_cast<char>('0' + a % 10U);
}

void DIGITS_TEXT(int v, FixedText<8>& field, int n) {
  n = std::clamp(n, 0, 8);
  unsigned a = v < 0 ? 0U - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  // Digits are taken from the right: 42 with n = 3 gives -----042, and digits above the n lowest
  // are dropped.
  for (int i = 7; i >= 0; --i) {
    if (i >= 8 - n) {
      field[static_cast<std::size_t>(i)] = static_cast<char>('0' + a % 10U);
      a /= 10U;
    } else {
      field[static_cast<std::size_t>(i)] = '-';
    }
  }
}

void COPY_STRIPPED(std::string_view text, std::span<char> field, int& len) {
  std::size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  // N/A replaces the text before the length is worked out, so it is cut to a short field like
  // other texts and len follows.
  if (b == e) {
    text = kNA;
    b = 0;
    e = kNA.size();
  }
  const std::size_t n = std::min(e - b, field.size());
  // The text may lie in the field itself.
  std::memmove(field.data(), text.data() + b, n);
  // The fill has to come after the move, because the tail may still hold characters of the source.
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(n), field.end(), ' ');
  len = static_cast<int>(n);
}

void FIRST_TOKEN_N(std::string_view text, std::span<char> field) { first_token(text, field, field.size()); }

void FIRST_TOKEN15(FixedText<60>& field, std::string_view text) {
  first_token(text, std::span<char>(field.data(), field.size()), rec::NAME_W);
}

void FIRST_TOKEN60(FixedText<60>& field, std::string_view text) {
  first_token(text, std::span<char>(field.data(), field.size()), 60);
}

// ---- Name files -------------------------------------------------------------

void NAME_FILE_NAME(std::string_view station, RecFileName& name) {
  name = station.substr(0, std::min<std::size_t>(station.size(), 8));
  ADD_EXT(name, ".nam");
}

void WRITE_ANA_NAMES(std::string_view station, const std::array<std::string_view, rec::MAXANA>& names,
                     const std::array<std::string_view, rec::MAXANA>& components,
                     const std::array<std::string_view, rec::MAXANA>& units,
                     const std::array<std::string_view, rec::MAXANA>& descriptions) {
  g_open_station = station;
  NAME_FILE_NAME(station, g_open_name);
  // The unit is raised even when the open fails, because WRITE_DIG_NAMES lowers it in either case.
  ++IUNIT;
  g_open_ok = REC_UNIT_OPEN(IUNIT, g_open_name.view(), recopen::UNKNOWN);
  if (!g_open_ok) name_file_warning("cannot open the channel-name file ", g_open_name, std::strerror(errno));
  std::string line;
  write_tokens(line, names);
  write_tokens(line, components);
  write_tokens(line, units);
  write_texts(line, descriptions, rec::DESC_W);
}

void WRITE_DIG_NAMES(const std::array<std::string_view, rec::MAXDIG>& names,
                     const std::array<std::string_view, rec::MAXDIG>& descriptions,
                     const std::array<std::string_view, rec::MAXHDR>& extra) {
  // A name file that could not be opened has been reported already.
  const bool opened = UNIT_IS_OPEN(IUNIT);
  std::string line;
  write_tokens(line, names);
  write_texts(line, descriptions, rec::DESC_W);
  write_texts(line, extra, rec::HDR_W);
  // The close stands before the && and so runs even after a failed write.
  g_open_ok = REC_UNIT_CLOSE(IUNIT, g_open_name.view(), true) && g_open_ok;
  --IUNIT;
  if (opened && !g_open_ok) name_file_warning("error while writing the channel-name file ", g_open_name);
}

NameFileStatus READ_NAME_FILE(const RecFileName& name, RecNames& names) {
  // Every text is set to N/A first, so the early return below leaves nothing of a previously read
  // station in names.
  for (auto* group : {&names.ana_name, &names.ana_comp, &names.ana_unit, &names.ana_desc})
    for (StrippedText& t : *group) strip_into(t, {});
  for (auto* group : {&names.dig_name, &names.dig_desc})
    for (StrippedText& t : *group) strip_into(t, {});
  for (StrippedText& t : names.extra) strip_into(t, {});

  const int unit = IUNIT + 1;
  // MISSING also stands for a file that exists but cannot be opened.
  if (!REC_UNIT_OPEN(unit, name.view(), recopen::OLD)) return NameFileStatus::MISSING;

  bool whole = true;
  std::string_view rec;
  // The next record; once the file has ended every further one is blank.
  auto next = [&]() {
    // Once whole is false the unit is not read again, so a single failed read blanks all the texts
    // after it.
    if (whole && UNIT_READ_RECORD(unit, rec) != ReadStatus::OK) whole = false;
    if (!whole) rec = {};
    return rec;
  };
  for (auto* group : {&names.ana_name, &names.ana_comp, &names.ana_unit}) {
    const std::string_view r = next();
    // The fields are copied out of r before next() reads again, since r is only a view of the
    // record.
    for (std::size_t i = 0; i < group->size(); ++i) strip_into((*group)[i], name_field(r, i));
  }
  for (StrippedText& t : names.ana_desc) strip_into(t, next().substr(0, rec::DESC_W));
  {
    const std::string_view r = next();
    for (std::size_t i = 0; i < names.dig_name.size(); ++i) strip_into(names.dig_name[i], name_field(r, i));
  }
  for (StrippedText& t : names.dig_desc) strip_into(t, next().substr(0, rec::DESC_W));
  for (StrippedText& t : names.extra) strip_into(t, next().substr(0, rec::HDR_W));

  // A name file that cannot be deleted does no harm: the case writes it
  // anew on the first step of every run.
  (void)REC_UNIT_CLOSE(unit, name.view(), false);
  return whole ? NameFileStatus::READ : NameFileStatus::SHORT;
}
