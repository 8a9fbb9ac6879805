/*
 * Settles a Plan for one compression call from the request, the caller's DdsOptions and the source
 * size, before any pixel is read. make_plan checks the pointer, the bytes per pixel, the
 * power-of-two rule and the size limit first. It then runs settle_format, settle_shape,
 * settle_chain and settle_filtering in that order and returns the first refusal it meets. The
 * order matters: settle_filtering reads the srgb flag that settle_format sets, settle_chain reads
 * the face size that settle_shape sets, and the row setup dereferences the format that
 * settle_format found. On a refusal the plan is left partly filled.
 */
#include "lib/dds/compress_plan.h"

#include "lib/dds/dds_file.h"
#include "lib/dds/formats_table.h"

namespace compress_plan {
namespace {

using dds_compress::MipMode;
using dds_compress::Refusal;
using dds_compress::Request;
using dds_compress::TextureKind;

bool is_power_of_two(int32_t n)
{
    // n > 0 rules out zero and negatives, and n & (n - 1) clears the lowest set bit, so only a
    // single-bit value gives 0: 64 & 63 is 0, while 48 & 47 is 32.
    return n > 0 && (n & (n - 1)) == 0;
}

bool fits_side(int32_t side)
{
    return side >= 1 && side <= dds_compress::kMaxSide;
}

DdsMipFilter filter_of(const Request& request, const DdsOptions& options)
{
    return options.filter != DdsMipFilter::kUnchosen ? options.filter : request.filter;
}

level_effects::Effects effects_of(const Request& request, const DdsOptions& options)
{
    level_effects::Effects e;
    // Thresholding is on if either the request or the options ask for it.
    e.threshold = request.alpha_threshold || options.alpha_threshold;
    e.clear_border_alpha = request.clear_border_alpha;
    e.paint_border = request.paint_border;
    std::copy(request.border, request.border + 3, e.border);
    e.fade = request.fade_levels;
    // Two-channel fading is dropped whenever the levels are renormalised, whether the request or
    // the normal_map option asks for that.
    e.fade_two_channels = request.fade_two_channels && !request.renormalise && !options.normal_map;
    e.fade_alpha = request.fade_alpha_too;
    std::copy(request.fade_colour, request.fade_colour + 4, e.fade_colour);
    // The percentage is clamped before it becomes a share: 150 gives 1.0, -5 gives 0.0 and 25
    // gives 0.25.
    e.fade_share = std::clamp(request.fade_percent, 0, 100) / 100.0;
    e.coverage_reference = options.keep_coverage;
    return e;
}

// The DX10 header names every format by its DXGI number; sRGB needs one.
bool header_can_hold(const Plan& plan)
{
    // sRGB is tested first because it implies a DX10 header; a zero number marks a format with no
    // such entry.
    if (plan.srgb) {
        return plan.format->dxgi_srgb != 0;
    }
    if (plan.dx10) {
        return plan.format->dxgi != 0;
    }
    // A legacy header needs the format's own pixel-format flags, and zero flags mean it has none.
    return plan.format->legacy.flags != 0;
}

// Where the levels lie for mip mode 31: left to right, top-aligned, after
// the top level; all of them must fit the source.
bool chain_fits_source(const Plan& plan, int32_t source_width, int32_t source_height)
{
    // The sum is 64-bit so that adding level widths cannot overflow. A 16-wide, 8-high source
    // gives an 8x8 top level with 4 levels of widths 8, 4, 2 and 1, ending at x = 15, which fits.
    // A 2-wide, 8-high source gives a 1x8 top level whose 4 levels are each 1 wide after clamping,
    // so x reaches 3 at the third level and the chain is refused.
    int64_t x = 0;
    for (int level = 0; level < plan.levels; ++level) {
        x += dds_file::level_side(plan.width, level);
        if (x > source_width || dds_file::level_side(plan.height, level) > source_height) {
            return false;
        }
    }
    return true;
}

Refusal settle_chain(const Request& request, const DdsOptions& options, int32_t source_width, int32_t source_height,
                     Plan& plan)
{
    // The full chain length of the face, for example 9 for 256x64, is the most levels an explicit
    // count may ask for.
    const int full = dds_file::level_count(plan.width, plan.height, true);
    if (options.mip_levels > 0) {
        if (options.mip_levels > full) {
            return Refusal::kTooManyLevels;
        }
        plan.levels = options.mip_levels;
        // An explicit count replaces the mip mode's choice of count, and a count of 1 writes no
        // mip-map flags.
        plan.chain = plan.levels > 1;
    } else {
        plan.chain = request.mip_mode == MipMode::kGenerate || request.mip_mode == MipMode::kFromSource;
        plan.levels = plan.chain ? full : 1;
    }
    // The source follows the request's mip mode even when an explicit count was given.
    plan.source = request.mip_mode == MipMode::kFromSource ? ChainSource::kFromSource : ChainSource::kGenerate;
    if (plan.source == ChainSource::kFromSource && !chain_fits_source(plan, source_width, source_height)) {
        return Refusal::kChainNotInSource;
    }
    return Refusal::kNone;
}

void settle_filtering(const Request& request, const DdsOptions& options, bool any_size, Plan& plan)
{
    plan.float_rules.filter = filter_of(request, options);
    plan.float_rules.srgb = plan.srgb;
    plan.float_rules.renormalise = request.renormalise || options.normal_map;
    const bool sides_halve = is_power_of_two(plan.width) && is_power_of_two(plan.height);
    // The exact 8-bit box path needs a plain box filter without sRGB or renormalising. When the
    // options chose the format (any_size), both top-level sides must also be powers of two.
    // Anything else goes through the floating-point chain.
    plan.exact_box = plan.float_rules.filter == DdsMipFilter::kBox && !plan.srgb && !plan.float_rules.renormalise &&
                     (!any_size || sides_halve);
}

Refusal settle_format(const Request& request, const DdsOptions& options, Plan& plan)
{
    const DdsFormat id = options.format != DdsFormat::kUnchosen ? options.format : request.surface;
    plan.format = dds_format::find_format(id);
    if (plan.format == nullptr) {
        return Refusal::kUnsupported;
    }
    plan.srgb = options.srgb;
    // A format without a legacy pixel format (BC7) is named in the DX10
    // header whatever was asked.
    plan.dx10 = options.dx10 || options.srgb || plan.format->legacy.flags == 0;
    // Because sRGB forces the DX10 header, header_can_hold then checks the sRGB DXGI number.
    return header_can_hold(plan) ? Refusal::kNone : Refusal::kUnsupported;
}

Refusal settle_shape(const Request& request, const DdsOptions& options, int32_t width, int32_t height, Plan& plan)
{
    if (request.kind == TextureKind::kUnknown) {
        return Refusal::kUnsupported;
    }
    plan.cube = request.kind == TextureKind::kCube || options.cube;
    if (plan.cube && request.mip_mode == MipMode::kFromSource) {
        return Refusal::kUnsupported;
    }
    // The faces are six squares side by side, so a 3072x512 source gives 512x512 faces.
    if (plan.cube && width != 6 * height) {
        return Refusal::kNotACubeStrip;
    }
    plan.faces = plan.cube ? 6 : 1;
    // A from-source chain has its width halved to give the top level. A 1-wide source gives 0 and
    // is refused below.
    plan.width = plan.cube ? height : request.mip_mode == MipMode::kFromSource ? width / 2 : width;
    plan.height = height;
    if (plan.width < 1) {
        return Refusal::kChainNotInSource;
    }
    return Refusal::kNone;
}

} // namespace

Refusal make_plan(const uint8_t* pixels, int32_t width, int32_t height, const Request& request, int bytes_per_pixel,
                  const DdsOptions& options, Plan& plan)
{
    if (pixels == nullptr) {
        return Refusal::kNoPixels;
    }
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) {
        return Refusal::kBadBytesPerPixel;
    }
    // Choosing a format through the options lifts the power-of-two rule for DXTn surfaces.
    const bool any_size = options.format != DdsFormat::kUnchosen;
    if (!any_size && dds_format::is_dxtn(request.surface)) {
        // Only the request's cube kind divides the width by six here; the cube option does not.
        const int32_t face_width = request.kind == TextureKind::kCube ? width / 6 : width;
        if (!is_power_of_two(face_width) || !is_power_of_two(height)) {
            return Refusal::kNotPowerOfTwo;
        }
    }
    if (!fits_side(width) || !fits_side(height)) {
        return Refusal::kTooLarge;
    }
    if (request.mip_mode == MipMode::kUnknown) {
        return Refusal::kUnsupported;
    }
    if (const Refusal refusal = settle_format(request, options, plan); refusal != Refusal::kNone) {
        return refusal;
    }
    if (const Refusal refusal = settle_shape(request, options, width, height, plan); refusal != Refusal::kNone) {
        return refusal;
    }
    if (const Refusal refusal = settle_chain(request, options, width, height, plan); refusal != Refusal::kNone) {
        return refusal;
    }
    settle_filtering(request, options, any_size, plan);
    plan.row.bytes_per_pixel = bytes_per_pixel;
    // A dither choice in the options overrides the request's, and dithering stays off for a format
    // with no dither bits.
    plan.row.dither = options.dither.value_or(request.dither) && plan.format->dither.any();
    plan.row.swap_red_blue = request.swap_red_blue;
    plan.row.bits = plan.format->dither;
    plan.effects = effects_of(request, options);
    plan.params.mode = options.mode;
    return Refusal::kNone;
}

} // namespace compress_plan
