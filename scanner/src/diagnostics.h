#pragma once

#include <string>
#include <string_view>

// Writes one diagnostic line (a newline is appended) to stderr in a single write and flushes,
// so lines from different walking threads never interleave.
void writeDiagnosticLine(std::string_view text);

// The system's text for an errno value, safe to call from any thread.
std::string errorText(int error);
