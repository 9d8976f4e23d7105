#pragma once

#include <cstdio>

// The terminal in curses mode while it lives: keys one at a time, nothing echoed, the screen
// ours. Whatever the program writes on stderr meanwhile (the scanner's diagnostic lines) would
// scribble over the screen, so it is kept aside and written out when the session ends.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

private:
    int savedStderr_ = -1;
    std::FILE* keptStderr_ = nullptr;
};
