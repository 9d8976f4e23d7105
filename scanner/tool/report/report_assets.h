#pragma once

#include <string_view>

// The report page's files, put into the program at build time (report/page/, and the treemap
// layout from third_party/d3-hierarchy).
namespace embedded {
extern const std::string_view kReportPage;
extern const std::string_view kReportStyle;
extern const std::string_view kReportScript;
extern const std::string_view kTreemapLayout;
extern const std::string_view kTreemapLayoutLicence;
}  // namespace embedded
