#include "browser.h"

#include <curses.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "export_file.h"
#include "helper_client_runner.h"
#include "report_writer.h"
#include "scan_screen.h"
#include "scanned_tree.h"
#include "user_trash.h"

namespace {

constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
constexpr int kMinimumColumns = 40;
constexpr int kMinimumLines = 6;
// Columns dropped first when the terminal is narrow.
constexpr int kItemsColumnFrom = 60;
constexpr int kBarColumnFrom = 50;
constexpr int kSizeWidth = 10;  // "1023.9 KiB"
constexpr int kBarCells = 10;
constexpr int kItemsWidth = 7;
constexpr const char* kClientName = "brisel-helper-client";

void put(int y, int x, const DisplayText& text) { mvaddstr(y, x, text.text.c_str()); }

std::string padLeft(const std::string& text, int width) {
    const int pad = width - static_cast<int>(text.size());
    return pad > 0 ? std::string(static_cast<std::size_t>(pad), ' ') + text : text;
}

// "1234", "12345", "123k", "12M": the count of items below a folder in a narrow column.
std::string itemCountText(std::uint64_t items) {
    if (items < 100000) return std::to_string(items);
    if (items < 100000000) return std::to_string(items / 1000) + "k";
    return std::to_string(items / 1000000) + "M";
}

std::string itemsPhrase(std::uint64_t items) {
    return std::to_string(items) + (items == 1 ? " item" : " items");
}

// What kind of thing the item is, asked of the file system now.
std::string kindOf(const std::string& path, bool isDirectory, bool fromExport) {
    if (fromExport) return isDirectory ? "folder" : "file";
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return isDirectory ? "folder (gone)" : "file (gone)";
    if (S_ISDIR(status.st_mode)) return "folder";
    if (S_ISREG(status.st_mode)) return "file";
    if (S_ISLNK(status.st_mode)) return "symbolic link";
    if (S_ISFIFO(status.st_mode)) return "named pipe";
    if (S_ISSOCK(status.st_mode)) return "socket";
    return "device";
}

}  // namespace

Browser::Browser(SizeTree& tree, BrowserSettings settings)
    : tree_(tree), settings_(std::move(settings)) {
    listing_.show(tree_, tree_.root(), order_);
}

void Browser::run() {
    while (!quit_) {
        draw();
        const int key = getch();
        if (key == ERR) continue;
        handleKey(key);
    }
}

// ---- drawing ----

bool Browser::isTooSmall() const { return COLS < kMinimumColumns || LINES < kMinimumLines; }

int Browser::listHeight() const { return std::max(1, LINES - 2); }

DisplayText Browser::nameOf(NodeId id) const {
    return displayText(tree_.name(id), settings_.utf8Terminal);
}

std::string Browser::sizeText(std::uint64_t bytes) const {
    return formatSize(bytes, settings_.sizeStyle);
}

NodeId Browser::selected() const {
    const auto& rows = listing_.rows();
    if (rows.empty()) return kNoNode;
    return rows[static_cast<std::size_t>(std::clamp(cursor_, 0, static_cast<int>(rows.size()) - 1))];
}

void Browser::draw() {
    erase();
    if (isTooSmall()) {
        std::vector<DisplayText> lines = wrapToWidth(
            plainText("Terminal too small (needs " + std::to_string(kMinimumColumns) + "x" +
                      std::to_string(kMinimumLines) + "); q quits"),
            COLS);
        for (int y = 0; y < static_cast<int>(lines.size()) && y < LINES; ++y) put(y, 0, lines[y]);
        refresh();
        return;
    }
    const int rowCount = static_cast<int>(listing_.rows().size());
    cursor_ = std::clamp(cursor_, 0, std::max(0, rowCount - 1));
    if (cursor_ < top_) top_ = cursor_;
    if (cursor_ >= top_ + listHeight()) top_ = cursor_ - listHeight() + 1;
    top_ = std::clamp(top_, 0, std::max(0, rowCount - listHeight()));
    drawHeader();
    if (rowCount == 0) {
        mvaddstr(1, 2, "(empty folder)");
    }
    for (int y = 0; y < listHeight() && top_ + y < rowCount; ++y) drawRow(1 + y, top_ + y);
    drawStatus();
    refresh();
}

