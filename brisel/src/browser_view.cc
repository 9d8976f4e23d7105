/*
 * Draws the browser's screen with curses and runs the boxes that wait for a key. A frame is laid
 * out from the bottom up: the wrapped status decides how many rows the list gets, the cursor and
 * scroll position are corrected to fit, and then header, rows and status are painted. Names and
 * paths pass through displayText, shortened first when very long, before they reach the screen.
 * The boxes redraw what lies behind them on each pass of their loop and read the terminal size
 * afresh, so a resize needs no other handling.
 */
#include "browser_view.h"

#include <curses.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "scan_screen.h"
#include "tarvo.h"

namespace {

constexpr int kEscape = 27;
constexpr int kMinimumColumns = 40;
constexpr int kMinimumLines = 6;
// Columns dropped first when the terminal is narrow.
constexpr int kItemsColumnFrom = 60;
constexpr int kBarColumnFrom = 50;
constexpr int kTimeColumnFrom = 70;
constexpr int kSizeWidth = 10;  // "1023.9 KiB"
constexpr int kBarCells = 10;
constexpr int kItemsWidth = 7;
constexpr std::size_t kLongestShown = 64 * 1024;  // bytes of one text, in a box or the status line

// mvaddstr goes on in the next line when text passes the right edge, so callers cut or wrap the
// text to the width first.
void put(int y, int x, const DisplayText& text) { mvaddstr(y, x, text.text.c_str()); }

// Counts bytes as cells, which holds for the ASCII numbers and dates given to it. Text wider than
// the column is returned whole, never cut.
std::string padLeft(const std::string& text, int width) {
    const int pad = width - static_cast<int>(text.size());
    return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + text : text;
}

// "1234", "12345", "123k", "12M": the count of items below a folder in a narrow column.
std::string itemCountText(std::uint64_t items) {
    if (items < 100000) return std::to_string(items);
    // Division drops the rest rather than rounding: 123999 gives "123k". The widest result here is
    // "99999k", which still fits the seven cells of the column.
    if (items < 100000000) return std::to_string(items / 1000) + "k";
    return std::to_string(items / 1000000) + "M";
}

std::string itemsPhrase(std::uint64_t items) { return std::to_string(items) + (items == 1 ? " item" : " items"); }

std::string timeText(std::int64_t seconds) {
    // Zero stands for no known time. The caller pads the empty text, so the columns after it stay
    // in line.
    if (seconds == 0) return "";
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (::localtime_r(&time, &local) == nullptr) return "";
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

}  // namespace

// One letter must do for an item with several flags, so the order of the tests is their priority:
// a symlink that is also a hard link shows '@', and an empty folder shows 'e' only when nothing
// above applies.
char flagLetter(const SizeTree::Node& item) {
    if ((item.flags & (TARVO_NODE_UNREADABLE_FOLDER | TARVO_NODE_NOT_EXAMINED)) != 0) return '!';
    if ((item.flags & TARVO_NODE_OTHER_FILE_SYSTEM) != 0) return '>';
    if ((item.flags & TARVO_NODE_SEEN_BEFORE) != 0) return '<';
    if ((item.flags & TARVO_NODE_ERROR_BELOW) != 0) return '.';
    if ((item.flags & TARVO_NODE_SYMLINK) != 0 || (item.flags & TARVO_NODE_SPECIAL) != 0) return '@';
    if ((item.flags & TARVO_NODE_HARD_LINK) != 0) return 'H';
    if (item.isEmptyFolder()) return 'e';
    return ' ';
}

BrowserView::BrowserView(const SizeTree& tree, SizeStyle sizeStyle, bool utf8Terminal)
    : tree_(tree), sizeStyle_(sizeStyle), utf8Terminal_(utf8Terminal) {}

bool BrowserView::isTooSmall() const { return COLS < kMinimumColumns || LINES < kMinimumLines; }

// Rows between the header line and the status. The status height is the one set by the latest
// draw, so a call between frames answers for the screen as last painted. Never less than one, so
// that paging and clamping have a row to work with.
int BrowserView::listHeight() const { return std::max(1, LINES - 1 - statusHeight_); }

// The two columns taken off are the blank cell drawStatus leaves at each side; both must use the
// same width.
std::vector<DisplayText> BrowserView::statusLines(const DisplayText& status) const {
    return wrapToWidth(status, std::max(1, COLS - 2));
}

// Uses the same limit as draw, a third of the screen: with 24 lines, a status of up to 8 lines is
// shown whole, and a longer one loses its end there.
bool BrowserView::fitsStatus(const DisplayText& status) const {
    return static_cast<int>(statusLines(status).size()) <= std::max(1, LINES / 3);
}

DisplayText BrowserView::nameOf(NodeId id) const { return shown(tree_.name(id)); }

// Text of 100000 bytes, for example, becomes its first 32768 and last 32768 bytes with "34464
// bytes not shown" between them.
DisplayText BrowserView::shown(std::string_view bytes) const {
    if (bytes.size() <= kLongestShown) return displayText(bytes, utf8Terminal_);
    // A name of megabytes (an export can hold one) would cost megabytes on every frame and
    // fill no screen: its start and end, and how much is left out between.
    DisplayText text = displayText(bytes.substr(0, kLongestShown / 2), utf8Terminal_);
    text += plainText(" ...(" + std::to_string(bytes.size() - kLongestShown) + " bytes not shown)... ");
    text += displayText(bytes.substr(bytes.size() - kLongestShown / 2), utf8Terminal_);
    return text;
}

DisplayText BrowserView::shownStart(std::string_view bytes, int cells) const {
    // Each byte is at least no cell (a combining mark) and at most four (\xNN): enough bytes
    // for the row, and the rest shown as cut.
    const std::size_t room = static_cast<std::size_t>(std::max(cells, 1)) * 4 + 64;
    // For 80 cells the room is 80 * 4 + 64 = 384 bytes, so a row costs the same however long the
    // name is.
    if (bytes.size() <= room) return shown(bytes);
    DisplayText text = displayText(bytes.substr(0, room), utf8Terminal_);
    // Combining marks can make the kept bytes narrower than the row, and fitToWidth would then
    // take the text for complete.
    text.width = std::max(text.width, cells + 1);  // so that it shows as cut
    return text;
}

// The counterpart of shownStart for paths, where the last folders say most. The dots in front mark
// the missing start.
DisplayText BrowserView::shownEnd(std::string_view bytes, int cells) const {
    const std::size_t room = static_cast<std::size_t>(std::max(cells, 1)) * 4 + 64;
    if (bytes.size() <= room) return shown(bytes);
    DisplayText text = plainText("...");
    text += displayText(bytes.substr(bytes.size() - room), utf8Terminal_);
    return text;
}

std::string BrowserView::sizeText(std::uint64_t bytes) const { return formatSize(bytes, sizeStyle_); }

// `cursor` and `top` are the caller's own variables and are corrected in place, so the caller may
// move them past either end and leave the limits to the next draw. When the terminal is too small
// they stay untouched.
void BrowserView::draw(const FolderListing& listing, int& cursor, int& top, const DisplayText& note,
                       const DisplayText& status) {
    erase();
    if (isTooSmall()) {
        std::vector<DisplayText> lines =
            wrapToWidth(plainText("Terminal too small (needs " + std::to_string(kMinimumColumns) + "x" +
                                  std::to_string(kMinimumLines) + "); q quits"),
                        COLS);
        for (int y = 0; y < static_cast<int>(lines.size()) && y < LINES; ++y) put(y, 0, lines[y]);
        refresh();
        return;
    }
    // A long message takes more lines from the list rather than lose its start or its end.
    std::vector<DisplayText> statusText = statusLines(status);
    // At least one line, so an empty status still gets its bar.
    statusText.resize(std::clamp<std::size_t>(statusText.size(), 1, static_cast<std::size_t>(std::max(1, LINES / 3))));
    // Must be set before listHeight is used below, or the list would be laid out for the status of
    // the previous frame.
    statusHeight_ = static_cast<int>(statusText.size());
    const int rowCount = static_cast<int>(listing.rows().size());
    cursor = std::clamp(cursor, 0, std::max(0, rowCount - 1));
    if (cursor < top) top = cursor;
    // Scrolls just far enough to make the cursor's row the last one. With 22 list rows, cursor 30
    // and top 0, top becomes 9 and rows 9 to 30 show.
    if (cursor >= top + listHeight()) top = cursor - listHeight() + 1;
    // When the list has shrunk or the terminal has grown, this pulls the top back so that no rows
    // stay blank while items are hidden above.
    top = std::clamp(top, 0, std::max(0, rowCount - listHeight()));
    drawHeader(listing.folder(), note);
    if (rowCount == 0) mvaddstr(1, 2, "(empty folder)");
    for (int y = 0; y < listHeight() && top + y < rowCount; ++y) {
        drawRow(1 + y, listing.rows()[static_cast<std::size_t>(top + y)], listing.folder(), top + y == cursor);
    }
    drawStatus(statusText);
    refresh();
}

void BrowserView::drawHeader(NodeId folderId, const DisplayText& note) {
    const SizeTree::Node& folder = tree_.node(folderId);
    DisplayText right =
        plainText("  " + sizeText(folder.size(columns_.diskUsage)) + " in " + itemsPhrase(folder.items));
    if (!note.text.empty()) {
        right += plainText("  ");
        right += note;
    }
    right += plainText(" ");
    // The right part is fitted first because the path gets what it leaves: with 80 columns it may
    // take 50, and at least 29 remain for the path.
    right = fitToWidthFromEnd(right, COLS / 2 + 10);
    attron(A_REVERSE);
    // Reverse video is already on here, so the blanks colour the whole line and the two texts are
    // written over them.
    mvhline(0, 0, ' ', COLS);
    put(0, 1, fitToWidthFromEnd(shownEnd(tree_.path(folderId), COLS), COLS - 1 - right.width));
    if (right.width < COLS) put(0, COLS - right.width, right);
    attroff(A_REVERSE);
}

void BrowserView::drawRow(int screenRow, NodeId id, NodeId folderId, bool selected) {
    const SizeTree::Node& item = tree_.node(id);
    const std::uint64_t size = item.size(columns_.diskUsage);
    // Taken by the same measure as the item's size, disk usage or apparent size, or the share
    // would compare two different things.
    const std::uint64_t folderSize = tree_.node(folderId).size(columns_.diskUsage);
    // A folder smaller than an item in it comes only from a broken export; never past 100%.
    const double share =
        folderSize == 0 ? 0.0 : std::min(100.0, static_cast<double>(size) * 100.0 / static_cast<double>(folderSize));
    std::string line(1, item.marked ? '*' : ' ');
    line += flagLetter(item);
    line += padLeft(sizeText(size), kSizeWidth) + " ";
    const ViewColumns::Graph graph = columns_.graph;
    if (graph != ViewColumns::Graph::percentage && COLS >= kBarColumnFrom) {
        // Rounds to the nearest cell of ten percent each: 4% gives no cell, 5% gives one and 25%
        // gives three.
        const int cells = std::clamp(static_cast<int>(share / 10.0 + 0.5), 0, kBarCells);
        line += "[" + std::string(static_cast<std::size_t>(cells), '#') +
                std::string(static_cast<std::size_t>(kBarCells - cells), ' ') + "] ";
    }
    // Below the bar's minimum width the percentage is shown even when only the bar was chosen, so
    // a row always has one of the two.
    if (graph != ViewColumns::Graph::bar || COLS < kBarColumnFrom) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%5.1f%% ", share);
        line += percent;
    }
    if (columns_.items && COLS >= kItemsColumnFrom) {
        // Files get a blank field of the same width to keep the names below each other.
        line += padLeft(item.isDirectory ? itemCountText(item.items) : "", kItemsWidth) + " ";
    }
    if (columns_.modified && COLS >= kTimeColumnFrom) line += padLeft(timeText(item.modified), 16) + " ";
    line += item.isDirectory ? "/" : " ";
    DisplayText text = plainText(line);
    // The columns so far are ASCII, so text.width is where the name begins, and the name is cut to
    // the cells left in the row.
    text += fitToWidth(shownStart(tree_.name(id), COLS), COLS - text.width);
    if (selected) {
        attron(A_REVERSE);
        mvhline(screenRow, 0, ' ', COLS);
    }
    put(screenRow, 0, text);
    if (selected) attroff(A_REVERSE);
}

