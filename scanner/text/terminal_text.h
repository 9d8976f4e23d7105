#pragma once

// Names made safe for a terminal, as the browser shows them: shared by the library's
// diagnostic lines, the tool and the browser.

#include <string>
#include <string_view>

// Characters that change how the terminal shows what follows instead of showing themselves:
// control characters (C0, DEL, C1), line and paragraph separators, bidirectional marks.
bool steersTerminal(char32_t c);

// The bytes with every byte that is not valid UTF-8, and every byte of a character that
// steers the terminal, written as \xNN, and a backslash as \\, so the text is unambiguous
// and cannot move the cursor, change colours or set a window title.
std::string escapedForTerminal(std::string_view bytes);
