/*
 * Makes a throwaway folder that lives as long as its object, and reads and writes whole files in
 * binary mode for the tests.
 */
#include "temporary_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace brisel::helper::testing {

TemporaryFolder::TemporaryFolder() {
    // A writable array, as mkdtemp puts the final name in place of the X's.
    char pattern[] = "/tmp/brisel-helper-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
    // mkdtemp creates the folder with mode 0700, which would shut out other users.
    chmod(pattern, 0755);
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // The error is swallowed because a destructor must not throw.
    std::filesystem::remove_all(path_, ignored);
}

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

}  // namespace brisel::helper::testing
