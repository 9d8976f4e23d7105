/*
 * Runs the interactive screen over a scanned tree. The main loop draws, waits for a key and hands
 * it to the action bound to it; actions change the sort order, the listing, the cursor or the
 * tree, and the next draw shows the result. Text left in message_ stays on the status line until
 * another key comes. Scans, dialogs and lists are given a callback to draw this screen behind
 * them. After items are removed or a folder is scanned again, the listing and the unreadable count
 * are brought back in line with the tree.
 */
#include "browser.h"

#include <curses.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "export_file.h"
#include "file_facts.h"
#include "scan_screen.h"
#include "scanned_tree.h"
#include "report_writer.h"
#include "tarvo.h"

namespace {

constexpr int kEscape = 27;
constexpr int kCtrlC = 3;
constexpr std::size_t kPathsListed = 5;
constexpr int kRedrawMs = 200;  // of the items a question is about

struct FlagMeaning {
    std::uint32_t flag;
    const char* text;
};
// The order here is the order in which the item box lists the flags, and an item can have several
// of them.
constexpr FlagMeaning kFlagMeanings[] = {
    {TARVO_NODE_UNREADABLE_FOLDER, "! could not be read: its own size only"},
    {TARVO_NODE_NOT_EXAMINED, "! could not be examined: no sizes"},
    {TARVO_NODE_ERROR_BELOW, ". something below could not be read: sizes are too small"},
    {TARVO_NODE_OTHER_FILE_SYSTEM, "> on another file system: not scanned"},
    {TARVO_NODE_SEEN_BEFORE, "< met before (a bind mount or loop): not counted again"},
    {TARVO_NODE_HARD_LINK, "H a hard link: its inode counts once in each folder total"},
    {TARVO_NODE_SYMLINK, "@ a symbolic link: its own size, not its target's"},
    {TARVO_NODE_SPECIAL, "@ a special file (pipe, socket or device)"},
};

std::string itemsPhrase(std::uint64_t items) { return std::to_string(items) + (items == 1 ? " item" : " items"); }

// Follows the XDG rule that a relative XDG_DATA_HOME is ignored, and falls back to the folder
// under HOME. The result is empty when HOME is no absolute path either, and the caller then
// measures nothing.
std::string homeTrashFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && *dataHome == '/') return std::string(dataHome) + "/Trash";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home != '/') return "";
    return std::string(home) + "/.local/share/Trash";
}

}  // namespace

// The settings are moved into settings_ first, so the later members are set up from settings_ and
// not from the emptied parameter. This relies on settings_ being declared before them.
Browser::Browser(SizeTree& tree, BrowserSettings settings)
    : tree_(tree),
      settings_(std::move(settings)),
      view_(tree, settings_.sizeStyle, settings_.utf8Terminal),
      trash_(settings_.helperClient, *this),
      trashMeter_(settings_.scan.errors) {
    // The choice between disk usage and apparent size is held twice, for sorting and for the
    // columns. Both must change together, as they do in toggleApparent.
    order_.diskUsage = settings_.diskUsage;
    view_.columns().diskUsage = settings_.diskUsage;
    listing_.show(tree_, tree_.root(), order_);
    unreadable_ = tree_.unreadableCount();
    if (!settings_.fromExport) {
        const std::string home = homeTrashFolder();
        const std::string root(tree_.name(tree_.root()));
        // The home Trash is measured at the start only if it shares a file system with the scanned
        // root. An export is left out altogether.
        if (!home.empty() && onSameFileSystem(home, root)) trashMeter_.measure(home + "/files");
    }
}

// The keys passed in are handled before the first draw, and the rest are dropped as soon as one of
// them quits.
void Browser::run(const std::vector<int>& pending) {
    for (int key : pending) {
        if (quit_) return;
        handleKey(key);
    }
    while (!quit_) {
        drawScreen();
        // While the Trash is measured, the screen is drawn again now and then to show it.
        timeout(trashMeter_.pending() ? kRedrawMs : -1);
        const int key = getch();
        // No key came within the timeout. Going round again only redraws, so the message on the
        // status line is kept.
        if (key == ERR) continue;
        handleKey(key);
    }
}

