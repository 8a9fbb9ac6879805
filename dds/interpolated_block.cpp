#include "dds/interpolated_block.h"

#include "dds/dxt_block.h"

namespace interpolated {

void palette(int first, int second, int* values)
{
    values[0] = first;
    values[1] = second;
    if (first > second) {
        for (int i = 2; i < 8; ++i) {
            values[i] = ((8 - i) * first + (i - 1) * second) / 7;
        }
    } else {
        for (int i = 2; i < 6; ++i) {
            values[i] = ((6 - i) * first + (i - 1) * second) / 5;
        }
        values[6] = 0;
        values[7] = 255;
    }
}

// The search is built for each instruction set, with the block encoder.
void encode(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    dxt::encode_interpolated_block(values, mode, out);
}

void encode_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out)
{
    dxt::encode_interpolated_blocks(values, count, mode, out);
}

void decode(const uint8_t* block, uint8_t* values)
{
    int entries[8];
    palette(block[0], block[1], entries);
    uint64_t bits = 0;
    for (int b = 0; b < 6; ++b) {
        bits |= static_cast<uint64_t>(block[2 + b]) << (8 * b);
    }
    for (int i = 0; i < 16; ++i) {
        values[i] = static_cast<uint8_t>(entries[(bits >> (3 * i)) & 7]);
    }
}

} // namespace interpolated
