#pragma once

#include <string>

#include "private_bus.h"
#include "service_process.h"

// The real polkitd on a private bus, in a mount namespace of its own where
// `actionsFolder` stands in for the system's actions and `rulesFolder` for
// its rules (an empty folder for the package's own rules), so the machine's
// files are never changed or read. It also gets a pid namespace whose first
// process dies with the test, taking polkitd with it. Stopped when the
// object goes.
class PolkitDaemon {
public:
    PolkitDaemon(const PrivateBus& bus, const std::string& folder, const std::string& actionsFolder,
                 const std::string& rulesFolder);

private:
    ServiceProcess daemon_;
};
