/*
 * Sets the stage for tests that copy across file systems: it makes the mount points, enters a
 * private mount namespace, lowers the descriptor limit and runs the test's body there. Failures
 * are gathered as text inside the namespace and returned as a string, which must be empty.
 */
#include "copy_namespace_test.h"

#include <sys/resource.h>

#include <filesystem>

namespace brisel::helper::testing {
namespace {

// What a service gets from systemd: the helper must not need more.
constexpr rlim_t kServiceDescriptorLimit = 1024;

}  // namespace

// For "16m" this gives "size=16m,uid=65534,gid=65534,mode=0755".
std::string tmpfsOptions(const std::string& size) { return "size=" + size + ",uid=65534,gid=65534,mode=0755"; }

CopyNamespaceTest::CopyNamespaceTest() : PolkitHelperTest(true) { std::filesystem::create_directories(path("ns-run")); }

void CopyNamespaceTest::inNamespace(const std::vector<TmpfsMount>& mounts,
                                    const std::function<void(Failures&, const HelperProcess&)>& body) {
    inNamespaceWithoutHelper(mounts, [&](Failures& failures) {
        // The helper lives until this lambda returns, so a body must not keep the reference it
        // gets.
        const auto helper = startHelperHere();
        body(failures, *helper);
    });
}

void CopyNamespaceTest::inNamespaceWithoutHelper(const std::vector<TmpfsMount>& mounts,
                                                 const std::function<void(Failures&)>& body) {
    for (const TmpfsMount& tmpfs : mounts) makeOwnedFolder(tmpfs.mountPoint, kNobody);
    const std::string failure = inPrivateMountNamespace(mounts, [&] {
        Failures failures;
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit changes. It is set before the body runs because a process inherits
        // the limits of the one that starts it.
        limit.rlim_cur = kServiceDescriptorLimit;
        failures.check(setrlimit(RLIMIT_NOFILE, &limit) == 0, "can't lower the descriptor limit");
        body(failures);
        return failures.text();
    });
    EXPECT_EQ(failure, "");
}

std::unique_ptr<HelperProcess> CopyNamespaceTest::startHelperHere(const std::vector<std::string>& arguments) const {
    return startHelper(path("ns-run"), arguments);
}

}  // namespace brisel::helper::testing
