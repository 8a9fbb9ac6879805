#include "apps/thumbnailer/thumbnail_scale.h"

#include <algorithm>

namespace thumbnail {

Size fitted(uint32_t width, uint32_t height, uint32_t limit)
{
    if (width <= limit && height <= limit)
        return {width, height};
    if (width >= height)
        return {limit, std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{height} * limit + width / 2) / width))};
    return {std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{width} * limit + height / 2) / height)), limit};
}

std::vector<uint8_t> shrink_rgba(const std::vector<uint8_t>& rgba, Size from, Size to)
{
    std::vector<uint8_t> out(size_t{to.width} * to.height * 4);
    for (uint32_t ty = 0; ty < to.height; ++ty) {
        const uint32_t y0 = static_cast<uint32_t>(uint64_t{ty} * from.height / to.height);
        const uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(uint64_t{ty + 1} * from.height / to.height));
        for (uint32_t tx = 0; tx < to.width; ++tx) {
            const uint32_t x0 = static_cast<uint32_t>(uint64_t{tx} * from.width / to.width);
            const uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(uint64_t{tx + 1} * from.width / to.width));
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint32_t y = y0; y < y1; ++y) {
                const uint8_t* p = &rgba[(size_t{y} * from.width + x0) * 4];
                for (uint32_t x = x0; x < x1; ++x, p += 4) {
                    for (int c = 0; c < 3; ++c)
                        sum[c] += uint64_t{p[c]} * p[3];
                    sum[3] += p[3];
                }
            }
            const uint64_t count = uint64_t{y1 - y0} * (x1 - x0);
            uint8_t* o = &out[(size_t{ty} * to.width + tx) * 4];
            for (int c = 0; c < 3; ++c)
                o[c] = sum[3] == 0 ? 0 : static_cast<uint8_t>((sum[c] + sum[3] / 2) / sum[3]);
            o[3] = static_cast<uint8_t>((sum[3] + count / 2) / count);
        }
    }
    return out;
}

} // namespace thumbnail
