#pragma once

// The real brisel in a real terminal: a private tmux server of a fixed size, driven with
// send-keys and read with capture-pane.

#include <map>
#include <string>
#include <vector>

class TmuxSession {
public:
    // Starts `command` (a program and its arguments) in a detached session of cols x rows,
    // with `environment` added to a UTF-8 locale; `folder` holds the server's socket.
    TmuxSession(const std::string& folder, int cols, int rows, const std::vector<std::string>& command,
                const std::map<std::string, std::string>& environment = {});
    ~TmuxSession();  // stops the server, and so the program if it still runs
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // tmux key names ("Down", "Enter", "C-c", "Escape") or literal characters.
    void sendKeys(const std::vector<std::string>& keys) const;
    void resize(int cols, int rows) const;
    // What the terminal shows now, one line per row, without trailing blanks.
    std::string screen() const;
    // Waits (at most 20 s) until the screen holds `text`; answers whether it did.
    bool waitFor(const std::string& text) const;
    // Waits (at most 20 s) until the screen no longer holds `text`.
    bool waitForGone(const std::string& text) const;
    // Waits (at most 20 s) for the program to end; answers its exit status, or -1.
    int waitForExit() const;

private:
    std::vector<std::string> tmux(const std::vector<std::string>& arguments) const;
    std::string run(const std::vector<std::string>& arguments) const;

    std::string folder_;
    std::string socket_;
    std::string statusFile_;
};

// The same text with each argument quoted for the shell.
std::string shellQuoted(const std::vector<std::string>& arguments);

// The screen's lines, without their ends.
std::vector<std::string> lines(const std::string& screen);
// The screen line that holds `text`, or "".
std::string lineWith(const std::string& screen, const std::string& text);
// The row (0 = top line) that holds `text`, or -1.
int rowOf(const std::string& screen, const std::string& text);
