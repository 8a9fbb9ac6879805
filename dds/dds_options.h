#pragma once
// What a caller may choose beyond the compressor's options record: the
// newer block formats, the DX10 header, sRGB, the number of levels and the
// filter, normal maps, alpha-test coverage, cube maps and the encoder's
// effort. Every field's default means "no choice made": the record's own
// fields (and with them the desktop program's rules) decide.

#include <cstdint>
#include <optional>

// How hard the block encoders work. kDdsQuality (the default) searches every
// ordering of a colour block's texels along the principal axis into four
// runs, then refines the best by least squares, rounding endpoints to 5:6:5
// by least error, and polishes it by two rounds of single endpoint steps
// (for opaque DXT1 it also tries a 3-colour block, kept where it decodes
// nearer); kDdsFast starts from even steps along the principal axis and
// refines twice the same way, 4-colour blocks only; kDdsBest is a wider
// search for colour blocks polished by endpoint steps while they gain (and,
// for opaque DXT1, 3-colour blocks where they fit better) and, for
// interpolated alpha blocks, least-squares refits then single endpoint steps
// while they gain. BC7 maps the three to its fast, default and best efforts.
enum class DdsEncodeMode : uint8_t { kDdsQuality, kDdsFast, kDdsBest };

// Surface formats by name. The first ten are the record's 10 to 19; the
// others are reached through DdsOptions only.
enum class DdsFormat : uint8_t {
    kUnchosen,
    kDxt1,  // BC1, 4-colour blocks, opaque
    kDxt1a, // BC1 with 3-colour blocks where a texel is transparent
    kDxt3,  // BC2, explicit 4-bit alpha
    kDxt5,  // BC3, interpolated alpha
    kA4R4G4B4,
    kA1R5G5B5,
    kR5G6B5,
    kA8R8G8B8,
    kR8G8B8,
    kX1R5G5B5,
    kBc4,      // one channel (red) in interpolated blocks, ATI1
    kBc5,      // two channels (red, green) in interpolated blocks, ATI2
    kR8G8B8A8, // bytes red, green, blue, alpha (DXGI R8G8B8A8)
    kBc7,      // BC7, every mode; DX10 header only
};

// Filters that make each level from the one above it. Box is the 2x2 mean;
// the others weigh a wider neighbourhood and keep more detail: triangle
// (tent, radius 1 level texel), Kaiser-windowed sinc (radius 3, beta 4),
// Lanczos (radius 3), Mitchell-Netravali (B = C = 1/3, radius 2).
enum class DdsMipFilter : uint8_t { kUnchosen, kBox, kTriangle, kKaiser, kLanczos, kMitchell };

struct DdsOptions {
    DdsEncodeMode mode = DdsEncodeMode::kDdsQuality;
    // Worker threads for one image; 0 takes every core. The file is the
    // same, byte for byte, whatever the count.
    int threads = 0;

    DdsFormat format = DdsFormat::kUnchosen;
    // The DX10 header extension even where a legacy pixel format would do.
    bool dx10 = false;
    // The _SRGB DXGI format (in a DX10 header) and levels averaged in
    // linear light.
    bool srgb = false;
    // Number of levels, 1 = top level only; 0: the record's mip mode.
    int mip_levels = 0;
    DdsMipFilter filter = DdsMipFilter::kUnchosen;
    // Colours are unit vectors (tangent-space normals): each level is
    // renormalised.
    bool normal_map = false;
    // Alpha below 127 becomes 0, any other 255, on every level.
    bool alpha_threshold = false;
    // Alpha reference 0-255: each level's alpha is scaled so that the share
    // of texels above it stays that of the top level.
    std::optional<int> keep_coverage = std::nullopt;
    // Six faces side by side across the source width, written as a cube map.
    bool cube = false;
    // Dither to the format's precision; no choice: the record's bDither.
    std::optional<bool> dither = std::nullopt;

    // True when nothing beyond the record is asked for.
    bool nothing_chosen() const
    {
        return format == DdsFormat::kUnchosen && !dx10 && !srgb && mip_levels == 0 &&
               filter == DdsMipFilter::kUnchosen && !normal_map && !alpha_threshold && !keep_coverage && !cube &&
               !dither;
    }
};
