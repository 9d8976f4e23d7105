#pragma once

#include <string>

// Writes `content` to the file at `path`, replacing it; throws when it can't.
void writeFile(const std::string& path, const std::string& content = "x");
// The whole content of the file at `path`; empty when it can't be read.
std::string readFile(const std::string& path);
