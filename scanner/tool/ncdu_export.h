#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "tarvo.h"

// Writes a scanned tree in ncdu's JSON export format (version 1.2), one item at a time while
// walking the handles, so the document never exists whole in memory.
//
// Each item carries its own size only, as ncdu expects: a file its measured size, a folder its
// total minus its children's. The scan recorded either logical sizes (written as "asize") or
// allocated ones ("dsize"). An item below the root that is neither a folder nor bigger than 0
// bytes is one the scan could not read (empty files are never recorded), so it is marked
// "read_error". A root that is not a folder is written inside its parent folder (of own size
// 0), since the format's top level must be a folder.
struct NcduExportSettings {
    std::string rootName;  // the format wants the root's absolute path
    bool allocatedSizes = false;
    std::int64_t timestamp = 0;  // seconds since the epoch, for the metadata block
};

enum class NcduExportOutcome { written, cancelled, writeFailed };

// Stops early when token is cancelled (checked once per item) or a write fails.
NcduExportOutcome writeNcduExport(std::FILE* out, const FileNodeHandle* root,
                                  const NcduExportSettings& settings,
                                  const CancellationToken* token);

// name as a JSON string: the bytes as they are, only '"', '\' and control characters escaped
// (names need not be UTF-8, and ncdu reads them back byte for byte).
std::string ncduJsonString(std::string_view name);
