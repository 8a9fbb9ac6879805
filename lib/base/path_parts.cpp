/*
 * Each function scans backward for the last separator or dot and returns either a position or a
 * view into the caller's text, which stays valid only while that text lives.
 */
#include "lib/base/path_parts.h"

char path_separator(PathStyle style)
{
    return style == PathStyle::Windows ? '\\' : '/';
}

std::string_view file_name_part(std::string_view path, PathStyle style)
{
    const size_t last = path.rfind(path_separator(style));
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

std::string_view directory_part(std::string_view path, PathStyle style)
{
    // Drops the file name's length from the end: "a/b/c.png" has 9 characters, and removing 5
    // gives "a/b/".
    return path.substr(0, path.size() - file_name_part(path, style).size());
}

size_t name_extension_dot(std::string_view name)
{
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 0 ? dot : std::string_view::npos;
}

std::string_view folder_part(std::string_view path, PathStyle style)
{
    const char separator = path_separator(style);
    // Checks positions size - 2 down to 0, so a final separator is passed over.
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i - 1] == separator)
            return path.substr(0, i);
    }
    return {};
}

std::string_view extension_part(std::string_view path)
{
    for (size_t i = path.size(); i-- > 1;) {
        if (path[i - 1] == '.')
            return path.substr(i);
    }
    return {};
}

size_t extension_dot(std::string_view path, PathStyle style)
{
    const char separator = path_separator(style);
    // A separator met before any dot means the last name has none: "a.b/c" gives npos.
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == separator)
            return std::string_view::npos;
        if (path[i] == '.')
            return i > 0 ? i : std::string_view::npos;
    }
    return std::string_view::npos;
}
