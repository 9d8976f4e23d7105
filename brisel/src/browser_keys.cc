// The browser's keys, ncdu's where ncdu has one. The help screen is made from this table, so
// a new key is one line here (and its action).

#include <curses.h>

#include "browser.h"

namespace {
// The code a control key sends is its letter's place in the alphabet, so C gives 3. It arrives as
// a key only while the terminal does not turn it into a signal itself.
constexpr int kCtrlC = 3;
constexpr int kCtrlZ = 26;
}  // namespace

// Being a member, this function may take the addresses of the private actions. The table is built
// on the first call and every call returns the same one, so references into it stay good for the
// life of the program.
const std::vector<Browser::KeyBinding>& Browser::keyMap() {
    // Keys are ints because the KEY_ constants do not fit in a char. Terminals differ in what
    // Enter and Backspace send, so their rows list several codes: Backspace may come as
    // KEY_BACKSPACE, 127 or 8. Case matters: `d` moves items to the Trash while `D` deletes them
    // for good, and `m` toggles a column while `M` sorts. The key names are written by hand, so a
    // change to the codes must be repeated there.
    static const std::vector<KeyBinding> bindings = {
        {{KEY_UP, 'k'}, "Up, k", "move up", &Browser::moveUp},
        {{KEY_DOWN, 'j'}, "Down, j", "move down", &Browser::moveDown},
        {{KEY_PPAGE}, "PgUp", "one screen up", &Browser::pageUp},
        {{KEY_NPAGE}, "PgDn", "one screen down", &Browser::pageDown},
        {{KEY_HOME}, "Home", "first item", &Browser::moveToFirst},
        {{KEY_END}, "End", "last item", &Browser::moveToLast},
        {{KEY_ENTER, '\n', '\r', KEY_RIGHT, 'l'}, "Enter, Right, l", "open the selected folder", &Browser::open},
        {{KEY_LEFT, 'h', '<', KEY_BACKSPACE, 127, 8}, "Left, h, <", "go up to the parent folder", &Browser::goUp},
        {{'s'}, "s", "sort by size (again: reverse)", &Browser::sortBySize},
        {{'n'}, "n", "sort by name (again: reverse)", &Browser::sortByName},
        {{'C'}, "C", "sort by items below (again: reverse)", &Browser::sortByItems},
        {{'M'}, "M", "sort by modification time (again: reverse)", &Browser::sortByTime},
        {{'t'}, "t", "folders before files, or mixed", &Browser::toggleFoldersFirst},
        {{'a'}, "a", "apparent size or disk usage", &Browser::toggleApparent},
        {{'c'}, "c", "show or hide the item count", &Browser::toggleItemColumn},
        {{'m'}, "m", "show or hide the modification time", &Browser::toggleTimeColumn},
        {{'e'}, "e", "show or hide hidden items (.name)", &Browser::toggleHidden},
        {{'g'}, "g", "percentage, bar, or both", &Browser::cycleGraph},
        {{'i'}, "i", "everything known of the selected item", &Browser::showInfo},
        {{'E'}, "E", "the errors of the scan", &Browser::showErrors},
        {{'r'}, "r", "scan the current folder again", &Browser::rescan},
        {{'b'}, "b", "open a shell ($SHELL) in the current folder", &Browser::openShell},
        {{'w'}, "w", "write an HTML treemap report of this folder", &Browser::writeReportOfFolder},
        {{' '}, "space", "mark or unmark (marks last across folders)", &Browser::toggleMark},
        {{'U'}, "U", "unmark everything", &Browser::unmarkAll},
        {{'d'}, "d", "move the selected or marked items to the Trash", &Browser::moveToTrash},
        {{'D'}, "D", "delete the selected or marked items for good", &Browser::deletePermanently},
        {{kCtrlZ}, "Ctrl-Z", "suspend (fg returns)", &Browser::suspend},
        {{'?'}, "?", "this help", &Browser::showHelp},
        {{'q', kCtrlC}, "q", "quit (asks when items are marked)", &Browser::quit},
    };
    return bindings;
}