// ---- the screen ----

void Browser::drawScreen() { view_.draw(listing_, cursor_, top_, headerNote(), statusLine()); }

DisplayText Browser::headerNote() {
    std::string note;
    if (unreadable_ > 0) note += std::to_string(unreadable_) + " unreadable (E: errors)";
    if (const std::optional<TrashMeter::Size> trash = trashMeter_.size()) {
        if (!note.empty()) note += "  ";
        // The Trash is shown in the same kind of size as the listing, so the two figures can be
        // compared.
        note += "Trash: " + view_.sizeText(order_.diskUsage ? trash->disk : trash->apparent);
    }
    return plainText(note);
}

// A message comes before the summary of marks, and that before the key hints.
DisplayText Browser::statusLine() const {
    if (!message_.text.empty()) return message_;
    const MarkSet& marks = tree_.marks();
    if (!marks.empty()) {
        std::uint64_t total = 0;
        describe(targets(), total);
        // The count takes in every mark, but the size leaves out items inside another marked one.
        // With a 10 MiB folder and a 2 MiB file in it marked, this says 2 marked and 10 MiB.
        return plainText(std::to_string(marks.count()) + " marked (" + view_.sizeText(total) +
                         ")  d: to the Trash  D: delete  U: unmark all");
    }
    if (settings_.fromExport) {
        return plainText("?: help   s/n/C/M: sort   a: apparent/disk   i: info   q: quit   (an export)");
    }
    return plainText("?: help   d: to the Trash   D: delete   space: mark   r: rescan   q: quit");
}

NodeId Browser::selected() const {
    const auto& rows = listing_.rows();
    if (rows.empty()) return kNoNode;
    // Key actions move the cursor without checking its limits, so it is brought into range here:
    // with 10 rows, a cursor at 12 selects row 9.
    return rows[static_cast<std::size_t>(std::clamp(cursor_, 0, static_cast<int>(rows.size()) - 1))];
}

// Shows a folder with the given item selected and about halfway down the screen. Without an item,
// or when the item has no row, the cursor goes to the first row.
void Browser::show(NodeId folder, NodeId select) {
    listing_.show(tree_, folder, order_);
    cursor_ = select == kNoNode ? 0 : std::max(0, listing_.rowOf(select));
    top_ = select == kNoNode ? 0 : cursor_ - view_.listHeight() / 2;
}

// Sorting keeps the same item selected, not the same row number.
void Browser::resort() {
    const NodeId keep = selected();
    listing_.sort(tree_, order_);
    if (keep != kNoNode) cursor_ = std::max(0, listing_.rowOf(keep));
}

// ---- keys ----

void Browser::handleKey(int key) {
    // Returning before the message is cleared keeps it on screen through a resize.
    if (key == KEY_RESIZE) return;  // the next draw fits the new size
    message_ = {};
    if (view_.isTooSmall() && key != 'q' && key != kCtrlC) return;  // nothing else while nothing can be seen
    for (const KeyBinding& binding : keyMap()) {
        // The first binding that holds the key wins, and a key without a binding only clears the
        // message.
        if (std::find(binding.keys.begin(), binding.keys.end(), key) == binding.keys.end()) continue;
        (this->*binding.action)();
        break;
    }
    // A message too long even for the widened status line is shown whole, in a box, once.
    if (!quit_ && !view_.fitsStatus(message_) && !view_.isTooSmall()) {
        view_.scrollingList("Message", {message_}, [this] { drawScreen(); });
    }
}

