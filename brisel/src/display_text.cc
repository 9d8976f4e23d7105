/*
 * Makes bytes from outside printable and measures them in terminal cells, then cuts or wraps the
 * result by those cells. displayText() comes first: it escapes what the terminal must not get, and
 * the fitting and wrapping below rely on that, decoding its text again to find character borders.
 * Text and width travel together and must change together. Widths come from the C locale, so it
 * has to be set before.
 */
#include "display_text.h"

#include <wchar.h>

#include <cstdio>
#include <vector>

#include "terminal_text.h"
#include "utf8.h"

namespace {

void appendEscaped(DisplayText& out, std::string_view bytes) {
    for (const char c : bytes) {
        char escaped[5];
        // The cast keeps a byte such as 0xe9 from being sign-extended, which would print ffffffe9.
        // Two signs, two digits and the ending zero fill the five chars.
        std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
        out.text += escaped;
        out.width += 4;
    }
}

// ASCII counts as one cell without asking the locale, control characters included, so those have
// to be sorted out beforehand. Otherwise wcwidth gives 0 for combining marks, 2 for wide
// characters and -1 for what the locale cannot print.
int cellWidth(char32_t c) {
    if (c < 0x80) return 1;
    return ::wcwidth(static_cast<wchar_t>(c));
}

// The cells of each character of a text we made (valid, printable).
std::vector<Utf8Character> characters(std::string_view text) {
    std::vector<Utf8Character> out;
    for (std::size_t at = 0; at < text.size();) {
        Utf8Character d = decodeUtf8(text, at);
        if (d.length == 0) d = {U'?', 1};  // cannot happen for our own texts
        out.push_back(d);
        at += d.length;
    }
    return out;
}

}  // namespace

DisplayText displayText(std::string_view bytes, bool utf8Terminal, bool escapeBackslash) {
    DisplayText out;
    out.text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character d = decodeUtf8(bytes, at);
        if (d.length == 0) {
            // Stepping over a single bad byte lets decoding pick up again at the next one, so
            // valid text after it survives.
            appendEscaped(out, bytes.substr(at, 1));
            ++at;
            continue;
        }
        const std::string_view character = bytes.substr(at, d.length);
        at += d.length;
        if (d.codePoint == U'\\' && escapeBackslash) {
            out.text += "\\\\";
            out.width += 2;
            continue;
        }
        // A width of -1 sends the whole character to the escapes: é, bytes c3 a9, becomes \xc3\xa9
        // and takes 8 cells on a terminal without UTF-8.
        const int width =
            steersTerminal(d.codePoint) || (!utf8Terminal && d.codePoint >= 0x80) ? -1 : cellWidth(d.codePoint);
        if (width < 0) {
            appendEscaped(out, character);
            continue;
        }
        out.text.append(character);
        out.width += width;
    }
    return out;
}

// Takes one byte as one cell, which holds for printable ASCII alone.
DisplayText plainText(std::string text) {
    const int width = static_cast<int>(text.size());
    return {std::move(text), width};
}

DisplayText fitToWidth(const DisplayText& text, int width) {
    if (text.width <= width) return text;
    if (width <= 0) return {};
    // From 4 cells up, three are kept for the dots: width 10 leaves 7 for text. Below that the
    // text is cut without dots.
    const int room = width >= 4 ? width - 3 : width;
    DisplayText out;
    const std::string_view whole = text.text;
    std::size_t at = 0;
    for (const Utf8Character& d : characters(whole)) {
        const int cells = cellWidth(d.codePoint) < 0 ? 0 : cellWidth(d.codePoint);
        if (out.width + cells > room) break;
        out.text.append(whole.substr(at, d.length));
        out.width += cells;
        at += d.length;
    }
    if (width >= 4) {
        out.text += "...";
        out.width += 3;
    }
    return out;
}

DisplayText fitToWidthFromEnd(const DisplayText& text, int width) {
    if (text.width <= width) return text;
    if (width <= 3) return fitToWidth(text, width);
    // With width 10, "/srv/data/logs" keeps its last 7 cells and becomes "...ta/logs". Going back
    // by whole characters keeps the cut from splitting a UTF-8 sequence.
    const int room = width - 3;
    const std::string_view whole = text.text;
    const std::vector<Utf8Character> all = characters(whole);
    std::size_t start = whole.size();
    int used = 0;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        const int cells = cellWidth(it->codePoint) < 0 ? 0 : cellWidth(it->codePoint);
        if (used + cells > room) break;
        used += cells;
        start -= it->length;
    }
    return {"..." + std::string(whole.substr(start)), used + 3};
}

DisplayText& operator+=(DisplayText& text, const DisplayText& more) {
    text.text += more.text;
    text.width += more.width;
    return text;
}

std::vector<DisplayText> wrapToWidth(const DisplayText& text, int width) {
    std::vector<DisplayText> lines;
    if (width <= 0) return lines;
    const std::string_view whole = text.text;
    DisplayText line;
    std::size_t lastSpace = std::string::npos;  // in line.text, just after a space
    int widthAtSpace = 0;
    std::size_t at = 0;
    for (const Utf8Character& d : characters(whole)) {
        const int cells = cellWidth(d.codePoint) < 0 ? 0 : cellWidth(d.codePoint);
        if (line.width + cells > width) {
            // A space is used if the part before it fills more than half the width. At width 10,
            // "moved to trash" breaks into "moved to " and "trash", but "a verylongname" into "a
            // verylong" and "name".
            if (lastSpace != std::string::npos && widthAtSpace > width / 2) {
                DisplayText rest{line.text.substr(lastSpace), line.width - widthAtSpace};
                line.text.resize(lastSpace);
                line.width = widthAtSpace;
                lines.push_back(line);
                line = rest;
            } else {
                lines.push_back(line);
                line = {};
            }
            // The position belonged to the line just stored; the carried rest holds no space.
            lastSpace = std::string::npos;
        }
        line.text.append(whole.substr(at, d.length));
        line.width += cells;
        at += d.length;
        if (d.codePoint == U' ') {
            lastSpace = line.text.size();
            widthAtSpace = line.width;
        }
    }
    // An empty text still gives one empty line.
    if (!line.text.empty() || lines.empty()) lines.push_back(line);
    return lines;
}
