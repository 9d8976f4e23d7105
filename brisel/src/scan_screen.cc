/*
 * Draws a centred box with curses and uses it to show a running scan. scanOnScreen starts a
 * ScanJob and then loops until the job reports its end: it draws what lies behind, draws the box
 * with fresh numbers and waits briefly for a key. Cancelling does not leave the loop, so the box
 * stays live until the scan's thread has stopped. Only then is the result taken and the outcome
 * filled in.
 */
#include "scan_screen.h"

#include <curses.h>
#include <langinfo.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <vector>

#include "file_facts.h"

namespace {

constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
constexpr int kFrameMs = 100;
// One character for each step of the spinner; the frame number modulo 4 picks it.
constexpr char kFrames[] = "|/-\\";

void put(int y, int x, const DisplayText& text) { mvaddstr(y, x, text.text.c_str()); }

}  // namespace

void drawBox(const std::string& title, const std::vector<DisplayText>& lines, const std::string& hint) {
    // The frame and one blank column on each side take 4 columns, and 2 more stay free: 80 columns
    // leave 74 for text.
    const int maxInner = std::max(1, COLS - 6);
    std::vector<DisplayText> shown;
    for (const DisplayText& line : lines) {
        for (DisplayText& part : wrapToWidth(line, maxInner)) shown.push_back(std::move(part));
    }
    const int maxLines = std::max(1, LINES - 2);
    if (static_cast<int>(shown.size()) > maxLines) shown.resize(static_cast<std::size_t>(maxLines));
    // The 2 extra columns are the blanks put around the title and the hint.
    int inner = std::max<int>(static_cast<int>(title.size()) + 2, static_cast<int>(hint.size()) + 2);
    for (const DisplayText& line : shown) inner = std::max(inner, line.width);
    inner = std::min(inner, maxInner);
    const int width = inner + 4;
    const int height = static_cast<int>(shown.size()) + 2;
    // With 80 columns and an inner width of 30 the box is 34 wide and starts at column 23.
    const int left = std::max(0, (COLS - width) / 2);
    const int topRow = std::max(0, (LINES - height) / 2);
    // Blanks the whole rectangle first, or what was drawn behind would show through beside short
    // lines.
    for (int y = 0; y < height; ++y) {
        move(topRow + y, left);
        for (int x = 0; x < width; ++x) addch(' ');
    }
    mvaddch(topRow, left, ACS_ULCORNER);
    mvhline(topRow, left + 1, ACS_HLINE, width - 2);
    mvaddch(topRow, left + width - 1, ACS_URCORNER);
    mvaddch(topRow + height - 1, left, ACS_LLCORNER);
    mvhline(topRow + height - 1, left + 1, ACS_HLINE, width - 2);
    mvaddch(topRow + height - 1, left + width - 1, ACS_LRCORNER);
    mvvline(topRow + 1, left, ACS_VLINE, height - 2);
    mvvline(topRow + 1, left + width - 1, ACS_VLINE, height - 2);
    if (!title.empty()) {
        put(topRow, left + 2, fitToWidth(plainText(" " + title + " "), width - 4));
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        put(topRow + 1 + static_cast<int>(i), left + 2, fitToWidth(shown[i], inner));
    }
    if (!hint.empty()) {
        const DisplayText text = fitToWidth(plainText(" " + hint + " "), width - 4);
        // The hint ends one column before the corner, so its start depends on its width after
        // cutting.
        put(topRow + height - 1, left + width - 2 - text.width, text);
    }
}

ScanOnScreen scanOnScreen(const std::string& path, const DisplayText& shownPath, ScanSettings settings,
                          SizeStyle sizeStyle, const ScanScreenHooks& hooks, bool cancelOnSignals) {
    ScanJob job(path, settings, cancelOnSignals);
    ScanOnScreen outcome;
    const bool utf8Terminal = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
    // getch now waits at most this long, which paces the redraws without a sleep.
    timeout(kFrameMs);
    for (int frame = 0; !job.finished(); ++frame) {
        if (hooks.drawBehind) hooks.drawBehind();
        std::uint64_t items = 0;
        std::uint64_t bytes = 0;
        job.progress(items, bytes);
        char elapsed[32];
        std::snprintf(elapsed, sizeof elapsed, "%c %.1f s", kFrames[frame % 4], job.elapsedSeconds());
        const std::size_t errors = hooks.errorsSoFar ? hooks.errorsSoFar() : 0;
        // The folder being read, else the one the scan started from.
        DisplayText folder = plainText("Folder: ");
        const std::optional<std::string> reading = folderBeingRead(path);
        folder += reading ? displayText(*reading, utf8Terminal) : shownPath;
        drawBox("Scanning",
                {folder, plainText("Items:  " + std::to_string(items)),
                 plainText("Size:   " + formatSize(bytes, sizeStyle)), plainText("Errors: " + std::to_string(errors)),
                 plainText("Time:   " + std::string(elapsed))},
                "Esc: cancel  q: quit  ?: help");
        refresh();
        const int key = getch();
        // ERR means that no key came in time. After a resize the next round draws everything again
        // for the new size.
        if (key == ERR || key == KEY_RESIZE) continue;
        if (key == kEscape || key == kCtrlC) {
            job.cancel();
        } else if (key == 'q') {
            outcome.quit = true;
            job.cancel();
        } else if (key == '?' && hooks.showHelp) {
            hooks.showHelp();
        } else {
            outcome.pendingKeys.push_back(key);
        }
    }
    // Makes getch wait without limit again for whoever reads keys next.
    timeout(-1);
    outcome.result = job.takeResult();
    // The scan may have completed before the cancel reached it; after q its result is dropped all
    // the same, so quit comes with a null result.
    if (outcome.quit) {
        releaseResult(outcome.result);
        outcome.result = nullptr;
    }
    // A scan that completed despite Esc keeps its result and does not count as cancelled.
    outcome.cancelled = outcome.result == nullptr && job.cancelled();
    std::uint64_t bytes = 0;
    // Read after takeResult has joined the thread, so the count is final; the bytes are not
    // needed.
    job.progress(outcome.items, bytes);
    return outcome;
}
