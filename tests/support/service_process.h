#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

// A background program a test needs (a bus, polkitd): started at once with
// its output in `logPath`, killed when the object goes, and
// killed by the kernel should the test process die first.
class ServiceProcess {
public:
    ServiceProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                   const std::string& logPath);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // Stops it now and waits for it; does nothing once it has ended.
    void stop();
    bool isRunning();

private:
    pid_t pid_ = -1;
};
