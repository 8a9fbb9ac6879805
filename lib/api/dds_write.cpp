// DDS files and mip-map chains, through the compressor as skarvel-cli
// calls it, with the command line's checks of options that contradict
// each other.
#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

#include "lib/base/atomic_output.h"
#include "lib/dds/formats_table.h"
#include "lib/api/boundary.h"
#include "lib/api/compressor.h"
#include "skarvel/texture.h"

namespace skarvel {
namespace {

// parse_mip_filter casts a name's index straight to MipFilter, so this order must follow the
// enum's values: "box" is 0 and "mitchell" is 4.
constexpr std::array<std::string_view, 5> kFilterNames = {"box", "triangle", "kaiser", "lanczos", "mitchell"};

// The table's entry of a chosen format; null for automatic, whose two
// formats (DXT3, A8R8G8B8) take every option.
const dds_format::BlockFormat* chosen_entry(const DdsWriteOptions& options)
{
    // The format goes through compressor_options first, so the entry looked up is the one the
    // compressor will actually be given.
    const DdsOptions o = detail::compressor_options(options);
    return dds_format::find_format(o.format);
}

// What skarvel-cli refuses before any picture is read, in the library's words.
std::string options_problem(const DdsWriteOptions& options)
{
    // The range checks come before the table lookup, so they hold for the automatic format too.
    if (options.mip_levels < 0) {
        return "mip_levels counts the levels, the top one included: 0 or more, not " +
               std::to_string(options.mip_levels);
    }
    // keep_coverage is checked only when it is set; an unset one takes no reference and passes.
    if (options.keep_coverage && (*options.keep_coverage < 0 || *options.keep_coverage > 255)) {
        return "keep_coverage takes an alpha reference from 0 to 255, not " + std::to_string(*options.keep_coverage);
    }
    // The checks past this point need a chosen format's entry, so the automatic format returns
    // with no problem here.
    const dds_format::BlockFormat* f = chosen_entry(options);
    if (f == nullptr) {
        return {};
    }
    // When both alpha options are set, the message names alpha_threshold.
    if ((options.alpha_threshold || options.keep_coverage) && !dds_format::keeps_alpha(*f)) {
        return std::string(options.alpha_threshold ? "alpha_threshold" : "keep_coverage") +
               " needs a format with alpha (" + dds_format::format_names_where(dds_format::keeps_alpha) + "); " +
               f->name + " has none";
    }
    // This check compares the enum itself, not the table entry, so it only catches a format chosen
    // as bc4.
    if (options.normal_map && options.format == SurfaceFormat::bc4) {
        return "normal_map needs two or more channels; bc4 keeps one (bc5 keeps the two of a normal map)";
    }
    if (options.srgb && !dds_format::has_srgb(*f)) {
        return "srgb needs a colour format with an sRGB form (" + dds_format::format_names_where(dds_format::has_srgb) +
               "); " + f->name + " has none";
    }
    // A table entry whose dxgi is 0 is taken to have no DXGI format, so no DX10 header can name
    // it.
    if (options.dx10 && f->dxgi == 0) {
        return std::string("dx10: ") + f->name + " has no DXGI format";
    }
    return {};
}

// Options are checked before the compressor runs. The request takes the input's sides after any
// conversion, and only the whole file is kept (levels_only false).
Result<std::vector<uint8_t>> write_input(const detail::CompressorInput& input, const DdsWriteOptions& options)
{
    if (std::string problem = options_problem(options); !problem.empty()) {
        return detail::error(Error::Code::invalid_argument, std::move(problem));
    }
    Result<detail::CompressorOutput> run =
        detail::run_compressor(input, detail::compressor_request(options, input.width(), input.height()),
                               detail::compressor_options(options), /*levels_only=*/false);
    if (!run) {
        return run.error();
    }
    return std::move(run->file);
}

Result<void> stream_input(const detail::CompressorInput& input, const DdsWriteOptions& options, const ByteSink& sink)
{
    // Option problems come before the missing-sink check, so a caller with both gets the option
    // message.
    if (std::string problem = options_problem(options); !problem.empty()) {
        return detail::error(Error::Code::invalid_argument, std::move(problem));
    }
    if (!sink) {
        return detail::error(Error::Code::invalid_argument, "no sink to write the DDS file to");
    }
    return detail::stream_compressor(input, detail::compressor_request(options, input.width(), input.height()),
                                     detail::compressor_options(options), sink);
}

// The channel count is checked before the byte count because size_bytes depends on it. For
// example, 4x2 pixels with 3 channels of 8-bit samples need 24 bytes.
std::string picture_problem(const Picture& picture)
{
    if (picture.width == 0 || picture.height == 0) {
        return "the picture is empty";
    }
    if (picture.channels < 1 || picture.channels > 4) {
        return "pictures have 1 to 4 channels, not " + std::to_string(picture.channels);
    }
    if (picture.samples.size() != picture.size_bytes()) {
        return "the picture's samples (" + std::to_string(picture.samples.size()) + " bytes) do not fill its " +
               std::to_string(picture.width) + "x" + std::to_string(picture.height) + " pixels";
    }
    return {};
}

// The compressor's levels arrive as 4-channel RGBA, so each level is built as 4 channels first and
// then brought back to the source's count. A 1-channel grey picture gives 1-channel levels.
Picture level_picture(std::vector<uint8_t>&& rgba, uint32_t width, uint32_t height, uint32_t channels, bool srgb)
{
    image::Picture level;
    level.width = width;
    level.height = height;
    level.channels = 4;
    level.srgb = srgb;
    level.samples = std::move(rgba);
    if (channels != 4) {
        level = image::with_channels(level, channels);
    }
    return detail::to_public(std::move(level));
}

} // namespace

std::string_view version()
{
    return SKARVEL_VERSION;
}

std::string_view surface_format_name(SurfaceFormat format)
{
    // Automatic has no table entry (chosen_entry gives null), so it is answered here before the
    // dereference below.
    if (format == SurfaceFormat::automatic) {
        return "automatic";
    }
    DdsWriteOptions options;
    options.format = format;
    return chosen_entry(options)->name;
}

Result<MipFilter> parse_mip_filter(std::string_view name)
{
    std::string wanted(name);
    // Matching ignores case, so "Lanczos" becomes "lanczos", matches index 3 and returns MipFilter
    // 3. Going through unsigned char keeps tolower's argument in range for bytes above 127.
    std::transform(wanted.begin(), wanted.end(), wanted.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (size_t i = 0; i < kFilterNames.size(); ++i) {
        if (wanted == kFilterNames[i]) {
            return static_cast<MipFilter>(i);
        }
    }
    return detail::error(Error::Code::invalid_argument, "unknown mip filter \"" + std::string(name) +
                                                            "\"; one of box, triangle, kaiser, lanczos, mitchell");
}

Result<void> choose_format(DdsWriteOptions& options, std::string_view name)
{
    // Both plain names and DXGI names resolve through the table. An unknown name gives no entry.
    const dds_format::NamedFormat named = dds_format::format_from_name(name);
    const dds_format::BlockFormat* entry = dds_format::find_format(named.format);
    if (entry == nullptr) {
        return detail::error(Error::Code::invalid_argument, "unknown DDS format \"" + std::string(name) +
                                                                "\"; one of " + dds_format::format_names() +
                                                                ", or a DXGI name such as BC1_UNORM or BC3_UNORM_SRGB");
    }
    // This scans the enum values 1 through r5g6b5 for the one whose name is the entry's name. If
    // none matches, options.format keeps its earlier value.
    for (uint8_t f = 1; f <= static_cast<uint8_t>(SurfaceFormat::r5g6b5); ++f) {
        if (surface_format_name(static_cast<SurfaceFormat>(f)) == entry->name) {
            options.format = static_cast<SurfaceFormat>(f);
        }
    }
    // These flags are only ever turned on, never off. BC3_UNORM_SRGB sets both srgb and dx10,
    // while a plain name leaves whatever the caller set before.
    options.srgb = options.srgb || named.srgb;
    options.dx10 = options.dx10 || named.dxgi;
    return {};
}

Result<std::vector<uint8_t>> write_dds(const Picture& picture, const DdsWriteOptions& options)
{
    return detail::guarded([&]() -> Result<std::vector<uint8_t>> {
        // The picture is checked before CompressorInput converts it. The temporary input lives
        // until write_input returns, so the borrowed or converted rows stay valid through the
        // compressor run.
        if (std::string problem = picture_problem(picture); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        return write_input(detail::CompressorInput(picture), options);
    });
}

Result<std::vector<uint8_t>> write_dds(const PictureView& pixels, const DdsWriteOptions& options)
{
    return detail::guarded([&]() -> Result<std::vector<uint8_t>> {
        // view_problem must pass before CompressorInput is built, because its constructor requires
        // a view that has passed that check.
        if (std::string problem = detail::view_problem(pixels); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        return write_input(detail::CompressorInput(pixels), options);
    });
}

Result<void> write_dds(const PictureView& pixels, const DdsWriteOptions& options, const ByteSink& sink)
{
    return detail::guarded([&]() -> Result<void> {
        if (std::string problem = detail::view_problem(pixels); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        // This is the streaming form: the file goes to the sink as the compressor produces it,
        // with nothing gathered in memory here.
        return stream_input(detail::CompressorInput(pixels), options, sink);
    });
}

Result<void> write_dds_file(const Picture& picture, const std::filesystem::path& path, const DdsWriteOptions& options)
{
    return detail::guarded([&]() -> Result<void> {
        // The whole file is built in memory first, so a picture or compressor failure returns
        // before any temporary file is created beside path.
        Result<std::vector<uint8_t>> file = write_dds(picture, options);
        if (!file) {
            return file.error();
        }
        AtomicOutput output;
        if (!output.begin(path.c_str())) {
            return detail::error(Error::Code::io,
                                 "cannot write " + path.string() + ": " + std::strerror(output.error()));
        }
        const uint8_t* next = file->data();
        size_t left = file->size();
        while (left > 0) {
            const ssize_t written = ::write(output.fd(), next, left);
            // A write interrupted by a signal is retried with the same pointer and count.
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written <= 0) {
                // A write that returns 0 makes no progress, so it is reported as ENOSPC rather
                // than looping forever.
                const int err = written < 0 ? errno : ENOSPC;
                output.discard();
                return detail::error(Error::Code::io, "cannot write " + path.string() + ": " + std::strerror(err));
            }
            next += written;
            left -= static_cast<size_t>(written);
        }
        // If commit fails, the target stays as it was before begin() and the temporary file has
        // already been removed.
        if (!output.commit()) {
            return detail::error(Error::Code::io,
                                 "cannot replace " + path.string() + ": " + std::strerror(output.error()));
        }
        return {};
    });
}

Result<std::vector<Picture>> make_mip_chain(const Picture& picture, const MipOptions& options)
{
    return detail::guarded([&]() -> Result<std::vector<Picture>> {
        if (std::string problem = picture_problem(picture); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        // The chain as the compressor makes it for a DDS file, taken before
        // block coding: through a format that stores texels as they are.
        DdsWriteOptions dds;
        dds.format = SurfaceFormat::r8g8b8a8;
        dds.mip_levels = options.levels;
        dds.filter = options.filter;
        dds.srgb = options.srgb;
        dds.normal_map = options.normal_map;
        dds.alpha_threshold = options.alpha_threshold;
        dds.keep_coverage = options.keep_coverage;
        dds.threads = options.threads;
        dds.dither = false;
        // The mip options pass through the same checks as a DDS write. With alpha_threshold or
        // keep_coverage set, they are judged against r8g8b8a8's table entry.
        if (std::string problem = options_problem(dds); !problem.empty()) {
            return detail::error(Error::Code::invalid_argument, std::move(problem));
        }
        const detail::CompressorInput input(picture);
        Result<detail::CompressorOutput> run =
            detail::run_compressor(input, detail::compressor_request(dds, input.width(), input.height()),
                                   detail::compressor_options(dds), /*levels_only=*/true);
        if (!run) {
            return run.error();
        }
        std::vector<Picture> levels;
        for (size_t k = 0; k < run->levels.size(); ++k) {
            // Each level halves the sides, rounding down, but never goes below 1. For 100x40,
            // level 3 is 12x5 and level 6 is 1x1, because 40 >> 6 is 0 and the floor of 1 applies.
            const uint32_t width = std::max(1u, picture.width >> k);
            const uint32_t height = std::max(1u, picture.height >> k);
            levels.push_back(level_picture(std::move(run->levels[k]), width, height, picture.channels,
                                           picture.srgb || options.srgb));
        }
        return levels;
    });
}

} // namespace skarvel
