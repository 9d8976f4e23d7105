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
    bool quit = false;             // q: cancelled, and the user wants to leave
    std::uint64_t items = 0;       // in the result's tree
    std::vector<int> pendingKeys;  // typed meanwhile, for the browser once the scan is done
};

struct ScanScreenHooks {
    std::function<void()> drawBehind;          // draws what the box covers, again after a resize
    std::function<std::size_t()> errorsSoFar;  // diagnostic lines so far; may be empty
    std::function<void()> showHelp;            // ?; may be empty
};

// Scans `path` while a box over the screen shows the folder, the items, bytes and errors
// found so far and how long it has run. Esc or Ctrl-C cancels, q cancels and quits, ? shows
// the help; other keys wait for the scan's end. With cancelOnSignals, SIGINT and SIGTERM
// cancel too.
ScanOnScreen scanOnScreen(const std::string& path, const DisplayText& shownPath, ScanSettings settings,
                          SizeStyle sizeStyle, const ScanScreenHooks& hooks, bool cancelOnSignals = false);

// Draws a box in the middle of the screen: a title in its top edge, the lines, and a hint in
// its bottom edge. Lines that do not fit are cut.
void drawBox(const std::string& title, const std::vector<DisplayText>& lines, const std::string& hint);
