// Non-standard messages: a model or engine routine tells the user about a
// problem with a component. Linked, the texts go to the front end as
// MSG_NONSTD with the component's identification (COMPID), so that the front
// end can point at the component; otherwise each text is a console line.
#pragma once

#include <string_view>

// Kinds of a non-standard message: 1 a complete one-text message; 2, 3 and
// 4 open a message of several texts (2 warnings, 4 errors); 0 adds a text to
// the open message; any negative kind adds the last text and closes it.
namespace nonstd {
enum : int { ADD = 0, COMPLETE = 1, WARNING = 2, OPEN = 3, ERROR = 4, CLOSE = -1 };
}

// module and id: the COMPID pair, or 0 and 0 for the engine's own messages.
// text: the caller's whole fixed-length text, trailing blanks included.
void NONSTD_MESSAGE(int module, int id, int kind, std::string_view text);

// A complete message of the engine itself, about no particular component.
inline void ENGINE_WARNING(std::string_view text) { NONSTD_MESSAGE(0, 0, nonstd::COMPLETE, text); }

// Sends an open multi-text message as it stands, so that whatever goes to
// the front end next is a message of its own. Every sender of the engine's
// other link messages calls it first (the template messages and the fatal
// stop do); it does nothing when no message is open.
void NONSTD_CLOSE();
