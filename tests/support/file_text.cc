/*
 * Copies whole files in binary mode; writeFile tests the stream after the output, which catches a
 * failed open as well.
 */
#include "file_text.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

void writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("can't write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}
