#include "report_page.h"

#include <optional>

#include "report_assets.h"

namespace {

std::optional<std::string_view> partNamed(std::string_view name, std::string_view dataJson) {
    if (name == "STYLE") return embedded::kReportStyle;
    if (name == "LAYOUT") return embedded::kTreemapLayout;
    if (name == "LAYOUTLICENCE") return embedded::kTreemapLayoutLicence;
    if (name == "SCRIPT") return embedded::kReportScript;
    if (name == "DATA") return dataJson;
    return std::nullopt;
}

}  // namespace

bool writeReportPage(std::FILE* out, std::string_view dataJson, const CancellationToken* token) {
    // The page template names its parts as @NAME@; the data goes in last, so nothing in it is
    // ever read as a name.
    std::string_view page = embedded::kReportPage;
    while (!page.empty()) {
        const std::size_t open = page.find('@');
        const std::size_t close = open == std::string_view::npos ? open : page.find('@', open + 1);
        const std::size_t upTo = close == std::string_view::npos ? page.size() : open;
        std::fwrite(page.data(), 1, upTo, out);
        if (close == std::string_view::npos) break;
        if (isTokenCancelled(token)) return false;
        const auto part = partNamed(page.substr(open + 1, close - open - 1), dataJson);
        if (!part) {
            // An '@' of the page's own text.
            std::fputc('@', out);
            page.remove_prefix(open + 1);
            continue;
        }
        std::fwrite(part->data(), 1, part->size(), out);
        page.remove_prefix(close + 1);
    }
    return std::fflush(out) == 0 && std::ferror(out) == 0;
}