void Browser::drawHeader() {
    const SizeTree::Node& folder = tree_.node(listing_.folder());
    const DisplayText total =
        plainText("  " + sizeText(folder.size) + " in " + itemsPhrase(folder.items) + " ");
    attron(A_REVERSE);
    mvhline(0, 0, ' ', COLS);
    const DisplayText path =
        fitToWidthFromEnd(displayText(tree_.path(listing_.folder()), settings_.utf8Terminal),
                          COLS - 1 - total.width);
    put(0, 1, path);
    if (total.width < COLS) put(0, COLS - total.width, total);
    attroff(A_REVERSE);
}

void Browser::drawRow(int screenRow, int listRow) {
    const NodeId id = listing_.rows()[static_cast<std::size_t>(listRow)];
    const SizeTree::Node& item = tree_.node(id);
    const std::uint64_t folderSize = tree_.node(listing_.folder()).size;
    const double share =
        folderSize == 0 ? 0.0 : static_cast<double>(item.size) * 100.0 / static_cast<double>(folderSize);

    std::string line = item.marked ? "*" : " ";
    line += padLeft(sizeText(item.size), kSizeWidth) + " ";
    if (graph_ != Graph::percentage && COLS >= kBarColumnFrom) {
        const int cells = std::clamp(static_cast<int>(share / 10.0 + 0.5), 0, kBarCells);
        line += "[" + std::string(static_cast<std::size_t>(cells), '#') +
                std::string(static_cast<std::size_t>(kBarCells - cells), ' ') + "] ";
    }
    if (graph_ != Graph::bar || COLS < kBarColumnFrom) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%5.1f%% ", share);
        line += percent;
    }
    if (COLS >= kItemsColumnFrom) {
        line += padLeft(item.isDirectory ? itemCountText(item.items) : "", kItemsWidth) + " ";
    }
    line += item.isDirectory ? "/" : " ";
    DisplayText text = plainText(line);
    text += fitToWidth(nameOf(id), COLS - text.width);

    const bool isSelected = listRow == cursor_;
    if (isSelected) {
        attron(A_REVERSE);
        mvhline(screenRow, 0, ' ', COLS);
    }
    put(screenRow, 0, text);
    if (isSelected) attroff(A_REVERSE);
}

void Browser::drawStatus() {
    DisplayText text = message_;
    // A message that does not fit keeps its end, where the cause is.
    if (!text.text.empty()) text = fitToWidthFromEnd(text, COLS - 2);
    if (text.text.empty() && markedCount_ > 0) {
        text = plainText(std::to_string(markedCount_) + " marked (" + sizeText(markedSize_) +
                         ")   d: move them to the Trash   space: unmark");
    } else if (text.text.empty()) {
        text = plainText(settings_.fromExport
                             ? "?: help   s/n: sort   i: info   q: quit   (an export: read only)"
                             : "?: help   d: move to Trash   space: mark   r: scan again   q: quit");
    }
    attron(A_REVERSE);
    mvhline(LINES - 1, 0, ' ', COLS);
    put(LINES - 1, 1, fitToWidth(text, COLS - 2));
    attroff(A_REVERSE);
}

int Browser::dialog(const std::string& title, const std::vector<DisplayText>& lines,
                    const std::string& hint, const std::string& keys) {
    for (;;) {
        draw();
        if (!isTooSmall()) {
            drawBox(title, lines, hint);
            refresh();
        }
        const int key = getch();
        if (key == ERR || key == KEY_RESIZE) continue;
        // An answer to a question that cannot be seen would be a guess: only giving up counts.
        if (isTooSmall()) {
            if (key == kEscape || key == 'q') return kEscape;
            continue;
        }
        if (keys.empty() || (key > 0 && key < 256 && keys.find(static_cast<char>(key)) != std::string::npos)) {
            return key;
        }
    }
}

