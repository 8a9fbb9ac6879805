#include "ui/preview_picture.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr int kKernel[3] = {1, 2, 1};

// One pass of the kernel along rows or columns; the other pass completes
// the 2D kernel, whose weights sum to 16.
void soften_along(image::Picture& picture, bool along_rows)
{
    const image::Picture source = picture;
    const int width = static_cast<int>(picture.width);
    const int height = static_cast<int>(picture.height);
    const int channels = static_cast<int>(picture.channels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                int sum = 0;
                for (int k = -1; k <= 1; ++k) {
                    const int sx = along_rows ? std::clamp(x + k, 0, width - 1) : x;
                    const int sy = along_rows ? y : std::clamp(y + k, 0, height - 1);
                    sum += kKernel[k + 1] * source.samples[(size_t(sy) * width + sx) * channels + c];
                }
                picture.samples[(size_t(y) * width + x) * channels + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
}

} // namespace

image::Picture softened_for_preview(const image::Picture& picture)
{
    image::Picture rgb = image::with_channels(image::to_8bit(picture), 3);
    soften_along(rgb, true);
    soften_along(rgb, false);
    return rgb;
}

uint32_t colours_used(const image::Picture& picture)
{
    const image::Picture eight = image::to_8bit(picture);
    const size_t pixel_bytes = eight.pixel_bytes();
    std::unordered_set<uint32_t> seen;
    for (size_t at = 0; at + pixel_bytes <= eight.samples.size(); at += pixel_bytes) {
        uint32_t value = 0;
        for (size_t c = 0; c < pixel_bytes; ++c)
            value = (value << 8) | eight.samples[at + c];
        seen.insert(value);
    }
    return static_cast<uint32_t>(seen.size());
}

uint8_t shown_bits_per_pixel(const image::Picture& picture, const image::FileFacts& facts)
{
    if (facts.palette_colours > 0)
        return 8;
    return static_cast<uint8_t>(std::min<size_t>(255, picture.pixel_bytes() * 8));
}
