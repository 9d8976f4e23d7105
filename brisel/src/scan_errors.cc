/*
 * Collects a scan's diagnostic lines through a static callback that finds its object in the
 * context pointer; a mutex guards the list between the scanning threads and its readers.
 */
#include "scan_errors.h"

#include <cstdio>

// The options keep a bare pointer to this object, so it must outlive the scan.
void ScanErrors::takeFrom(FolderSizeOptions& options) {
    options.diagnostic = &ScanErrors::receive;
    options.diagnosticContext = this;
}

void ScanErrors::receive(const TarvoDiagnostic* diagnostic, void* context) {
    auto& self = *static_cast<ScanErrors*>(context);
    std::string line = diagnostic->line;
    if (self.echo_) {
        // One write, as the library makes it, so lines of threads at once never mix.
        const std::string written = line + "\n";
        std::fwrite(written.data(), 1, written.size(), stderr);
        std::fflush(stderr);
    }
    std::lock_guard lock(self.mutex_);
    self.lines_.push_back(std::move(line));
}

std::vector<std::string> ScanErrors::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

std::size_t ScanErrors::count() const {
    std::lock_guard lock(mutex_);
    return lines_.size();
}
