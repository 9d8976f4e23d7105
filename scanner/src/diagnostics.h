#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

#include "../include/tarvo.h"

// The words of TarvoDiagnostic's operation, as the header lists them.
struct Operation {
    static constexpr const char* stat = "stat";
    static constexpr const char* access = "access";
    static constexpr const char* open = "open";
    static constexpr const char* list = "list";
    static constexpr const char* scan = "scan";
};

// What a diagnostic line is about, for the value a callback receives.
struct DiagnosticFacts {
    std::string_view path;  // the item concerned; empty when there is none
    const char* operation = Operation::scan;
    int errorNumber = 0;  // errno; 0 when none applies
};

// Where one scan's diagnostics go: to the callback of its options as values, or by default to
// stderr as lines. Each scan has its own, made by its entry; it holds nothing that changes, so
// every walking thread reports through it at once.
class DiagnosticSink {
public:
    DiagnosticSink() = default;  // stderr
    DiagnosticSink(TarvoDiagnosticCallback callback, void* context) : callback_(callback), context_(context) {}

    // line is the text of stderr's line, without its newline.
    void report(std::string_view line, const DiagnosticFacts& facts) const;

private:
    TarvoDiagnosticCallback callback_ = nullptr;
    void* context_ = nullptr;
};

// The facts of an error caught as an exception: the failed call a FailedCall names, the path
// and errno a filesystem_error carries, ENOMEM for memory; path stands in when it names none.
DiagnosticFacts factsOf(const std::exception& error, std::string_view path);

// A system call on an item that failed where the walk cannot go on: a filesystem_error, whose
// text is the same, that also says which call failed.
class FailedCall : public std::filesystem::filesystem_error {
public:
    FailedCall(const char* operation, const std::string& what, const std::string& path, int error);
    const char* operation() const noexcept { return operation_; }

private:
    const char* operation_;
};

// Writes one diagnostic line (a newline is appended) to stderr in a single write and flushes,
// so lines from different walking threads never interleave. A scan's lines go through its
// DiagnosticSink; this is for the entries that run outside any scan.
void writeDiagnosticLine(std::string_view text);

// The system's text for an errno value, safe to call from any thread.
std::string errorText(int error);
