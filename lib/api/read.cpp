// Reading pictures: the file's type from its first bytes, the project's
// readers for the pixels, and the DDS reader's header for the facts only a
// DDS file has.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "lib/dds/dds_reader.h"
#include "lib/image/file_type.h"
#include "lib/api/boundary.h"
#include "skarvel/texture.h"

namespace skarvel {
namespace {

// This message is used only when no signature matched and the file's name does not end in a TGA
// extension.
constexpr const char* kUnknownType = "not a BMP, DDS, JPEG, PNG, PSD or TGA file";

FileType public_type(image::FileType type)
{
    switch (type) {
    case image::FileType::Bmp: return FileType::bmp;
    case image::FileType::Dds: return FileType::dds;
    case image::FileType::Jpeg: return FileType::jpeg;
    case image::FileType::Png: return FileType::png;
    case image::FileType::Psd: return FileType::psd;
    case image::FileType::Tga: return FileType::tga;
    }
    // These returns after the switches are reached only for a value outside the listed
    // enumerators.
    return FileType::png;
}

Layout public_layout(image::Layout layout)
{
    switch (layout) {
    case image::Layout::Single: return Layout::single;
    case image::Layout::CubeMap: return Layout::cube_map;
    case image::Layout::Array: return Layout::array;
    case image::Layout::Volume: return Layout::volume;
    }
    return Layout::single;
}

Result<std::vector<uint8_t>> file_bytes(const std::filesystem::path& path)
{
    const auto close = [](std::FILE* f) { std::fclose(f); };
    std::unique_ptr<std::FILE, decltype(close)> file(std::fopen(path.c_str(), "rb"), close);
    if (!file) {
        return detail::error(Error::Code::io, "cannot open " + path.string() + ": " + std::strerror(errno));
    }
    std::vector<uint8_t> bytes;
    // The file is read in 64 KiB stack chunks until fread returns 0. ferror then tells a read
    // failure apart from the end of the file.
    uint8_t chunk[1 << 16];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file.get())) {
        return detail::error(Error::Code::io, "cannot read " + path.string() + ": " + std::strerror(errno));
    }
    return bytes;
}

void add_dds_facts(std::span<const uint8_t> bytes, ImageFacts& facts)
{
    dds_reader::Info info;
    // The DDS header is parsed a second time here just for these facts. If that parse fails, the
    // facts keep their defaults and the already decoded picture is still returned.
    if (dds_reader::read_info(bytes.data(), bytes.size(), info) == dds_reader::Error::None) {
        facts.surface_format = info.format.name;
        facts.dx10_header = info.dx10_header;
    }
}

// TGA files have no signature: taken for one when nothing else matches.
// Only a file that says it is one (`named_tga`) gets the TGA reader's own
// reason when that fails; any other is of no type we know.
Result<Image> load(std::span<const uint8_t> bytes, bool named_tga)
{
    const std::optional<image::FileType> sniffed = image::sniff_type(bytes);
    const image::FileType type = sniffed.value_or(image::FileType::Tga);
    image::ReadResult read = image::read_picture(type, bytes);
    if (!read.ok()) {
        const Error::Code code =
            read.error == image::kTooLargeReason ? Error::Code::too_large : Error::Code::unreadable;
        return detail::error(code, sniffed || named_tga ? read.error : kUnknownType);
    }
    Image out;
    ImageFacts& facts = out.facts;
    facts.type = public_type(type);
    facts.bits_per_pixel = read.facts.bits_per_pixel;
    facts.palette_colours = read.facts.palette_colours;
    // The reader counts only the mipmaps below the top, so 9 mipmaps give 10 levels.
    facts.mip_levels = read.facts.mipmaps + 1;
    facts.layout = public_layout(read.facts.layout);
    facts.alpha_in_file = read.facts.alpha_in_file;
    if (type == image::FileType::Dds) {
        add_dds_facts(bytes, facts);
    }
    out.picture = detail::to_public(std::move(read.picture));
    // Size, channels, sample type and sRGB are read from the converted public picture, so they
    // describe what the caller receives.
    facts.width = out.picture.width;
    facts.height = out.picture.height;
    facts.channels = out.picture.channels;
    facts.sample_type = out.picture.type;
    facts.srgb = out.picture.srgb;
    return out;
}

} // namespace

std::string_view file_type_name(FileType type)
{
    // This lookup indexes by the enum's value, so the names must stay in FileType's order.
    constexpr std::string_view kNames[] = {"BMP", "DDS", "JPEG", "PNG", "PSD", "TGA"};
    return kNames[static_cast<size_t>(type)];
}

Result<Image> load_image(const std::filesystem::path& path)
{
    return detail::guarded([&]() -> Result<Image> {
        Result<std::vector<uint8_t>> bytes = file_bytes(path);
        if (!bytes) {
            return bytes.error();
        }
        // A TGA extension only decides which error message is kept. Type detection still comes
        // from the bytes.
        const bool named_tga = image::type_from_extension(path.extension().string()) == image::FileType::Tga;
        Result<Image> loaded = load(*bytes, named_tga);
        if (!loaded) {
            // Reader errors get the path put in front. Errors from file_bytes already name the
            // path and are returned unchanged.
            return detail::error(loaded.error().code, path.string() + ": " + loaded.error().message);
        }
        return loaded;
    });
}

Result<Image> load_image(std::span<const uint8_t> bytes)
{
    // Bytes carry no file name, so a failed TGA guess always reports kUnknownType.
    return detail::guarded([&]() -> Result<Image> { return load(bytes, /*named_tga=*/false); });
}

Result<Picture> read_image(const std::filesystem::path& path)
{
    Result<Image> loaded = load_image(path);
    if (!loaded) {
        return loaded.error();
    }
    return std::move(loaded->picture);
}

Result<Picture> read_image(std::span<const uint8_t> bytes)
{
    Result<Image> loaded = load_image(bytes);
    if (!loaded) {
        return loaded.error();
    }
    return std::move(loaded->picture);
}

Result<ImageFacts> image_info(const std::filesystem::path& path)
{
    // Facts come from a full load, so the whole picture is decoded even when only the facts are
    // wanted.
    Result<Image> loaded = load_image(path);
    if (!loaded) {
        return loaded.error();
    }
    return std::move(loaded->facts);
}

Result<ImageFacts> image_info(std::span<const uint8_t> bytes)
{
    Result<Image> loaded = load_image(bytes);
    if (!loaded) {
        return loaded.error();
    }
    return std::move(loaded->facts);
}

} // namespace skarvel
