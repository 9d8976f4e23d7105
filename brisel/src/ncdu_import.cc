/*
 * Turns an ncdu JSON export into nodes of a SizeTree without building a JSON document.
 * importNcduExport reads the file, passes its text through protectRawBytes and lets the parser
 * feed ExportReader, which drives a TreeBuilder: a folder opens when its info block ends and
 * closes when its array ends. How the reader answers the parser depends on state that moves
 * together: what it expects next, whether it is inside an item's object, and how deep it is in a
 * value being skipped. A callback that returns false stops the parse, and the first error text
 * recorded is the one reported.
 */
#include "ncdu_import.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tarvo.h"
#include "utf8.h"

namespace {

constexpr std::uint32_t kRawByteBase = 0x10FF00;

// Length of the valid UTF-8 sequence at text[at], or 0.
std::size_t validSequenceLength(std::string_view text, std::size_t at) {
    const Utf8Character character = decodeUtf8(text, at);
    // Our own stand-ins are not taken as characters, so that they too come back byte-exact.
    if (character.codePoint >= kRawByteBase + 0x80) return 0;
    return character.length;
}

void appendRawByte(std::string& out, unsigned char byte) {
    // Byte 0xE9 becomes U+10FFE9, written F4 8F BF A9. The first two bytes are fixed because every
    // code point from U+10F000 to U+10FFFF starts with them.
    const std::uint32_t codePoint = kRawByteBase + byte;
    out += static_cast<char>(0xF4);
    out += static_cast<char>(0x8F);
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

using json = nlohmann::json;

// Reads the export as a stream of events, so the document never exists whole in memory.
class ExportReader : public nlohmann::json_sax<json> {
public:
    ExportReader(TreeBuilder& builder, const NcduImportSettings& settings)
        : builder_(builder), countDirectorySize_(settings.countDirectorySize) {}

    const std::string& error() const { return error_; }

    bool start_array(std::size_t) override {
        // An array given for a size, as in "asize": [1], is noted against the item before its
        // contents are skipped; for other keys it is skipped silently.
        if (inInfo_ && skipDepth_ == 0) wrongType();
        if (skipDepth_ > 0 || inInfo_) return skip(+1);
        if (!inOuterArray_) {
            if (outerIndex_ != 0) return fail("more than one document");
            inOuterArray_ = true;
            return true;
        }
        if (expecting_ != Expecting::item) return fail("a folder where none belongs");
        // Nested folders are counted here too, which is harmless: the index is only compared with
        // 0 and 2, both passed before the first folder.
        ++outerIndex_;
        expecting_ = Expecting::folderInfo;
        return true;
    }

    bool end_array() override {
        if (skipDepth_ > 0) return skip(-1);
        if (expecting_ == Expecting::folderInfo) return fail("a folder without its info block");
        // With a folder open, this bracket ends the innermost one; with none open, it ends the
        // outer array. Closing the top folder moves on to `end`, after which neither another item
        // nor a number is accepted.
        if (builder_.depth() > 0) {
            builder_.closeFolder();
            if (!devices_.empty()) devices_.pop_back();
            if (builder_.depth() == 0) expecting_ = Expecting::end;
            return true;
        }
        if (expecting_ != Expecting::end) return fail("no top folder");
        inOuterArray_ = false;
        return true;
    }

    bool start_object(std::size_t) override {
        if (inInfo_ && skipDepth_ == 0) wrongType();
        if (skipDepth_ > 0 || inInfo_) return skip(+1);
        // The metadata block is the third outer element, after the two version numbers. Its
        // contents are skipped, and the matching end_object only brings the skip depth back to 0.
        if (inOuterArray_ && outerIndex_ == 2 && builder_.depth() == 0 && expecting_ == Expecting::metadata) {
            ++outerIndex_;
            expecting_ = Expecting::item;
            return skip(+1);
        }
        // An object is either the info block that must come first in a folder's array, or a plain
        // item inside an open folder. A plain item in place of the top folder is refused.
        if (expecting_ != Expecting::folderInfo && !(expecting_ == Expecting::item && builder_.depth() > 0)) {
            return fail("an item where none belongs");
        }
        // Starts from a clean record, so that a key this item lacks does not keep the value of the
        // item before it.
        info_ = Info{};
        info_.isFolder = expecting_ == Expecting::folderInfo;
        inInfo_ = true;
        return true;
    }

    bool end_object() override {
        if (skipDepth_ > 0) return skip(-1);
        inInfo_ = false;
        if (!info_.hasName) return fail("an item without a name");
        const bool isTop = builder_.depth() == 0;
        // The top's name is exempt because it may be a whole path such as "/home/data".
        if (!isTop && !isPlainName(info_.name)) {
            return failAt("an item named", info_.name);
        }
        if (!info_.badKey.empty()) {
            return failAt("\"" + info_.badKey + "\" is not a whole number of bytes in", info_.name);
        }
        // ncdu writes a device where it differs from the folder's.
        if (!info_.hasDevice) info_.facts.device = devices_.empty() ? 0 : devices_.back();
        if (info_.isFolder) {
            // With both sizes zeroed, a folder's total comes from what it holds alone.
            if (!countDirectorySize_) info_.facts.apparent = info_.facts.disk = 0;
            info_.facts.flags |= TARVO_NODE_FOLDER;
            // Pushed even when inherited, so the stack has one entry for each open folder, and
            // end_array pops one for each it closes. If the top gives device 5 and a subfolder
            // gives none, 5 is pushed again and the subfolder's items get 5.
            devices_.push_back(info_.facts.device);
            builder_.openFolder(info_.name, info_.facts);
        } else {
            // Link counts matter for non-folders only.
            if (info_.nlink > 1 || info_.linkCounted) info_.facts.flags |= TARVO_NODE_HARD_LINK;
            builder_.addItem(info_.name, info_.facts);
        }
        expecting_ = Expecting::item;
        return true;
    }

    bool key(string_t& name) override {
        if (skipDepth_ > 0) return true;
        key_ = name;
        return true;
    }

    bool string(string_t& value) override {
        if (skipDepth_ > 0) return true;
        if (!inInfo_) return fail("text where none belongs");
        if (key_ == "name") {
            // Taken over from the parser rather than copied: a name may be most of the file.
            restoreRawBytesInPlace(value);
            info_.name = std::move(value);
            info_.hasName = true;
        } else if (key_ == "excluded") {
            // ncdu writes "otherfs" (and "othfs" in older versions) for another file system.
            if (value == "otherfs" || value == "othfs") info_.facts.flags |= TARVO_NODE_OTHER_FILE_SYSTEM;
        } else {
            wrongType();
        }
        return true;
    }

    bool number_unsigned(number_unsigned_t value) override {
        if (skipDepth_ > 0) return true;
        // Outside an item, the only numbers allowed are the two versions at the start.
        if (!inInfo_) return outerNumber(static_cast<std::int64_t>(value));
        if (key_ == "asize") info_.facts.apparent = value;
        if (key_ == "dsize") info_.facts.disk = value;
        if (key_ == "mtime") {
            // Times are signed in the tree, so a value above INT64_MAX is held at that limit
            // rather than turning negative.
            info_.facts.modified = static_cast<std::int64_t>(std::min<std::uint64_t>(value, INT64_MAX));
        }
        if (key_ == "nlink") info_.nlink = value;
        if (key_ == "ino") info_.facts.inode = value;
        if (key_ == "dev") {
            info_.facts.device = value;
            info_.hasDevice = true;
        }
        return true;
    }
    // The parser reports only negative whole numbers here. One is refused as a size and ignored
    // for any other key, a negative "mtime" included.
    bool number_integer(number_integer_t value) override {
        if (skipDepth_ > 0) return true;
        if (!inInfo_) return outerNumber(value);
        if (isSizeKey()) wrongType();
        return true;
    }
    // Besides fractions, whole numbers too large for 64 bits arrive here, so a size of 2^64 is
    // refused rather than rounded.
    bool number_float(number_float_t, const string_t&) override {
        if (skipDepth_ > 0) return true;
        if (!inInfo_) return fail("a number where none belongs");
        if (isSizeKey()) wrongType();
        return true;
    }
    bool boolean(bool value) override {
        if (skipDepth_ > 0) return true;
        if (!inInfo_) return fail("a value where none belongs");
        if (key_ == "read_error" && value) info_.facts.flags |= TARVO_NODE_UNREADABLE_FOLDER;
        if (key_ == "hlnkc" && value) info_.linkCounted = true;
        if (isSizeKey()) wrongType();
        return true;
    }
    bool null() override {
        if (skipDepth_ > 0) return true;
        if (!inInfo_) return fail("a value where none belongs");
        if (isSizeKey()) wrongType();
        return true;
    }
    bool binary(binary_t&) override { return fail("binary data"); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // Keeps an error that a callback has already recorded.
        if (error_.empty()) {
            // Its text names the line and column; the tag before it is of no use here.
            const std::string_view what = error.what();
            const std::size_t tagEnd = what.find("] ");
            error_ = std::string(tagEnd == std::string_view::npos ? what : what.substr(tagEnd + 2));
        }
        return false;
    }

private:
    // In the order they are met: the first three are passed once, `item` and `folderInfo`
    // alternate as folders open, and `end` follows the top folder's closing bracket.
    enum class Expecting { majorVersion, minorVersion, metadata, item, folderInfo, end };
    struct Info {
        std::string name;
        bool hasName = false;
        ItemFacts facts;
        std::uint64_t nlink = 0;
        bool linkCounted = false;  // ncdu 1's "hlnkc": a hard link it counts once
        bool hasDevice = false;
        std::string badKey;  // a size of the wrong type, refused once the item's name is known
        bool isFolder = false;
    };

    bool isSizeKey() const { return key_ == "asize" || key_ == "dsize"; }
    void wrongType() {
        // Only the first bad size is kept. Refusing it waits for end_object, since "asize" may
        // come before "name" and the message needs the name.
        if (isSizeKey() && info_.badKey.empty()) info_.badKey = key_;
    }
    // Names from elsewhere are shown escaped, whole.
    bool failAt(const std::string& what, const std::string& name) {
        // In open folder "/data", an item "a/b" is reported as "/data/a/b"; below "/" no second
        // slash is added. An empty name leaves just the folder's path.
        std::string where = builder_.openPath();
        if (!name.empty()) {
            if (!where.empty() && !where.ends_with('/')) where += '/';
            where += name;
        }
        return fail(what + " \"" + where + "\"");
    }

    bool outerNumber(std::int64_t value) {
        if (!inOuterArray_ || builder_.depth() > 0) return fail("a number where none belongs");
        if (expecting_ == Expecting::majorVersion) {
            if (value != 1) return fail("export format version " + std::to_string(value) + ", not 1");
            expecting_ = Expecting::minorVersion;
        } else if (expecting_ == Expecting::minorVersion) {
            expecting_ = Expecting::metadata;
        } else {
            return fail("a number where none belongs");
        }
        ++outerIndex_;
        return true;
    }

    // The names of items below the top are single path components.
    static bool isPlainName(const std::string& name) {
        // A name is joined to its folder's path, so a slash or ".." would make that path lead
        // somewhere other than the item's place in the tree.
        return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
               name.find('\0') == std::string::npos;
    }

    // Both brackets and braces count here; the parser guarantees that they pair up, so the depth
    // returns to 0 exactly at the end of the skipped value.
    bool skip(int change) {
        skipDepth_ += change;
        return true;
    }

    bool fail(const std::string& what) {
        if (error_.empty()) error_ = "not an ncdu export: " + what;
        return false;
    }

    // Borrowed: the builder must outlive the reader.
    TreeBuilder& builder_;
    bool countDirectorySize_;
    std::vector<std::uint64_t> devices_;  // of the open folders
    bool inOuterArray_ = false;
    int outerIndex_ = 0;
    Expecting expecting_ = Expecting::majorVersion;
    int skipDepth_ = 0;
    bool inInfo_ = false;
    Info info_;
    std::string key_;
    std::string error_;
};

}  // namespace

std::string protectRawBytes(std::string_view text) {
    std::string out;
    // Enough for text that is all valid UTF-8; each raw byte then grows to four.
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = validSequenceLength(text, at);
        if (length == 0) {
            appendRawByte(out, static_cast<unsigned char>(text[at]));
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

void restoreRawBytesInPlace(std::string& text) {
    // Each stand-in is four bytes for one: the text only shrinks, so it is rewritten in place.
    std::size_t out = 0;
    // `out` never passes `at`, so a byte is read before its place is overwritten.
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
        if (at + 4 <= text.size() && byte(0) == 0xF4 && byte(1) == 0x8F && (byte(2) == 0xBE || byte(2) == 0xBF) &&
            (byte(3) & 0xC0) == 0x80) {
            const std::uint32_t codePoint =
                0x100000 | (0xF << 12) | (static_cast<std::uint32_t>(byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
            // F4 8F BF A9 gives U+10FFE9, and taking the base away leaves 0xE9.
            text[out++] = static_cast<char>(codePoint - kRawByteBase);
            at += 4;
        } else {
            text[out++] = text[at++];
        }
    }
    text.resize(out);
}

std::string restoreRawBytes(std::string_view text) {
    std::string out(text);
    restoreRawBytesInPlace(out);
    return out;
}

// On each failure path `top` stays kNoNode and errorText says why, starting with the file's name.
NcduImport importNcduExport(const std::string& fileName, const NcduImportSettings& settings, SizeTree& tree) {
    NcduImport outcome;
    std::ifstream file(fileName, std::ios::binary);
    if (!file) {
        outcome.errorText = fileName + ": " + std::strerror(errno);
        return outcome;
    }
    std::string text;
    {
        // Read straight into one string (a stream's buffer and its copy would be two more).
        std::string raw;
        file.seekg(0, std::ios::end);
        const std::streamoff length = file.tellg();
        file.seekg(0, std::ios::beg);
        if (length >= 0) {
            raw.resize(static_cast<std::size_t>(length));
            file.read(raw.data(), length);
            // A short read, as when the file shrinks meanwhile, is made to count as a read error,
            // so the zero bytes left at the end of `raw` are not parsed.
            if (file.gcount() != length) file.setstate(std::ios::badbit);
        } else {
            // A pipe cannot tell its length.
            file.clear();
            std::ostringstream content;
            content << file.rdbuf();
            raw = std::move(content).str();
        }
        if (file.bad()) {
            outcome.errorText = fileName + ": cannot be read";
            return outcome;
        }
        // Must come before parsing, because the parser rejects invalid UTF-8. `raw` is freed at
        // the end of this block, so only the protected copy remains during the parse.
        text = protectRawBytes(raw);
    }
    TreeBuilder builder(tree);
    ExportReader reader(builder, settings);
    bool parsed = false;
    try {
        // The reader's callbacks fill the tree during this call, so overflowing sums and other
        // exceptions surface here.
        parsed = json::sax_parse(text, &reader);
    } catch (const SumOverflow& error) {
        outcome.errorText = fileName + ": the sizes in \"" + error.where + "\" add up to more than 2^64 bytes";
        return outcome;
    } catch (const std::exception& error) {
        outcome.errorText = fileName + ": " + error.what();
        return outcome;
    }
    const NodeId top = builder.finish();
    // A parse stopped midway may still have built nodes, so the top counts only if the whole text
    // was accepted.
    if (!parsed || top == kNoNode || !tree.node(top).isDirectory) {
        const std::string& why = reader.error();
        outcome.errorText = fileName + ": " + (why.empty() ? "not an ncdu export" : why);
        return outcome;
    }
    outcome.top = top;
    return outcome;
}
