/*
 * Exports one picture as a DDS texture through a compressor that hands its bytes to
 * write_dds_bytes. export_dds_file clears per-export state and takes the picture, converting it to
 * 8-bit RGB or RGBA when needed. When no format was chosen it applies the desktop size rules, then
 * opens an AtomicOutput, fills dds_profile, runs the compressor, and commits or discards the
 * output. File-level globals carry the state between steps: current_image holds the picture,
 * export_result gathers the outcome, and nDdsFile, bDdsWriteFailed and nDdsWriteError link the
 * write callback to the running export. The profile and the once-only explanation flags persist
 * across exports until reset_dds_export.
 */
#include "dds/export_dds.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/atomic_output.h"
#include "dds/dds_file.h"
#include "log/LogXML.h"

// Built once by build_dds_profile; its per-image fields are rewritten by set_per_image_fields
// before each compression.
DdsProfile dds_profile;
bool bDdsProfileReady = false;
// Latch so the general explanation is logged once, not for every image, until reset_dds_export
// clears it.
bool bDxtExplained = false;
bool bMipmapsExplained = false;
// Descriptor the write callback writes to. It is -1 outside a compression, which makes
// write_dds_bytes fail with EINVAL.
int nDdsFile = -1;
// Sticky: once set, every later write returns -1 until write_dds_file clears it for the next
// export.
bool bDdsWriteFailed = false;

