/*
 * Turns inotify events on a set of folders into readable lines. The constructor registers each
 * folder and keeps its watch number beside its path; events() drains the queue and uses those
 * pairs to name the folder. The kernel queues events from construction on, so a watch must exist
 * before the action under test.
 */
#include "folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace brisel::helper::testing {

FolderWatch::FolderWatch(const std::vector<std::string>& folders, bool creationsOnly)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0) throw std::runtime_error(std::string("inotify: ") + std::strerror(errno));
    const uint32_t mask = IN_CREATE | IN_MOVED_TO | (creationsOnly ? 0 : IN_MODIFY | IN_ATTRIB);
    for (const std::string& folder : folders) {
        const int watch = inotify_add_watch(fd_, folder.c_str(), mask);
        if (watch < 0) {
            // The destructor doesn't run when a constructor throws, so the descriptor is closed
            // here.
            close(fd_);
            throw std::runtime_error("can't watch " + folder + ": " + std::strerror(errno));
        }
        watches_.emplace_back(watch, folder);
    }
}

FolderWatch::~FolderWatch() { close(fd_); }

std::vector<std::string> FolderWatch::events() {
    std::vector<std::string> lines;
    alignas(inotify_event) char buffer[8192];
    // The descriptor is non-blocking, so read fails once the queue is empty and ends the loop.
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Records vary in length, since a padded name follows each header.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // An overflow belongs to no watch, so it is told before the folder lookup.
            if (event->mask & IN_Q_OVERFLOW) {
                lines.push_back("too many events to tell");
                continue;
            }
            if (!(event->mask & (IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB))) continue;
            std::string folder = "?";
            for (const auto& [watch, path] : watches_) {
                if (watch == event->wd) folder = path;
            }
            const char* what = "changed";
            if (event->mask & (IN_CREATE | IN_MOVED_TO)) what = "created";
            if (event->mask & IN_MODIFY) what = "wrote";
            const std::string name = event->len > 0 ? std::string(event->name) : std::string("the folder itself");
            lines.push_back(std::string(what) + " " + name + " in " + folder);
        }
    }
    return lines;
}

}  // namespace brisel::helper::testing
