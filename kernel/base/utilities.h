// Small shared services: the build stamp of the banner, the local date and
// time of the run reports and the recorder, and text and number helpers
// for user-written code.
#pragma once

#include <cstddef>
#include <ctime>
#include <string_view>

#include "kernel/base/array.h"
#include "kernel/base/fixed_text.h"

// The build stamp shown in the banner; the engine's main routine fills it.
extern FixedText<32> BUILD_TEXT;

// The compile date and time of this build as a local calendar time.
std::time_t BUILD_TIME();
// The same from a date "Mmm dd yyyy" and a time "hh:mm:ss" as the compiler
// writes them; an unknown month word is warned about and taken as January.
std::time_t BUILD_TIME(std::string_view date, std::string_view time);
// "Build# yyyymmdd" of the build, blank-padded to the n characters of text.
void BUILD_STAMP(char* text, int n);
void BUILD_STAMP(char* text, int n, std::time_t build);
template <std::size_t N>
void BUILD_STAMP(FixedText<N>& text) {
  BUILD_STAMP(text.data(), static_cast<int>(N));
}

// The present local date and time; month 1-12, four-digit year.
void DATE_TIME(int& year, int& month, int& day, int& hour, int& minute, int& second);
// The processor time the process has used so far (user and system, all its
// threads), cut to whole milliseconds.
void CPU_TIME(int& hours, int& minutes, int& seconds, int& milliseconds);

Text72 BLANK72();
// The text without its trailing blanks (empty when all blank).
std::string_view TRIMMED(std::string_view text);
// The part of a name given for output or snapshot files that the files
// take: the name up to its first blank or "." (a blank first character
// keeps nothing), at most limit characters. A folder in it stays, so the
// files go there.
std::string_view FILE_BASE(std::string_view name, std::size_t limit);
// True when a base names no file of its own: empty, or a folder's name
// ending in "/", whose files would be hidden and nameless (".snp", ".inf").
bool NAMES_NO_FILE(std::string_view base);
Logical NONBLANK72(const Text72& line);
// NUL-terminated text to an n-character blank-padded text; with n below 1
// the whole text and its NUL are copied.
void FSTR_FROM_C(char* fixed, const char* ctext, int n);
// n-character text to a NUL-terminated one (n + 1 bytes of room): up to a
// NUL or n characters, trailing blanks removed when all n were taken.
void CSTR_FROM_F(char* ctext, const char* fixed, int n);
// x rounded to about seven significant digits; magnitudes below 1e-30 are
// returned unchanged.
double ROUND_SIG7(double x);
