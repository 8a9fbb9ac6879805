#include "lib/dds/compress_plan.h"

#include "lib/dds/dds_file.h"
#include "lib/dds/formats_table.h"

namespace compress_plan {
namespace {

bool is_power_of_two(int32_t n)
{
    return n > 0 && (n & (n - 1)) == 0;
}

bool fits_side(int32_t side)
{
    return side >= 1 && side <= kDdsMaxSide;
}

DdsMipFilter filter_of(const DdsProfile& profile, const DdsOptions& options)
{
    if (options.filter != DdsMipFilter::kUnchosen) {
        return options.filter;
    }
    switch (profile.nMipFilter) {
    case kFilterTriangle: return DdsMipFilter::kTriangle;
    case kFilterKaiser: return DdsMipFilter::kKaiser;
    case kFilterLanczos: return DdsMipFilter::kLanczos;
    case kFilterMitchell: return DdsMipFilter::kMitchell;
    default: return DdsMipFilter::kBox;
    }
}

level_effects::Effects effects_of(const DdsProfile& profile, const DdsOptions& options)
{
    level_effects::Effects e;
    e.threshold = profile.bAlphaThreshold != 0 || options.alpha_threshold;
    e.clear_border_alpha = profile.bClearBorderAlpha != 0;
    e.paint_border = profile.bPaintBorder != 0;
    std::copy(profile.rgbBorder, profile.rgbBorder + 3, e.border);
    e.fade = profile.bFadeLevels != 0;
    e.fade_two_channels = profile.bFadeTwoChannels != 0 && profile.bRenormalise == 0 && !options.normal_map;
    e.fade_alpha = profile.bFadeAlphaToo != 0;
    std::copy(profile.rgbaFade, profile.rgbaFade + 4, e.fade_colour);
    // The record is packed: its fields are read by value, never bound to a reference.
    const int32_t fade_percent = profile.nFadePercent;
    e.fade_share = std::clamp(fade_percent, 0, 100) / 100.0;
    e.coverage_reference = options.keep_coverage;
    return e;
}

// The DX10 header names every format by its DXGI number; sRGB needs one.
bool header_can_hold(const Plan& plan)
{
    if (plan.srgb) {
        return plan.format->dxgi_srgb != 0;
    }
    if (plan.dx10) {
        return plan.format->dxgi != 0;
    }
    return plan.format->legacy.flags != 0;
}

// Where the levels lie for mip mode 31: left to right, top-aligned, after
// the top level; all of them must fit the source.
bool chain_fits_source(const Plan& plan, int32_t source_width, int32_t source_height)
{
    int64_t x = 0;
    for (int level = 0; level < plan.levels; ++level) {
        x += dds_file::level_side(plan.width, level);
        if (x > source_width || dds_file::level_side(plan.height, level) > source_height) {
            return false;
        }
    }
    return true;
}

int settle_chain(const DdsProfile& profile, const DdsOptions& options, int32_t source_width, int32_t source_height,
                 Plan& plan)
{
    const int full = dds_file::level_count(plan.width, plan.height, true);
    if (options.mip_levels > 0) {
        if (options.mip_levels > full) {
            return kDdsTooManyLevels;
        }
        plan.levels = options.mip_levels;
        plan.chain = plan.levels > 1;
    } else {
        plan.chain = profile.nMipMode == kMipGenerate || profile.nMipMode == kMipFromSource;
        plan.levels = plan.chain ? full : 1;
    }
    plan.source = profile.nMipMode == kMipFromSource ? ChainSource::kFromSource : ChainSource::kGenerate;
    if (plan.source == ChainSource::kFromSource && !chain_fits_source(plan, source_width, source_height)) {
        return kDdsChainNotInSource;
    }
    return 0;
}

void settle_filtering(const DdsProfile& profile, const DdsOptions& options, bool any_size, Plan& plan)
{
    plan.float_rules.filter = filter_of(profile, options);
    plan.float_rules.srgb = plan.srgb;
    plan.float_rules.renormalise = profile.bRenormalise != 0 || options.normal_map;
    const bool sides_halve = is_power_of_two(plan.width) && is_power_of_two(plan.height);
    plan.exact_box = plan.float_rules.filter == DdsMipFilter::kBox && !plan.srgb && !plan.float_rules.renormalise &&
                     (!any_size || sides_halve);
}

int settle_format(const DdsProfile& profile, const DdsOptions& options, Plan& plan)
{
    const DdsFormat id =
        options.format != DdsFormat::kUnchosen ? options.format : dds_format::format_of_surface(profile.nSurfaceFormat);
    plan.format = dds_format::find_format(id);
    if (plan.format == nullptr) {
        return kDdsUnsupported;
    }
    plan.srgb = options.srgb;
    // A format without a legacy pixel format (BC7) is named in the DX10
    // header whatever was asked.
    plan.dx10 = options.dx10 || options.srgb || plan.format->legacy.flags == 0;
    return header_can_hold(plan) ? 0 : kDdsUnsupported;
}

int settle_shape(const DdsProfile& profile, const DdsOptions& options, int32_t width, int32_t height, Plan& plan)
{
    if (profile.nTextureKind != kTexture2D && profile.nTextureKind != kTextureCube) {
        return kDdsUnsupported;
    }
    plan.cube = profile.nTextureKind == kTextureCube || options.cube;
    if (plan.cube && profile.nMipMode == kMipFromSource) {
        return kDdsUnsupported;
    }
    if (plan.cube && width != 6 * height) {
        return kDdsNotACubeStrip;
    }
    plan.faces = plan.cube ? 6 : 1;
    plan.width = plan.cube ? height : profile.nMipMode == kMipFromSource ? width / 2 : width;
    plan.height = height;
    if (plan.width < 1) {
        return kDdsChainNotInSource;
    }
    return 0;
}

} // namespace

int make_plan(const uint8_t* pixels, int32_t width, int32_t height, const DdsProfile& profile, int bytes_per_pixel,
              const DdsOptions& options, Plan& plan)
{
    if (pixels == nullptr) {
        return kDdsNoPixels;
    }
    if (bytes_per_pixel != 3 && bytes_per_pixel != 4) {
        return kDdsBadBytesPerPixel;
    }
    const bool any_size = options.format != DdsFormat::kUnchosen;
    if (!any_size && dds_format::is_dxtn_surface(profile.nSurfaceFormat)) {
        const int32_t face_width = profile.nTextureKind == kTextureCube ? width / 6 : width;
        if (!is_power_of_two(face_width) || !is_power_of_two(height)) {
            return kDdsNotPowerOfTwo;
        }
    }
    if (!fits_side(width) || !fits_side(height)) {
        return kDdsTooLarge;
    }
    const bool known_mode =
        profile.nMipMode == kMipGenerate || profile.nMipMode == kMipFromSource || profile.nMipMode == kMipNone;
    if (!known_mode) {
        return kDdsUnsupported;
    }
    if (const int refusal = settle_format(profile, options, plan); refusal != 0) {
        return refusal;
    }
    if (const int refusal = settle_shape(profile, options, width, height, plan); refusal != 0) {
        return refusal;
    }
    if (const int refusal = settle_chain(profile, options, width, height, plan); refusal != 0) {
        return refusal;
    }
    settle_filtering(profile, options, any_size, plan);
    plan.row.bytes_per_pixel = bytes_per_pixel;
    plan.row.dither = options.dither.value_or(profile.bDither != 0) && plan.format->dither.any();
    plan.row.swap_red_blue = profile.bSwapRedBlue != 0;
    plan.row.bits = plan.format->dither;
    plan.effects = effects_of(profile, options);
    plan.params.mode = options.mode;
    return 0;
}

} // namespace compress_plan
