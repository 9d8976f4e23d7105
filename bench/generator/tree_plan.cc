#include "tree_plan.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "random.h"

namespace {

constexpr std::uint64_t kMediumSeed = 0x7a72766f2d6d6564ULL;
constexpr std::uint64_t kWideSeed = 0x7a72766f2d776964ULL;
constexpr std::uint64_t kScaledSeed = 0x7a72766f2d73636cULL;

constexpr std::int32_t kMediumFolders = 20'000;  // the root included
constexpr std::int32_t kMediumMaxDepth = 12;
constexpr std::int32_t kTopFolders = 16;
constexpr std::uint64_t kClimbShare = 30;
constexpr std::int32_t kMediumFiles = 184'000;
constexpr std::int32_t kMediumSparseFiles = 2'000;
constexpr std::int32_t kMediumHardLinks = 6'000;
constexpr std::int32_t kMediumFileLinks = 5'000;
constexpr std::int32_t kMediumFolderLinks = 2'500;
constexpr std::int32_t kMediumDanglingLinks = 500;
// A fifth of the entries go to 1% of the folders, so the tree has a few crowded folders as well
// as many small ones.
constexpr std::int32_t kCrowdedFolders = 200;
constexpr std::uint64_t kCrowdedShare = 20;

constexpr std::int32_t kWideFiles = 100'000;

constexpr std::uint64_t kKiB = 1024;
constexpr std::uint64_t kMiB = 1024 * kKiB;

constexpr std::array<std::string_view, 16> kSyllables = {"ka", "ro", "mi", "ta", "ne", "lo", "vi", "su",
                                                         "de", "pa", "ri", "zo", "xe", "bu", "fa", "go"};
constexpr std::array<std::string_view, 15> kExtensions = {
    "", ".txt", ".c", ".h", ".cc", ".json", ".png", ".jpg", ".o", ".md", ".py", ".html", ".so.1", ".log", ".tar.gz"};

std::string base36(std::uint64_t value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    } while (value != 0);
    return digits;
}

// A name of 1 to 6 syllables, now and then with a space or a non-ASCII letter in it, made unique
// within the tree by its index.
std::string makeName(Random& random, std::uint64_t index, bool withExtension) {
    std::string name;
    const std::uint64_t syllables = random.between(1, 6);
    for (std::uint64_t i = 0; i < syllables; ++i) name += kSyllables[random.below(kSyllables.size())];
    if (random.percent(1)) name += " ";
    if (random.percent(1)) name += "\xc3\xa9";  // U+00E9 in UTF-8
    name += "-" + base36(index);
    if (withExtension) name += kExtensions[random.below(kExtensions.size())];
    return name;
}

// Mostly small files: a few empty, most under a block, a quarter a few blocks, 1% larger.
std::uint64_t smallFileSize(Random& random) {
    const std::uint64_t bucket = random.below(100);
    if (bucket < 4) return 0;
    if (bucket < 74) return random.between(1, 4 * kKiB);
    if (bucket < 99) return random.between(4 * kKiB + 1, 16 * kKiB);
    return random.between(16 * kKiB + 1, 128 * kKiB);
}

std::string childPath(const PlannedFolder& folder, const std::string& name) {
    return folder.path == "." ? name : folder.path + "/" + name;
}

// The text of a symbolic link in `from` that reaches `relativeTarget` (relative to the root).
std::string linkText(const PlannedFolder& from, const std::string& relativeTarget) {
    std::string text;
    for (std::int32_t level = 0; level < from.depth; ++level) text += "../";
    return text + relativeTarget;
}

// The first kTopFolders folders go under the root; each later one goes under a random earlier
// folder or, at a chance of kClimbShare, under that folder's parent. The seeded top keeps any one
// subtree from holding most of the tree (without it one of them ends with two thirds); the climb
// widens the top to about a hundred folders and puts most folders 3 to 9 levels deep.
void planFolders(Random& random, TreePlan& plan, std::int32_t folderCount) {
    std::vector<std::size_t> parents = {0};
    plan.folders.push_back({0, "."});
    for (std::int32_t index = 1; index < folderCount; ++index) {
        std::size_t parent = 0;
        while (index > kTopFolders) {
            parent = random.below(plan.folders.size());
            if (random.percent(kClimbShare) && parent != 0) parent = parents[parent];
            if (plan.folders[parent].depth < kMediumMaxDepth) break;
        }
        parents.push_back(parent);
        const std::string name = makeName(random, static_cast<std::uint64_t>(index), false);
        plan.folders.push_back({plan.folders[parent].depth + 1, childPath(plan.folders[parent], name)});
    }
}