void BrowserView::drawStatus(const std::vector<DisplayText>& lines) {
    attron(A_REVERSE);
    const int first = LINES - static_cast<int>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int y = first + static_cast<int>(i);
        mvhline(y, 0, ' ', COLS);
        put(y, 1, fitToWidth(lines[i], COLS - 2));
    }
    attroff(A_REVERSE);
}

// Waits until one of `keys` is pressed, or any key when `keys` is empty. Escape counts as an
// answer only if it is among them, except on a terminal too small for the box, where it is
// returned regardless; callers must therefore be ready for it.
int BrowserView::dialog(const std::string& title, const std::vector<DisplayText>& lines, const std::string& hint,
                        const std::string& keys, const DrawBehind& drawBehind) {
    for (;;) {
        drawBehind();
        if (!isTooSmall()) {
            drawBox(title, lines, hint);
            refresh();
        }
        const int key = getch();
        // No key or a new size is not an answer; going round again redraws everything at the
        // current size.
        if (key == ERR || key == KEY_RESIZE) continue;
        // An answer to a question that cannot be seen would be a guess: only giving up counts.
        if (isTooSmall()) {
            if (key == kEscape || key == 'q') return kEscape;
            continue;
        }
        // The range is checked before the cast because a KEY_ constant cut down to a char could
        // match an ordinary key: KEY_UP, 259 in ncurses, would become 3, which is Ctrl-C.
        if (keys.empty() || (key > 0 && key < 256 && keys.find(static_cast<char>(key)) != std::string::npos)) {
            return key;
        }
    }
}

