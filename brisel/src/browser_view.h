#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display_text.h"
#include "folder_listing.h"
#include "size_format.h"
#include "size_tree.h"

// Which columns the list shows.
struct ViewColumns {
    enum class Graph { both, percentage, bar };
    bool diskUsage = true;  // else apparent sizes
    bool items = true;
    bool modified = false;
    Graph graph = Graph::both;
};

// Draws the browser's screen and its boxes; knows nothing of keys or files.
class BrowserView {
public:
    using DrawBehind = std::function<void()>;

    BrowserView(const SizeTree& tree, SizeStyle sizeStyle, bool utf8Terminal);

    ViewColumns& columns() { return columns_; }
    const ViewColumns& columns() const { return columns_; }
    bool utf8Terminal() const { return utf8Terminal_; }

    bool isTooSmall() const;
    int listHeight() const;
    // Whether the status text fits the lines the status may take (a third of the screen).
    bool fitsStatus(const DisplayText& status) const;
    DisplayText nameOf(NodeId id) const;
    // Text of the file system (names, paths, errors) as the terminal may show it; a text of
    // more than 64 KiB keeps its start and end.
    DisplayText shown(std::string_view bytes) const;
    // Enough of the start, or of the end, of a text to fill `cells`.
    DisplayText shownStart(std::string_view bytes, int cells) const;
    DisplayText shownEnd(std::string_view bytes, int cells) const;
    std::string sizeText(std::uint64_t bytes) const;

    // The list of `listing`'s folder with the row `cursor` selected; keeps `cursor` and `top`
    // (the first row shown) in range. `note` goes to the header's right, `status` to the bottom.
    void draw(const FolderListing& listing, int& cursor, int& top, const DisplayText& note, const DisplayText& status);

    // A box over the screen with these lines; waits for one of `keys` (any key when empty),
    // redrawing on a resize, and answers it.
    int dialog(const std::string& title, const std::vector<DisplayText>& lines, const std::string& hint,
               const std::string& keys, const DrawBehind& drawBehind);
    // A box of lines that scrolls (Up/Down, PgUp/PgDn, Home/End) until q, Esc or Enter.
    void scrollingList(const std::string& title, const std::vector<DisplayText>& lines, const DrawBehind& drawBehind);
    // A question answered by typing a word and Enter; answers the word ("" on Esc).
    std::string askWord(const std::string& title, const std::vector<DisplayText>& lines, const DrawBehind& drawBehind);

private:
    void drawHeader(NodeId folder, const DisplayText& note);
    void drawRow(int screenRow, NodeId id, NodeId folder, bool selected);
    void drawStatus(const std::vector<DisplayText>& lines);
    std::vector<DisplayText> statusLines(const DisplayText& status) const;

    const SizeTree& tree_;
    SizeStyle sizeStyle_;
    bool utf8Terminal_;
    ViewColumns columns_;
    int statusHeight_ = 1;  // lines the status took at the last draw
};

// The one-letter flag ncdu shows before an item, or ' '.
char flagLetter(const SizeTree::Node& item);
