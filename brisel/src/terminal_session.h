#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// The terminal in curses mode while it lives: keys one at a time, nothing echoed, the screen
// ours. Whatever the program writes on stderr meanwhile (the scanner's diagnostic lines) would
// scribble over the screen, so it is kept aside: the browser lists it on request, and it is
// written out (escaped) at the end only when asked to, for a run that never got to browse.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    // The lines kept so far, as written (raw bytes).
    std::vector<std::string> keptLines() const;
    std::size_t keptLineCount() const;
    void replayOnExit(bool replay) { replay_ = replay; }

private:
    int savedStderr_ = -1;
    std::FILE* keptStderr_ = nullptr;
    bool replay_ = false;
    mutable off_t countedBytes_ = 0;  // of the kept text, counted by keptLineCount
    mutable std::size_t countedLines_ = 0;
};
