/*
 * Keeps the numbered message texts in groups and turns a group, a number and a list of values into
 * output. MSGFMT finds the template in MESSAGE_TABLE and then takes one of two roads: with
 * MESSAGE_LINK set it sends the bare values over the link, otherwise MSGFMT_PRINT lays out the
 * text and writes it to standard output. Both roads read the bracketed placeholders through
 * for_each_placeholder, so they agree on where a placeholder begins and ends. MSGFMT_FATAL puts a
 * heading before data errors and then leaves through the abort point. Both global pointers start
 * as null and shape what MSGFMT can do.
 */
#include "kernel/base/message_templates.h"

#include <cstdio>

#include "kernel/base/fatal_stop.h"
#include "kernel/base/fortran_format.h"
#include "kernel/base/nonstd_message.h"

// While this is null a numbered message finds no template and prints nothing. A template handed
// over with number 0 still prints, because it needs no lookup.
MessageTable* MESSAGE_TABLE = nullptr;
// Chooses the road in MSGFMT: null prints here, anything else sends. MSGFMT_SEND and
// MSGFMT_SENDARG dereference it without a test, so it must stay set until a message is finished.
const MessageLink* MESSAGE_LINK = nullptr;

namespace {

// The template texts. Their line ends are part of them; an empty text is a
// number the front end's copy of the table keeps free.
const char* const KAVEL[] = {"kavel", nullptr};

// Group 1. Slot 0 of a group holds its name, so a text's index is its message number. Inserting or
// removing an entry renumbers all later ones, and a nullptr in the middle would hide everything
// after it; a free number therefore needs an empty string.
const char* const GENERAL[] = {"general",
                               /* 1 */ "----------------------------------------------------\n",
                               /* 2 */
                               "  KAVEL(tm)  Version [R%.2f]\n  Electromagnetic transients of power networks\n  Nodal "
                               "solution at a fixed time step\n----------------------------------------------------\n",
                               /* 3 */ "\n KAVEL AC & DC Simulation run on [I%02d]-[I%02d]-[I%04d]\n",
                               /* 4 */ " The current time is  [I%02d]:[I%02d]:[I%02d]\n\n\n", nullptr};

// Group 2. MSGFMT_FATAL prints numbers 1 to 3 itself, as heading and hints around another message,
// so these texts must keep their places. Its abort applies from number 10 on; 1 to 9 are merely
// printed.
const char* const DATA_ERRS[] = {
    "data_errs",
    /* 1 */ "*** Error in reading of data file! ***\n",
    /* 2 */ "*** Invalid data line ***\n",
    /* 3 */
    "    (Did you remember the terminating '/' at the end of all data lines?)\n    (Did you place a 'C' or 'c' at the "
    "beginning of comment cards?)\n    (Did you place an 'O' where a '0' should have been?)\n",
    /* 4 */ "*** The offending line in the data file is: ***\n--> [S72]\n",
    /* 5 */ "\n*** Problem in reading offending data line from input file! ***\n\n",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "",
    /* 10 */ "*** You have more than [I] subsystems! ***\n",
    /* 11 */ "*** You have over [I] nodes in subsystem [I]! ***\n",
    /* 12 */ "*** You have over [I] +'ve branches in subsystem [I]! ***\n",
    /* 13 */ "*** You have over [I] -'ve branches in subsystem [I]! ***\n",
    /* 14 */ "*** You have over [I] thevinin sources in subsystem [I]! ***\n",
    /* 15 */ "*** You have over [I] phases in transformer in subsystem [I] ! ***\n",
    /* 16 */ "*** You have over [I] sets of mutually coupled branches! ***\n",
    /* 17 */ "*** You have over [I] distributed transmission lines! ***\n",
    /* 18 */ "*** There are more than [I] phases on line #[I]! ***\n",
    /* 19 */ "*** [I] time-steps are required for line #[I]! ***\n    Only [I] have been dimensioned!\n",
    /* 20 */ "",
    /* 21 */ "",
    /* 22 */ "",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "",
    /* 31 */ "",
    /* 32 */ "    Check mutual data in subsystem #[I].\n",
    /* 33 */ "    Check distributed transmission line data.\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Maximum of 200 sequential comment lines are allowed ****\n",
    /* 41 */ "",
    /* 42 */ "",
    /* 43 */ "*** The initial node volts in subsystem [I] are not entered as real numbers! ***\n",
    /* 44 */ "*** You have more than one parallel branch between positive nodes! ***\n",
    /* 45 */ "*** You have RLC parameters in series between +'ve nodes! ***\n",
    /* 46 */ "*** All R, L and C values are 0.0 for this branch! ***\n",
    /* 47 */ "*** You have RLC parameters in a thevinin source branch! ***\n",
    /* 48 */ "*** You have entered invalid screen plot limits! ***\n",
    /* 49 */
    "*** The resistance in a thevinin source is not entered as a real number. ***\n    (Note: Thevinin source data "
    "should be in the form:  IFR R L C ES EC /)\n",
    /* 50 */
    "*** An improper print-step has been entered! ***\n    (PRINT must be > DELT)\n    (Did you remember to enter a "
    "title?)\n",
    /* 51 */ "*** An improper finish time has been entered! ***\n    (FINTIM must be > DELT)\n",
    /* 52 */ "",
    /* 53 */ "*** An improper time-step has been entered! ***\n    (DELT must be > 0.0)\n",
    /* 54 */
    "*** You have referenced node [I] on this data card. ***\n    The first card for subsystem [I] says you have only "
    "[I] nodes!\n",
    /* 55 */ "*** You have more than one parallel thevinin source at the same node! ***\n",
    /* 56 */ "*** Invalid number of transformer windings in subsystem #[I]! ***\n",
    /* 57 */ "*** Transformer winding node numbers exceed the number of nodes in subsystem #[I]! ***\n",
    /* 58 */ "*** Winding node numbers are negative or are both 0 in transformer in subsystem #[I]! ***\n",
    /* 59 */ "*** Invalid subsystem number on sending end of line #[I]! ***\n",
    /* 60 */ "*** Invalid subsystem number on receiving end of line #[I]! ***\n",
    /* 61 */ "*** The frequency points for line #[I] are not correct! ***\n",
    /* 62 */ "",
    /* 63 */
    "*** You have referenced node #[I] in your transmission line data! ***\n    The first card for subsystem #[I] says "
    "you have only [I] nodes!\n",
    /* 64 */ "*** Invalid node numbers for line #[I]! ***\n",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "*** End of file reached! ***\n",
    /* 71 */ "*** Cannot read the first line (Title)! ***\n",
    /* 72 */ "*** Problem writing to output file: '[S34]'! ***\n", nullptr};

// Group 3. A placeholder without a position digit takes the next value, so number 4 with its two
// [I] fields needs two integers, even when both are the same limit.
const char* const WARNINGS[] = {
    "warnings",
    /* 1 */ "*** Non-valid response ***\n",
    /* 2 */ "*** Please try again ***\n",
    /* 3 */ "*** Input file '[S34]' cannot be read! ***\n    (File may not exist, or read access denied.)\n",
    /* 4 */
    "*** You have asked for more than the dimensioned number of output channels [I]! ***\n    Only the maximum will be "
    "provided.\n    Please ensure that no PGB number greater than [I] is referenced!\n",
    /* 5 */
    "*** Unable to read snap-shot file '[S10]'! ***\n    (Does this file exist?)\n    Please re-enter snap-file "
    "name:\n",
    /* 6 */ "*** This is your last chance! ***\n",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "",
    /* 10 */ "*** The last line in the data file should be VARs! ***\n    They have been assumed to be 0.0!\n",
    /* 11 */
    "*** Check travel time data on line #[I], mode [I]! ***\n    The travel time is less than one time-step for this "
    "mode!\n    It has been changed to one time-step.\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */
    "*** Problem with snap-shot file '[S10]'! ***\n    This snapshot was written with a different version of KAVEL!\n  "
    "  Please re-enter snap-file name:\n",
    /* 16 */ "*** Finish time is before start time\n    Please re-enter the finish time.\n", nullptr};

// Group 4. Number 5 joins a three-letter value to its own text: "min" in [S3]imum prints as
// "minimum".
const char* const MULTIRUN[] = {
    "multirun",
    /* 1 */ "\n*** Multiple run #[I] starting ****\n\n",
    /* 2 */ "\n*** Run #[I] completed out of [I] total ***\n\n",
    /* 3 */ "      VAR([I]) is = [R]\n",
    /* 4 */ "      PGB([I]) was = [R] for this run\n",
    /* 5 */ "      The [S3]imum PGB # so far = [R].\n      This was generated during run #[I]\n\n\n",
    /* 6 */ "\n*** [I] multiple runs are completed. ***\n    Now to generate output for the optimal run.\n\n",
    /* 7 */ "Multiple run output: m-[S34]\n",
    /* 8 */
    "*** WARNING!  --- [I] output points will be generated during the last multiple run! ****\n                More "
    "than 2000 points is considered excessive!\n",
    /* 9 */
    "*** WARNING!  --- [I] Snap files will be written to different files during the last multiple run! ***\n           "
    "     More than 10 is considered excessive !\n",
    nullptr};

const char* const RUNINFO[] = {
    "runinfo",
    /* 1 */ "***  Note: Time is measured in microseconds ***\n",
    /* 2 */ "",
    /* 3 */ "",
    /* 4 */ "",
    /* 5 */ "",
    /* 6 */ "",
    /* 7 */ "",
    /* 8 */ "",
    /* 9 */ "",
    /* 10 */
    "*** WARNING!  --- [I] output points will be generated! ***\n                More than 2000 points is considered "
    "excessive!\n",
    /* 11 */
    "*** WARNING!  --- [I] snap files will be written to different files! ***\n                More than 10 is "
    "considered excessive!\n",
    /* 12 */ "",
    /* 13 */ "",
    /* 14 */ "",
    /* 15 */ "",
    /* 16 */ "",
    /* 17 */ "",
    /* 18 */ "",
    /* 19 */ "",
    /* 20 */ "***  This run is [I%3d]% completed ***\n",
    /* 21 */ "*** Snapshot written in file: [S32] ***\n",
    /* 22 */ "*** Matrix triangularized [I]th time in subsystem: [I] (at node #[I]!) ***\n",
    /* 23 */ "",
    /* 24 */ "",
    /* 25 */ "",
    /* 26 */ "",
    /* 27 */ "",
    /* 28 */ "",
    /* 29 */ "",
    /* 30 */ "[S72]\n",
    /* 31 */ "\n           [R%#+-10.3g]                                       [R%#+-10.3g]\n",
    /* 32 */ "           [S53]\n",
    /* 33 */ "[R%11.6f][S53]\n",
    /* 34 */ "",
    /* 35 */ "",
    /* 36 */ "",
    /* 37 */ "",
    /* 38 */ "",
    /* 39 */ "",
    /* 40 */ "*** Chatter detected in voltage at node [I] in SS [I]! ***\n",
    /* 41 */ "*** Chatter detected in current from node [I] to ground in SS [I]! ***\n",
    /* 42 */ "*** Chatter detected in current from node [I] to node [I] in SS [I]! ***\n",
    /* 43 */ "*** Chatter detected in current from node [I] to node [I] in SS [I] ***\n      (-'ve branch #[I])\n",
    /* 44 */ "",
    /* 45 */ "",
    /* 46 */ "",
    /* 47 */ "",
    /* 48 */ "",
    /* 49 */ "",
    /* 50 */ "",
    /* 51 */ "",
    /* 52 */ "",
    /* 53 */ "",
    /* 54 */ "",
    /* 55 */ "",
    /* 56 */ "",
    /* 57 */ "",
    /* 58 */ "",
    /* 59 */ "",
    /* 60 */ "",
    /* 61 */ "",
    /* 62 */ "",
    /* 63 */ "",
    /* 64 */ "",
    /* 65 */ "",
    /* 66 */ "",
    /* 67 */ "",
    /* 68 */ "",
    /* 69 */ "",
    /* 70 */ "\n*** Subsystem [I] matrix was triangularized [I] times ***\n",
    /* 71 */ "",
    /* 72 */ "",
    /* 73 */ "",
    /* 74 */ "",
    /* 75 */ "",
    /* 76 */ "",
    /* 77 */ "",
    /* 78 */ "",
    /* 79 */ "",
    /* 80 */ "\n\n         Input file: [S34]\n",
    /* 81 */ "           Snapshot: [S34]\n",
    /* 82 */ "     Output file [I%2d]: [S34]\n",
    /* 83 */ "\n         Start Date: [I%02d]-[I%02d]-[I%04d]\n",
    /* 84 */ "         Start Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 85 */ "          Stop Time: [I%02d]:[I%02d]:[I%02d]\n",
    /* 86 */ "     Total CPU Time: [I%02d]:[I%02d]:[I%02d].[I%03d]\n\n",
    /* 87 */ "       Elapsed Time: [I%02d]:[I%02d]:[I%02d]\n\n", nullptr};

// Group 6. A bare [R] is printed with %g, so a frequency of 60.0 appears as 60.
const char* const CSMF[] = {
    "csmf",
    /* 1 */ "*** Sin wave signal of FREQ = [R] & amplitude [R] ***\n",
    /* 2 */ "*** Square wave signal of FREQ = [R] & amplitude [R] ***\n",
    /* 3 */ "*** [I] harmonic function generator based on F = [R] ***\n",
    /* 4 */ "    and starting at F = [R] hertz.\n",
    /* 5 */ "*** Each harmonic has an amplitude of [R] ***\n",
    /* 6 */ "    [I] periods of [R] secs start at TIME = [R]\n",
    /* 7 */
    "*** You have a mistake in the SGEN11 arguments! ***\n    SGEN11 is therefore inoperative for this case ***\n",
    nullptr};

}  // namespace

