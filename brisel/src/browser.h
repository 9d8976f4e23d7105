#pragma once

#include <optional>
#include <string>

#include "display_text.h"
#include "folder_listing.h"
#include "scan_job.h"
#include "size_format.h"
#include "size_tree.h"

struct BrowserSettings {
    SizeStyle sizeStyle = SizeStyle::iec;
    ScanSettings scan;
    bool fromExport = false;  // an export of some other time or place: nothing can change
    std::optional<std::string> helperClient;
    bool utf8Terminal = true;
};

// The interactive screen over a size tree, on a terminal already set up by TerminalSession.
class Browser {
public:
    Browser(SizeTree& tree, BrowserSettings settings);
    void run();  // until q

private:
    enum class Graph { both, percentage, bar };

    // Drawing.
    void draw();
    void drawHeader();
    void drawRow(int screenRow, int listRow);
    void drawStatus();
    int listHeight() const;
    bool isTooSmall() const;
    // A box over the screen with these lines; waits for one of `keys` (any key when empty),
    // redrawing on a resize, and answers it.
    int dialog(const std::string& title, const std::vector<DisplayText>& lines,
               const std::string& hint, const std::string& keys);
    bool askYesNo(const DisplayText& question, const std::string& hint);

    // Keys.
    void handleKey(int key);
    void select(int row);
    void open();
    void up();
    void sortBy(SortKey key);
    void showInfo();
    void showHelp();
    void rescan();
    void writeReportOfFolder();
    void toggleMark();
    void trash();
    bool trashOne(NodeId id);
    bool trashWithAdministratorRights(NodeId id, const std::string& path);
    void removeFromView(NodeId id);
    void clearMarks();

    DisplayText nameOf(NodeId id) const;
    std::string sizeText(std::uint64_t bytes) const;
    NodeId selected() const;

    SizeTree& tree_;
    BrowserSettings settings_;
    FolderListing listing_;
    int cursor_ = 0;
    int top_ = 0;
    SortOrder order_;
    Graph graph_ = Graph::both;
    int markedCount_ = 0;
    std::uint64_t markedSize_ = 0;
    DisplayText message_;
    bool quit_ = false;
};