bool Browser::askYesNo(const DisplayText& question, const std::string& hint) {
    const int key = dialog("Confirm", {question}, hint, std::string("yYnNq") + char(kEscape));
    return key == 'y' || key == 'Y';
}

// ---- keys ----

void Browser::handleKey(int key) {
    if (key == KEY_RESIZE) return;  // the next draw fits the new size
    message_ = {};
    if (key == 'q' || key == kCtrlC) {
        quit_ = true;
        return;
    }
    if (isTooSmall()) return;  // nothing else while nothing can be seen
    const int rowCount = static_cast<int>(listing_.rows().size());
    switch (key) {
        case KEY_UP: case 'k': select(cursor_ - 1); break;
        case KEY_DOWN: case 'j': select(cursor_ + 1); break;
        case KEY_PPAGE: select(cursor_ - listHeight()); break;
        case KEY_NPAGE: select(cursor_ + listHeight()); break;
        case KEY_HOME: select(0); break;
        case KEY_END: select(rowCount - 1); break;
        case KEY_ENTER: case '\n': case '\r': case KEY_RIGHT: case 'l': open(); break;
        case KEY_LEFT: case 'h': case KEY_BACKSPACE: case 127: case 8: up(); break;
        case 's': sortBy(SortKey::size); break;
        case 'n': sortBy(SortKey::name); break;
        case 'g':
            graph_ = graph_ == Graph::both ? Graph::percentage
                     : graph_ == Graph::percentage ? Graph::bar : Graph::both;
            break;
        case 'i': showInfo(); break;
        case '?': showHelp(); break;
        case 'r': rescan(); break;
        case 'w': writeReportOfFolder(); break;
        case ' ': toggleMark(); break;
        case 'd': trash(); break;
        default: break;
    }
}

void Browser::select(int row) {
    const int rowCount = static_cast<int>(listing_.rows().size());
    cursor_ = std::clamp(row, 0, std::max(0, rowCount - 1));
}

void Browser::clearMarks() {
    for (NodeId id : listing_.rows()) tree_.setMarked(id, false);
    markedCount_ = 0;
    markedSize_ = 0;
}

void Browser::open() {
    const NodeId id = selected();
    if (id == kNoNode || !tree_.node(id).isDirectory) return;
    clearMarks();
    listing_.show(tree_, id, order_);
    cursor_ = 0;
    top_ = 0;
}

void Browser::up() {
    const NodeId from = listing_.folder();
    const NodeId parent = tree_.node(from).parent;
    if (parent == kNoNode) return;
    clearMarks();
    listing_.show(tree_, parent, order_);
    cursor_ = std::max(0, listing_.rowOf(from));
    top_ = cursor_ - listHeight() / 2;
}

void Browser::sortBy(SortKey key) {
    const NodeId keep = selected();
    order_.reversed = order_.key == key ? !order_.reversed : false;
    order_.key = key;
    listing_.sort(tree_, order_);
    if (keep != kNoNode) cursor_ = listing_.rowOf(keep);
}

void Browser::showInfo() {
    const NodeId id = selected();
    if (id == kNoNode) return;
    const SizeTree::Node& item = tree_.node(id);
    const std::string path = tree_.path(id);
    std::vector<DisplayText> lines;
    DisplayText pathLine = plainText("Path:  ");
    pathLine += displayText(path, settings_.utf8Terminal);
    lines.push_back(pathLine);
    lines.push_back(plainText("Size:  " + sizeText(item.size) + " (" + std::to_string(item.size) +
                              " bytes" + (settings_.scan.useAllocatedSize ? ", allocated" : "") + ")"));
    lines.push_back(plainText("Kind:  " + kindOf(path, item.isDirectory, settings_.fromExport)));
    if (item.isDirectory) lines.push_back(plainText("Items: " + std::to_string(item.items) + " below it"));
    dialog("Item", lines, "any key: close", "");
}

