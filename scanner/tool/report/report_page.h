#pragma once

#include <cstdio>
#include <string_view>

#include "tarvo.h"

// Writes the report's page: one HTML file holding its style, the treemap layout, its script
// and the data (JSON from reportDataJson), so it opens from disk with nothing beside it and
// loads nothing. Answers false when a write failed, or when token (may be null) was found
// cancelled before a part and the page left unfinished.
bool writeReportPage(std::FILE* out, std::string_view dataJson, const CancellationToken* token = nullptr);