// The place in this array is the group number that callers pass and that MSGFMT_PASSED and
// MSGFMT_FATAL test, so a new group belongs at the end, before the nullptr. Slot 0 cannot be
// addressed, since Text starts at group 1.
const char* const* const KAVEL_TEMPLATES[] = {KAVEL, GENERAL, DATA_ERRS, WARNINGS, MULTIRUN, RUNINFO, CSMF, nullptr};

// Counts groups and texts once by looking for the closing nullptr of each list, starting behind
// slot 0. For KAVEL_TEMPLATES this gives 6 groups. The texts are not copied, so the table must
// outlive this object.
MessageTable::MessageTable(const char* const* const* table) : table_(table) {
  while (table_[ngroups_ + 1] != nullptr) ++ngroups_;
  // One slot more than there are groups, so that a group number can be used as the index directly;
  // slot 0 stays 0.
  ntexts_.assign(static_cast<std::size_t>(ngroups_) + 1, 0);
  for (int g = 1; g <= ngroups_; ++g) {
    int n = 0;
    while (table_[g][n + 1] != nullptr) ++n;
    ntexts_[static_cast<std::size_t>(g)] = n;
  }
}

// Free numbers with an empty text are counted too, so this is the highest valid number of the
// group, not the number of usable messages. An unknown group gives 0.
int MessageTable::text_count(int group) const {
  return group >= 1 && group <= ngroups_ ? ntexts_[static_cast<std::size_t>(group)] : 0;
}

