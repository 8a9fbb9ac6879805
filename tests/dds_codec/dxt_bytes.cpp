// dxt_bytes: writes to stdout what the texture compressor makes of a fixed
// set of inputs: whole DDS files (every encoder effort, 3 and 4 bytes a pixel,
// dithered or not, with a mip-map chain; opaque DXT1) and blocks of random texels through
// the single and the several-at-a-time encoders, interpolated (BC4) blocks
// and BC7 levels of every effort. Two builds of the compressor (vector and
// portable code) must write the same bytes.

#include <cstdio>
#include <vector>

#include "codec_test_support.h"
#include "lib/codecs/bc6h_7/bc7_encode.h"
#include "dds_export/compress_dds.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc4_5/interpolated_block.h"

namespace {

void put(const std::vector<uint8_t>& bytes)
{
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

std::vector<uint8_t> random_texels(int blocks, uint32_t seed)
{
    std::vector<uint8_t> texels(static_cast<size_t>(blocks) * 64);
    uint32_t state = seed;
    for (uint8_t& byte : texels) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return texels;
}

int write_files(DdsEncodeMode mode)
{
    for (int bytes_per_pixel : {3, 4}) {
        for (bool dither : {false, true}) {
            const std::vector<uint8_t> pixels = codec_test::textured_image(64, 32, bytes_per_pixel, 7);
            DdsProfile profile = codec_test::export_profile(kSurfaceDxt3, true);
            profile.bDither = dither ? 1 : 0;
            codec_test::RecordingSink sink;
            DdsOptions options;
            options.mode = mode;
            options.threads = 1;
            const int status = compress_dds(pixels.data(), 64, 32, 64 * bytes_per_pixel, profile, bytes_per_pixel, {},
                                            sink.sink(), options);
            if (status != 0) {
                std::fprintf(stderr, "dxt_bytes: compress_dds gave %d\n", status);
                return 1;
            }
            put(sink.file());
        }
    }
    // Opaque DXT1, where 3-colour blocks may stand.
    const std::vector<uint8_t> pixels = codec_test::textured_image(64, 32, 4, 9);
    codec_test::RecordingSink sink;
    DdsOptions options;
    options.mode = mode;
    options.threads = 1;
    options.format = DdsFormat::kDxt1;
    const int status = compress_dds(pixels.data(), 64, 32, 64 * 4, codec_test::export_profile(kSurfaceA8R8G8B8, false),
                                    4, {}, sink.sink(), options);
    if (status != 0) {
        std::fprintf(stderr, "dxt_bytes: compress_dds gave %d for DXT1\n", status);
        return 1;
    }
    put(sink.file());
    return 0;
}

void write_blocks(DdsEncodeMode mode)
{
    constexpr int kBlocks = 2048;
    const std::vector<uint8_t> texels = random_texels(kBlocks, 29);
    std::vector<uint8_t> single(static_cast<size_t>(kBlocks) * 16);
    for (int b = 0; b < kBlocks; ++b)
        dxt::encode_dxt3_block(&texels[static_cast<size_t>(b) * 64], mode, &single[static_cast<size_t>(b) * 16]);
    put(single);

    std::vector<uint8_t> grouped(static_cast<size_t>(kBlocks) * 8);
    for (int b = 0; b < kBlocks; b += dxt::kMostBlocksPerCall) {
        const uint8_t* in[dxt::kMostBlocksPerCall];
        uint8_t* out[dxt::kMostBlocksPerCall];
        for (int k = 0; k < dxt::kMostBlocksPerCall; ++k) {
            in[k] = &texels[static_cast<size_t>(b + k) * 64];
            out[k] = &grouped[static_cast<size_t>(b + k) * 8];
        }
        dxt::encode_colour_blocks(in, dxt::kMostBlocksPerCall, mode, out);
    }
    put(grouped);
}

// Interpolated blocks of every spread, from nearly flat to the full range,
// several side by side as the formats call the encoder.
void write_interpolated_blocks(DdsEncodeMode mode)
{
    constexpr int kBlocks = 4096;
    const std::vector<uint8_t> values = codec_test::channel_blocks(random_texels(kBlocks, 31));
    std::vector<uint8_t> blocks(static_cast<size_t>(kBlocks) * 8);
    for (int b = 0; b < kBlocks; b += interpolated::kMostSideBySide) {
        const uint8_t* in[interpolated::kMostSideBySide];
        uint8_t* out[interpolated::kMostSideBySide];
        for (int k = 0; k < interpolated::kMostSideBySide; ++k) {
            in[k] = &values[static_cast<size_t>(b + k) * 16];
            out[k] = &blocks[static_cast<size_t>(b + k) * 8];
        }
        interpolated::encode_blocks(in, interpolated::kMostSideBySide, mode, out);
    }
    put(blocks);
}

// A BC7 level of a textured picture, opaque and with alpha, edge blocks on
// both sides.
void write_bc7_levels(bc7::Effort effort)
{
    const int w = 70, h = 38;
    for (const bool opaque : {true, false}) {
        std::vector<uint8_t> image = codec_test::textured_image(w, h, 4, 11);
        for (size_t i = 3; opaque && i < image.size(); i += 4) {
            image[i] = 255;
        }
        put(bc7::encode_level(image.data(), w, h, w * 4, effort, 1));
    }
}

} // namespace

int main()
{
    for (DdsEncodeMode mode : {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsBest}) {
        if (write_files(mode) != 0)
            return 1;
        write_blocks(mode);
    }
    for (DdsEncodeMode mode : {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest}) {
        write_interpolated_blocks(mode);
    }
    for (const bc7::Effort effort : {bc7::Effort::kFast, bc7::Effort::kDefault, bc7::Effort::kBest}) {
        write_bc7_levels(effort);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
