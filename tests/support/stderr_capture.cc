/*
 * Points descriptor 2 at an already unlinked temporary file and restores the saved one at the end,
 * so output written past stdio is caught too.
 */
#include "stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

StderrCapture::StderrCapture() {
    // Text buffered before the capture still goes to the old destination.
    std::fflush(stderr);
    char name[] = "/tmp/tarvo-stderr-XXXXXX";
    captureFd_ = ::mkstemp(name);
    ::unlink(name);
    savedFd_ = ::dup(2);
    ::dup2(captureFd_, 2);
}

StderrCapture::~StderrCapture() {
    // Buffered text must reach the file before descriptor 2 is switched back.
    std::fflush(stderr);
    ::dup2(savedFd_, 2);
    ::close(savedFd_);
    ::close(captureFd_);
}

std::string StderrCapture::text() const {
    std::fflush(stderr);
    std::string out;
    char buffer[4096];
    for (off_t offset = 0;;) {
        // pread leaves the file offset, which descriptor 2 shares, where it is, so later writes
        // still append.
        ssize_t n = ::pread(captureFd_, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return out;
}
