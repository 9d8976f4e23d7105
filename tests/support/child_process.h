#pragma once

#include <functional>
#include <string>

// Runs body in a forked child and answers what it returned, plus everything the child wrote
// to stderr. The child can first drop to uid/gid 65534, where root's pass over every
// permission check would hide the case under test, and can enter a private mount namespace,
// so it may mount inside the test's own folder without touching the machine's mounts.
struct ChildOutcome {
    bool ok = false;  // the child ran body and exited normally
    std::string result;
    std::string stderrText;
};

struct ChildSetup {
    bool asNobody = false;
    bool privateMounts = false;
    std::function<void()> beforeDrop;  // runs in the child before dropping rights (e.g. mounts)
};

ChildOutcome runInChild(const ChildSetup& setup, const std::function<std::string()>& body);

// Mounts, for use inside a child with private mounts; each throws on failure.
// `options` as mount(8) takes them, such as "size=8m,uid=65534,mode=0755".
void mountTmpfs(const std::string& target, const std::string& options = "mode=0755");
void bindMount(const std::string& source, const std::string& target);