// Null means that the group or number does not exist, while a free number returns an empty string.
// Callers test for null only, so a free number passes as a message that prints nothing.
const char* MessageTable::Text(int group, int number) const {
  if (group < 1 || group > ngroups_) return nullptr;
  if (number < 1 || number > ntexts_[static_cast<std::size_t>(group)]) return nullptr;
  return table_[group][number];
}

namespace {

// A placeholder's code: its letter, the digits n after it and the printf
// format that follows.
struct Code {
  char letter = 0;
  int n = -1;  // -1: no digits
  // A view into the template text, so it is valid only as long as the template is.
  std::string_view format;
};

// Splits, for example, "I%02d" into letter I, no digits and format "%02d", and "S72" into letter
// S, n = 72 and an empty format. An empty code keeps letter 0, which the switches treat as
// unknown.
Code split_code(std::string_view code) {
  Code c;
  if (code.empty()) return c;
  c.letter = code[0];
  std::size_t i = 1;
  if (i < code.size() && code[i] >= '0' && code[i] <= '9') {
    c.n = 0;
    for (; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) c.n = c.n * 10 + (code[i] - '0');
  }
  c.format = code.substr(i);
  return c;
}

// An integer placeholder reads a 16-bit integer when n is 2.
int int_value(const MsgArg& a, int n) {
  long long v = 0;
  // The range is tested before the cast because converting a real that does not fit is undefined.
  // A NaN fails both comparisons and, like a text argument, leaves 0. Reals in range lose their
  // fraction: -2.7 becomes -2.
  if (a.kind == MsgArg::INT)
    v = a.i;
  else if (a.kind == MsgArg::REAL && a.r > -2147483648.0 && a.r < 2147483648.0)
    v = static_cast<long long>(a.r);
  // Values that are too wide keep their low bits: with n = 2, 70000 becomes 70000 - 65536 = 4464.
  return n == 2 ? static_cast<std::int16_t>(v) : static_cast<std::int32_t>(v);
}

// A real placeholder reads a 32-bit real when n is 4.
double real_value(const MsgArg& a, int n) {
  double v = a.kind == MsgArg::REAL ? a.r : a.kind == MsgArg::INT ? static_cast<double>(a.i) : 0.0;
  // The detour through float drops the extra digits: 0.1 comes back as about 0.100000001.
  return n == 4 ? static_cast<double>(static_cast<float>(v)) : v;
}

// A text placeholder takes the first n characters (the whole text up to a
// NUL when n is 0 or missing) without trailing blanks, at most 255.
std::string_view text_value(const MsgArg& a, int n) {
  // A number yields an empty text here, which is why MSGFMT_ARG handles numbers in an S field
  // before it calls this.
  if (a.kind != MsgArg::TEXT) return {};
  std::string_view s = a.s;
  // The cut to n comes before the blanks are trimmed, so "AB  CD" with n = 4 becomes "AB" and not
  // "AB  ". The result is a view into the argument's text and must not outlive it.
  if (n > 0 && s.size() > static_cast<std::size_t>(n)) s = s.substr(0, static_cast<std::size_t>(n));
  const std::size_t nul = s.find('\0');
  if (nul != std::string_view::npos) s = s.substr(0, nul);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.size() > 255) s = s.substr(0, 255);
  return s;
}

