// bench-tree-generator: makes the benchmark's synthetic trees, the same ones on every run.

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tree_plan.h"
#include "tree_writer.h"

namespace fs = std::filesystem;

namespace {

// Raise this whenever a plan or the way it is written changes, so old trees are made again.
constexpr int kGeneratorVersion = 1;

constexpr const char* kUsage =
    "usage: bench-tree-generator FOLDER [medium|wide|scale-50k|scale-500k|scale-2m]...\n"
    "Makes the benchmark's synthetic trees (medium and wide by default) in FOLDER/NAME.\n"
    "A tree whose marker FOLDER/.NAME.generated names this generator version is kept as it is;\n"
    "any other is removed and made again.\n";

// The plan is a plain function pointer, so a lambda put in the table must capture nothing. It is
// called only when the tree has to be made.
struct TreeKind {
    std::string name;
    TreePlan (*plan)();
};

std::string markerText(const std::string& tree) {
    return "bench-tree-generator " + std::to_string(kGeneratorVersion) + " " + tree + "\n";
}

// A marker that is missing or cannot be opened reads as empty text, which never equals the
// expected line, so the tree is made again.
bool isUpToDate(const fs::path& marker, const std::string& expected) {
    std::ifstream in(marker);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text == expected;
}

// Both the marker and the folder must be there for a tree to be kept: a marker whose folder was
// removed by hand does not count.
void makeTree(const fs::path& folder, const TreeKind& kind) {
    const fs::path root = folder / kind.name;
    const fs::path marker = folder / ("." + kind.name + ".generated");
    const std::string expected = markerText(kind.name);
    if (isUpToDate(marker, expected) && fs::is_directory(root)) {
        std::printf("%s: up to date in %s\n", kind.name.c_str(), root.c_str());
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    // The marker goes first and comes back only after writeTree has returned. A run that stops in
    // between leaves no marker, so the next run starts this tree afresh instead of keeping half of
    // it.
    fs::remove(marker);
    fs::remove_all(root);
    const TreePlan plan = kind.plan();
    writeTree(plan, root.native());
    std::ofstream(marker) << expected;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%s: made %zu items in %s in %.1f s\n", kind.name.c_str(), plan.itemCount(), root.c_str(),
                took.count());
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<TreeKind> known = {
        {"medium", planMediumTree},
        {"wide", planWideTree},
        {"scale-50k", [] { return planScaledTree(50'000); }},
        {"scale-500k", [] { return planScaledTree(500'000); }},
        {"scale-2m", [] { return planScaledTree(2'000'000); }},
    };
    // This counts from the front of the table above, so the default trees must stay its first
    // entries.
    const std::size_t defaults = 2;  // medium and wide
    if (argc < 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
        std::fputs(kUsage, argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    std::vector<TreeKind> chosen;
    // Every name is looked up before a tree is touched, so a wrong last name changes nothing on
    // disk. A name given twice is chosen twice, and the second turn finds the marker the first one
    // left.
    for (int i = 2; i < argc; ++i) {
        const std::string name = argv[i];
        auto found = std::find_if(known.begin(), known.end(), [&](const TreeKind& kind) { return kind.name == name; });
        if (found == known.end()) {
            std::fprintf(stderr, "bench-tree-generator: unknown tree '%s'\n%s", name.c_str(), kUsage);
            return 2;
        }
        chosen.push_back(*found);
    }
    if (chosen.empty()) chosen.assign(known.begin(), known.begin() + defaults);

    ::umask(022);  // the benchmark also reads the trees as an unprivileged user
    // Failures from the filesystem calls and from writeTree arrive here as exceptions and end the
    // run with status 1. Trees finished earlier keep their markers.
    try {
        const fs::path folder(argv[1]);
        fs::create_directories(folder);
        for (const TreeKind& kind : chosen) makeTree(folder, kind);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench-tree-generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
