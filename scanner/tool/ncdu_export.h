#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "export_file.h"
#include "tarvo.h"

// Writes a scanned tree in ncdu's JSON export format (version 1.2), one item at a time while
// walking the handles, so the document never exists whole in memory.
//
// Each item carries its own sizes only, as ncdu expects. A tree of a disk-usage scan is written
// as ncdu writes its own: "asize" and "dsize" of every item, "ino", "hlnkc" and "nlink" for
// hard links (ncdu counts each inode once again), "notreg" for links and special files,
// "read_error" for folders that could not be listed and items that could not be examined, and
// folders not entered (other file systems, folders met again) as "excluded":"otherfs".
// A tree of the classic rules recorded one size, logical ("asize") or allocated ("dsize"); a
// folder's own is its total minus its children's, and an item below the root that is neither
// a folder nor bigger than 0 bytes is one the scan could not read (empty files are never
// recorded), so it is marked "read_error". A root that is not a folder is written inside its
// parent folder (of own size 0), since the format's top level must be a folder.
struct NcduExportSettings {
    std::string rootName;  // the format wants the root's absolute path
    bool allocatedSizes = false;
    std::int64_t timestamp = 0;  // seconds since the epoch, for the metadata block
};

// Stops early when token is cancelled (checked once per item) or a write fails.
ExportOutcome writeNcduExport(std::FILE* out, const FileNodeHandle* root, const NcduExportSettings& settings,
                              const CancellationToken* token);

// name as a JSON string: the bytes as they are, only '"', '\' and control characters escaped
// (names need not be UTF-8, and ncdu reads them back byte for byte).
std::string ncduJsonString(std::string_view name);
