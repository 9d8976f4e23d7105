#pragma once

// Text that is safe to send to the terminal, and its width in terminal cells.

#include <string>
#include <string_view>
#include <vector>

struct DisplayText {
    std::string text;  // UTF-8 on a UTF-8 terminal, else ASCII
    int width = 0;     // cells
};

// A name as the screen shows it. Bytes that are not valid UTF-8 (or not ASCII, on a terminal
// that does not speak UTF-8), and characters that would steer the terminal rather than print
// (control, line separator and bidirectional characters, and any the locale cannot print),
// are shown as \xNN for each of their bytes; a backslash as \\, so every shown name is
// unambiguous. Needs setlocale() for the terminal's character widths. escapeBackslash false
// is for text its writer already escaped that way (the scanner's diagnostic lines).
DisplayText displayText(std::string_view bytes, bool utf8Terminal, bool escapeBackslash = true);

// Plain text of our own (ASCII), for the same measuring.
DisplayText plainText(std::string text);

// The text cut to at most `width` cells, ending in "..." when cut; answers its width too.
DisplayText fitToWidth(const DisplayText& text, int width);
// The same, but cutting the front ("...end"), for paths whose end matters most.
DisplayText fitToWidthFromEnd(const DisplayText& text, int width);

DisplayText& operator+=(DisplayText& text, const DisplayText& more);

// The text in lines of at most `width` cells, broken after a space where one is near.
std::vector<DisplayText> wrapToWidth(const DisplayText& text, int width);
