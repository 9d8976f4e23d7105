#pragma once

// The two ways a test's child leaves what root sees: tests run as root, which passes every
// permission check, and a test must never change the machine's own mounts.

#include <sys/types.h>

inline constexpr uid_t kNobody = 65534;

// Drops every group and the real, effective and saved ids to 65534; throws on failure.
void dropToNobody();

// Gives the calling process a mount namespace of its own, whose mounts never reach the
// machine's; throws on failure.
void enterPrivateMountNamespace();
