/*
 * Ignores SIGINT and SIGQUIT in this process while the object lives: the constructor saves the old
 * actions and the destructor puts them back.
 */
#include "terminal_signals_lent.h"

TerminalSignalsLent::TerminalSignalsLent() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGINT, &ignore, &savedInterrupt_);
    ::sigaction(SIGQUIT, &ignore, &savedQuit_);
}

TerminalSignalsLent::~TerminalSignalsLent() {
    ::sigaction(SIGINT, &savedInterrupt_, nullptr);
    ::sigaction(SIGQUIT, &savedQuit_, nullptr);
}
