#pragma once
// Reads a dialog record's filter back the way a dialog does: description /
// pattern pairs, each text ending in a zero, the list closed by an empty
// text.

#include <string>
#include <vector>

namespace ui_test {

struct FilterEntry {
    std::string description;           // "Portable Network Graphics (*.png)"
    std::vector<std::string> patterns; // "*.png"; "*.jpg", "*.jif", "*.jpeg"
};

// Splits "*.jpg;*.jif;*.jpeg" at its semicolons; empty parts are dropped.
inline std::vector<std::string> split_filter_patterns(const std::string& patterns)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : patterns) {
        if (c == ';') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part.push_back(c);
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// The entries in order, so entry i has the filter index i + 1. A trailing
// description without its pattern text is not an entry.
inline std::vector<FilterEntry> filter_to_list(const char* filter)
{
    std::vector<FilterEntry> entries;
    if (filter == nullptr) {
        return entries;
    }
    const char* cursor = filter;
    while (*cursor != '\0') {
        std::string description(cursor);
        cursor += description.size() + 1;
        if (*cursor == '\0') {
            break;
        }
        std::string patterns(cursor);
        cursor += patterns.size() + 1;
        entries.push_back(FilterEntry{std::move(description), split_filter_patterns(patterns)});
    }
    return entries;
}

} // namespace ui_test
