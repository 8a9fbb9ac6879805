/*
 * Maps a file's first bytes or its extension to one of the six file types, and hands the bytes to
 * the reader for a given type. sniff_type asks each format's signature check in turn and answers
 * with the first that accepts; it has no TGA check, so TGA is reached only through
 * type_from_extension or a caller-chosen type. read_picture is a plain dispatch: the type alone
 * picks the reader, and nothing checks that the bytes match it.
 */
#include "lib/image/file_type.h"

#include <cctype>
#include <string>

#include "lib/image/bmp.h"
#include "lib/image/dds_picture.h"
#include "lib/image/jpeg.h"
#include "lib/image/png.h"
#include "lib/image/psd.h"
#include "lib/image/tga.h"

namespace image {

std::optional<FileType> sniff_type(std::span<const uint8_t> bytes)
{
    // The first check that accepts wins, so this order decides any file that two checks would both
    // accept.
    if (dds::looks_like(bytes))
        return FileType::Dds;
    if (png::looks_like(bytes))
        return FileType::Png;
    if (jpeg::looks_like(bytes))
        return FileType::Jpeg;
    if (psd::looks_like(bytes))
        return FileType::Psd;
    if (bmp::looks_like(bytes))
        return FileType::Bmp;
    return std::nullopt;
}

std::optional<FileType> type_from_extension(std::string_view extension)
{
    // Only one leading dot is dropped: "..png" becomes ".png" and matches nothing.
    if (!extension.empty() && extension.front() == '.')
        extension.remove_prefix(1);
    std::string lower(extension);
    // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
    // which it does not accept.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "bmp")
        return FileType::Bmp;
    if (lower == "dds")
        return FileType::Dds;
    if (lower == "jpg" || lower == "jpeg" || lower == "jif")
        return FileType::Jpeg;
    if (lower == "png")
        return FileType::Png;
    if (lower == "psd")
        return FileType::Psd;
    if (lower == "tga")
        return FileType::Tga;
    return std::nullopt;
}

ReadResult read_picture(FileType type, std::span<const uint8_t> bytes)
{
    switch (type) {
    case FileType::Bmp: return bmp::read(bytes);
    case FileType::Dds: return dds::read(bytes);
    case FileType::Jpeg: return jpeg::read(bytes);
    case FileType::Png: return png::read(bytes);
    case FileType::Psd: return psd::read(bytes);
    case FileType::Tga: return tga::read(bytes);
    }
    // Reached only by a value outside the six enumerators, such as an integer cast to FileType.
    return read_failure("not a supported format");
}

} // namespace image
