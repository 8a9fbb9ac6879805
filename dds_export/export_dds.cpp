#include "dds_export/export_dds.h"

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <exception>
#include <new>
#include <span>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "lib/base/atomic_output.h"
#include "lib/dds/dds_file.h"
#include "log/LogXML.h"
#include "skarvel/texture.h"

DdsProfile dds_profile;
bool bDdsProfileReady = false;
bool bDxtExplained = false;
bool bMipmapsExplained = false;
int nDdsFile = -1;
bool bDdsWriteFailed = false;

namespace {

// The image being exported, as the compressor will see it.
struct DdsImage {
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int bytes_per_pixel = 0;
    bool bDxtAllowed = false;
    bool bMipmapsAllowed = false;
    bool bSwapRedBlue = false;
    bool cube = false;
    image::Picture converted; // the picture in the compressor's 8-bit RGB or RGBA, where it was not already
};

DdsImage current_image;
int nDdsWriteError = 0;
// Why the export running now failed, for export_dds_file's caller.
DdsExportResult export_result;

void fail_with(DdsExportFailure failure, int error_number = 0)
{
    export_result.failure = failure;
    export_result.error_number = error_number;
}

// The compressor takes 8-bit RGB or RGBA pixels: deeper samples are
// rounded to 8 bits, grey spread to colour, alpha kept where the picture has
// a channel for it.
uint32_t compressor_channels(const image::Picture& picture)
{
    return picture.has_alpha_channel() ? 4 : 3;
}

bool compressor_takes_as_is(const image::Picture& picture)
{
    return picture.type == image::SampleType::U8 && picture.channels == compressor_channels(picture);
}

// Most pictures (8-bit RGB or RGBA) are compressed where they lie: a copy
// would add a whole picture to the export's peak memory.
const uint8_t* compressor_pixels(const image::Picture& picture, DdsImage& image)
{
    if (!compressor_takes_as_is(picture)) {
        image.converted = image::with_channels(image::to_8bit(picture), compressor_channels(picture));
        return image.converted.samples.empty() ? nullptr : image.converted.samples.data();
    }
    return picture.samples.empty() ? nullptr : picture.samples.data();
}

bool fits_compressor(const DdsImage& image)
{
    constexpr uint32_t max_side = static_cast<uint32_t>(kDdsMaxSide);
    return image.width <= max_side && image.height <= max_side;
}

void log_too_large(const DdsImage& image, const std::string& input_name)
{
    app_log.log_kind_event(kCriticalEvent,
                           "Image too large for a DDS texture: \"%s\" (%u x %u pixels, at most %d per side)",
                           input_name.c_str(), image.width, image.height, static_cast<int>(kDdsMaxSide));
}

// Takes pixels and facts of the picture; false when it cannot be exported.
bool take_picture(const image::Picture& picture, DdsImage& image, const std::string& input_name)
{
    image = DdsImage{};
    image.width = picture.width;
    image.height = picture.height;
    image.bytes_per_pixel = static_cast<int>(compressor_channels(picture));
    if (!fits_compressor(image)) {
        fail_with(DdsExportFailure::kTooLarge);
        log_too_large(image, input_name);
        return false;
    }
    image.pixels = compressor_pixels(picture, image);
    // Pictures arrive red first; the compressor reads blue first unless told.
    image.bSwapRedBlue = true;
    return true;
}

// The sides the size rules judge: one face's for a cube map.
uint32_t face_width(const DdsImage& image)
{
    return image.cube ? image.width / 6 : image.width;
}

void check_dxt_allowed(DdsImage& image, const std::string& input_name)
{
    image.bDxtAllowed = desktop_surface(face_width(image), image.height).dxt_allowed;
    if (image.bDxtAllowed)
        return;
    app_log.log_kind_event(kWarningEvent, "DTX3 compression disabled for this image: \"%s\"", input_name.c_str());
    if (!bDxtExplained) {
        bDxtExplained = true;
        app_log.log_kind_event(kHighlightedWarningEvent, "DXTn textures must have dimensions multiples of 4");
    }
}

void check_mipmaps_allowed(DdsImage& image, const std::string& input_name)
{
    image.bMipmapsAllowed = desktop_surface(face_width(image), image.height).mipmaps_allowed;
    if (image.bMipmapsAllowed)
        return;
    app_log.log_kind_event(kWarningEvent, "Mipmaps levels disabled for this image: \"%s\"", input_name.c_str());
    if (!bMipmapsExplained) {
        bMipmapsExplained = true;
        app_log.log_kind_event(kHighlightedWarningEvent,
                               "Mipmaps can only be generated from bitmaps whose dimensions are a power of 2");
    }
}

void check_dxt_needs_power_of_two(const DdsImage& image, const std::string& input_name)
{
    if (!image.bDxtAllowed || image.bMipmapsAllowed)
        return;
    app_log.log_kind_event(kWarningEvent,
                           "DXT3 needs sides that are powers of 2: \"%s\" (%ux%u) is written as A8R8G8B8 "
                           "without mip-maps",
                           input_name.c_str(), static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
}

DesktopSurface surface_of(const DdsImage& image)
{
    return {image.bDxtAllowed, image.bMipmapsAllowed};
}

void set_per_image_fields(const DdsImage& image)
{
    dds_profile.nMipMode = surface_of(image).mipmaps_allowed ? kMipGenerate : kMipNone;
    dds_profile.nTextureKind = image.cube ? kTextureCube : kTexture2D;
    dds_profile.nSurfaceFormat = surface_of(image).dxt3() ? kSurfaceDxt3 : kSurfaceA8R8G8B8;
    dds_profile.bSwapRedBlue = image.bSwapRedBlue ? 1 : 0;
}

skarvel::SurfaceFormat surface_format_of(DdsFormat format)
{
    switch (format) {
    case DdsFormat::kUnchosen: return skarvel::SurfaceFormat::automatic;
    case DdsFormat::kDxt1: return skarvel::SurfaceFormat::bc1;
    case DdsFormat::kDxt1a: return skarvel::SurfaceFormat::bc1a;
    case DdsFormat::kDxt3: return skarvel::SurfaceFormat::bc2;
    case DdsFormat::kDxt5: return skarvel::SurfaceFormat::bc3;
    case DdsFormat::kBc4: return skarvel::SurfaceFormat::bc4;
    case DdsFormat::kBc5: return skarvel::SurfaceFormat::bc5;
    case DdsFormat::kBc7: return skarvel::SurfaceFormat::bc7;
    case DdsFormat::kA8R8G8B8: return skarvel::SurfaceFormat::a8r8g8b8;
    case DdsFormat::kR8G8B8A8: return skarvel::SurfaceFormat::r8g8b8a8;
    case DdsFormat::kR8G8B8: return skarvel::SurfaceFormat::r8g8b8;
    case DdsFormat::kA4R4G4B4: return skarvel::SurfaceFormat::a4r4g4b4;
    case DdsFormat::kA1R5G5B5: return skarvel::SurfaceFormat::a1r5g5b5;
    case DdsFormat::kX1R5G5B5: return skarvel::SurfaceFormat::x1r5g5b5;
    case DdsFormat::kR5G6B5: return skarvel::SurfaceFormat::r5g6b5;
    }
    return skarvel::SurfaceFormat::automatic;
}

skarvel::Effort effort_of(DdsEncodeMode mode)
{
    switch (mode) {
    case DdsEncodeMode::kDdsFast: return skarvel::Effort::fast;
    case DdsEncodeMode::kDdsQuality: return skarvel::Effort::normal;
    case DdsEncodeMode::kDdsBest: return skarvel::Effort::best;
    }
    return skarvel::Effort::normal;
}

skarvel::MipFilter mip_filter_of(DdsMipFilter filter)
{
    switch (filter) {
    case DdsMipFilter::kUnchosen:
    case DdsMipFilter::kBox: return skarvel::MipFilter::box;
    case DdsMipFilter::kTriangle: return skarvel::MipFilter::triangle;
    case DdsMipFilter::kKaiser: return skarvel::MipFilter::kaiser;
    case DdsMipFilter::kLanczos: return skarvel::MipFilter::lanczos;
    case DdsMipFilter::kMitchell: return skarvel::MipFilter::mitchell;
    }
    return skarvel::MipFilter::box;
}

// The library's options for this export: the caller's choices, and the
// profile's where the caller made none (the dither of its record; its
// surface and chain, which the library's automatic format chooses by the
// same rule).
skarvel::DdsWriteOptions write_options(const DdsOptions& options)
{
    skarvel::DdsWriteOptions o;
    o.format = surface_format_of(options.format);
    o.effort = effort_of(options.mode);
    o.threads = options.threads;
    o.mip_levels = options.mip_levels;
    o.filter = mip_filter_of(options.filter);
    o.srgb = options.srgb;
    o.dx10 = options.dx10;
    o.normal_map = options.normal_map;
    o.alpha_threshold = options.alpha_threshold;
    o.keep_coverage = options.keep_coverage;
    o.cube = options.cube || dds_profile.nTextureKind == kTextureCube;
    o.dither = options.dither.value_or(dds_profile.bDither != 0);
    return o;
}

skarvel::PictureView view_of(const DdsImage& image)
{
    skarvel::PictureView view;
    view.data = image.pixels;
    view.width = image.width;
    view.height = image.height;
    view.channels = static_cast<uint32_t>(image.bytes_per_pixel);
    return view;
}

// Records why the library refused the picture, and logs what the batch's
// own entry does not say.
void note_refusal(const skarvel::Error& error, const std::string& input_name, const DdsOptions& options)
{
    const DdsImage& image = current_image;
    switch (error.code) {
    case skarvel::Error::Code::too_large:
        fail_with(DdsExportFailure::kTooLarge);
        log_too_large(image, input_name);
        return;
    case skarvel::Error::Code::out_of_memory:
        fail_with(DdsExportFailure::kOutOfMemory);
        app_log.log_kind_event(kCriticalEvent, "Not enough memory to compress \"%s\"", input_name.c_str());
        return;
    case skarvel::Error::Code::not_a_cube_strip:
        fail_with(DdsExportFailure::kNotACubeStrip);
        app_log.log_kind_event(kCriticalEvent,
                               "A cube map needs six square faces side by side: \"%s\" is %ux%u, not six times as "
                               "wide as high",
                               input_name.c_str(), image.width, image.height);
        return;
    case skarvel::Error::Code::too_many_levels:
        fail_with(DdsExportFailure::kTooManyLevels);
        export_result.levels = options.mip_levels;
        export_result.max_levels = dds_file::level_count(static_cast<int32_t>(face_width(image)),
                                                         static_cast<int32_t>(image.height), /*chain=*/true);
        app_log.log_kind_event(kCriticalEvent, "\"%s\" (%ux%u) has at most %d mip-map levels, not %d",
                               input_name.c_str(), face_width(image), image.height, export_result.max_levels,
                               options.mip_levels);
        return;
    default:
        fail_with(DdsExportFailure::kCompressorRefused);
        export_result.detail = error.message;
        app_log.log_kind_event(kCriticalEvent, "The texture compressor refused \"%s\": %s", input_name.c_str(),
                               error.message.c_str());
        return;
    }
}

bool sink_to_file(std::span<const uint8_t> bytes)
{
    return write_dds_bytes(static_cast<int>(bytes.size()), bytes.data()) >= 0;
}

void log_write_failure(const char* output_path, int err)
{
    app_log.log_kind_event(kCriticalEvent, "Can't write to \"%s\": %s", output_path, std::strerror(err));
}

// Runs the compressor into `output` and replaces the target with the result.
bool write_dds_file(AtomicOutput& output, const char* output_path, const std::string& input_name,
                    const DdsOptions& options)
{
    bDdsWriteFailed = false;
    nDdsWriteError = 0;
    nDdsFile = output.fd();
    const skarvel::Result<void> written =
        skarvel::write_dds(view_of(current_image), write_options(options), sink_to_file);
    nDdsFile = -1;
    if (!written && !bDdsWriteFailed) {
        note_refusal(written.error(), input_name, options);
        output.discard();
        return false;
    }
    if (bDdsWriteFailed) {
        fail_with(DdsExportFailure::kWriteFailed, nDdsWriteError);
        log_write_failure(output_path, nDdsWriteError);
        output.discard();
        return false;
    }
    if (!output.commit()) {
        fail_with(DdsExportFailure::kWriteFailed, output.error());
        log_write_failure(output_path, output.error());
        return false;
    }
    return true;
}

bool export_picture(const image::Picture& picture, const char* output_path, const std::string& input_name,
                    const DdsOptions& options)
{
    const bool taken = take_picture(picture, current_image, input_name);
    export_result.width = current_image.width;
    export_result.height = current_image.height;
    export_result.bytes_per_pixel = current_image.bytes_per_pixel;
    export_result.limit = static_cast<int>(kDdsMaxSide);
    if (!taken)
        return false;
    current_image.cube = options.cube;
    // A format chosen by the caller is written at any size: the desktop
    // program's size rules, and their warnings, are for its own choice.
    if (options.format == DdsFormat::kUnchosen) {
        check_dxt_allowed(current_image, input_name);
        check_mipmaps_allowed(current_image, input_name);
        check_dxt_needs_power_of_two(current_image, input_name);
    } else {
        current_image.bMipmapsAllowed = true;
    }

    AtomicOutput output;
    if (!output.begin(output_path)) {
        fail_with(DdsExportFailure::kCannotCreate, output.error());
        app_log.log_kind_event(kCriticalEvent, "Can't access to \"%s\"", output_path);
        return false;
    }
    if (!bDdsProfileReady)
        build_dds_profile();
    set_per_image_fields(current_image);
    return write_dds_file(output, output_path, input_name, options);
}

} // namespace

DdsExportResult export_dds_file(const image::Picture& picture, const char* output_path, const std::string& input_name,
                                const DdsOptions& options)
{
    const char* path = output_path != nullptr ? output_path : "";
    export_result = DdsExportResult{};
    try {
        if (export_picture(picture, path, input_name, options))
            export_result.failure = DdsExportFailure::kNone;
        else if (export_result.failure == DdsExportFailure::kNone)
            fail_with(DdsExportFailure::kCompressorRefused);
    } catch (const std::bad_alloc&) {
        fail_with(DdsExportFailure::kOutOfMemory);
        app_log.log_kind_event(kCriticalEvent, "Not enough memory to export \"%s\"", path);
    } catch (const std::exception& error) {
        fail_with(DdsExportFailure::kException);
        export_result.detail = error.what();
        app_log.log_kind_event(kCriticalEvent, "DDS export of \"%s\" failed: %s", path, error.what());
    } catch (...) {
        fail_with(DdsExportFailure::kException);
        app_log.log_kind_event(kCriticalEvent, "DDS export of \"%s\" failed", path);
    }
    nDdsFile = -1;
    current_image = DdsImage{};
    return std::exchange(export_result, DdsExportResult{});
}

void build_dds_profile()
{
    dds_profile.bAlphaThreshold = 0;
    dds_profile.bRenormalise = 0;
    dds_profile.bClearBorderAlpha = 0;
    dds_profile.bPaintBorder = 0;
    std::memset(dds_profile.rgbBorder, 0, sizeof dds_profile.rgbBorder);
    dds_profile.bFadeLevels = 0;
    std::memset(dds_profile.rgbaFade, 0, sizeof dds_profile.rgbaFade);
    dds_profile.nFadePercent = 0;
    dds_profile.bDither = 1;
    dds_profile.nTextureKind = kTexture2D;
    set_per_image_fields(current_image);
    bDdsProfileReady = true;
    app_log.log_event("DDS profile initialized");
}

int write_dds_bytes(int count, const void* bytes)
{
    if (bDdsWriteFailed)
        return -1; // the file is lost already; writing on would only fill the disk
    if (count < 0 || (count > 0 && bytes == nullptr) || nDdsFile < 0) {
        bDdsWriteFailed = true;
        nDdsWriteError = EINVAL;
        return -1;
    }
    const char* next = static_cast<const char*>(bytes);
    size_t left = static_cast<size_t>(count);
    // A regular file may take fewer bytes than asked (a disk filling up);
    // the rest is retried, and the write that then fails says why.
    while (left > 0) {
        ssize_t written = write(nDdsFile, next, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            bDdsWriteFailed = true;
            nDdsWriteError = written < 0 ? errno : ENOSPC;
            return -1;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    return count;
}

void clear_dds_profile()
{
    dds_profile = DdsProfile{};
    bDdsProfileReady = false;
}

void reset_dds_export()
{
    clear_dds_profile();
    bDxtExplained = false;
    bMipmapsExplained = false;
    nDdsFile = -1;
    bDdsWriteFailed = false;
    nDdsWriteError = 0;
    current_image = DdsImage{};
}
