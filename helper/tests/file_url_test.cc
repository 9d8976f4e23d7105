/*
 * Pins down how FileURL and splitPathExtension treat path text: clean-up of dots and slashes,
 * taking names apart, and joining them again. Tables of cases are run through loops that stream
 * the input path or name into most checks, so that a failure names its case. The path text and the
 * folder flag are checked separately, because path() drops a trailing slash that
 * hasDirectoryPath() still remembers. The last test ties splitting to joining, so a change to the
 * extension rule has to keep both directions in step.
 */
#include "file_url.h"

#include <gtest/gtest.h>

#include "platform/current_directory.h"

namespace brisel::helper {
namespace {

TEST(FileURLTest, StandardizesLexically) {
    struct Case {
        const char* path;
        const char* standardizedPath;
        bool directory;
    };
    // Clean-up works on the text alone, so none of these paths has to exist. A final slash, "." or
    // ".." marks a folder: "/Users/a/Folder/.." becomes "/Users/a" with the flag set. Going above
    // the root stays at the root, so "/../../x" gives "/x".
    const Case cases[] = {
        {"/Users/a/Docs/../report.pdf", "/Users/a/report.pdf", false},
        {"/Users/a/./report.pdf", "/Users/a/report.pdf", false},
        {"/Users//a///report.pdf", "/Users/a/report.pdf", false},
        {"/Users/a/Folder/", "/Users/a/Folder", true},
        {"/Users/a/Folder/.", "/Users/a/Folder", true},
        {"/Users/a/Folder/..", "/Users/a", true},
        {"/../../x", "/x", false},
        {"/", "/", true},
        {"/..", "/", true},
    };
    for (const Case& c : cases) {
        const FileURL url = FileURL::fileURLWithPath(c.path).standardized();
        EXPECT_EQ(url.path(), c.standardizedPath) << c.path;
        EXPECT_EQ(url.hasDirectoryPath(), c.directory) << c.path;
    }
}

TEST(FileURLTest, RelativeAndEmptyPaths) {
    // A relative path is resolved against the process's current directory, which is asked for here
    // so that the test passes wherever it is started.
    EXPECT_EQ(FileURL::fileURLWithPath("a/b").path(), platform::currentDirectory() + "/a/b");
    // An empty path stays empty through every step and isn't taken for the current directory.
    EXPECT_TRUE(FileURL::fileURLWithPath("").isEmpty());
    EXPECT_EQ(FileURL::fileURLWithPath("").standardized().path(), "");
    EXPECT_EQ(FileURL::fileURLWithPath("").lastPathComponent(), "");
}

TEST(FileURLTest, ComponentsAndExtensions) {
    struct Case {
        const char* path;
        const char* lastComponent;
        const char* extension;
        const char* withoutExtension;
        const char* parent;
    };
    // Only the last dot counts, so "archive.tar.gz" has the extension "gz", and a leading dot
    // starts a name, as in ".hidden". The root is its own last component and its own parent, so
    // repeated calls for the parent stop there.
    const Case cases[] = {
        {"/T/report.pdf", "report.pdf", "pdf", "/T/report", "/T"},
        {"/T/archive.tar.gz", "archive.tar.gz", "gz", "/T/archive.tar", "/T"},
        {"/T/README", "README", "", "/T/README", "/T"},
        {"/T/.hidden", ".hidden", "", "/T/.hidden", "/T"},
        {"/T/Folder/", "Folder", "", "/T/Folder", "/T"},
        {"/T/App.app/", "App.app", "app", "/T/App", "/T"},
        {"/T/Version 1.5", "Version 1.5", "5", "/T/Version 1", "/T"},
        {"/report.pdf", "report.pdf", "pdf", "/report", "/"},
        {"/", "/", "", "/", "/"},
    };
    for (const Case& c : cases) {
        const FileURL url = FileURL::fileURLWithPath(c.path);
        EXPECT_EQ(url.lastPathComponent(), c.lastComponent) << c.path;
        EXPECT_EQ(url.pathExtension(), c.extension) << c.path;
        EXPECT_EQ(url.deletingPathExtension().path(), c.withoutExtension) << c.path;
        EXPECT_EQ(url.deletingLastPathComponent().path(), c.parent) << c.path;
    }
}

TEST(FileURLTest, Appending) {
    const FileURL folder = FileURL::fileURLWithPath("/T/");
    EXPECT_EQ(folder.appendingPathComponent("report.pdf").path(), "/T/report.pdf");
    EXPECT_FALSE(folder.appendingPathComponent("report.pdf").hasDirectoryPath());
    EXPECT_TRUE(folder.appendingPathComponent("Folder/").hasDirectoryPath());
    EXPECT_EQ(FileURL::fileURLWithPath("/T").appendingPathComponent("a").path(), "/T/a");
    // The root already ends in a slash, so joining must not give "//a".
    EXPECT_EQ(FileURL::fileURLWithPath("/").appendingPathComponent("a").path(), "/a");
    EXPECT_EQ(folder.appendingPathComponent("report 1").appendingPathExtension("pdf").path(), "/T/report 1.pdf");
    // An empty extension adds no dot, so a name that had none can go through the same call.
    EXPECT_EQ(folder.appendingPathComponent("Folder 1").appendingPathExtension("").path(), "/T/Folder 1");
    // The extension goes onto the folder's name, before the slash.
    EXPECT_EQ(FileURL::fileURLWithPath("/T/App/").appendingPathExtension("app"),
              FileURL::fileURLWithPath("/T/App.app/"));
}

// The extension rule: split and join always give the name back, and a
// numbered base keeps the extension it was split from.
TEST(FileURLTest, ExtensionRuleRoundTrips) {
    struct Case {
        const char* name;
        const char* baseName;
        const char* extension;
    };
    // What follows the last dot is no extension when it is empty, when only dots come before it,
    // or when it holds a space or a bidirectional control character (U+202E, U+2066), which would
    // change how the name is displayed. Other letters beyond ASCII are accepted, as in the last
    // case.
    const Case cases[] = {
        {"report.pdf", "report", "pdf"},
        {"archive.tar.gz", "archive.tar", "gz"},
        {"README", "README", ""},
        {".hidden", ".hidden", ""},
        {".hidden.txt", ".hidden", "txt"},
        {"notes.", "notes.", ""},
        {"..config", "..config", ""},
        {"...", "...", ""},
        {"a..b", "a.", "b"},
        {"Version 1.5 beta", "Version 1.5 beta", ""},
        {"invoice.\u202Efdp", "invoice.\u202Efdp", ""},
        {"note.\u2066txt", "note.\u2066txt", ""},
        {"photo.jp\xC3\xA9g", "photo", "jp\xC3\xA9g"},
    };
    for (const Case& c : cases) {
        const SplitName split = splitPathExtension(c.name);
        EXPECT_EQ(split.baseName, c.baseName) << c.name;
        EXPECT_EQ(split.extension, c.extension) << c.name;
        // The dot is put back only with an extension; otherwise "README" would come back as
        // "README.".
        const std::string joined = split.extension.empty() ? split.baseName : split.baseName + "." + split.extension;
        EXPECT_EQ(joined, c.name);
        if (!split.extension.empty()) {
            // For "archive.tar.gz" this splits "archive.tar 7.gz", which must give "archive.tar 7"
            // and "gz".
            const SplitName numbered = splitPathExtension(split.baseName + " 7." + split.extension);
            EXPECT_EQ(numbered.baseName, split.baseName + " 7") << c.name;
            EXPECT_EQ(numbered.extension, split.extension) << c.name;
        }
    }
}

}  // namespace
}  // namespace brisel::helper
