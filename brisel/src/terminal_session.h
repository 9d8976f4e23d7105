#pragma once

// The terminal in curses mode while it lives: keys one at a time, nothing echoed, the screen
// ours. The scanner's diagnostic lines reach the browser through its callback (ScanErrors),
// never the screen.
class TerminalSession {
public:
    TerminalSession();
    ~TerminalSession();
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
};