// None of these moves checks the ends of the list; selected() does. In an empty folder, moveToLast
// even sets -1, which does no harm there because selected() looks for an empty list first.
void Browser::moveUp() { --cursor_; }
void Browser::moveDown() { ++cursor_; }
void Browser::pageUp() { cursor_ -= view_.listHeight(); }
void Browser::pageDown() { cursor_ += view_.listHeight(); }
void Browser::moveToFirst() { cursor_ = 0; }
void Browser::moveToLast() { cursor_ = static_cast<int>(listing_.rows().size()) - 1; }

// A folder whose contents were not read opens all the same, and the message then says why. If
// several flags are set, the first one tested here gives the message.
void Browser::open() {
    const NodeId id = selected();
    if (id == kNoNode || !tree_.node(id).isDirectory) return;
    show(id);
    const std::uint16_t flags = tree_.node(id).flags;
    if ((flags & TARVO_NODE_UNREADABLE_FOLDER) != 0) {
        message_ = view_.nameOf(id);
        message_ += plainText(" could not be read; E lists why");
    } else if ((flags & TARVO_NODE_OTHER_FILE_SYSTEM) != 0) {
        message_ = view_.nameOf(id);
        message_ += plainText(" is on another file system and was not scanned");
    } else if ((flags & TARVO_NODE_SEEN_BEFORE) != 0) {
        message_ = view_.nameOf(id);
        message_ += plainText(" was met before (a bind mount or loop) and is not counted again");
    }
}

void Browser::goUp() {
    const NodeId from = listing_.folder();
    const NodeId parent = tree_.node(from).parent;
    if (parent == kNoNode) return;
    // The folder just left is selected in its parent, so going up and opening again leads back to
    // the same place.
    show(parent, from);
}

void Browser::sortBy(SortKey key) {
    // Choosing the current key again turns the order round, while another key starts unreversed.
    // Pressing name twice reverses it, and size after that is in its normal order.
    order_.reversed = order_.key == key ? !order_.reversed : false;
    order_.key = key;
    resort();
}

void Browser::sortBySize() { sortBy(SortKey::size); }
void Browser::sortByName() { sortBy(SortKey::name); }
void Browser::sortByItems() { sortBy(SortKey::items); }
void Browser::sortByTime() { sortBy(SortKey::modified); }

void Browser::toggleFoldersFirst() {
    order_.foldersFirst = !order_.foldersFirst;
    resort();
    message_ = plainText(order_.foldersFirst ? "Folders first" : "Folders and files mixed");
}

void Browser::toggleApparent() {
    order_.diskUsage = !order_.diskUsage;
    view_.columns().diskUsage = order_.diskUsage;
    resort();
    message_ = plainText(order_.diskUsage ? "Showing disk usage" : "Showing apparent sizes");
}

void Browser::toggleItemColumn() { view_.columns().items = !view_.columns().items; }
void Browser::toggleTimeColumn() { view_.columns().modified = !view_.columns().modified; }

void Browser::toggleHidden() {
    order_.hideHidden = !order_.hideHidden;
    const NodeId keep = selected();
    // The listing is built anew because the set of rows changes, not just their order. If the
    // selected item is now hidden, the cursor goes to the first row.
    show(listing_.folder(), keep);
    message_ = plainText(order_.hideHidden ? "Hidden items are not shown" : "Hidden items are shown");
}

void Browser::cycleGraph() {
    ViewColumns::Graph& graph = view_.columns().graph;
    // The steps are both, percentage, bar, and back to both.
    graph = graph == ViewColumns::Graph::both         ? ViewColumns::Graph::percentage
            : graph == ViewColumns::Graph::percentage ? ViewColumns::Graph::bar
                                                      : ViewColumns::Graph::both;
}

