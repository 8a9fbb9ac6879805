/*
 * Copies one 4x4 block's texels out of a row of blocks, repeating the valid rows and columns
 * cyclically past the level's edge.
 */
#include "lib/dds/block_format.h"

#include <algorithm>
#include <cstring>

namespace dds_format {

void gather_block(const uint8_t* const* rows, int valid_rows, int32_t width, int32_t bx, uint8_t* texels)
{
    const int32_t x0 = bx * 4;
    const int valid_columns = static_cast<int>(std::min<int32_t>(4, width - x0));
    for (int r = 0; r < 4; ++r) {
        const uint8_t* row = rows[r % valid_rows];
        for (int c = 0; c < 4; ++c) {
            // For example, with width 6 and bx 1, x0 is 4 and valid_columns is 2, so columns 0 to
            // 3 read texels 4, 5, 4 and 5.
            std::memcpy(texels + 4 * (4 * r + c), row + 4 * (x0 + c % valid_columns), 4);
        }
    }
}

} // namespace dds_format
