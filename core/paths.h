#pragma once
// The desktop program's path operations, as its design gives them; the
// text rules themselves are core/path_parts.h, which new code calls.
//
// Results of get_folder (text rule), get_file_name and get_extension live in
// one shared result buffer that the next such call overwrites: copy a result
// before calling again. Nothing is ever cut: the buffers grow to the text.

#include <cstdint>

#include "lib/base/path_parts.h"

// The folder part, ending with a separator. May make `path` the current
// directory when it names an existing folder (that is the folder test).
const char* get_folder(const char* path, PathStyle style = PathStyle::Native);
// The part after the last separator.
const char* get_file_name(const char* path, PathStyle style = PathStyle::Native);
// The part after the last dot (separators do not stop the scan), or nullptr.
const char* get_extension(const char* path);
// Cuts the text in place at the dot of its last component's extension.
char* strip_extension(char* path, PathStyle style = PathStyle::Native);
// Low 32 bits of the file's size; 0 when unknown or when all 32 bits are set.
uint32_t get_file_size(const char* path);

// Gives back the shared result buffer (at shutdown); a later call makes it again.
void release_path_buffer();
