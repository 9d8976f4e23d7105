#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "browser_view.h"
#include "display_text.h"
#include "folder_listing.h"
#include "scan_job.h"
#include "scan_screen.h"
#include "size_format.h"
#include "size_tree.h"
#include "trash_meter.h"
#include "trash_workflow.h"

struct BrowserSettings {
    SizeStyle sizeStyle = SizeStyle::iec;
    ScanSettings scan;        // its errors hold the diagnostic lines of every scan of the session
    bool diskUsage = true;    // shown at first; `a` switches
    bool fromExport = false;  // an export of some other time or place: nothing can change
    std::optional<std::string> helperClient;
    bool utf8Terminal = true;
};

// The interactive browser over a size tree, on a terminal already set up by TerminalSession:
// maps keys to actions (browser_keys.cc) and keeps the view, the tree and the Trash workflow
// in step.
class Browser : private TrashPrompter {
public:
    Browser(SizeTree& tree, BrowserSettings settings);
    // Until q; `pending` are keys typed while the first scan ran.
    void run(const std::vector<int>& pending = {});

    // One key of the key map: the keys that call it, their help line, and the action.
    struct KeyBinding {
        std::vector<int> keys;
        const char* keyNames;
        const char* help;
        void (Browser::*action)();
    };
    static const std::vector<KeyBinding>& keyMap();
    // The help screen's lines, from the key map.
    static std::vector<DisplayText> helpLines();

private:
    void drawScreen();
    DisplayText statusLine() const;
    DisplayText headerNote();
    void handleKey(int key);
    NodeId selected() const;
    void show(NodeId folder, NodeId select = kNoNode);
    void resort();
    bool refusedInExport(const char* what);
    std::vector<NodeId> targets() const;
    std::vector<DisplayText> describe(const std::vector<NodeId>& items, std::uint64_t& total) const;
    void noteRemoval(NodeId id);
    ScanOnScreen scanWithScreen(const std::string& path);

    // TrashPrompter
    bool allowAdministratorRights(const std::string& path, const std::string& cause) override;
    void lendTerminal(const std::string& path) override;
    void takeTerminalBack() override;

    // Actions of the key map.
    void moveUp();
    void moveDown();
    void pageUp();
    void pageDown();
    void moveToFirst();
    void moveToLast();
    void open();
    void goUp();
    void sortBySize();
    void sortByName();
    void sortByItems();
    void sortByTime();
    void toggleApparent();
    void toggleItemColumn();
    void toggleTimeColumn();
    void toggleHidden();
    void toggleFoldersFirst();
    void cycleGraph();
    void showInfo();
    void showHelp();
    void showErrors();
    void showMessage();
    void rescan();
    void openShell();
    void writeReportOfFolder();
    void suspend();
    void toggleMark();
    void unmarkAll();
    void moveToTrash();
    void deletePermanently();
    void quit();

    void sortBy(SortKey key);

    SizeTree& tree_;
    BrowserSettings settings_;
    BrowserView view_;
    TrashWorkflow trash_;
    FolderListing listing_;
    int cursor_ = 0;
    int top_ = 0;
    SortOrder order_;
    DisplayText message_;
    std::uint64_t unreadable_ = 0;
    TrashMeter trashMeter_;  // the Trash of the scanned file system, once known
    bool quit_ = false;
};
