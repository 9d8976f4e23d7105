#pragma once

#include <signal.h>

// While a child program has the terminal, Ctrl-C and Ctrl-\ are for it, not
// for us: as system() does, SIGINT and SIGQUIT are ignored here for as long as
// this object lives, and their handling is given back afterwards.
class TerminalSignalsLent {
public:
    TerminalSignalsLent();
    ~TerminalSignalsLent();
    TerminalSignalsLent(const TerminalSignalsLent&) = delete;
    TerminalSignalsLent& operator=(const TerminalSignalsLent&) = delete;

private:
    struct sigaction savedInterrupt_ {};
    struct sigaction savedQuit_ {};
};
