#include "lib/codecs/bc4_5/interpolated_block.h"

#include "lib/codecs/bc4_5/bc4_palette.h"
#include "lib/codecs/bc1_3/dxt_block.h"

namespace interpolated {

// The search is built for each instruction set, with the block encoder.
int encode(const uint8_t* values, DdsEncodeMode mode, uint8_t* out)
{
    return dxt::encode_interpolated_block(values, mode, out);
}

void encode_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out, int* errors)
{
    dxt::encode_interpolated_blocks(values, count, mode, out, errors);
}

void decode(const uint8_t* block, uint8_t* values)
{
    bc4::decode(block, false, values, 1);
}

} // namespace interpolated
