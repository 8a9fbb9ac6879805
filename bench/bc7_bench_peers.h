#pragma once
// Our calls into the BC7 benchmark's peer, bc7enc of richgel999/bc7enc_rdo,
// and the benchmark's image helpers, in their own unit. The peer's code stays
// in its checkout outside the project (-DSKARVEL_PEER_BC7ENC_RDO=DIR) and is
// compiled from there for the benchmark alone.

#include <cstdint>
#include <string>
#include <vector>

namespace bc7_bench {

struct Image {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Loads a JPEG or PNG with stb_image.
bool load_image(const std::string& path, Image* image);
// The middle side x side square; an image whose shorter side is below
// `side` is first scaled up (stb_image_resize) until it reaches it.
Image crop_square(const Image& source, int side);

// Whether bc7enc was built in, and its version (the repository's commit).
bool have_bc7enc();
const char* bc7enc_version();
// One block with bc7enc's C++ encoder, linear RGB(A) metrics as its command
// line uses by default, the given uber level (-u) and partitions to scan (-p).
void bc7enc_block(const uint8_t* rgba, int uber_level, int max_partitions, uint8_t* block);

} // namespace bc7_bench