// Mixes two sources: sizes, time and flags are those stored in the tree, while kind, owner, mode
// and links are read from the file system at this moment. The two can differ if the item has
// changed since the scan.
void Browser::showInfo() {
    const NodeId id = selected();
    if (id == kNoNode) return;
    const SizeTree::Node& item = tree_.node(id);
    const std::string path = tree_.path(id);
    std::vector<DisplayText> lines;
    const auto line = [&](const std::string& label, const DisplayText& value) {
        DisplayText text = plainText(label);
        text += value;
        lines.push_back(text);
    };
    line("Name:          ", view_.nameOf(id));
    line("Path:          ", view_.shown(path));
    // The paths in an export are not looked up, so only what the tree holds is shown for them.
    const std::optional<FileStatus> status = settings_.fromExport ? std::nullopt : fileStatus(path);
    line("Kind:          ", plainText(status ? status->kind : item.isDirectory ? "folder" : "file"));
    const auto bytes = [&](std::uint64_t size) {
        return plainText(view_.sizeText(size) + " (" + std::to_string(size) + " bytes)");
    };
    line("Apparent size: ", bytes(item.apparent));
    line("Disk usage:    ", bytes(item.disk));
    if (item.isDirectory) line("Items below:   ", plainText(std::to_string(item.items)));
    // Zero stands for no known time, and the line is left out.
    if (item.modified != 0) {
        const std::time_t time = static_cast<std::time_t>(item.modified);
        std::tm local{};
        char text[64] = "";
        // If the time cannot be converted, the text stays empty and the label stands alone.
        if (::localtime_r(&time, &local) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
        line("Modified:      ", plainText(text));
    }
    if (status) {
        line("Owner, group:  ", view_.shown(status->owner + ", " + status->group));
        line("Mode:          ", plainText(status->mode));
        line("Links:         ", plainText(std::to_string(status->linkCount)));
        if (status->linkTarget) line("Link target:   ", view_.shown(*status->linkTarget));
    } else if (!settings_.fromExport) {
        line("Now:           ", plainText("gone, or cannot be examined"));
    }
    bool flagged = false;
    for (const FlagMeaning& meaning : kFlagMeanings) {
        if ((item.flags & meaning.flag) == 0) continue;
        // Only the first flag gets the label; those after it are indented by the same width.
        line(flagged ? "               " : "Flags:         ", plainText(meaning.text));
        flagged = true;
    }
    // The empty-folder line appears only when that is the letter the list shows for the item, so a
    // folder marked with another letter is not called empty here.
    if (item.isEmptyFolder() && flagLetter(item) == 'e') {
        line(flagged ? "               " : "Flags:         ", plainText("e an empty folder"));
    }
    view_.scrollingList("Item", lines, [this] { drawScreen(); });
}

void Browser::showHelp() {
    view_.scrollingList("brisel keys", helpLines(), [this] { drawScreen(); });
}

std::vector<DisplayText> Browser::helpLines() {
    std::vector<DisplayText> lines;
    for (const KeyBinding& binding : keyMap()) {
        std::string text = binding.keyNames;
        // Pads the key names to 17 columns, but leaves at least one space after longer ones: 5
        // characters become 17, and 20 become 21.
        text.resize(std::max<std::size_t>(text.size() + 1, 17), ' ');
        lines.push_back(plainText(text + binding.help));
    }
    lines.push_back(plainText(""));
    lines.push_back(plainText("Flags: ! unreadable  . error below  > other file system  < met before"));
    lines.push_back(plainText("       H hard link  @ symbolic link or special file  e empty folder"));
    return lines;
}

void Browser::showErrors() {
    std::vector<DisplayText> lines;
    // Without a list of error texts, the count of unreadable items is all that can be told.
    if (settings_.scan.errors != nullptr) {
        for (const std::string& text : settings_.scan.errors->lines()) {
            lines.push_back(displayText(text, settings_.utf8Terminal, false));
        }
    }
    if (lines.empty()) {
        lines.push_back(
            plainText(unreadable_ > 0 ? std::to_string(unreadable_) + " items could not be read" : "No errors"));
    }
    view_.scrollingList("Errors (" + std::to_string(lines.size()) + ")", lines, [this] { drawScreen(); });
}

// Each action that needs the real files calls this first and returns at once when it is true; the
// message is then already set.
bool Browser::refusedInExport(const char* what) {
    if (!settings_.fromExport) return false;
    message_ = plainText(std::string("An export is read only: ") + what);
    return true;
}

// A scan of `path` with its screen over the browser, which stays drawn behind it.
ScanOnScreen Browser::scanWithScreen(const std::string& path) {
    // The hooks hold a pointer to this browser and are used while the scan runs, so the tree and
    // the listing must stay fit to draw until it returns.
    ScanScreenHooks hooks;
    hooks.drawBehind = [this] { drawScreen(); };
    hooks.errorsSoFar = [this] { return settings_.scan.errors != nullptr ? settings_.scan.errors->count() : 0; };
    hooks.showHelp = [this] { showHelp(); };
    return scanOnScreen(path, view_.shown(path), settings_.scan, settings_.sizeStyle, hooks);
}

void Browser::rescan() {
    if (refusedInExport("it cannot be scanned again")) return;
    const NodeId folder = listing_.folder();
    const NodeId keep = selected();
    const std::string path = tree_.path(folder);
    // The tree is not touched until the scan has succeeded, so each early return below leaves the
    // view as it was.
    const ScanOnScreen scan = scanWithScreen(path);
    if (scan.quit) {
        // The user can still choose to stay when there are marks, so the function returns without
        // assuming that the program ends.
        quit();  // the tree is as it was; marks still ask first
        return;
    }
    if (scan.cancelled) {
        message_ = plainText("Scan cancelled; nothing changed");
        return;
    }
    if (scan.result == nullptr) {
        message_ = view_.nameOf(folder);
        message_ += plainText(" could not be measured; nothing changed");
        return;
    }
    // The new nodes are first added to the tree and only then put in the old folder's place. The
    // scan result is released whether or not that worked.
    const NodeId fresh = attachScannedTree(scan.result, std::string(tree_.name(folder)), tree_);
    releaseResult(scan.result);
    if (fresh == kNoNode) return;
    tree_.replace(folder, fresh);
    unreadable_ = tree_.unreadableCount();
    // The old children are gone; the new one of the same name keeps the selection.
    NodeId select = kNoNode;
    if (keep != kNoNode) {
        // The folder is opened before its children are read, and they then have consecutive ids
        // from firstChild on.
        tree_.open(folder);
        const SizeTree::Node& node = tree_.node(folder);
        for (NodeId child = node.firstChild; child < node.firstChild + node.childCount; ++child) {
            // Ids change with a new scan, so the item is found again by name. The id in keep is
            // from before the replacement, which relies on the tree still answering for the name
            // of a replaced node.
            if (tree_.name(child) == tree_.name(keep)) select = child;
        }
    }
    show(folder, select);
    // Keys typed during the scan act on the new listing, so they wait until it is shown.
    for (int key : scan.pendingKeys) handleKey(key);
}

// The report goes into the working folder, named after the folder it shows; it
// scans the folder again, as the report needs the library's own tree.
void Browser::writeReportOfFolder() {
    if (refusedInExport("a report needs a scan")) return;
    const std::string path = tree_.path(listing_.folder());
    const ScanOnScreen scan = scanWithScreen(path);
    if (scan.quit) {
        quit();
        return;
    }
    if (scan.cancelled || scan.result == nullptr) {
        message_ = plainText(scan.cancelled ? "Report cancelled" : "The folder could not be measured");
        releaseResult(scan.result);
        return;
    }
    // Makes a plain file name from the folder's last part: /srv/my data/ gives my_data, and so
    // report-my_data.html. Trailing slashes have to go first, or the last part would be empty.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    name = name.substr(name.find_last_of('/') + 1);  // all of it when there is no '/'
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') c = '_';
    }
    // The path / leaves nothing, and .. leaves only dots; both become root.
    if (name.empty() || name.find_first_not_of("._") == std::string::npos) name = "root";
    std::error_code error;
    // If the working folder cannot be found, current_path gives an empty path, and the file name
    // alone is used.
    const std::string file = (std::filesystem::current_path(error) / ("report-" + name + ".html")).string();

    std::string shownRoot = std::filesystem::absolute(path, error).lexically_normal().string();
    if (error) shownRoot = path;
    while (shownRoot.size() > 1 && shownRoot.back() == '/') shownRoot.pop_back();
    ReportSettings settings{shownRoot, !settings_.diskUsage, {}, {}};
    settings.facts = scanFactsNow(settings.limits);
    FileNodeHandle* root = getResultRootNode(scan.result);
    ExportFile out;
    int failure = out.open(file);
    if (failure == 0) {
        // The file is committed only after the whole report has been written. The writer returns
        // an outcome and no error number, so its failure is reported as EIO.
        failure = writeReport(out.stream(), root, settings, nullptr) == ExportOutcome::written ? out.commit() : EIO;
    }
    // The node handle came from the result and is released before it.
    releaseFileNode(root);
    releaseResult(scan.result);
    message_ = plainText(failure == 0 ? "Report written to " : "Could not write the report to ");
    message_ += view_.shown(file);
    if (failure != 0) message_ += plainText(std::string(": ") + std::strerror(failure));
    for (int key : scan.pendingKeys) handleKey(key);
}

