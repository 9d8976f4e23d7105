#include "report_data.h"

#include <ctime>
#include <nlohmann/json.hpp>

#include "terminal_text.h"

namespace {

nlohmann::json nodeJson(const ReportNode& node) {
    nlohmann::json json =
        nlohmann::json::array({node.name, node.size, node.apparentSize, node.diskUsage, node.itemCount, node.flags});
    if (!node.children.empty()) {
        nlohmann::json children = nlohmann::json::array();
        for (const ReportNode& child : node.children) children.push_back(nodeJson(child));
        json.push_back(std::move(children));
    }
    return json;
}

std::string isoTime(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "";
    if (::gmtime_r(&time, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The characters that could end a <script> element or open a comment, as JSON escapes. They
// only occur inside strings, where the escapes mean the same.
std::string scriptSafe(const std::string& json) {
    std::string text;
    text.reserve(json.size());
    for (const char c : json) {
        switch (c) {
            case '<':
                text += "\\u003c";
                break;
            case '>':
                text += "\\u003e";
                break;
            case '&':
                text += "\\u0026";
                break;
            default:
                text += c;
        }
    }
    return text;
}

}  // namespace

std::string reportDataJson(const ReportTree& tree, const ScanFacts& facts) {
    // Depth-first recursion: a report's tree is as deep as the scanned one, which path length
    // limits to some thousands of levels; nlohmann's own serializer recurses the same way.
    nlohmann::json json = {
        {"sizeShown", tree.apparentSizes ? "apparent" : "disk"},
        {"host", escapedForTerminal(facts.hostName)},
        {"time", isoTime(facts.scanTime)},
        {"unreadable", tree.unreadableCount},
        {"minShare", facts.minShare},
        {"maxPerFolder", facts.maxPerFolder},
        {"root", nodeJson(tree.root)},
    };
    return scriptSafe(json.dump());
}
