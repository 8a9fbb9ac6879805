#pragma once
// The desktop program's own choice of surface for a picture, which
// skarvel-cli and the library make too where no format is asked for: DXT3
// with a full chain where both sides (one face's for a cube map) are powers
// of two from 16, else A8R8G8B8 without a chain. The export logs why a
// picture missed DXT3 or its chain; the rule itself lives here alone.

#include <cstdint>

#include "lib/dds/compress.h"

// n is a multiple of 4 and at least 16.
constexpr bool check_dxt_dimension(uint32_t n)
{
    return n % 4 == 0 && n / 4 >= 4;
}

// n is 1, 2, 4, 8 ...; 0 is not.
constexpr bool is_power_of_two(uint32_t n)
{
    return n != 0 && (n & (n - 1)) == 0;
}

struct DesktopSurface {
    bool dxt_allowed;     // both sides pass check_dxt_dimension
    bool mipmaps_allowed; // both sides are powers of two
    // The compressor codes DXTn only with sides that are powers of two: a
    // picture that passes the multiple-of-4 test without them (most
    // photographs) is kept whole as A8R8G8B8 rather than refused.
    constexpr bool dxt3() const { return dxt_allowed && mipmaps_allowed; }
    constexpr dds_compress::MipMode mip_mode() const
    {
        return mipmaps_allowed ? dds_compress::MipMode::kGenerate : dds_compress::MipMode::kNone;
    }
    constexpr DdsFormat surface_format() const { return dxt3() ? DdsFormat::kDxt3 : DdsFormat::kA8R8G8B8; }
};

constexpr DesktopSurface desktop_surface(uint32_t face_width, uint32_t height)
{
    return {check_dxt_dimension(face_width) && check_dxt_dimension(height),
            is_power_of_two(face_width) && is_power_of_two(height)};
}
