#pragma once
// What a caller may choose beyond the compressor's options record: the
// newer block formats, the DX10 header, sRGB, the number of levels and the
// filter, normal maps, alpha-test coverage, cube maps and the encoder's
// effort. Every field's default means "no choice made": the record's own
// fields (and with them the desktop program's rules) decide.

#include <cstdint>
#include <optional>

#include "lib/codecs/encode_mode.h"
#include "lib/mips/mip_filters.h"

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