// Files and links are spread over the folders: most uniformly, a share over a few crowded ones.
class FolderPicker {
public:
    FolderPicker(Random& random, std::int32_t folderCount) : random_(random), count_(folderCount) {
        for (std::int32_t i = 0; i < kCrowdedFolders; ++i) {
            crowded_.push_back(static_cast<std::int32_t>(random_.below(count_)));
        }
    }

    std::int32_t pick() {
        if (random_.percent(kCrowdedShare)) return crowded_[random_.below(crowded_.size())];
        return static_cast<std::int32_t>(random_.below(count_));
    }

private:
    Random& random_;
    std::uint64_t count_;
    std::vector<std::int32_t> crowded_;
};

// Links must follow the files they name, and the writer opens each folder once per run.
void groupByFolder(TreePlan& plan) {
    const auto isLink = [](const PlannedEntry& entry) {
        return entry.kind == EntryKind::HardLink || entry.kind == EntryKind::SymLink;
    };
    std::stable_sort(plan.entries.begin(), plan.entries.end(), [&](const PlannedEntry& a, const PlannedEntry& b) {
        if (isLink(a) != isLink(b)) return isLink(b);
        return a.folder < b.folder;
    });
}

}  // namespace

TreePlan planMediumTree() {
    Random random(kMediumSeed);
    TreePlan plan;
    planFolders(random, plan, kMediumFolders);
    plan.entries.reserve(kMediumFiles + kMediumSparseFiles + kMediumHardLinks + kMediumFileLinks + kMediumFolderLinks +
                         kMediumDanglingLinks);
    FolderPicker folders(random, kMediumFolders);
    std::uint64_t nameIndex = kMediumFolders;

    const auto add = [&](EntryKind kind, std::uint64_t size, std::string target) {
        plan.entries.push_back({folders.pick(), kind, makeName(random, nameIndex++, true), size, std::move(target)});
    };
    for (std::int32_t i = 0; i < kMediumFiles; ++i) add(EntryKind::File, smallFileSize(random), {});
    for (std::int32_t i = 0; i < kMediumSparseFiles; ++i) {
        add(EntryKind::SparseFile, random.between(1 * kMiB, 256 * kMiB), {});
    }
    const std::size_t fileCount = plan.entries.size();
    const auto fileBy = [&](std::size_t index) -> const PlannedEntry& { return plan.entries[index]; };

    for (std::int32_t i = 0; i < kMediumHardLinks; ++i) {
        const PlannedEntry& file = fileBy(random.below(kMediumFiles));
        add(EntryKind::HardLink, 0, childPath(plan.folders[file.folder], file.name));
    }
    // Symbolic links: the text is relative to the link's own folder, so the tree can be moved.
    for (std::int32_t i = 0; i < kMediumFileLinks + kMediumFolderLinks + kMediumDanglingLinks; ++i) {
        std::string target;
        if (i < kMediumFileLinks) {
            const PlannedEntry& file = fileBy(random.below(fileCount));
            target = childPath(plan.folders[file.folder], file.name);
        } else if (i < kMediumFileLinks + kMediumFolderLinks) {
            target = plan.folders[random.below(plan.folders.size())].path;
        } else {
            target = childPath(plan.folders[random.below(plan.folders.size())],
                               "missing-" + base36(static_cast<std::uint64_t>(i)));
        }
        add(EntryKind::SymLink, 0, std::move(target));
        PlannedEntry& link = plan.entries.back();
        link.target = linkText(plan.folders[link.folder], link.target);
    }
    groupByFolder(plan);
    return plan;
}

TreePlan planWideTree() {
    Random random(kWideSeed);
    TreePlan plan;
    plan.folders.push_back({0, "."});
    for (std::int32_t i = 0; i < kWideFiles; ++i) {
        const std::uint64_t size = random.percent(5) ? 0 : random.between(1, 4 * kKiB);
        plan.entries.push_back({0, EntryKind::File, makeName(random, static_cast<std::uint64_t>(i), true), size, {}});
    }
    return plan;
}

TreePlan planScaledTree(std::int32_t items) {
    Random random(kScaledSeed);
    TreePlan plan;
    const std::int32_t folderCount = std::max(items / 11, kTopFolders + 1);
    planFolders(random, plan, folderCount);
    FolderPicker folders(random, folderCount);
    const std::int32_t fileCount = std::max(items - folderCount, 0);
    plan.entries.reserve(static_cast<std::size_t>(fileCount));
    for (std::int32_t i = 0; i < fileCount; ++i) {
        plan.entries.push_back({folders.pick(),
                                EntryKind::HollowFile,
                                makeName(random, static_cast<std::uint64_t>(folderCount + i), true),
                                smallFileSize(random),
                                {}});
    }
    groupByFolder(plan);
    return plan;
}
