#pragma once
// The six file types, and reading or writing any of them by type.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "lib/image/picture.h"

namespace image {

enum class FileType : uint8_t { Bmp, Dds, Jpeg, Png, Psd, Tga };

// What the file's first bytes say it is; TGA, which has no signature, is
// never guessed.
std::optional<FileType> sniff_type(std::span<const uint8_t> bytes);

// The type a file's extension names ("png", ".JPEG", "jif" ...), any case.
std::optional<FileType> type_from_extension(std::string_view extension);

ReadResult read_picture(FileType type, std::span<const uint8_t> bytes);

} // namespace image
