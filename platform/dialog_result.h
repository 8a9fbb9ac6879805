#pragma once
// The Open dialog's result for a multiple selection: the folder, then each
// name, every text ending in a zero, closed by an empty text. Both backends
// write it with compose_selection and the conversion reads it back with
// read_selection, so the format has this one home.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder as the result's first text gives it: without its last
// separator, "/" for the root, "" for a bare name.
std::string selection_folder(std::string_view path);

// "folder\0name\0name\0" for paths of one folder: the result without its
// closing empty text.
std::string compose_selection(const std::vector<std::string>& paths);

struct SelectionTexts {
    std::vector<std::string> texts; // at least one, maybe empty
    size_t end = 0;                 // where the closing empty text is, or `capacity`
};

// The texts up to the closing empty text, never reading past `capacity`
// even when the zeros are missing. A single path gives one text.
SelectionTexts read_selection(const char* buffer, size_t capacity);

} // namespace platform