void Browser::openShell() {
    if (refusedInExport("its folders are not here")) return;
    const std::string folder = tree_.path(listing_.folder());
    // The curses modes are saved before endwin gives the terminal back, so that reset_prog_mode
    // can restore them after the shell.
    def_prog_mode();
    endwin();
    std::printf("brisel: a shell in %s; exit returns to brisel\n", view_.shown(folder).text.c_str());
    // Flushed now, so the line appears before anything the shell writes.
    std::fflush(stdout);
    const std::optional<std::string> error = runShellIn(folder);
    reset_prog_mode();
    // The shell has written over the screen without curses knowing, so the next refresh must
    // repaint all of it and not just the differences.
    clearok(curscr, TRUE);
    if (error) message_ = view_.shown(*error);
}

// Hands over and takes back the terminal in the same steps as openShell, with suspendSelf between
// them.
void Browser::suspend() {
    def_prog_mode();
    endwin();
    suspendSelf();
    reset_prog_mode();
    clearok(curscr, TRUE);
}

// ---- marks, the Trash and deleting ----

void Browser::toggleMark() {
    const NodeId id = selected();
    if (id == kNoNode) return;
    if (refusedInExport("nothing in it can be marked")) return;
    tree_.setMarked(id, !tree_.node(id).marked);
    // Moving down lets a run of items be marked by pressing the key again and again.
    ++cursor_;
}

