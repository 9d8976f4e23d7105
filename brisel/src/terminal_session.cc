#include "terminal_session.h"

#include <curses.h>

TerminalSession::TerminalSession() {
    set_escdelay(25);  // Esc is a key of its own here, not the start of a sequence to wait for
    initscr();
    raw();  // Ctrl-C comes as a key, so the scan can be cancelled and the terminal restored
    noecho();
    keypad(stdscr, TRUE);
    curs_set(0);
}

TerminalSession::~TerminalSession() { endwin(); }
