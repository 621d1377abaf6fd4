// The numbered console messages: fixed texts with fixed-column fields,
// always on standard output (also in a linked run), each with its ending:
// plain, continuing, or fatal (with or without the offending data line and
// the dimension table), a fatal one ending the run through ERRSTOP.
#pragma once

#include <string_view>

#include "kernel/base/fixed_text.h"

// Prints catalogue message `number`. Its fields take, in the order the
// message names them, the integers i1..i3, the reals r1, r2 and the text
// (blank-padded or cut to 72 characters; the offending line of a data
// error, usually GET_LASTLINE() of input/input_state.h). Unused arguments
// are ignored. Returns unless the message is fatal: then the run ends
// through ERRSTOP("OUTMSG", stopkind::GENERAL).
//   OUTMSG(219, pct);                              // progress line
//   OUTMSG(25, NDA(dim::WINDINGS), ss, 0, 0.0, 0.0, GET_LASTLINE().view());
//   OUTMSG(242, 0, 0, 0, freq, amp);               // reals only
void OUTMSG(int number, int i1 = 0, int i2 = 0, int i3 = 0, double r1 = 0.0, double r2 = 0.0,
            std::string_view text = "");

// The console dialogue's answer to an invalid entry: counts it, prints 101,
// then 102 while the count is 3 or less, and the fatal 402 from the fourth on.
void BADRESPONSE();

// Invalid answers of the console dialogue, counted over the whole run.
extern int INVALID_ANSWERS;
