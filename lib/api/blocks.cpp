// Raw blocks: the compressor's top level without the file around it, and
// blocks read back through the DDS reader as a file of them would be.
#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "lib/dds/dds_file.h"
#include "lib/dds/formats_table.h"
#include "lib/image/dds_picture.h"
#include "lib/api/boundary.h"
#include "lib/api/compressor.h"
#include "skarvel/texture.h"

namespace skarvel {
namespace {

struct BlockName {
    std::string_view name;
    BlockFormat format;
};

// The first name of each format is its own; the others are what older
// tools call it.
constexpr std::array<BlockName, 13> kBlockNames = {{{"bc1", BlockFormat::bc1},
                                                    {"bc1a", BlockFormat::bc1a},
                                                    {"bc2", BlockFormat::bc2},
                                                    {"bc3", BlockFormat::bc3},
                                                    {"bc4", BlockFormat::bc4},
                                                    {"bc5", BlockFormat::bc5},
                                                    {"bc7", BlockFormat::bc7},
                                                    {"dxt1", BlockFormat::bc1},
                                                    {"dxt1a", BlockFormat::bc1a},
                                                    {"dxt3", BlockFormat::bc2},
                                                    {"dxt5", BlockFormat::bc3},
                                                    {"ati1", BlockFormat::bc4},
                                                    {"ati2", BlockFormat::bc5}}};

std::string lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string block_names()
{
    std::string names;
    for (const BlockName& entry : kBlockNames) {
        names += (names.empty() ? "" : ", ") + std::string(entry.name);
    }
    return names;
}

const dds_format::BlockFormat& table_entry(BlockFormat format)
{
    constexpr DdsFormat kIds[] = {DdsFormat::kDxt1, DdsFormat::kDxt1a, DdsFormat::kDxt3, DdsFormat::kDxt5,
                                  DdsFormat::kBc4,  DdsFormat::kBc5,   DdsFormat::kBc7};
    return *dds_format::find_format(kIds[static_cast<size_t>(format)]);
}

// A DDS file of one level of `blocks`, so that the reader, with its checks
// and its rules for what a format's texels mean, decodes them.
std::vector<uint8_t> single_level_file(std::span<const uint8_t> blocks, BlockFormat format, uint32_t width,
                                       uint32_t height)
{
    dds_file::HeaderChoice choice;
    choice.format = &table_entry(format);
    choice.width = static_cast<int32_t>(width);
    choice.height = static_cast<int32_t>(height);
    choice.dx10 = choice.format->legacy.flags == 0;
    const size_t header_bytes =
        sizeof dds_file::kMagic + dds_file::kHeaderBytes + (choice.dx10 ? dds_file::kDx10Bytes : 0);
    const size_t data_bytes = encoded_size(format, width, height);
    std::vector<uint8_t> file(header_bytes + data_bytes);
    std::copy(std::begin(dds_file::kMagic), std::end(dds_file::kMagic), file.begin());
    dds_file::serialise_header(dds_file::make_header(choice), &file[sizeof dds_file::kMagic]);
    if (choice.dx10) {
        dds_file::serialise_dx10_header(dds_file::make_dx10_header(choice),
                                        &file[sizeof dds_file::kMagic + dds_file::kHeaderBytes]);
    }
    std::copy_n(blocks.begin(), data_bytes, file.begin() + static_cast<ptrdiff_t>(header_bytes));
    return file;
}

} // namespace

Result<BlockFormat> parse_block_format(std::string_view name)
{
    const std::string wanted = lower(name);
    for (const BlockName& entry : kBlockNames) {
        if (wanted == entry.name) {
            return entry.format;
        }
    }
    return detail::error(Error::Code::invalid_argument,
                         "unknown block format \"" + std::string(name) + "\"; one of " + block_names());
}

std::string_view block_format_name(BlockFormat format)
{
    return kBlockNames[static_cast<size_t>(format)].name;
}

size_t block_bytes(BlockFormat format)
{
    return static_cast<size_t>(table_entry(format).block_bytes);
}

size_t encoded_size(BlockFormat format, uint32_t width, uint32_t height)
{
    return (size_t{width} + 3) / 4 * ((size_t{height} + 3) / 4) * block_bytes(format);
}

Result<std::vector<uint8_t>> encode_blocks(const PictureView& pixels, BlockFormat format, const EncodeOptions& options)
{
    return detail::guarded([&]() -> Result<std::vector<uint8_t>> {
        if (std::string problem = detail::view_problem(pixels); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        DdsWriteOptions dds;
        dds.format = surface_format(format);
        dds.effort = options.effort;
        dds.threads = options.threads;
        dds.srgb = options.srgb;
        dds.dither = options.dither;
        dds.mip_levels = 1;
        if (options.srgb && table_entry(format).dxgi_srgb == 0) {
            return detail::error(Error::Code::unsupported,
                                 std::string(block_format_name(format)) + " has no sRGB form");
        }
        const detail::CompressorInput input(pixels);
        Result<detail::CompressorOutput> run =
            detail::run_compressor(input, detail::compressor_request(dds, input.width(), input.height()),
                                   detail::compressor_options(dds), /*levels_only=*/true);
        if (!run) {
            return run.error();
        }
        return std::move(run->levels.front());
    });
}

Result<Picture> decode_blocks(std::span<const uint8_t> blocks, BlockFormat format, uint32_t width, uint32_t height)
{
    return detail::guarded([&]() -> Result<Picture> {
        if (width == 0 || height == 0) {
            return detail::error(Error::Code::invalid_argument,
                                 "the picture is empty (" + std::to_string(width) + "x" + std::to_string(height) + ")");
        }
        if (!image::sides_acceptable(width, height)) {
            return detail::error(Error::Code::too_large, image::kTooLargeReason);
        }
        const size_t needed = encoded_size(format, width, height);
        if (blocks.size() < needed) {
            return detail::error(Error::Code::unreadable,
                                 std::to_string(blocks.size()) + " bytes of " + std::string(block_format_name(format)) +
                                     " blocks are fewer than the " + std::to_string(needed) + " of " +
                                     std::to_string(width) + "x" + std::to_string(height) + " texels");
        }
        image::ReadResult read = image::dds::read(single_level_file(blocks, format, width, height));
        if (!read.ok()) {
            return detail::error(Error::Code::unreadable, read.error);
        }
        return detail::to_public(std::move(read.picture));
    });
}

} // namespace skarvel
