#pragma once

#include <string>

// Sends everything written to file descriptor 2 into a temporary file while it lives;
// text() answers what was written so far.
class StderrCapture {
public:
    StderrCapture();
    ~StderrCapture();
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string text() const;

private:
    int savedFd_;
    int captureFd_;
};
