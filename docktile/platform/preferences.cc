#include "preferences.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include "atomic_file.h"

namespace platform {

namespace {

// What each application's file held when it was last read.
struct Snapshots {
    std::mutex mutex;
    std::map<std::string, PropertyList> byAppID;
};

Snapshots& snapshots() {
    static Snapshots instance;
    return instance;
}

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "/";
}

std::filesystem::path configDirectory() {
    // A relative XDG_CONFIG_HOME is not valid and is ignored, as the XDG base directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
        return config;
    }
    return homeDirectory() / ".config";
}

// The file of an application ID, or nullopt for an ID that cannot name a file of its own.
std::optional<std::filesystem::path> preferencesFile(const std::string& appID) {
    if (appID.empty() || appID == "." || appID == ".." || appID.find('/') != std::string::npos ||
        appID.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return configDirectory() / (appID + ".plist");
}

// The top-level dictionary of the file; readError is 0, ENOENT for a missing file, else the cause.
std::optional<PropertyList> readDictionary(const std::filesystem::path& file, int& readError) {
    readError = 0;
    std::optional<PropertyList> contents = PropertyList::fromFile(file, readError);
    if (!contents) {
        return std::nullopt;
    }
    if (!contents->isDictionary()) {
        readError = EBADMSG;
        return std::nullopt;
    }
    return contents;
}

// Reads the file into the snapshot of appID; the caller holds the snapshots' mutex.
bool reload(Snapshots& all, const std::string& appID) {
    const std::optional<std::filesystem::path> file = preferencesFile(appID);
    int readError = 0;
    std::optional<PropertyList> contents = file ? readDictionary(*file, readError) : std::nullopt;
    all.byAppID.insert_or_assign(appID, contents ? std::move(*contents) : PropertyList::dictionary());
    return file && (readError == 0 || readError == ENOENT);
}

// Holds an exclusive lock on a folder while it lives, so that two writers of the same file do not
// both read the old contents and one of them lose the other's change.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int fd_;
};

}  // namespace

bool CFPreferencesAppSynchronize(const std::string& appID) {
    Snapshots& all = snapshots();
    const std::lock_guard lock(all.mutex);
    return reload(all, appID);
}

std::optional<PropertyList> CFPreferencesCopyAppValue(const std::string& key, const std::string& appID) {
    Snapshots& all = snapshots();
    const std::lock_guard lock(all.mutex);
    auto snapshot = all.byAppID.find(appID);
    if (snapshot == all.byAppID.end()) {
        reload(all, appID);
        snapshot = all.byAppID.find(appID);
    }
    return snapshot->second.dictionaryItem(key);
}

bool CFPreferencesSetAppValue(const std::string& key, const std::optional<PropertyList>& value,
                              const std::string& appID, std::string& error) {
    const std::optional<std::filesystem::path> file = preferencesFile(appID);
    if (!file) {
        error = "not a valid application ID: \"" + appID + "\"";
        return false;
    }
    std::error_code folderError;
    std::filesystem::create_directories(file->parent_path(), folderError);
    if (folderError) {
        error = "cannot create " + file->parent_path().string() + ": " + folderError.message();
        return false;
    }

    const FolderLock folderLock(file->parent_path());
    int readError = 0;
    std::optional<PropertyList> contents = readDictionary(*file, readError);
    if (!contents && readError != ENOENT) {
        error = file->string() + " is not a readable property list dictionary (" + std::strerror(readError) +
                "); left unchanged";
        return false;
    }
    if (!contents) {
        contents = PropertyList::dictionary();
    }
    if (value) {
        contents->setDictionaryItem(key, *value);
    } else {
        contents->removeDictionaryItem(key);
    }
    if (!writeFileAtomically(*file, contents->toXml(), 0600, error)) {
        return false;
    }

    Snapshots& all = snapshots();
    const std::lock_guard lock(all.mutex);
    all.byAppID.insert_or_assign(appID, std::move(*contents));
    return true;
}

}  // namespace platform
