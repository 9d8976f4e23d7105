#pragma once

#include <cstdio>
#include <string>

#include "export_file.h"
#include "report_data.h"
#include "report_tree.h"
#include "tarvo.h"

struct ReportSettings {
    std::string rootName;        // the root's path as shown (absolute)
    bool apparentSizes = false;  // else disk usage
    ReportTreeLimits limits;
    ScanFacts facts;
};

// The facts of a scan made now on this machine (host name and time), with limits' rules.
ScanFacts scanFactsNow(const ReportTreeLimits& limits);

// Writes the HTML treemap report of the tree below root. Stops early when token (may be null)
// is cancelled, checked once per folder opened and between the page's parts, or a write fails:
// what was written then is no report, for the caller to discard.
ExportOutcome writeReport(std::FILE* out, const FileNodeHandle* root, const ReportSettings& settings,
                          const CancellationToken* token);