// Walks the placeholders of a template: calls f(position digit or -1, code)
// for each, in order; "[[" is none. Returns false from f to stop.
template <class F>
void for_each_placeholder(const char* tmpl, std::string* literal, F f) {
  // Plain characters go to literal when one is given; the sending road passes null, as it needs
  // just the codes. A "]" outside a placeholder is plain text.
  const char* p = tmpl;
  while (*p != '\0') {
    if (*p != '[') {
      if (literal) literal->push_back(*p);
      ++p;
      continue;
    }
    if (p[1] == '[') {
      if (literal) literal->push_back('[');
      p += 2;
      continue;
    }
    ++p;
    int pos = -1;
    // The digits 1 to 9 become positions 0 to 8, so "[2R%.1f]" gives position 1 and the code
    // "R%.1f". A 0 is not a position and stays in the code.
    if (*p >= '1' && *p <= '9') pos = *p++ - '1';
    const char* c = p;
    while (*p != '\0' && *p != ']') ++p;
    const std::size_t len = static_cast<std::size_t>(p - c);
    // A code longer than 31 characters is cut for f, but p already stands at the closing bracket,
    // so the rest of it does not leak into the text.
    if (!f(pos, std::string_view(c, len < 31 ? len : 31))) return;
    // Without its closing bracket the placeholder ends the template.
    if (*p == '\0') return;
    ++p;
  }
}

}  // namespace