void Browser::unmarkAll() { tree_.clearMarks(); }

// The marked items (none inside another marked one), else the selected item.
std::vector<NodeId> Browser::targets() const {
    std::vector<NodeId> items;
    for (NodeId id : tree_.marks().ids()) {
        bool inMarked = false;
        // Looks through all the ancestors, not just the parent, so with /a and /a/b/c marked only
        // /a is returned. No item is then counted or removed twice.
        for (NodeId at = tree_.node(id).parent; at != kNoNode && !inMarked; at = tree_.node(at).parent) {
            inMarked = tree_.node(at).marked;
        }
        if (!inMarked) items.push_back(id);
    }
    // The outermost marked item always stays in the list, so the selected item is used only when
    // nothing is marked.
    if (items.empty() && selected() != kNoNode) items.push_back(selected());
    return items;
}

// The total covers all the items, while only the first kPathsListed get a line: 7 items give 5
// lines and one that says 2 more.
std::vector<DisplayText> Browser::describe(const std::vector<NodeId>& items, std::uint64_t& total) const {
    total = 0;
    std::vector<DisplayText> lines;
    for (NodeId id : items) {
        const std::uint64_t size = tree_.node(id).size(order_.diskUsage);
        // A sum that wraps round comes out smaller than before, and is then held at the largest
        // value instead of showing a small size.
        total = total + size < total ? UINT64_MAX : total + size;
        if (lines.size() < kPathsListed) {
            DisplayText line = plainText("  " + view_.sizeText(size) + "  ");
            line += view_.shown(tree_.path(id));
            lines.push_back(line);
        }
    }
    if (items.size() > kPathsListed) {
        lines.push_back(plainText("  and " + std::to_string(items.size() - kPathsListed) + " more"));
    }
    return lines;
}

