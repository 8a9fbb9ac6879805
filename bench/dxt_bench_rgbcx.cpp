// Adapters from the benchmark's blocks to rgbcx's API (see the header).
#include "dxt_bench_rgbcx.h"

#if defined(SKARVEL_HAVE_RGBCX)
#include <mutex>

#include <rgbcx.h>

namespace rgbcx_peer {
namespace {

// rgbcx::init has to run before its encoders; call_once makes the first encoder call run it
// exactly once, even from several threads.
void init_once()
{
    static std::once_flag once;
    std::call_once(once, [] { rgbcx::init(); });
}

// rgbcx reads a value every `stride` bytes.
void spread(const uint8_t* values, uint8_t* texels)
{
    for (int i = 0; i < 16; ++i) {
        texels[4 * i] = values[i];
    }
}

} // namespace

bool have_rgbcx()
{
    return true;
}

const char* rgbcx_version()
{
    return SKARVEL_RGBCX_VERSION;
}

void bc1_level(const uint8_t* rgba, int level, uint8_t* colour_block)
{
    init_once();
    rgbcx::encode_bc1(static_cast<uint32_t>(level), colour_block, rgba, true, false);
}

void bc4(const uint8_t* values, uint8_t* block)
{
    init_once();
    uint8_t texels[64] = {};
    spread(values, texels);
    // Stride 4 matches spread's layout of one value in every four bytes.
    rgbcx::encode_bc4(block, texels, 4);
}

void bc4_hq(const uint8_t* values, uint8_t* block)
{
    init_once();
    uint8_t texels[64] = {};
    spread(values, texels);
    rgbcx::encode_bc4_hq(block, texels, 4);
}

} // namespace rgbcx_peer

#else

namespace rgbcx_peer {

// Without rgbcx, run_channel_benchmark skips the rows flagged rgbcx, and these stubs write nothing
// into the block.
bool have_rgbcx()
{
    return false;
}

const char* rgbcx_version()
{
    return "missing: configure with -DSKARVEL_PEER_BC7ENC_RDO=DIR";
}

void bc1_level(const uint8_t*, int, uint8_t*) {}
void bc4(const uint8_t*, uint8_t*) {}
void bc4_hq(const uint8_t*, uint8_t*) {}

} // namespace rgbcx_peer

#endif
