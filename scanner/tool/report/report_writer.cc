/*
 * Makes a report in three steps: the scanned tree is cut down to what fits the limits, turned into
 * JSON, and written into the page. The whole JSON is in memory before the first byte goes out.
 */
#include "report_writer.h"

#include <unistd.h>

#include <climits>
#include <ctime>

#include "report_page.h"

ScanFacts scanFactsNow(const ReportTreeLimits& limits) {
    ScanFacts facts;
    char host[HOST_NAME_MAX + 1] = "";
    if (::gethostname(host, sizeof host) == 0) {
        host[HOST_NAME_MAX] = '\0';
        facts.hostName = host;
    }
    facts.scanTime = static_cast<std::int64_t>(std::time(nullptr));
    facts.minShare = limits.minShare;
    facts.maxPerFolder = limits.maxPerFolder;
    return facts;
}

ExportOutcome writeReport(std::FILE* out, const FileNodeHandle* root, const ReportSettings& settings,
                          const CancellationToken* token) {
    const ReportTree tree = buildReportTree(root, settings.rootName, settings.apparentSizes, settings.limits, token);
    if (isTokenCancelled(token)) return ExportOutcome::cancelled;
    if (writeReportPage(out, reportDataJson(tree, settings.facts), token)) return ExportOutcome::written;
    // False means a failed write or a cancel between parts; the token tells which.
    return isTokenCancelled(token) ? ExportOutcome::cancelled : ExportOutcome::writeFailed;
}
