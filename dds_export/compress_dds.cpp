#include "dds_export/compress_dds.h"

#include <algorithm>
#include <climits>

namespace {

using dds_compress::MipMode;
using dds_compress::Refusal;
using dds_compress::TextureKind;

// The record's surface formats 10 to 19 in order.
constexpr DdsFormat kSurfaces[] = {DdsFormat::kDxt1,     DdsFormat::kDxt1a,    DdsFormat::kDxt3,   DdsFormat::kDxt5,
                                   DdsFormat::kA4R4G4B4, DdsFormat::kA1R5G5B5, DdsFormat::kR5G6B5, DdsFormat::kA8R8G8B8,
                                   DdsFormat::kR8G8B8,   DdsFormat::kX1R5G5B5};

DdsFormat surface_of(int16_t surface)
{
    const int index = surface - kSurfaceDxt1;
    return index >= 0 && index < static_cast<int>(std::size(kSurfaces)) ? kSurfaces[index] : DdsFormat::kUnchosen;
}

MipMode mip_mode_of(int16_t mode)
{
    switch (mode) {
    case kMipGenerate: return MipMode::kGenerate;
    case kMipFromSource: return MipMode::kFromSource;
    case kMipNone: return MipMode::kNone;
    default: return MipMode::kUnknown;
    }
}

DdsMipFilter filter_of(int16_t filter)
{
    switch (filter) {
    case kFilterTriangle: return DdsMipFilter::kTriangle;
    case kFilterKaiser: return DdsMipFilter::kKaiser;
    case kFilterLanczos: return DdsMipFilter::kLanczos;
    case kFilterMitchell: return DdsMipFilter::kMitchell;
    default: return DdsMipFilter::kBox;
    }
}

TextureKind kind_of(int16_t kind)
{
    return kind == kTexture2D ? TextureKind::kPlain : kind == kTextureCube ? TextureKind::kCube : TextureKind::kUnknown;
}

// The record is packed: its fields are read by value, never bound to a reference.
dds_compress::Request request_of(const DdsProfile& profile)
{
    dds_compress::Request r;
    r.surface = surface_of(profile.nSurfaceFormat);
    r.mip_mode = mip_mode_of(profile.nMipMode);
    r.filter = filter_of(profile.nMipFilter);
    r.kind = kind_of(profile.nTextureKind);
    r.dither = profile.bDither != 0;
    r.swap_red_blue = profile.bSwapRedBlue != 0;
    r.renormalise = profile.bRenormalise != 0;
    r.alpha_threshold = profile.bAlphaThreshold != 0;
    r.clear_border_alpha = profile.bClearBorderAlpha != 0;
    r.paint_border = profile.bPaintBorder != 0;
    std::copy(profile.rgbBorder, profile.rgbBorder + 3, r.border);
    r.fade_levels = profile.bFadeLevels != 0;
    r.fade_two_channels = profile.bFadeTwoChannels != 0;
    r.fade_alpha_too = profile.bFadeAlphaToo != 0;
    std::copy(profile.rgbaFade, profile.rgbaFade + 4, r.fade_colour);
    r.fade_percent = profile.nFadePercent;
    return r;
}

int result_of(Refusal refusal)
{
    switch (refusal) {
    case Refusal::kNone: return 0;
    case Refusal::kNoPixels: return kDdsNoPixels;
    case Refusal::kBadBytesPerPixel: return kDdsBadBytesPerPixel;
    case Refusal::kNotPowerOfTwo: return kDdsNotPowerOfTwo;
    case Refusal::kTooLarge: return kDdsTooLarge;
    case Refusal::kUnsupported: return kDdsUnsupported;
    case Refusal::kOutOfMemory: return kDdsOutOfMemory;
    case Refusal::kNotACubeStrip: return kDdsNotACubeStrip;
    case Refusal::kTooManyLevels: return kDdsTooManyLevels;
    case Refusal::kChainNotInSource: return kDdsChainNotInSource;
    }
    return kDdsUnsupported;
}

// Hands bytes on in pieces whose sizes fit an int (only A8R8G8B8 levels
// beyond 23170 x 23170 need more than one).
template <class Hand>
void in_int_pieces(std::span<const uint8_t> bytes, Hand&& hand)
{
    do {
        const size_t piece = std::min<size_t>(bytes.size(), INT_MAX);
        hand(static_cast<int>(piece), bytes.data());
        bytes = bytes.subspan(piece);
    } while (!bytes.empty());
}

} // namespace

int compress_dds(const uint8_t* pixels, int32_t width, int32_t height, int32_t pitch, const DdsProfile& profile,
                 int bytes_per_pixel, const DdsLevelCallback& level_callback, const DdsSink& sink,
                 const DdsOptions& options)
{
    dds_compress::LevelSink levels;
    if (level_callback) {
        levels = [&level_callback](int level, std::span<const uint8_t> bytes) {
            in_int_pieces(bytes, [&](int count, const void* data) { level_callback(level, count, data); });
        };
    }
    dds_compress::FileSink file;
    if (sink) {
        file = [&sink](std::span<const uint8_t> bytes) { in_int_pieces(bytes, sink); };
    }
    return result_of(dds_compress::compress(pixels, width, height, pitch, bytes_per_pixel, request_of(profile), options,
                                            levels, file));
}
