#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tarvo.h"

// Flags a report adds to the scanner's TARVO_NODE_... ones.
enum : std::uint32_t {
    kReportMerged = 1u << 16,          // stands for the smaller items of its folder, merged
    kReportContentsLeftOut = 1u << 17  // a folder whose items are not in the report
};

// One tile of the report: an item of the scan, or the merged rest of a folder.
struct ReportNode {
    std::string name;        // escaped as the browser shows names; for a merged tile its label
    std::uint64_t size = 0;  // the size shown
    std::uint64_t apparentSize = 0;
    std::uint64_t diskUsage = 0;
    std::uint64_t itemCount = 0;       // items below it; for a merged tile, the merged items and theirs
    std::uint32_t flags = 0;           // TARVO_NODE_... and kReport...
    std::vector<ReportNode> children;  // largest first, a merged tile last
};

struct ReportTreeLimits {
    double minShare = 0.001;           // items under this fraction of their folder are merged
    std::size_t maxPerFolder = 200;    // items kept per folder, the rest merged
    std::size_t maxNodes = 40000;      // tiles in the whole report, the largest folders opened first
    std::size_t maxBytes = 4'000'000;  // about the size of the report's data, for long names
};

// What a report shows of a scanned tree. Folders are opened largest first while the report
// has room (maxNodes tiles, names and numbers of about maxBytes); in each, the largest items down to minShare of the
// folder and at most maxPerFolder are kept and the rest merged into one "(N smaller items)" tile. A folder left
// unopened keeps its sizes and is flagged kReportContentsLeftOut.
struct ReportTree {
    ReportNode root;                    // its name is the root's escaped path
    std::uint64_t unreadableCount = 0;  // folders not listed and items not examined, whole tree
    bool apparentSizes = false;         // which size `size` is
};

// rootName is the scanned root's path as it should be shown (absolute). Sizes come from
// getNodeFacts; a scan without disk-usage rules has only nodeSize, taken for both. Once token
// (may be null) is cancelled no more folders are opened, and the tree is only a part.
ReportTree buildReportTree(const FileNodeHandle* root, const std::string& rootName, bool apparentSizes,
                           const ReportTreeLimits& limits, const CancellationToken* token = nullptr);
