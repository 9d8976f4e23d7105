#pragma once

#include <vector>

#include "content_type.h"
#include "file_url.h"
#include "folder_contents.h"

namespace brisel::helper {

// A destination in the folder of `preferred` under a name that `contents`, the
// contents of that folder, reports free: `preferred` itself when it is free,
// otherwise the first free numbered sibling ("report 1.pdf", "Folder 1",
// "report 3.pdf" after a taken "report 2.pdf"). Never fails and reserves nothing: the caller's move reports
// a name taken in between.
FileURL uniqueDestinationURL(const FolderContents& contents, const FileURL& preferred);

// Whether the content type of the item at `url`, which lies in `folder`,
// conforms to one of `types`. An unreadable item, one without a type and an
// empty list all answer false.
bool contentTypeConforms(const FolderContents& folder, const FileURL& url, const std::vector<ContentType>& types);

}  // namespace brisel::helper