void Browser::noteRemoval(NodeId id) {
    // Asked before the removal, while the item is still in the tree; its row is then taken out
    // without sorting the list again.
    const bool wasShown = listing_.rowOf(id) >= 0;
    tree_.remove(id);
    unreadable_ = tree_.unreadableCount();
    if (wasShown) listing_.erase(id);
    // The view's own folder may have gone with it.
    NodeId folder = listing_.folder();
    while (!tree_.isPresent(folder)) folder = tree_.node(folder).parent;
    // When the folder on screen was inside the removed item, the view moves to the nearest
    // ancestor that is left. This resets the cursor, which is why the callers save it.
    if (folder != listing_.folder()) show(folder);
}

void Browser::moveToTrash() {
    if (refusedInExport("nothing in it can be moved")) return;
    const std::vector<NodeId> items = targets();
    if (items.empty()) return;
    std::uint64_t total = 0;
    std::vector<DisplayText> lines = describe(items, total);
    lines.insert(lines.begin(),
                 plainText("Move " + itemsPhrase(items.size()) + " (" + view_.sizeText(total) + ") to the Trash?"));
    const int answer = view_.dialog("To the Trash", lines, "y: move   n, Esc: keep",
                                    std::string("yYnNq") + char(kEscape), [this] { drawScreen(); });
    // Only y goes ahead; each other key the dialog takes, q among them, keeps the items.
    if (answer != 'y' && answer != 'Y') return;

    // The row number is kept, not the item, so the cursor ends on whatever moves up into the place
    // of what was removed.
    const int keptRow = cursor_;
    std::uint64_t moved = 0;
    std::size_t movedCount = 0;
    std::vector<std::string> failures;
    std::optional<std::string> trashFolder = trashMeter_.folder();
    for (NodeId id : items) {
        // The Trash is learnt from a move made: a move refused or declined makes no Trash.
        const RemovalOutcome outcome = trash_.moveToTrash(tree_.path(id));
        if (!outcome.trashFolder.empty()) trashFolder = outcome.trashFolder;
        if (outcome.status == RemovalOutcome::Status::done) {
            // The size has to be read before noteRemoval takes the item out of the tree.
            moved += tree_.node(id).size(order_.diskUsage);
            ++movedCount;
            noteRemoval(id);
        } else {
            failures.push_back(outcome.errorText);
        }
    }
    // The Trash is measured again once after the whole batch, and not at all if nothing was moved.
    if (movedCount > 0 && trashFolder) trashMeter_.measure(*trashFolder);
    cursor_ = keptRow;
    std::string text;
    if (movedCount > 0) {
        text = itemsPhrase(movedCount) + " (" + view_.sizeText(moved) +
               ") moved to the Trash; the space comes back when the Trash is emptied.";
    }
    if (!failures.empty()) {
        if (!text.empty()) text += " ";
        // One failure is shown in full. With 3, the message gives the count, the first text and
        // "and 2 more".
        text += failures.size() == 1 ? failures.front()
                                     : std::to_string(failures.size()) + " items were not moved: " + failures.front() +
                                           " (and " + std::to_string(failures.size() - 1) + " more)";
    }
    message_ = view_.shown(text);
    // Our own words in the message are plain; only the paths needed escaping.
}