// Joins group and number into one code, so 5043 is group 5, number 43. This is unambiguous for
// numbers below 1000. A message added to the templates stays off the link until its code is listed
// here.
bool MSGFMT_PASSED(int group, int number) {
  const int code = group * 1000 + number;
  return code == 1002 || (code >= 5040 && code <= 5043) || code == 5070 || (code >= 5080 && code <= 5086);
}

// For group 2 with number 0 or from 10 on, prints the heading, the message and then jumps to the
// abort point. Number 32, for instance, gives texts 1, 2, 32 and 3 and the code 2032. Anything
// else is printed like an ordinary message and returns to the caller.
void MSGFMT_FATAL(int group, int number, const char* tmpl, const MsgArgs& args) {
  if (group == 2 && (number == 0 || number >= 10)) {
    const MsgArgs none;
    const bool mutual = number >= 30 && number <= 39;
    MSGFMT(nullptr, 2, 1, none);
    if (mutual) MSGFMT(nullptr, 2, 2, none);
    MSGFMT(tmpl, group, number, args);
    if (mutual) MSGFMT(nullptr, 2, 3, none);
    // Control must not come back from here, or the message would be issued a second time below.
    RETURN_TO_ABORT_POINT(2000 + number);
  }
  MSGFMT(tmpl, group, number, args);
}

// With a link a message is sent or dropped, and nothing is printed by this function. Without one,
// a missing template ends the call silently.
void MSGFMT(const char* tmpl, int group, int number, const MsgArgs& args) {
  if (tmpl == nullptr && MESSAGE_TABLE != nullptr) tmpl = MESSAGE_TABLE->Text(group, number);
  if (MESSAGE_LINK != nullptr) {
    // The front end shows only the codes it knows; the rest are dropped.
    if (!MSGFMT_PASSED(group, number) || tmpl == nullptr) return;
    MSGFMT_SEND(tmpl, group, number, args);
    return;
  }
  // A given template counts only with number 0.
  if (number != 0) tmpl = MESSAGE_TABLE != nullptr ? MESSAGE_TABLE->Text(group, number) : nullptr;
  if (tmpl != nullptr) MSGFMT_PRINT(tmpl, args);
}

