#include "platform/dialog_result.h"

#include <cstring>

#include "lib/base/path_parts.h"

namespace platform {

std::string selection_folder(std::string_view path)
{
    const std::string_view name = file_name_part(path);
    const size_t slash = path.size() - name.size();
    if (slash == 0)
        return std::string();
    return std::string(path.substr(0, slash == 1 ? 1 : slash - 1));
}

std::string compose_selection(const std::vector<std::string>& paths)
{
    if (paths.empty())
        return std::string();
    std::string text = selection_folder(paths.front()) + '\0';
    for (const std::string& path : paths) {
        text += file_name_part(path);
        text += '\0';
    }
    return text;
}

SelectionTexts read_selection(const char* buffer, size_t capacity)
{
    SelectionTexts result;
    if (buffer == nullptr)
        return result;
    size_t position = 0;
    do {
        const size_t length = strnlen(buffer + position, capacity - position);
        result.texts.emplace_back(buffer + position, length);
        position += length + 1;
    } while (position < capacity && buffer[position] != '\0');
    result.end = position;
    return result;
}

} // namespace platform