void Browser::deletePermanently() {
    if (refusedInExport("nothing in it can be deleted")) return;
    const std::vector<NodeId> items = targets();
    if (items.empty()) return;
    std::uint64_t total = 0;
    std::vector<DisplayText> lines = describe(items, total);
    lines.insert(lines.begin(), plainText("Delete " + itemsPhrase(items.size()) + " (" + view_.sizeText(total) +
                                          ") for good? They cannot be restored."));
    lines.push_back(plainText("Type yes to delete."));
    // The whole word is asked for, so a stray key cannot delete anything. It must match exactly:
    // YES or y deletes nothing.
    if (view_.askWord("Delete permanently", lines, [this] { drawScreen(); }) != "yes") {
        message_ = plainText("Nothing was deleted");
        return;
    }
    const int keptRow = cursor_;
    std::uint64_t freed = 0;
    std::size_t deleted = 0;
    std::vector<std::string> failures;
    // The items are handled one by one, and a failure does not stop the others. None lies inside
    // another, so removing one cannot take away a later one.
    for (NodeId id : items) {
        const RemovalOutcome outcome = trash_.deletePermanently(scannedPathOf(tree_, id));
        if (outcome.status == RemovalOutcome::Status::done) {
            freed += tree_.node(id).size(order_.diskUsage);
            ++deleted;
            noteRemoval(id);
        } else {
            failures.push_back(outcome.errorText);
            // Part of it may be gone: r in its folder measures what is left.
        }
    }
    cursor_ = keptRow;
    std::string text;
    if (deleted > 0) text = itemsPhrase(deleted) + " deleted (" + view_.sizeText(freed) + " freed).";
    if (!failures.empty()) {
        if (!text.empty()) text += " ";
        text += failures.front();
        if (failures.size() > 1) text += " (and " + std::to_string(failures.size() - 1) + " more not deleted)";
        text += "; r scans the folder again";
    }
    message_ = view_.shown(text);
}

// The one place that ends the main loop. It asks only when there are marks, since those would be
// lost.
void Browser::quit() {
    const MarkSet& marks = tree_.marks();
    if (!marks.empty()) {
        std::uint64_t total = 0;
        describe(targets(), total);
        const int answer = view_.dialog(
            "Quit",
            {plainText(itemsPhrase(marks.count()) + " (" + view_.sizeText(total) + ") are marked. Quit anyway?")},
            "y: quit   n, Esc: stay", std::string("yYnNq") + char(kEscape), [this] { drawScreen(); });
        // Here q also means yes, so pressing q twice leaves the program; in the other dialogs q
        // keeps things as they are.
        if (answer != 'y' && answer != 'Y' && answer != 'q') return;
    }
    quit_ = true;
}

// ---- the helper's questions ----

bool Browser::allowAdministratorRights(const std::string& path, const std::string& cause) {
    const std::vector<DisplayText> lines = {view_.shown(path),
                                            view_.shown("You cannot move it yourself: " + cause + "."),
                                            plainText("Move it with administrator rights?")};
    // Anything but y is a refusal, so administrator rights are used only after a clear yes.
    const int answer = view_.dialog("Administrator rights", lines, "y: move   n, Esc: keep",
                                    std::string("yYnNq") + char(kEscape), [this] { drawScreen(); });
    return answer == 'y' || answer == 'Y';
}

void Browser::lendTerminal(const std::string& path) {
    // The terminal is the client's (and an authentication agent's) while it runs.
    def_prog_mode();
    // Leaves curses mode so that other programs can write and ask on the terminal. Each call needs
    // takeTerminalBack after it, before the next draw.
    endwin();
    std::printf("Moving %s with administrator rights...\n", view_.shown(path).text.c_str());
    std::fflush(stdout);
}

void Browser::takeTerminalBack() {
    reset_prog_mode();
    // Other output may have covered the screen, so a full repaint is forced.
    clearok(curscr, TRUE);
}
