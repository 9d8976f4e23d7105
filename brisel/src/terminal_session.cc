#include "terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <cstring>

#include "display_text.h"

namespace {

// The whole content of the file, from its start, whatever its offset.
std::string contentOf(std::FILE* file) {
    std::string text;
    if (file == nullptr) return text;
    std::fflush(stderr);
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(::fileno(file), buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return text;
}

}  // namespace

TerminalSession::TerminalSession() {
    if (::isatty(STDERR_FILENO) == 1) {
        // Both kept from the programs we start (the helper's client).
        keptStderr_ = std::tmpfile();
        if (keptStderr_ != nullptr) ::fcntl(::fileno(keptStderr_), F_SETFD, FD_CLOEXEC);
        savedStderr_ = keptStderr_ != nullptr ? ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3) : -1;
        if (savedStderr_ >= 0) ::dup2(::fileno(keptStderr_), STDERR_FILENO);
    }
    set_escdelay(25);  // Esc is a key of its own here, not the start of a sequence to wait for
    initscr();
    raw();  // Ctrl-C comes as a key, so the scan can be cancelled and the terminal restored
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
}

std::vector<std::string> TerminalSession::keptLines() const {
    std::vector<std::string> lines;
    const std::string text = contentOf(keptStderr_);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::size_t TerminalSession::keptLineCount() const {
    // Asked on every frame of a scan: only what was written since the last time is read.
    if (keptStderr_ == nullptr) return 0;
    std::fflush(stderr);
    char buffer[4096];
    for (ssize_t n; (n = ::pread(::fileno(keptStderr_), buffer, sizeof buffer, countedBytes_)) > 0;) {
        for (ssize_t i = 0; i < n; ++i) countedLines_ += buffer[i] == '\n' ? 1 : 0;
        countedBytes_ += n;
    }
    return countedLines_;
}

TerminalSession::~TerminalSession() {
    endwin();
    if (savedStderr_ < 0) return;
    std::fflush(stderr);
    const std::vector<std::string> lines = replay_ ? keptLines() : std::vector<std::string>{};
    ::dup2(savedStderr_, STDERR_FILENO);
    ::close(savedStderr_);
    // The lines come from the scanner, which escapes names itself: still, nothing raw.
    const bool utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    for (const std::string& line : lines) {
        const std::string shown = displayText(line, utf8, false).text + "\n";
        if (::write(STDERR_FILENO, shown.data(), shown.size()) < 0) break;
    }
    std::fclose(keptStderr_);
}
