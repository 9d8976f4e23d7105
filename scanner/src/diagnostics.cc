#include "diagnostics.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

void writeDiagnosticLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    line.append(text);
    line.push_back('\n');
    // One stdio call holds the stream's lock for the whole line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void DiagnosticSink::report(std::string_view line, const DiagnosticFacts& facts) const {
    if (callback_ == nullptr) {
        writeDiagnosticLine(line);
        return;
    }
    // The callback takes C strings.
    const std::string text(line);
    const std::string path(facts.path);
    TarvoDiagnostic diagnostic{};
    diagnostic.size = sizeof diagnostic;
    diagnostic.errorNumber = facts.errorNumber;
    diagnostic.path = path.c_str();
    diagnostic.operation = facts.operation;
    diagnostic.line = text.c_str();
    callback_(&diagnostic, context_);
}

DiagnosticFacts factsOf(const std::exception& error, std::string_view path) {
    DiagnosticFacts facts{path, Operation::scan, 0};
    if (const auto* failed = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // Beside the walk's own calls, the scan asks std::filesystem only for items' status.
        const auto* call = dynamic_cast<const FailedCall*>(failed);
        facts.operation = call != nullptr ? call->operation() : Operation::stat;
        if (!failed->path1().empty()) facts.path = failed->path1().native();
    }
    if (const auto* system = dynamic_cast<const std::system_error*>(&error)) {
        const std::error_category& category = system->code().category();
        if (category == std::generic_category() || category == std::system_category()) {
            facts.errorNumber = system->code().value();
        }
    } else if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) {
        facts.errorNumber = ENOMEM;
    }
    return facts;
}

FailedCall::FailedCall(const char* operation, const std::string& what, const std::string& path, int error)
    : std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category())),
      operation_(operation) {}

std::string errorText(int error) {
    char buffer[256];
    // The GNU strerror_r answers a pointer that may or may not be the buffer.
    return ::strerror_r(error, buffer, sizeof buffer);
}
