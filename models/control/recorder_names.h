// Channel-name files of the transient recorder and the small text helpers
// the recorder and the name writers share.
//
// The recorder gets its channel values every step but its channel texts
// only once: on the first step of every run the case calls WRITE_ANA_NAMES
// and WRITE_DIG_NAMES for each station, just before the station's
// recorder, and these write the station's name file (the first eight
// characters of the station name and ".nam"). The recorder reads it back
// and deletes it when it writes its own files. Lines of the name file:
//   1-3    the 12 analog names, circuit components, units: 12 fields of 15
//          columns with one blank between (the first token of each text)
//   4-15   the 12 analog descriptions, 40 columns each
//   16     the 16 digital names, as line 1
//   17-32  the 16 digital descriptions, 40 columns each
//   33-37  the 5 extra header lines, 60 columns each
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "kernel/base/fixed_text.h"

// Channel and text limits of one recorder.
namespace rec {
constexpr int MAXANA = 12;
constexpr int MAXDIG = 16;
constexpr int MAXHDR = 5;
constexpr int NAME_W = 15;  // names, circuit components, units
constexpr int DESC_W = 40;  // descriptions
constexpr int HDR_W = 60;   // extra header lines
}  // namespace rec

// A recorder file name: at most 8 characters of station name, run digits
// and an extension, blank-filled.
using RecFileName = FixedText<30>;

// ---- Text helpers ---------------------------------------------------------
// The number of leading non-blank characters of the text, at most limit; 0
// when it begins with a blank. A limit of 0 is replaced by 60 and written
// back.
int LEN_TO_BLANK(std::string_view text, int& limit);
// Writes the 4-character extension over the four characters that follow
// the first LEN_TO_BLANK(name, 20) characters of the name.
void ADD_EXT(std::span<char> name, std::string_view ext);
template <std::size_t N>
void ADD_EXT(FixedText<N>& name, std::string_view ext) {
  static_assert(N >= 24, "room for 20 characters and an extension");
  ADD_EXT(std::span<char>(name.data(), N), ext);
}
// Position (from 1) of the last non-blank character; 0 for a blank text.
int LEN_NONBLANK(std::string_view text);
// The integer's tens and units digits, with a leading zero.
void TWO_DIGIT_TEXT(int v, FixedText<2>& field);
// The integer's n lowest decimal digits, right-aligned in the 8
// characters; the places to their left hold "-".
void DIGITS_TEXT(int v, FixedText<8>& field, int n);
// Copies the text without its leading and trailing blanks to the start of
// the field (which may hold the text itself), blanks the rest and sets len;
// "N/A" and 3 for a blank text. A text longer than the field is cut.
void COPY_STRIPPED(std::string_view text, std::span<char> field, int& len);
// The first token of the text (up to its first blank, at most as many
// characters as the limit) into the field, blank-filled; "N/A" when the
// text begins with a blank or is empty.
void FIRST_TOKEN_N(std::string_view text, std::span<char> field);
void FIRST_TOKEN15(FixedText<60>& field, std::string_view text);
void FIRST_TOKEN60(FixedText<60>& field, std::string_view text);

// ---- Name files -------------------------------------------------------------
// The name file of a station: the first min(length, 8) characters of the
// station name followed by ".nam" at their first blank.
void NAME_FILE_NAME(std::string_view station, RecFileName& name);

// Raises IUNIT, opens the station's name file there and writes lines 1 to
// 15; the file stays open and IUNIT stays raised for WRITE_DIG_NAMES.
void WRITE_ANA_NAMES(std::string_view station, const std::array<std::string_view, rec::MAXANA>& names,
                     const std::array<std::string_view, rec::MAXANA>& components,
                     const std::array<std::string_view, rec::MAXANA>& units,
                     const std::array<std::string_view, rec::MAXANA>& descriptions);
// Writes lines 16 to 37 on unit IUNIT (the name file WRITE_ANA_NAMES left
// open), closes it and steps IUNIT back.
void WRITE_DIG_NAMES(const std::array<std::string_view, rec::MAXDIG>& names,
                     const std::array<std::string_view, rec::MAXDIG>& descriptions,
                     const std::array<std::string_view, rec::MAXHDR>& extra);

// One text read back from a name file, stripped: its characters from the
// start of the field, len of them ("N/A", 3, for a blank text).
struct StrippedText {
  FixedText<rec::HDR_W> text;
  int len = 0;
  std::string_view view() const { return text.view().substr(0, static_cast<std::size_t>(len)); }
};

// The texts of a name file as the recorder uses them.
struct RecNames {
  std::array<StrippedText, rec::MAXANA> ana_name, ana_comp, ana_unit, ana_desc;
  std::array<StrippedText, rec::MAXDIG> dig_name, dig_desc;
  std::array<StrippedText, rec::MAXHDR> extra;
};

enum class NameFileStatus { READ, MISSING, SHORT };

// Reads the name file on unit IUNIT + 1 (IUNIT itself is left as it is),
// closes it with deletion and strips every text. A missing file gives
// MISSING and a file that ends early SHORT; the texts not read are "N/A".
NameFileStatus READ_NAME_FILE(const RecFileName& name, RecNames& names);
