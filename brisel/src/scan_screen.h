#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "display_text.h"
#include "scan_job.h"
#include "size_format.h"

struct ScanOnScreen {
    FolderSizeResult* result = nullptr;  // owned by the caller; null when not measured
    bool cancelled = false;
    std::uint64_t items = 0;  // in the result's tree
};

// Scans `path` while a box over the screen shows what it has found so far and how long it
// has run; Esc or Ctrl-C cancels. `drawBehind` draws what
// the box covers, again after a resize. With cancelOnSignals, SIGINT and SIGTERM cancel too.
ScanOnScreen scanOnScreen(const std::string& path, const DisplayText& shownPath,
                          ScanSettings settings, SizeStyle sizeStyle,
                          const std::function<void()>& drawBehind,
                          bool cancelOnSignals = false);

// Draws a box in the middle of the screen: a title in its top edge, the lines, and a hint in
// its bottom edge. Lines that do not fit are cut.
void drawBox(const std::string& title, const std::vector<DisplayText>& lines,
             const std::string& hint);
