#pragma once

#include <cstdint>
#include <string>

#include "report_tree.h"

// What the report says of the scan besides its tree.
struct ScanFacts {
    std::string hostName;       // bytes as the system gives them; escaped when written
    std::int64_t scanTime = 0;  // seconds since the epoch
    double minShare = 0;        // the merging rules, shown with the facts
    std::size_t maxPerFolder = 0;
};

// The report's data as JSON text that can stand inside a <script> element: "<", ">" and "&"
// are written as \u escapes, so no name can end the element or start a comment.
// A node is [name, size, apparent size, disk usage, items below, flags] with its children as
// a seventh element when it has some.
std::string reportDataJson(const ReportTree& tree, const ScanFacts& facts);
