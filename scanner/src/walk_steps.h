#pragma once

// Steps that both walks take for one folder: opening it for listing, naming its entries, and
// putting its finished child list in order.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "cancellation_token.h"
#include "file_node.h"
#include "platform/directory_listing.h"

// An open directory listing; sub-directories are found relative to it, so it stays open
// until every one of them has been opened.
using DirectoryStream = std::unique_ptr<platform::DirectoryListing>;

inline bool isCancelled(const CancellationToken* token) { return token != nullptr && token->isCancelled(); }

// Opens a directory for listing, relative to its open parent (or to the working folder with
// AT_FDCWD); a refusal for lack of permission answers null, as an empty listing. Other
// failures throw a FailedCall (a std::filesystem::filesystem_error) of Operation::open.
DirectoryStream openDirectory(int parentFd, const char* name, const std::string& path);

// Names are listed and measured in batches of this many; room for a batch's names is made up
// front for names of typical length.
constexpr std::size_t kBatchSize = 64;
constexpr std::size_t kBatchBytes = kBatchSize * 24;

// The listing's next name (valid until the following call), or null at its end. Throws
// a FailedCall of Operation::list, naming path, when the listing cannot advance.
const char* nextName(platform::DirectoryListing& listing, const std::string& path);

// The platform's path-append rule: one "/" between, none added after a trailing "/".
std::string joinPath(std::string_view directory, std::string_view name);

// Puts a folder's children in the child order (larger first, then path bytes as unsigned
// values) and gives back room left over in the list.
void finishChildren(FileNode& folder);
