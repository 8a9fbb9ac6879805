#pragma once
// The one place where a path text is taken apart. Pure functions over the
// text: no shared buffer, no file system, no current directory.

#include <string_view>

// Which separator the helpers recognise. Native is '/' on Linux, which has
// no drive letters; Windows is '\' with drive letters, kept for the texts
// that the settings file and older logs carry.
enum class PathStyle { Native, Windows };

char path_separator(PathStyle style);

// The part after the last separator ("c.png" of "a/b/c.png"; all of "c.png").
std::string_view file_name_part(std::string_view path, PathStyle style = PathStyle::Native);

// Everything before the last name, its separator kept ("a/b/" of "a/b/c.png";
// "/" of "/c.png"; empty for a bare name).
std::string_view directory_part(std::string_view path, PathStyle style = PathStyle::Native);

// The last dot of a file name, unless the name starts with it (".bashrc"
// has no extension); npos when there is none.
size_t name_extension_dot(std::string_view name);

// Up to and including the last separator before the final character ("a/b/"
// of "a/b/c.png" and of "a/b/c/"); empty when there is none.
std::string_view folder_part(std::string_view path, PathStyle style = PathStyle::Native);

// The part after the last dot that is not the text's first character, which
// separators do not stop ("png" of "a.b/c.png"); empty when there is none.
std::string_view extension_part(std::string_view path);

// The position of the last name's last dot, or npos; a dot that starts the
// whole text does not count (".png" is a name, not an extension).
size_t extension_dot(std::string_view path, PathStyle style = PathStyle::Native);
