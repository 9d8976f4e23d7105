/*
 * Decides in open whether to write in place or through a temporary file, which commit renames or
 * discard removes. A non-empty temporaryName_ means a file is still to be removed; discard clears
 * it and file_, so the destructor can call it after either ending.
 */
#include "export_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

ExportFile::~ExportFile() { discard(); }

int ExportFile::open(const std::string& name) {
    name_ = name;
    if (name == "-") {
        isStdout_ = true;
        file_ = stdout;
        return 0;
    }
    struct stat status;
    const bool exists = ::stat(name.c_str(), &status) == 0;
    if (exists && !S_ISREG(status.st_mode)) {
        file_ = std::fopen(name.c_str(), "wb");
        return file_ != nullptr ? 0 : errno;
    }
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    // "out/a.json" gives "out/.a.json.tarvo-XXXXXX". Sharing the target's folder keeps the later
    // rename within one file system.
    std::string pattern = folder + (slash == std::string::npos ? "/." : ".") + base + ".tarvo-XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    temporaryName_ = pattern;
    // The mode an earlier export has, or a new file's (mkostemp makes it private).
    mode_t mode = 0;
    if (exists) {
        mode = status.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is put back at once. With 022 a new file
        // gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0 || (file_ = ::fdopen(fd, "wb")) == nullptr) {
        // Saved first, as close and unlink may overwrite errno.
        const int error = errno;
        ::close(fd);
        discard();
        return error;
    }
    return 0;
}

int ExportFile::commit() {
    if (file_ == nullptr) return EBADF;
    int error = 0;
    if (std::fflush(file_) != 0 || std::ferror(file_) != 0) error = errno != 0 ? errno : EIO;
    if (isStdout_) {
        file_ = nullptr;
        committed_ = error == 0;
        return error;
    }
    if (std::fclose(file_) != 0 && error == 0) error = errno != 0 ? errno : EIO;
    // fclose ends the stream even when it fails, so discard must not close it again.
    file_ = nullptr;
    if (error == 0 && !temporaryName_.empty() && ::rename(temporaryName_.c_str(), name_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
    } else {
        // After the rename nothing has this name, and the destructor must not try to unlink it.
        temporaryName_.clear();
        committed_ = true;
    }
    return error;
}

void ExportFile::discard() {
    if (file_ != nullptr && !isStdout_) std::fclose(file_);
    file_ = nullptr;
    if (!temporaryName_.empty()) ::unlink(temporaryName_.c_str());
    temporaryName_.clear();
}
