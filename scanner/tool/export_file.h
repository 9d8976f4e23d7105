#pragma once

#include <cstdio>
#include <string>

// How writing an export (the ncdu format, the report) into its file ended.
enum class ExportOutcome { written, cancelled, writeFailed };

// Where an export goes. A regular FILE (or a new one) is written through a temporary file
// beside it and renamed into place only when the whole export was written, so a failed or
// cancelled export leaves no partial file and never harms an earlier one. Standard output
// ("-"), and a FIFO or a device, which there is nothing to replace of, are written in place.
class ExportFile {
public:
    ExportFile() = default;
    ~ExportFile();  // an export not committed is removed
    ExportFile(const ExportFile&) = delete;
    ExportFile& operator=(const ExportFile&) = delete;

    // Answers 0, or the errno value of why FILE cannot be written.
    int open(const std::string& name);
    std::FILE* stream() const { return file_; }
    const std::string& name() const { return name_; }
    // The temporary file's name (empty when written in place), for a signal's last cleanup.
    const std::string& temporaryName() const { return temporaryName_; }

    // Flushes, closes and renames into place; answers 0 or the errno value of the failure
    // (the temporary file is then removed).
    int commit();
    // Whether commit succeeded: the export is whole and in place.
    bool committed() const { return committed_; }
    // Closes and removes the temporary file, leaving FILE as it was.
    void discard();

private:
    std::string name_;
    std::string temporaryName_;
    std::FILE* file_ = nullptr;
    bool isStdout_ = false;
    bool committed_ = false;
};