// The order of the PUT calls is the message layout: kind, group, number, template text if the
// number is 0, then the values. Nothing may be put between them, and SEND comes last.
void MSGFMT_SEND(const char* tmpl, int group, int number, const MsgArgs& args) {
  // An open non-standard message goes out first, as a message of its own.
  NONSTD_CLOSE();
  const MessageLink& link = *MESSAGE_LINK;
  link.PUTI(0, msgcode::TEXT);
  link.PUTI(0, group);
  link.PUTI(0, number);
  if (number == 0) link.PUTS(0, tmpl);
  MSGFMT_SENDARGS(tmpl, args);
  link.SEND(0);
}

// No count goes with the values: the walk stops when the arguments run out, and surplus arguments
// are not sent. The texts in the tables above use no position digits, so for them the sending and
// printing orders are the same.
void MSGFMT_SENDARGS(const char* tmpl, const MsgArgs& args) {
  // The values go in template order: a position digit only reorders print.
  int next = 0;
  for_each_placeholder(tmpl, nullptr, [&](int, std::string_view code) {
    if (next >= args.n) return false;
    MSGFMT_SENDARG(code, args.a[next++]);
    return true;
  });
}

void MSGFMT_SENDARG(std::string_view code, const MsgArg& arg) {
  const Code c = split_code(code);
  const MessageLink& link = *MESSAGE_LINK;
  switch (c.letter) {
    case 'I':
      link.PUTI(0, int_value(arg, c.n));
      break;
    case 'R':
      link.PUTR(0, real_value(arg, c.n));
      break;
    case 'S':
      link.PUTS(0, text_value(arg, c.n));
      break;
    default:
      break;
  }
}

void MSGFMT_ARG(std::string& out, const MsgArg& arg, std::string_view code) {
  const Code c = split_code(code);
  switch (c.letter) {
    case 'I':
      if (arg.kind == MsgArg::TEXT)
        ffmt::put_printf(out, c.format.empty() ? "%d" : c.format, arg.s);
      else
        ffmt::put_printf(out, c.format.empty() ? "%d" : c.format, static_cast<long long>(int_value(arg, c.n)));
      return;
    case 'R':
      if (arg.kind == MsgArg::TEXT)
        ffmt::put_printf(out, c.format.empty() ? "%g" : c.format, arg.s);
      else
        ffmt::put_printf(out, c.format.empty() ? "%g" : c.format, real_value(arg, c.n));
      return;
    case 'S':
      if (arg.kind == MsgArg::INT)
        ffmt::put_printf(out, c.format.empty() ? "%s" : c.format, arg.i);
      else if (arg.kind == MsgArg::REAL)
        ffmt::put_printf(out, c.format.empty() ? "%s" : c.format, arg.r);
      else
        ffmt::put_printf(out, c.format.empty() ? "%s" : c.format, text_value(arg, c.n));
      return;
    default:
      // An unknown letter shows up in the output as a note with its code, and the rest of the
      // template is still printed.
      out += "<Format code not support '";
      out += code;
      out += "'>";
  }
}

// Appends to out without clearing it.
void MSGFMT_TEXT(std::string& out, const char* tmpl, const MsgArgs& args) {
  int pos = 0;
  for_each_placeholder(tmpl, &out, [&](int digit, std::string_view code) {
    // A position digit moves the running position, and later placeholders go on from there: "[2I]
    // [I]" with the values 5, 6, 7 prints "6 7".
    if (digit >= 0) pos = digit;
    if (pos < args.n) {
      MSGFMT_ARG(out, args.a[pos], code);
      ++pos;
    } else {
      // Too few arguments leave a visible note in place of the value. The position does not
      // advance, so later placeholders without a digit get the same note.
      out += "<Invalid arg for '";
      out += code;
      out += "'>";
    }
    return true;
  });
}

void MSGFMT_PRINT(const char* tmpl, const MsgArgs& args) {
  std::string text;
  MSGFMT_TEXT(text, tmpl, args);
  // Written by length and not as a printf format, so percent signs in the text or in a value stay
  // as they are. No line end is added; the templates bring their own.
  std::fwrite(text.data(), 1, text.size(), stdout);
}
