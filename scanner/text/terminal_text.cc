/*
 * Takes a name apart with decodeUtf8, one character at a time, and copies each, doubles it or
 * writes it in hex.
 */
#include "terminal_text.h"

#include <cstdio>

#include "utf8.h"

bool steersTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string escapedForTerminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto escape = [&](std::string_view raw) {
        for (const char c : raw) {
            // Room for four characters and the terminating null. The unsigned cast keeps 0xff from
            // being sign-extended and printed as ffffffff.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
        }
    };
    for (std::size_t at = 0; at < bytes.size();) {
        const Utf8Character d = decodeUtf8(bytes, at);
        // An invalid byte is consumed alone, so the loop advances and decoding resumes at the very
        // next byte.
        const std::size_t length = d.length == 0 ? 1 : d.length;
        const std::string_view character = bytes.substr(at, length);
        at += length;
        if (d.length == 0 || steersTerminal(d.codePoint)) {
            escape(character);
        } else if (d.codePoint == U'\\') {
            out += "\\\\";
        } else {
            out.append(character);
        }
    }
    return out;
}
