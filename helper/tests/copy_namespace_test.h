#pragma once

// What the tests of a copy across file systems share: a private mount
// namespace with tmpfs mounts under "allowed", and helpers started there
// under a service's descriptor limit.

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "polkit_helper_test.h"
#include "support/mount_namespace.h"

namespace brisel::helper::testing {

// Options of a tmpfs of the user's: `size` as mount(8) takes it ("16m").
std::string tmpfsOptions(const std::string& size);

class CopyNamespaceTest : public PolkitHelperTest {
protected:
    CopyNamespaceTest();

    // Runs `body` in a private mount namespace with `mounts` made (their mount
    // points created for the user first), with a helper of its own started
    // there under a service's descriptor limit.
    void inNamespace(const std::vector<TmpfsMount>& mounts,
                     const std::function<void(Failures&, const HelperProcess&)>& body);
    // The same for a body that starts its helpers itself, with startHelperHere.
    void inNamespaceWithoutHelper(const std::vector<TmpfsMount>& mounts, const std::function<void(Failures&)>& body);
    // A helper of the namespace the caller is in, `arguments` on its command line.
    std::unique_ptr<HelperProcess> startHelperHere(const std::vector<std::string>& arguments = {}) const;
};

}  // namespace brisel::helper::testing