void Browser::showHelp() {
    const std::vector<DisplayText> lines = {
        plainText("Up/Down, k/j     move        PgUp/PgDn, Home/End"),
        plainText("Enter, Right, l  open the folder"),
        plainText("Left, h, Bksp    go up"),
        plainText("s / n            sort by size / name (again: reverse)"),
        plainText("g                percentage, bar, or both"),
        plainText("i                full path, size and kind"),
        plainText("r                scan the selected item again"),
        plainText("w                write an HTML treemap report of this folder"),
        plainText("space            mark or unmark"),
        plainText("d                move to the Trash (asks first)"),
        plainText("q                quit"),
    };
    dialog("brisel keys", lines, "any key: close", "");
}

void Browser::rescan() {
    const NodeId id = selected();
    if (id == kNoNode) return;
    if (settings_.fromExport) {
        message_ = plainText("An export cannot be scanned again");
        return;
    }
    const std::string path = tree_.path(id);
    const ScanOnScreen scan = scanOnScreen(path, displayText(path, settings_.utf8Terminal),
                                           settings_.scan, settings_.sizeStyle, [this] { draw(); });
    if (scan.cancelled) {
        message_ = plainText("Scan cancelled; nothing changed");
        return;
    }
    if (scan.result == nullptr) {
        struct stat status {};
        if (::lstat(path.c_str(), &status) != 0) {
            message_ = nameOf(id);
            message_ += plainText(" is gone");
            removeFromView(id);
        } else {
            message_ = nameOf(id);
            message_ += plainText(" could not be measured; nothing changed");
        }
        return;
    }
    tree_.reserve(static_cast<std::size_t>(scan.items));
    const NodeId fresh = copyScannedTree(scan.result, std::string(tree_.name(id)), tree_);
    releaseResult(scan.result);
    if (fresh == kNoNode) return;
    if (tree_.node(id).marked) {
        markedSize_ -= tree_.node(id).size;
        markedSize_ += tree_.node(fresh).size;
    }
    tree_.replace(id, fresh);
    listing_.sort(tree_, order_);
    cursor_ = std::max(0, listing_.rowOf(id));
}

// The report goes into the working folder, named after the folder it shows.
void Browser::writeReportOfFolder() {
    if (settings_.fromExport) {
        message_ = plainText("A report needs a scan, not an export");
        return;
    }
    const std::string path = tree_.path(listing_.folder());
    ScanSettings scanSettings = settings_.scan;
    scanSettings.diskUsageRules = true;  // the report shows both sizes
    const ScanOnScreen scan = scanOnScreen(path, displayText(path, settings_.utf8Terminal), scanSettings,
                                           settings_.sizeStyle, [this] { draw(); });
    if (scan.cancelled || scan.result == nullptr) {
        message_ = plainText(scan.cancelled ? "Report cancelled" : "The folder could not be measured");
        releaseResult(scan.result);
        return;
    }
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name = name.substr(name.find_last_of('/') + 1);  // all of it when there is no '/'
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    }
    if (name.empty() || name.find_first_not_of("._") == std::string::npos) name = "root";
    std::error_code error;
    const std::string file = (std::filesystem::current_path(error) / ("report-" + name + ".html")).string();

    std::string shownRoot = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) shownRoot = path;
    while (shownRoot.size() > 1 && shownRoot.back() == '/') shownRoot.pop_back();
    ReportSettings settings{shownRoot, !settings_.scan.useAllocatedSize, {}, {}};
    settings.facts = scanFactsNow(settings.limits);
    FileNodeHandle* root = getResultRootNode(scan.result);
    ExportFile out;
    int failure = out.open(file);
    if (failure == 0) failure = writeReport(out.stream(), root, settings) ? out.commit() : EIO;
    releaseFileNode(root);
    releaseResult(scan.result);
    message_ = plainText(failure == 0 ? "Report written to " : "Could not write the report to ");
    message_ += displayText(file, settings_.utf8Terminal);
    if (failure != 0) message_ += plainText(std::string(": ") + std::strerror(failure));
}

void Browser::toggleMark() {
    const NodeId id = selected();
    if (id == kNoNode) return;
    if (settings_.fromExport) {
        message_ = plainText("Nothing can be moved from an export");
        return;
    }
    const bool marked = !tree_.node(id).marked;
    tree_.setMarked(id, marked);
    markedCount_ += marked ? 1 : -1;
    if (marked) {
        markedSize_ += tree_.node(id).size;
    } else {
        markedSize_ -= tree_.node(id).size;
    }
    select(cursor_ + 1);
}

