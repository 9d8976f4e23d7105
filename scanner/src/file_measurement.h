#pragma once

#include <cstdint>
#include <string>

#include "diagnostics.h"

// Bytes allocated on disk for path (following a final symbolic link); 0 and one diagnostic
// line when the query fails.
std::uint64_t getAllocatedSize(const std::string& path, const DiagnosticSink& diagnostics);

// The file-system type name of the volume holding path; empty when it cannot be told.
std::string getFsType(const std::string& path);

// Whether both paths (final symbolic links not followed) name the same item: same device and
// same inode number. A failed status call reports "stat failed: <error>" and answers false.
bool is_hard_link(const std::string& a, const std::string& b, const DiagnosticSink& diagnostics);
