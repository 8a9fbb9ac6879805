#pragma once
// What one call of the compressor will write, settled from the request and
// the caller's options before any pixel is read.

#include <cstdint>

#include "lib/dds/block_format.h"
#include "lib/dds/compress.h"
#include "lib/mips/level_effects.h"
#include "lib/mips/mip_chain.h"
#include "lib/mips/source_pixels.h"

namespace compress_plan {

enum class ChainSource { kGenerate, kFromSource };

struct Plan {
    const dds_format::BlockFormat* format = nullptr;
    int32_t width = 0; // of the top level of one face
    int32_t height = 0;
    int faces = 1;
    bool cube = false;
    bool chain = false; // the header says mip-mapped
    int levels = 1;
    ChainSource source = ChainSource::kGenerate;
    bool exact_box = true; // the 8-bit 2x2 box; otherwise the floating-point chain
    mip_chain::FloatChainRules float_rules;
    bool dx10 = false;
    bool srgb = false;
    source_pixels::RowFormat row{};
    level_effects::Effects effects;
    dds_format::EncodeParams params;
};

// kNone and the plan, or the first refusal in the order compress.h lists.
dds_compress::Refusal make_plan(const uint8_t* pixels, int32_t width, int32_t height,
                                const dds_compress::Request& request, int bytes_per_pixel, const DdsOptions& options,
                                Plan& plan);

} // namespace compress_plan