namespace {

// The image being exported, as the compressor will see it.
struct DdsImage {
    // Points either into the caller's picture or into converted, so the picture must stay alive
    // until the export ends.
    const uint8_t* pixels = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    int bytes_per_pixel = 0;
    bool bDxtAllowed = false;
    bool bMipmapsAllowed = false;
    bool bSwapRedBlue = false;
    // A cube map arrives as one strip of six faces side by side.
    bool cube = false;
    image::Picture converted; // the picture in the compressor's 8-bit RGB or RGBA, where it was not already
};

// Reset by take_picture at the start of each export and again once export_dds_file finishes, which
// also frees any converted copy.
DdsImage current_image;
// errno of the write that failed, or EINVAL or ENOSPC set by write_dds_bytes itself.
int nDdsWriteError = 0;
// Why the export running now failed, for export_dds_file's caller.
DdsExportResult export_result;

void fail_with(DdsExportFailure failure, int error_number = 0)
{
    // Each call overwrites the previous failure, so the last one recorded is the one returned.
    export_result.failure = failure;
    export_result.error_number = error_number;
}

// The compressor takes 8-bit RGB or RGBA pixels: deeper samples are
// rounded to 8 bits, grey spread to colour, alpha kept where the picture has
// a channel for it.
uint32_t compressor_channels(const image::Picture& picture)
{
    // A grey picture with alpha gets 4, a grey one without alpha gets 3.
    return picture.has_alpha_channel() ? 4 : 3;
}

bool compressor_takes_as_is(const image::Picture& picture)
{
    // A 16-bit RGB picture, or an 8-bit grey one, fails this test and is converted.
    return picture.type == image::SampleType::U8 && picture.channels == compressor_channels(picture);
}

// Most pictures (8-bit RGB or RGBA) are compressed where they lie: a copy
// would add a whole picture to the export's peak memory.
const uint8_t* compressor_pixels(const image::Picture& picture, DdsImage& image)
{
    if (!compressor_takes_as_is(picture)) {
        // Bit depth is reduced first, then channels are set; the copy is held in image so the
        // returned pointer lives as long as the DdsImage.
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
    // Clears everything left by the previous export, including any converted buffer.
    image = DdsImage{};
    image.width = picture.width;
    image.height = picture.height;
    image.bytes_per_pixel = static_cast<int>(compressor_channels(picture));
    // Size is checked before conversion, so an oversized picture is never copied.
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
    // A 1536x256 strip judges a 256x256 face. The division truncates, so a width not divisible by
    // 6 is judged as its whole faces.
    return image.cube ? image.width / 6 : image.width;
}

void check_dxt_allowed(DdsImage& image, const std::string& input_name)
{
    // Judged per face, so a cube strip is allowed when its faces are.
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
    // Warns only when DXT is allowed but mipmaps are not, for example 12x12, which is a multiple
    // of 4 but not a power of 2.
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
    // Both fields come from the two flags the size checks set.
    dds_profile.nMipMode = surface_of(image).mip_mode();
    dds_profile.nTextureKind = image.cube ? kTextureCube : kTexture2D;
    dds_profile.nSurfaceFormat = surface_of(image).surface_format();
    dds_profile.bSwapRedBlue = image.bSwapRedBlue ? 1 : 0;
}

DdsExportFailure failure_of_result(int result)
{
    switch (result) {
    case kDdsNoPixels: return DdsExportFailure::kNoPixels;
    case kDdsBadBytesPerPixel: return DdsExportFailure::kBadBytesPerPixel;
    case kDdsNotPowerOfTwo: return DdsExportFailure::kNotPowerOfTwo;
    case kDdsTooLarge: return DdsExportFailure::kTooLarge;
    case kDdsOutOfMemory: return DdsExportFailure::kOutOfMemory;
    case kDdsNotACubeStrip: return DdsExportFailure::kNotACubeStrip;
    case kDdsTooManyLevels: return DdsExportFailure::kTooManyLevels;
    case kDdsChainNotInSource: return DdsExportFailure::kChainNotInSource;
    // Any other negative code, including ones this switch does not list.
    default: return DdsExportFailure::kCompressorRefused;
    }
}

bool is_known_refusal(int result)
{
    // These three are explained by log_refusal_reason instead, so log_unexpected_refusal stays
    // silent for them.
    return result == kDdsNoPixels || result == kDdsBadBytesPerPixel || result == kDdsNotPowerOfTwo;
}

// The refusals ordinary pictures reach get one warning that says why, so the
// user learns what to change; the failed conversion itself is the batch's entry.
void log_refusal_reason(int result, const DdsImage& image, const std::string& input_name)
{
    if (result == kDdsBadBytesPerPixel)
        app_log.log_kind_event(kWarningEvent,
                               "DDS textures are made from 24- or 32-bit pixels: \"%s\" has %d byte(s) per pixel",
                               input_name.c_str(), image.bytes_per_pixel);
    else if (result == kDdsNotPowerOfTwo)
        app_log.log_kind_event(
            kWarningEvent, "DXT3 textures need sides that are powers of 2: \"%s\" is %ux%u and is not converted",
            input_name.c_str(), static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
}

void log_unexpected_refusal(int result, const std::string& input_name, const DdsOptions& options)
{
    if (is_known_refusal(result))
        return;
    // Reads the global image because the caller passes none; it is still the picture under export.
    const DdsImage& image = current_image;
    if (result == kDdsTooLarge)
        log_too_large(image, input_name);
    else if (result == kDdsOutOfMemory)
        app_log.log_kind_event(kCriticalEvent, "Not enough memory to compress \"%s\"", input_name.c_str());
    else if (result == kDdsNotACubeStrip)
        app_log.log_kind_event(kCriticalEvent,
                               "A cube map needs six square faces side by side: \"%s\" is %ux%u, not six times as "
                               "wide as high",
                               input_name.c_str(), image.width, image.height);
    else if (result == kDdsTooManyLevels)
        app_log.log_kind_event(
            kCriticalEvent, "\"%s\" (%ux%u) has at most %d mip-map levels, not %d", input_name.c_str(),
            face_width(image), image.height,
            dds_file::level_count(static_cast<int32_t>(face_width(image)), static_cast<int32_t>(image.height), true),
            options.mip_levels);
    else
        app_log.log_kind_event(kCriticalEvent, "The texture compressor refused \"%s\" (%d)", input_name.c_str(),
                               result);
}

int run_compressor(const DdsImage& image, const DdsOptions& options)
{
    int32_t width = static_cast<int32_t>(image.width);
    int32_t height = static_cast<int32_t>(image.height);
    // Rows are taken as tightly packed: a 100-pixel RGBA row has a pitch of 400 bytes.
    int32_t pitch = width * image.bytes_per_pixel;
    // The lambda captures nothing; the destination is whatever descriptor nDdsFile holds while the
    // compressor runs.
    DdsSink sink = [](int count, const void* bytes) { return write_dds_bytes(count, bytes); };
    return compress_dds(image.pixels, width, height, pitch, dds_profile, image.bytes_per_pixel, DdsLevelCallback{},
                        sink, options);
}

void log_write_failure(const char* output_path, int err)
{
    app_log.log_kind_event(kCriticalEvent, "Can't write to \"%s\": %s", output_path, std::strerror(err));
}

// Runs the compressor into `output` and replaces the target with the result.
bool write_dds_file(AtomicOutput& output, const char* output_path, const std::string& input_name,
                    const DdsOptions& options)
{
    // Cleared so a failed write from an earlier export does not block this one.
    bDdsWriteFailed = false;
    nDdsWriteError = 0;
    // Set just before the compressor runs and cleared right after, so any write outside that
    // window fails.
    nDdsFile = output.fd();
    int result = run_compressor(current_image, options);
    nDdsFile = -1;
    if (result < 0) {
        // The usual refusals are reported by the batch conversion; anything
        // else the compressor says is news the log must carry.
        fail_with(failure_of_result(result));
        // The raw compressor code is kept beside the mapped failure so callers can tell apart
        // codes that map to kCompressorRefused.
        export_result.code = result;
        if (result == kDdsTooManyLevels) {
            export_result.levels = options.mip_levels;
            export_result.max_levels = dds_file::level_count(static_cast<int32_t>(face_width(current_image)),
                                                             static_cast<int32_t>(current_image.height), true);
        }
        // The two loggers cover disjoint codes, so each refusal is logged at most once;
        // kDdsNoPixels is logged by neither.
        log_refusal_reason(result, current_image, input_name);
        log_unexpected_refusal(result, input_name, options);
        output.discard();
        return false;
    }
    // A non-negative result does not prove the bytes reached the file, so the sink's own failure
    // flag is checked separately.
    if (bDdsWriteFailed) {
        fail_with(DdsExportFailure::kWriteFailed, nDdsWriteError);
        log_write_failure(output_path, nDdsWriteError);
        output.discard();
        return false;
    }
    // Only here does the target get replaced; every earlier failure discards the output instead.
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
    // The size fields are filled even when the picture is refused, so the caller can report the
    // rejected dimensions against the limit.
    const bool taken = take_picture(picture, current_image, input_name);
    export_result.width = current_image.width;
    export_result.height = current_image.height;
    export_result.bytes_per_pixel = current_image.bytes_per_pixel;
    export_result.limit = static_cast<int>(kDdsMaxSide);
    if (!taken)
        return false;
    // Set after take_picture because take_picture resets the whole image.
    current_image.cube = options.cube;
    // A format chosen by the caller is written at any size: the desktop
    // program's size rules, and their warnings, are for its own choice.
    if (options.format == DdsFormat::kUnchosen) {
        check_dxt_allowed(current_image, input_name);
        check_mipmaps_allowed(current_image, input_name);
        check_dxt_needs_power_of_two(current_image, input_name);
    } else {
        // With a chosen format mipmaps are allowed whatever the size, and bDxtAllowed keeps the
        // false it got from the reset.
        current_image.bMipmapsAllowed = true;
    }

    AtomicOutput output;
    // Opened only after take_picture succeeds, so an oversized picture never creates an output.
    if (!output.begin(output_path)) {
        fail_with(DdsExportFailure::kCannotCreate, output.error());
        app_log.log_kind_event(kCriticalEvent, "Can't access to \"%s\"", output_path);
        return false;
    }
    // Built on the first export after a reset; set_per_image_fields is then applied again for this
    // image.
    if (!bDdsProfileReady)
        build_dds_profile();
    set_per_image_fields(current_image);
    return write_dds_file(output, output_path, input_name, options);
}

} // namespace

DdsExportResult export_dds_file(const image::Picture& picture, const char* output_path, const std::string& input_name,
                                const DdsOptions& options)
{
    // A null path becomes an empty string for the log messages and for AtomicOutput::begin.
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
    // An exception may leave the compressor's descriptor in nDdsFile; clearing it makes stray
    // writes fail.
    nDdsFile = -1;
    current_image = DdsImage{};
    // Returns the result and leaves the global blank for the next export.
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
    // Dithering is the only option switched on; the border, fade and alpha options are all off.
    dds_profile.bDither = 1;
    dds_profile.nTextureKind = kTexture2D;
    // Uses whatever current_image holds at the time, so the per-image fields are reset before each
    // compression anyway.
    set_per_image_fields(current_image);
    bDdsProfileReady = true;
    app_log.log_event("DDS profile initialized");
}

int write_dds_bytes(int count, const void* bytes)
{
    if (bDdsWriteFailed)
        return -1; // the file is lost already; writing on would only fill the disk
    // A negative count, missing data for a nonzero count, or no open file all fail with EINVAL.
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
            // A write that takes nothing sets no errno, so it is recorded as ENOSPC.
            nDdsWriteError = written < 0 ? errno : ENOSPC;
            return -1;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
    // A count of 0 writes nothing and returns 0.
    return count;
}

void clear_dds_profile()
{
    // Clearing the ready flag makes the next export rebuild the profile.
    dds_profile = DdsProfile{};
    bDdsProfileReady = false;
}

// Also re-arms the once-only explanations and drops any picture or write state left from the last
// export.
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
