#pragma once
// The peers and image helpers of the DXT benchmark, kept in their own unit.

#include <cstdint>
#include <string>
#include <vector>

namespace bench_peers {

struct Image {
    std::string name;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

// Loads a JPEG or PNG with stb_image; when the shorter side is below
// min_side, scales the image up (stb_image_resize, default filter) until it
// reaches it. Sides are then cut down to multiples of 4.
bool load_image(const std::string& path, int min_side, Image* image);
// Scales (or crops) to exactly width x height, keeping the middle.
Image fit_image(const Image& source, int width, int height);

// Whether `name` contains one of the comma-separated names of `list`
// (the benchmarks' --only).
bool named_in(const std::string& name, const std::string& list);

// One 4-colour colour block (8 bytes) from 16 RGBA texels.
void squish_cluster_fit(const uint8_t* rgba, uint8_t* colour_block);
void squish_range_fit(const uint8_t* rgba, uint8_t* colour_block);
void stb_high_quality(const uint8_t* rgba, uint8_t* colour_block);

// DXT1 with libsquish's cluster fit free to choose 3-colour blocks, as it
// does for DXT1.
void squish_cluster_fit_dxt1(const uint8_t* rgba, uint8_t* colour_block);

// One interpolated block (8 bytes) from 16 one-byte values, and a BC5 block
// (16 bytes) from 16 pairs of bytes (first channel, second channel).
void squish_bc4(const uint8_t* values, uint8_t* block);
void squish_bc5(const uint8_t* pairs, uint8_t* block);
void stb_bc4(const uint8_t* values, uint8_t* block);
void stb_bc5(const uint8_t* pairs, uint8_t* block);

} // namespace bench_peers