void Browser::removeFromView(NodeId id) {
    if (tree_.node(id).marked) {
        --markedCount_;
        markedSize_ -= tree_.node(id).size;
    }
    tree_.remove(id);
    listing_.erase(id);
}

void Browser::trash() {
    if (settings_.fromExport) {
        message_ = plainText("Nothing can be moved from an export");
        return;
    }
    std::vector<NodeId> targets;
    for (NodeId id : listing_.rows()) {
        if (tree_.node(id).marked) targets.push_back(id);
    }
    if (targets.empty() && selected() != kNoNode) targets.push_back(selected());
    if (targets.empty()) return;

    DisplayText question;
    if (targets.size() == 1) {
        question = plainText("Move \"");
        question += nameOf(targets.front());
        question += plainText("\" (" + sizeText(tree_.node(targets.front()).size) + ") to the Trash?");
    } else {
        std::uint64_t total = 0;
        for (NodeId id : targets) total += tree_.node(id).size;
        question = plainText("Move " + std::to_string(targets.size()) + " marked items (" +
                             sizeText(total) + ") to the Trash?");
    }
    if (!askYesNo(question, "y: move   n, Esc: keep")) return;

    const int keptRow = cursor_;
    std::size_t failures = 0;
    DisplayText firstFailure;
    for (NodeId id : targets) {
        message_ = {};
        if (!trashOne(id)) {
            if (failures++ == 0) firstFailure = message_;
        }
    }
    if (failures == 1) {
        message_ = firstFailure;
    } else if (failures > 1) {
        message_ = plainText(std::to_string(failures) + " items were not moved; the first: ");
        message_ += firstFailure;
    }
    select(keptRow);
}

// Moves one item; on failure leaves one line in message_ and answers false.
bool Browser::trashOne(NodeId id) {
    const std::string path = tree_.path(id);
    const brisel::trash::TrashOutcome outcome = brisel::trash::moveToUserTrash(path);
    switch (outcome.status) {
        case brisel::trash::TrashOutcome::Status::moved:
            removeFromView(id);
            return true;
        case brisel::trash::TrashOutcome::Status::notPermitted:
            return trashWithAdministratorRights(id, path);
        case brisel::trash::TrashOutcome::Status::failed:
            message_ = displayText(outcome.errorText, settings_.utf8Terminal);
            return false;
    }
    return false;
}

bool Browser::trashWithAdministratorRights(NodeId id, const std::string& path) {
    const std::optional<std::string> client = findProgram(settings_.helperClient.value_or(kClientName));
    if (!client) {
        message_ = nameOf(id);
        message_ += plainText(" is not yours to move, and " +
                              settings_.helperClient.value_or(kClientName) +
                              " (which moves it with administrator rights) is not installed");
        return false;
    }
    DisplayText question = nameOf(id);
    question += plainText(" is not yours to move. Move it with administrator rights?");
    if (!askYesNo(question, "y: move   n, Esc: keep")) {
        message_ = nameOf(id);
        message_ += plainText(" was not moved");
        return false;
    }
    std::string errorText;
    const std::string trashDirectory = brisel::trash::trashFilesDirectoryFor(path, errorText);
    if (trashDirectory.empty()) {
        message_ = displayText(errorText, settings_.utf8Terminal);
        return false;
    }
    // The terminal is the client's (and an authentication agent's) while it runs.
    def_prog_mode();
    endwin();
    std::printf("Moving %s with administrator rights...\n", displayText(path, settings_.utf8Terminal).text.c_str());
    std::fflush(stdout);
    const HelperClientRun run = runHelperClient(*client, path, trashDirectory);
    reset_prog_mode();
    clearok(curscr, TRUE);
    if (!run.moved) {
        message_ = displayText(run.errorText, settings_.utf8Terminal);
        return false;
    }
    removeFromView(id);
    return true;
}
