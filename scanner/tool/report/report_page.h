#pragma once

#include <cstdio>
#include <string_view>

// Writes the report's page: one HTML file holding its style, the treemap layout, its script
// and the data (JSON from reportDataJson), so it opens from disk with nothing beside it and
// loads nothing. Answers false when a write failed.
bool writeReportPage(std::FILE* out, std::string_view dataJson);
