/*
 * Runs a program inside a detached tmux server and reads back what it draws. The constructor
 * builds one shell line that starts the program and then records its exit status in a file. Keys,
 * resizes and screen captures each go out as a separate tmux command, built by tmux() and executed
 * by run(). The waiting methods poll the captured screen or the status file under one common time
 * limit. The free functions at the end work on a captured screen as plain text and do not ask tmux
 * again.
 */
#include "tmux_session.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "helper_client_runner.h"
#include "helper_process.h"
#include "support/tool_process.h"

namespace {

constexpr auto kPatience = std::chrono::seconds(20);
constexpr auto kPoll = std::chrono::milliseconds(20);

template <typename Condition>
bool waitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(kPoll);
    }
    // One last look after the deadline: the condition may have come true during the final sleep.
    return condition();
}

}  // namespace

std::string shellQuoted(const std::vector<std::string>& arguments) {
    std::string text;
    for (const std::string& argument : arguments) {
        if (!text.empty()) text += ' ';
        text += '\'';
        for (const char c : argument) {
            if (c == '\'') {
                // Nothing can be escaped inside single quotes, so the quote is closed, an escaped
                // one added and a new quote opened: it's becomes 'it'\''s'.
                text += "'\\''";
            } else {
                text += c;
            }
        }
        text += '\'';
    }
    return text;
}

TmuxSession::TmuxSession(const std::string& folder, int cols, int rows, const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& environment)
    : folder_(folder) {
    // A server of its own each time: one that is still ending must not take the next.
    static int sessions = 0;
    const std::string number = std::to_string(++sessions);
    socket_ = folder + "/tmux-" + number + ".sock";
    statusFile_ = folder + "/exit-status-" + number;
    // env applies assignments in order, so an entry for LANG or LC_ALL in `environment` replaces
    // the default given here.
    std::vector<std::string> withEnvironment{"env", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    for (const auto& [name, value] : environment) withEnvironment.push_back(name + "=" + value);
    withEnvironment.insert(withEnvironment.end(), command.begin(), command.end());
    // The exit status goes to a file; the pane then stays a moment so the server lives on.
    const std::string shell = shellQuoted(withEnvironment) + "; echo $? > " + shellQuoted({statusFile_ + ".part"}) +
                              " && mv " + shellQuoted({statusFile_ + ".part", statusFile_}) + "; sleep 60";
    run(tmux({"new-session", "-d", "-s", "brisel", "-x", std::to_string(cols), "-y", std::to_string(rows), shell}));
}

// Calls runTool directly because run() throws on failure, and an exception leaving a destructor
// would end the test process.
TmuxSession::~TmuxSession() { runTool(tmux({"kill-server"})); }

std::vector<std::string> TmuxSession::tmux(const std::vector<std::string>& arguments) const {
    static const std::string program = findProgram("tmux").value_or("tmux");
    // The empty configuration keeps the user's own tmux settings out of the tests.
    std::vector<std::string> all{program, "-S", socket_, "-f", "/dev/null", "-u"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

std::string TmuxSession::run(const std::vector<std::string>& arguments) const {
    const auto result = runTool(arguments);
    if (result.exitCode != 0) {
        throw std::runtime_error(shellQuoted(arguments) + " failed: " + result.err);
    }
    return result.out;
}

void TmuxSession::sendKeys(const std::vector<std::string>& keys) const {
    std::vector<std::string> arguments{"send-keys", "-t", "brisel"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    run(tmux(arguments));
}

void TmuxSession::resize(int cols, int rows) const {
    run(tmux({"resize-window", "-t", "brisel", "-x", std::to_string(cols), "-y", std::to_string(rows)}));
}

std::string TmuxSession::screen() const { return run(tmux({"capture-pane", "-p", "-t", "brisel"})); }

bool TmuxSession::waitFor(const std::string& text) const {
    return waitUntil([&] { return screen().find(text) != std::string::npos; });
}

bool TmuxSession::waitForGone(const std::string& text) const {
    return waitUntil([&] { return screen().find(text) == std::string::npos; });
}

int TmuxSession::waitForExit() const {
    int status = -1;
    // The status file appears by rename, already complete, so a poll cannot read a half-written
    // one. Until then the open fails and `status` keeps its -1.
    waitUntil([&] {
        std::ifstream file(statusFile_);
        return static_cast<bool>(file >> status);
    });
    return status;
}

std::vector<std::string> lines(const std::string& screen) {
    std::vector<std::string> out;
    std::istringstream in(screen);
    // Blank rows stay as empty strings, so an index here equals the row on the screen, as rowOf()
    // needs.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string lineWith(const std::string& screen, const std::string& text) {
    for (const std::string& line : lines(screen)) {
        if (line.find(text) != std::string::npos) return line;
    }
    return "";
}

int rowOf(const std::string& screen, const std::string& text) {
    const auto all = lines(screen);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}
