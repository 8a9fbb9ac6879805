/*
 * Prepares pixels and options for the DDS compressor and runs it. CompressorInput either points at
 * 8-bit rows the caller already holds in the needed channel count, or converts the picture into
 * its own 3- or 4-channel 8-bit copy. compressor_options and compressor_request turn the public
 * write options into the compressor's settings and request. stream_compressor and run_compressor
 * first check that the input fits the compressor's 32-bit arguments, then call it, either
 * forwarding the file bytes to a sink or collecting the whole file or each level, and turn any
 * refusal into an Error.
 */
#include "lib/api/compressor.h"

#include <climits>

#include "lib/dds/desktop_surface.h"
#include "lib/api/boundary.h"

namespace skarvel::detail {
namespace {

DdsEncodeMode mode_of(Effort effort)
{
    switch (effort) {
    case Effort::fast: return DdsEncodeMode::kDdsFast;
    case Effort::normal: return DdsEncodeMode::kDdsQuality;
    case Effort::best: return DdsEncodeMode::kDdsBest;
    }
    return DdsEncodeMode::kDdsQuality;
}

DdsFormat format_of(SurfaceFormat format)
{
    switch (format) {
    case SurfaceFormat::automatic: return DdsFormat::kUnchosen;
    case SurfaceFormat::bc1: return DdsFormat::kDxt1;
    case SurfaceFormat::bc1a: return DdsFormat::kDxt1a;
    case SurfaceFormat::bc2: return DdsFormat::kDxt3;
    case SurfaceFormat::bc3: return DdsFormat::kDxt5;
    case SurfaceFormat::bc4: return DdsFormat::kBc4;
    case SurfaceFormat::bc5: return DdsFormat::kBc5;
    case SurfaceFormat::bc7: return DdsFormat::kBc7;
    case SurfaceFormat::a8r8g8b8: return DdsFormat::kA8R8G8B8;
    case SurfaceFormat::r8g8b8a8: return DdsFormat::kR8G8B8A8;
    case SurfaceFormat::r8g8b8: return DdsFormat::kR8G8B8;
    case SurfaceFormat::a4r4g4b4: return DdsFormat::kA4R4G4B4;
    case SurfaceFormat::a1r5g5b5: return DdsFormat::kA1R5G5B5;
    case SurfaceFormat::x1r5g5b5: return DdsFormat::kX1R5G5B5;
    case SurfaceFormat::r5g6b5: return DdsFormat::kR5G6B5;
    }
    return DdsFormat::kUnchosen;
}

DdsMipFilter filter_of(MipFilter filter)
{
    switch (filter) {
    case MipFilter::box: return DdsMipFilter::kBox;
    case MipFilter::triangle: return DdsMipFilter::kTriangle;
    case MipFilter::kaiser: return DdsMipFilter::kKaiser;
    case MipFilter::lanczos: return DdsMipFilter::kLanczos;
    case MipFilter::mitchell: return DdsMipFilter::kMitchell;
    }
    return DdsMipFilter::kBox;
}

} // namespace

CompressorInput::CompressorInput(const PictureView& view)
{
    marked_srgb = view.srgb;
    // Three- or four-channel views are used in place, so the view's memory must outlive this
    // input. A two-channel view is copied and widened to 4 channels, and a one-channel view to 3.
    if (view.channels == 3 || view.channels == 4) {
        data = view.data;
        sides[0] = view.width;
        sides[1] = view.height;
        bytes = static_cast<int>(view.channels);
        row_pitch = view.stride();
        return;
    }
    take(image::with_channels(copy_view(view), view.channels == 2 ? 4 : 3));
}

CompressorInput::CompressorInput(const Picture& picture)
{
    marked_srgb = picture.srgb;
    // Two or four channels need 4, and one or three need 3. The picture is used in place only when
    // it is already u8 with that count; a u16 RGBA picture, for example, goes through to_8bit and
    // stays at 4 channels.
    const uint32_t wanted = picture.channels == 2 || picture.channels == 4 ? 4 : 3;
    if (picture.type == SampleType::u8 && picture.channels == wanted) {
        data = picture.samples.data();
        sides[0] = picture.width;
        sides[1] = picture.height;
        bytes = static_cast<int>(wanted);
        row_pitch = picture.row_bytes();
        return;
    }
    take(image::with_channels(image::to_8bit(to_internal(picture)), wanted));
}

void CompressorInput::take(image::Picture&& converted)
{
    // All the fields are read from owned after the move, so they describe the converted copy and
    // not the argument.
    owned = std::move(converted);
    data = owned.samples.data();
    sides[0] = owned.width;
    sides[1] = owned.height;
    bytes = static_cast<int>(owned.channels);
    row_pitch = owned.row_bytes();
}

DdsOptions compressor_options(const DdsWriteOptions& options)
{
    DdsOptions o;
    o.mode = mode_of(options.effort);
    o.threads = options.threads;
    o.format = format_of(options.format);
    o.srgb = options.srgb;
    // sRGB output always turns on the DX10 header, whatever options.dx10 says.
    o.dx10 = options.dx10 || options.srgb;
    o.mip_levels = options.mip_levels;
    o.filter = filter_of(options.filter);
    o.normal_map = options.normal_map;
    o.alpha_threshold = options.alpha_threshold;
    o.keep_coverage = options.keep_coverage;
    o.cube = options.cube;
    o.dither = options.dither;
    return o;
}

dds_compress::Request compressor_request(const DdsWriteOptions& options, uint32_t width, uint32_t height)
{
    dds_compress::Request request;
    // The request always dithers; options.dither reaches the compressor separately through
    // DdsOptions.
    request.dither = true;
    request.kind = options.cube ? dds_compress::TextureKind::kCube : dds_compress::TextureKind::kPlain;
    request.swap_red_blue = true; // pictures are red first, the compressor's texels blue first
    request.surface = DdsFormat::kA8R8G8B8;
    // With an explicit format the request keeps A8R8G8B8 as its surface and generates mip levels.
    // Only the automatic case asks desktop_surface.
    if (options.format != SurfaceFormat::automatic) {
        request.mip_mode = dds_compress::MipMode::kGenerate;
        return request;
    }
    // A cube strip is sized by one face, so a 6144x1024 strip is looked up as 1024x1024.
    const DesktopSurface surface = desktop_surface(options.cube ? width / 6 : width, height);
    request.mip_mode = surface.mip_mode();
    request.surface = surface.surface_format();
    return request;
}

namespace {

// The compressor takes sides and a row pitch that its int arguments carry.
Result<void> input_fits(const CompressorInput& input, const DdsOptions& options)
{
    if (input.width() > static_cast<uint32_t>(dds_compress::kMaxSide) ||
        input.height() > static_cast<uint32_t>(dds_compress::kMaxSide)) {
        return compressor_error(dds_compress::Refusal::kTooLarge, input.width(), input.height(), options.mip_levels);
    }
    // The pitch is passed to the compressor as int32_t, so anything larger is refused here instead
    // of wrapping in the cast.
    if (input.pitch() > static_cast<size_t>(INT32_MAX)) {
        return error(Error::Code::invalid_argument, "rows of more than 2 GiB are not taken");
    }
    return {};
}

Result<void> compress(const CompressorInput& input, const dds_compress::Request& request, const DdsOptions& options,
                      const dds_compress::LevelSink& levels, const dds_compress::FileSink& file)
{
    const dds_compress::Refusal refusal = dds_compress::compress(
        input.pixels(), static_cast<int32_t>(input.width()), static_cast<int32_t>(input.height()),
        static_cast<int32_t>(input.pitch()), input.bytes_per_pixel(), request, options, levels, file);
    if (refusal != dds_compress::Refusal::kNone) {
        const uint32_t face_width = options.cube ? input.width() / 6 : input.width();
        // Cube refusals report one face's width, so too many levels for a 6144x1024 strip says
        // 1024x1024. kNotACubeStrip keeps the whole strip's width, because that width is what was
        // wrong.
        const bool per_face = options.cube && refusal != dds_compress::Refusal::kNotACubeStrip;
        return compressor_error(refusal, per_face ? face_width : input.width(), input.height(), options.mip_levels);
    }
    return {};
}

} // namespace

Result<void> stream_compressor(const CompressorInput& input, const dds_compress::Request& request,
                               const DdsOptions& options, const ByteSink& sink)
{
    if (Result<void> fits = input_fits(input, options); !fits) {
        return fits;
    }
    bool stopped = false;
    // The file sink cannot stop the compressor, so a sink's first false is remembered and
    // compression runs to its end. The failure is reported only afterwards.
    const dds_compress::FileSink forward = [&sink, &stopped](std::span<const uint8_t> bytes) {
        stopped = stopped || !sink(bytes);
    };
    if (Result<void> done = compress(input, request, options, {}, forward); !done) {
        return done;
    }
    if (stopped) {
        return error(Error::Code::io, "the DDS file's bytes could not be written");
    }
    return {};
}

Result<CompressorOutput> run_compressor(const CompressorInput& input, const dds_compress::Request& request,
                                        const DdsOptions& options, bool levels_only)
{
    if (Result<void> fits = input_fits(input, options); !fits) {
        return fits.error();
    }
    CompressorOutput output;
    // Appends each piece of the file in order, so output.file ends up holding the whole DDS file.
    const dds_compress::FileSink file = [&output](std::span<const uint8_t> bytes) {
        output.file.insert(output.file.end(), bytes.begin(), bytes.end());
    };
    // The level index is ignored; levels are kept in the order the compressor delivers them, one
    // vector each.
    const dds_compress::LevelSink levels = [&output](int, std::span<const uint8_t> bytes) {
        output.levels.emplace_back(bytes.begin(), bytes.end());
    };
    // Only one sink is given: per-level bytes when levels_only is set, otherwise the whole file,
    // so only one of output.levels and output.file gets filled.
    Result<void> done = compress(input, request, options, levels_only ? levels : dds_compress::LevelSink{},
                                 levels_only ? dds_compress::FileSink{} : file);
    if (!done) {
        return done.error();
    }
    return output;
}

} // namespace skarvel::detail