// The lines are wrapped again on each pass to suit the current width. `first` counts wrapped
// lines, so after a resize the same number can point at a different part of the text.
void BrowserView::scrollingList(const std::string& title, const std::vector<DisplayText>& lines,
                                const DrawBehind& drawBehind) {
    int first = 0;
    for (;;) {
        std::vector<DisplayText> wrapped;
        for (const DisplayText& line : lines) {
            for (DisplayText& part : wrapToWidth(line, std::max(1, COLS - 6))) wrapped.push_back(std::move(part));
        }
        const int room = std::max(1, LINES - 4);
        const int count = static_cast<int>(wrapped.size());
        // The key cases below may push `first` past either end, and this brings it back before it
        // is used. With 50 lines and room for 20, End sets 50, which becomes 30, and the hint
        // reads 31-50.
        first = std::clamp(first, 0, std::max(0, count - room));
        const std::vector<DisplayText> page(wrapped.begin() + first, wrapped.begin() + std::min(count, first + room));
        const std::string hint = count > room ? "Up/Down: scroll  q: close (" + std::to_string(first + 1) + "-" +
                                                    std::to_string(first + static_cast<int>(page.size())) + " of " +
                                                    std::to_string(count) + ")"
                                              : "q: close";
        drawBehind();
        if (!isTooSmall()) {
            drawBox(title, page, hint);
            refresh();
        }
        const int key = getch();
        switch (key) {
            case KEY_UP:
            case 'k':
                --first;
                break;
            case KEY_DOWN:
            case 'j':
                ++first;
                break;
            case KEY_PPAGE:
                first -= room;
                break;
            case KEY_NPAGE:
            case ' ':
                first += room;
                break;
            case KEY_HOME:
                first = 0;
                break;
            case KEY_END:
                first = count;
                break;
            case 'q':
            case kEscape:
            case '\n':
            case '\r':
            case KEY_ENTER:
            case KEY_LEFT:
            case 'h':
            case '?':
                return;
            default:
                break;
        }
    }
}

// Returns what was typed when Enter is pressed. Escape returns an empty string, just as Enter on
// an empty line does, so callers cannot tell the two apart and must take empty as no answer.
std::string BrowserView::askWord(const std::string& title, const std::vector<DisplayText>& lines,
                                 const DrawBehind& drawBehind) {
    std::string word;
    for (;;) {
        std::vector<DisplayText> shownLines = lines;
        shownLines.push_back(plainText("> " + word + "_"));
        drawBehind();
        if (!isTooSmall()) {
            drawBox(title, shownLines, "Enter: answer   Esc: keep");
            refresh();
        }
        const int key = getch();
        if (key == ERR || key == KEY_RESIZE) continue;
        if (key == kEscape) return "";
        if (key == '\n' || key == '\r' || key == KEY_ENTER) return word;
        if (key == KEY_BACKSPACE || key == 127 || key == 8) {
            // pop_back on an empty string is undefined, hence the test. Only printable ASCII gets
            // into the word, so one byte removed is one character.
            if (!word.empty()) word.pop_back();
        } else if (key >= 0x20 && key < 0x7f && word.size() < 16) {
            word += static_cast<char>(key);
        }
    }
}
