#pragma once

#include <optional>
#include <string>

// The installed brisel-helper-client, which asks the privileged helper to move an item.

// `program` as given when it names a path, else the first executable of that name on PATH.
std::optional<std::string> findProgram(const std::string& program);

struct HelperClientRun {
    bool moved = false;
    std::string newLocation;  // moved
    std::string errorText;    // not moved: one line
    int exitStatus = -1;      // the client's, when it ended normally
};

// The client's exit statuses.
constexpr int kClientMoved = 0;
constexpr int kClientMoveFailed = 1;
constexpr int kClientNoConnection = 2;
constexpr int kClientNotAuthorized = 4;

// Runs `client trash PATH --trash-dir DIR` on the terminal as it is (so that an
// authentication agent can ask there) and waits for it.
HelperClientRun runHelperClient(const std::string& client, const std::string& path, const std::string& trashDirectory);
