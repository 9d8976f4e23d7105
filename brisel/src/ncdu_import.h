#pragma once

#include <string>

#include "size_tree.h"

struct NcduImportSettings {
    bool allocatedSizes = false;      // read "dsize" rather than "asize"
    bool countDirectorySize = false;  // add a folder's own size to its total
};

struct NcduImport {
    NodeId top = kNoNode;   // kNoNode on failure
    std::string errorText;  // one line: what is wrong with the file
};

// Reads an ncdu JSON export (version 1, as `tarvo -o` and `ncdu -o` write it) into `tree`.
// Names are byte strings: ones that are not UTF-8 are read back byte for byte.
NcduImport importNcduExport(const std::string& fileName, const NcduImportSettings& settings, SizeTree& tree);

// The byte-exact stand-ins that let names which are not UTF-8 through a UTF-8 JSON parser:
// each byte that is not part of a valid UTF-8 sequence becomes the private-use character
// U+10FF00 plus the byte, and a real character of that range has its bytes taken one by one,
// so that restoreRawBytes(protectRawBytes(x)) == x for every x.
std::string protectRawBytes(std::string_view text);
std::string restoreRawBytes(std::string_view text);
void restoreRawBytesInPlace(std::string& text);
