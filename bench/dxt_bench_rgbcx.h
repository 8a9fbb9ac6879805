#pragma once
// Our calls into the DXT benchmark's peer rgbcx. Its code is not part of the
// project: it stays in a checkout of richgel999/bc7enc_rdo outside it, named
// with -DSKARVEL_PEER_BC7ENC_RDO=DIR and compiled from there for the
// benchmark alone. Without it every function is here but have_rgbcx() says
// false and nothing is encoded.

#include <cstdint>

namespace rgbcx_peer {

bool have_rgbcx();
const char* rgbcx_version();

// One DXT1 colour block from 16 RGBA texels at the given level (0 to 18),
// free to choose 3-colour blocks, as rgbcx's own DXT1 does for opaque
// pictures.
void bc1_level(const uint8_t* rgba, int level, uint8_t* colour_block);
// One interpolated block from 16 values: rgbcx's quick encoder and its
// default high-quality search (encode_bc4_hq with its default radius).
void bc4(const uint8_t* values, uint8_t* block);
void bc4_hq(const uint8_t* values, uint8_t* block);

} // namespace rgbcx_peer
