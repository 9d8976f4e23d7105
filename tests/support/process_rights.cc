/*
 * Changes the calling process's own ids or mounts and reports a failed system call as an exception
 * carrying errno.
 */
#include "process_rights.h"

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

void dropToNobody() {
    // The user id goes last: without root, the groups could no longer be changed.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
        throw std::system_error(errno, std::generic_category(), "drop to 65534");
    }
}

void enterPrivateMountNamespace() {
    // A new namespace can inherit shared mounts; making them private recursively stops changes
    // from spreading.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        throw std::system_error(errno, std::generic_category(), "private mount namespace");
    }
}
