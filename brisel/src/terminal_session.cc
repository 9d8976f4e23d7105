#include "terminal_session.h"

#include <curses.h>
#include <fcntl.h>
#include <unistd.h>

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

TerminalSession::~TerminalSession() {
    endwin();
    if (savedStderr_ < 0) return;
    std::fflush(stderr);
    ::dup2(savedStderr_, STDERR_FILENO);
    ::close(savedStderr_);
    std::rewind(keptStderr_);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, keptStderr_)) > 0;) {
        if (::write(STDERR_FILENO, buffer, n) < 0) break;
    }
    std::fclose(keptStderr_);
}
