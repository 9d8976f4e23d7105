#pragma once

#include <sys/types.h>

#include <string>

// Byte-wise prefix test; the empty prefix matches every string.
bool startsWith(const std::string& s, const std::string& prefix);

// Backslashes become "/", trailing "/" are removed while more than one character is left.
// Nothing else changes: no collapsing of separators, no "." or ".." handling.
std::string normalizePath(const std::string& path);

// The device number of path (following symbolic links), whole; 0 when it cannot be read.
dev_t getDeviceId(const std::string& path);
