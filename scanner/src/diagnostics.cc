#include "diagnostics.h"

#include <cstdio>
#include <cstring>

void writeDiagnosticLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One stdio call holds the stream's lock for the whole line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}
