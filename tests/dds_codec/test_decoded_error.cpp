// The encoders aim at the reader: the palettes every instruction-set variant
// searches with are the reader's, entry for entry, and the error an encoder
// measures for the block it writes is the error the reader's decoding of
// those bytes shows, for every format and effort.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec_test_support.h"
#include "lib/codecs/bc1_3/bc1_3_decode.h"
#include "lib/codecs/bc1_3/bc1_palette.h"
#include "lib/codecs/bc4_5/bc4_5_decode.h"
#include "lib/codecs/bc4_5/bc4_palette.h"
#include "lib/codecs/bc1_3/colour_polish.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/codecs/bc1_3/dxt_variants.h"
#include "lib/codecs/bc1_3/explicit_alpha_block.h"
#include "lib/codecs/bc4_5/interpolated_block.h"
#include "lib/codecs/bc4_5/interpolated_nearest.h"
#include "lib/codecs/bc1_3/three_colour_block.h"

namespace {

// All three efforts; most decoded-error tests run each.
constexpr DdsEncodeMode kEfforts[] = {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsBest};

// Names an effort in failure messages; kDdsQuality is reported as default.
const char* effort_name(DdsEncodeMode mode)
{
    return mode == DdsEncodeMode::kDdsFast ? "fast" : mode == DdsEncodeMode::kDdsBest ? "best" : "default";
}

// Blocks of 16 texels, blue, green, red, alpha: photograph-like slopes with
// noise, two unrelated colours, noise alone, one flat colour, a few colours
// of a small set (drawn textures), and slopes that clip at 0 and 255. Alpha
// is opaque, cut out (some texels below 128), a ramp, or noise.
std::vector<uint8_t> random_blocks(int count, uint32_t seed)
{
    // The same seed always gives the same blocks.
    std::mt19937 rng(seed);
    auto byte = [&rng]() { return static_cast<int>(rng() % 256); };
    std::vector<uint8_t> blocks(static_cast<size_t>(count) * 64);
    for (int b = 0; b < count; ++b) {
        uint8_t* block = &blocks[static_cast<size_t>(b) * 64];
        // Colour kind changes every block and alpha kind every six, so each colour kind meets each
        // alpha kind within 24 blocks.
        const int kind = b % 6;
        int base[3], other[3], slope[3], set[3][3];
        for (int c = 0; c < 3; ++c) {
            base[c] = byte();
            other[c] = byte();
            // Kind 5 takes slopes from -80 to 80 so its ramps clip at 0 and 255; the other kinds
            // take -15 to 15.
            slope[c] = byte() % (kind == 5 ? 161 : 31) - (kind == 5 ? 80 : 15);
            for (int* entry : set) {
                entry[c] = byte();
            }
        }
        const int alpha_kind = (b / 6) % 4;
        for (int t = 0; t < 16; ++t) {
            const int x = t % 4, y = t / 4;
            // The set colour kind 4 gives this texel; it is drawn for every kind, whichever kind
            // uses it.
            const int pick = byte() % 3;
            for (int c = 0; c < 3; ++c) {
                int v = base[c];
                switch (kind) {
                case 0: v = base[c] + slope[c] * x + slope[(c + 1) % 3] * y + byte() % 9 - 4; break;
                case 1: v = x + y < 3 ? base[c] : other[c]; break;
                case 2: v = byte(); break;
                case 3: break;
                case 4: v = set[pick][c]; break;
                // Kind 5 measures from the block's middle, column and row 2, with channel c + 2's
                // slope per row, so both ends can clip.
                default: v = base[c] + slope[c] * (x - 2) + slope[(c + 2) % 3] * (y - 2); break;
                }
                block[4 * t + c] = static_cast<uint8_t>(std::clamp(v, 0, 255));
            }
            // All four alpha forms are built and their random draws made for every texel,
            // whichever one alpha_kind keeps. The forms are opaque; a cut-out where one texel in
            // three falls below 128; a ramp 0, 17, ..., 255 over the texels; and noise.
            const int alpha[4] = {255, byte() % 3 == 0 ? byte() % 128 : 255, 17 * (x + 4 * y) % 256, byte()};
            block[4 * t + 3] = static_cast<uint8_t>(alpha[alpha_kind]);
        }
    }
    return blocks;
}

// Blocks cut from the photographs the benchmarks use, where the system has
// them (read through Pillow, as test_readers reads files): every few blocks
// of each picture, blue, green, red, alpha.
std::vector<uint8_t> photograph_blocks(int per_picture)
{
    std::vector<uint8_t> blocks;
    for (const char* name : {"BytheWater", "Path", "Kite"}) {
        // A picture missing from the system is skipped without failing.
        const std::string jpeg = std::string("/usr/share/wallpapers/") + name + "/contents/images/2560x1600.jpg";
        if (!std::filesystem::exists(jpeg)) {
            continue;
        }
        // Tests run as parallel processes: each reads into a file of its own.
        const std::string raw =
            testing::TempDir() + "/decoded_error_" + name + "_" + std::to_string(getpid()) + ".rgba";
        // Each path is single-quoted for the shell. The command's printed report must start with
        // the width and height, and the pixels are read from `raw` afterwards.
        const std::string command = "'" DDS_CODEC_PYTHON "' '" DDS_CODEC_READER_SCRIPT "' '" + jpeg + "' '" + raw + "'";
        FILE* pipe = popen(command.c_str(), "r");
        std::string report;
        char line[256];
        while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
            report += line;
        }
        // The run counts only if the pipe opened and the command exited with status 0.
        const bool ran = pipe != nullptr && pclose(pipe) == 0;
        int w = 0, h = 0;
        const bool sized = ran && std::sscanf(report.c_str(), "%d %d", &w, &h) == 2;
        std::ifstream in(raw, std::ios::binary);
        const std::vector<uint8_t> rgba((std::istreambuf_iterator<char>(in)), {});
        // The raw file is removed whether or not it was read in full.
        std::filesystem::remove(raw);
        // A failed or short read fails the test but goes on to the next picture.
        if (!sized || rgba.size() != static_cast<size_t>(w) * h * 4) {
            ADD_FAILURE() << "Pillow did not read " << jpeg;
            continue;
        }
        const int across = w / 4, down = h / 4;
        // Takes every step-th block, about per_picture from each picture. 2560 by 1600 gives 640 ·
        // 400 = 256000 blocks; with 1500 that is a step of 170 and 1506 blocks.
        const int step = std::max(1, across * down / per_picture);
        for (int n = 0; n < across * down; n += step) {
            const int bx = n % across, by = n / across;
            for (int t = 0; t < 16; ++t) {
                const uint8_t* p = &rgba[(static_cast<size_t>(by * 4 + t / 4) * w + bx * 4 + t % 4) * 4];
                // Swaps bytes 0 and 2, so texels are stored blue, green, red, alpha like the other
                // test blocks.
                blocks.insert(blocks.end(), {p[2], p[1], p[0], p[3]});
            }
        }
    }
    return blocks;
}

// Random blocks, blocks of the photograph-like test image and, where there
// are any, of real photographs.
const std::vector<uint8_t>& test_blocks()
{
    // Built once, on first use, and shared by every test in the process; the photographs may add
    // no blocks.
    static const std::vector<uint8_t> blocks = [] {
        std::vector<uint8_t> all = random_blocks(3000, 5);
        const std::vector<uint8_t> image = codec_test::textured_image(128, 64, 4, 9);
        // 16 rows of 32 blocks cover the 128 by 64 image: 512 blocks.
        for (int by = 0; by < 16; ++by) {
            for (int bx = 0; bx < 32; ++bx) {
                for (int t = 0; t < 16; ++t) {
                    // Texel t of block (bx, by) is pixel (bx · 4 + t % 4, by · 4 + t / 4), 4 bytes
                    // a pixel in a 128-pixel row.
                    const uint8_t* p = &image[(static_cast<size_t>(by * 4 + t / 4) * 128 + bx * 4 + t % 4) * 4];
                    all.insert(all.end(), p, p + 4);
                }
            }
        }
        const std::vector<uint8_t> photographs = photograph_blocks(1500);
        all.insert(all.end(), photographs.begin(), photographs.end());
        return all;
    }();
    return blocks;
}

int block_count(const std::vector<uint8_t>& blocks)
{
    // Blocks are 64 bytes: 16 texels of 4 bytes.
    return static_cast<int>(blocks.size() / 64);
}

// Squared colour error of decoded red, green, blue, alpha texels against
// blue, green, red, alpha ones, over the texels `counts` marks (all of them
// without it).
int64_t colour_error(const uint8_t* bgra, const uint8_t* rgba, const bool* counts = nullptr)
{
    int64_t total = 0;
    for (int t = 0; t < 16; ++t) {
        // A texel `counts` leaves out stops the inner loop before its first channel and adds
        // nothing.
        for (int c = 0; c < 3 && (counts == nullptr || counts[t]); ++c) {
            // Decoded channel c is compared with source byte 2 - c.
            const int d = rgba[4 * t + c] - bgra[4 * t + 2 - c];
            total += d * d;
        }
    }
    return total;
}

// Squared error of one decoded channel against 16 source values `values_stride` bytes apart.
int64_t channel_error(const uint8_t* values, int values_stride, const uint8_t* rgba, int channel)
{
    int64_t total = 0;
    for (int t = 0; t < 16; ++t) {
        const int d = rgba[4 * t + channel] - values[t * values_stride];
        total += d * d;
    }
    return total;
}

// True when the fourth byte of every decoded texel is 255.
bool all_opaque(const uint8_t* rgba)
{
    for (int t = 0; t < 16; ++t) {
        if (rgba[4 * t + 3] != 255) {
            return false;
        }
    }
    return true;
}

// The encoder's calls take up to kMostBlocksPerCall blocks; `each` sees
// every block with its texels, its colour block and the error reported.
template <class Each>
void encode_colour_in_groups(const std::vector<uint8_t>& blocks, DdsEncodeMode mode,
                             void (*encode)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int64_t*),
                             Each each)
{
    // Groups of kMostBlocksPerCall blocks, the last one shorter when the count does not divide
    // evenly.
    constexpr int kGroup = dxt::kMostBlocksPerCall;
    const int count = block_count(blocks);
    for (int first = 0; first < count; first += kGroup) {
        const int n = std::min(kGroup, count - first);
        const uint8_t* in[kGroup];
        uint8_t out[kGroup][8];
        uint8_t* written[kGroup];
        int64_t errors[kGroup];
        for (int k = 0; k < n; ++k) {
            in[k] = &blocks[static_cast<size_t>(first + k) * 64];
            written[k] = out[k];
        }
        // One call encodes the group and fills one error per block.
        encode(in, n, mode, written, errors);
        for (int k = 0; k < n; ++k) {
            each(first + k, in[k], out[k], errors[k]);
        }
    }
}

// dxt::encode_colour_blocks is also called with four arguments elsewhere. This wrapper names the
// five-argument form as one function whose address fits the helper's pointer type.
void encode_colour_blocks(const uint8_t* const* bgra, int count, DdsEncodeMode mode, uint8_t* const* out,
                          int64_t* errors)
{
    dxt::encode_colour_blocks(bgra, count, mode, out, errors);
}

TEST(DecodedError, ColourBlocksAsBc1Bc2AndBc3ReadThem)
{
    // At every effort, each colour block must report exactly the error that BC1, BC2 and BC3
    // decoding shows, and must decode opaque as BC1.
    const std::vector<uint8_t>& blocks = test_blocks();
    for (const DdsEncodeMode mode : kEfforts) {
        int mismatches = 0;
        encode_colour_in_groups(
            blocks, mode, encode_colour_blocks, [&](int b, const uint8_t* bgra, const uint8_t* colour, int64_t error) {
                // Opaque BC1, and the colour half of BC2 and BC3, which those
                // formats always read with four colours.
                uint8_t bc1[64], bc2[64], bc3[64];
                bc1_3::decode_bc1(colour, bc1);
                uint8_t two[16], three[16];
                // BC2's alpha half comes from explicit_alpha::encode of the same texels;
                // colour_error ignores alpha, so only the colour half is measured.
                explicit_alpha::encode(bgra, two);
                std::copy(colour, colour + 8, two + 8);
                bc1_3::decode_bc2(two, bc2);
                // BC3's alpha half is zeroed; the colour half alone is measured.
                std::fill(three, three + 8, uint8_t{0});
                std::copy(colour, colour + 8, three + 8);
                bc1_3::decode_bc3(three, bc3);
                const bool same = colour_error(bgra, bc1) == error && colour_error(bgra, bc2) == error &&
                                  colour_error(bgra, bc3) == error && all_opaque(bc1);
                EXPECT_TRUE(same) << effort_name(mode) << " block " << b << ": reported " << error << ", BC1 "
                                  << colour_error(bgra, bc1) << ", BC2 " << colour_error(bgra, bc2) << ", BC3 "
                                  << colour_error(bgra, bc3);
                // Each mismatch is reported inside the lambda. The count then stops the test after
                // the first effort that has any.
                mismatches += same ? 0 : 1;
            });
        ASSERT_EQ(0, mismatches) << effort_name(mode);
    }
}

// The opaque DXT1 format at the best effort may rewrite a block in 3-colour
// mode; the error it returns is still the reader's, and nothing turns
// transparent.
TEST(DecodedError, OpaqueBc1WithThreeColourBlocks)
{
    const std::vector<uint8_t>& blocks = test_blocks();
    int three_colour_blocks = 0;
    for (int b = 0; b < block_count(blocks); ++b) {
        const uint8_t* bgra = &blocks[static_cast<size_t>(b) * 64];
        uint8_t colour[8];
        // Fits at the best effort; try_three_colour may then rewrite the block in place and
        // returns its error.
        const int64_t four = dxt::encode_colour_block(bgra, DdsEncodeMode::kDdsBest, colour);
        const int64_t error = colour_polish::try_three_colour(bgra, colour);
        uint8_t rgba[64];
        bc1_3::decode_bc1(colour, rgba);
        // The returned error must be the BC1 reader's error for the block as rewritten.
        ASSERT_EQ(colour_error(bgra, rgba), error) << "block " << b;
        ASSERT_TRUE(all_opaque(rgba)) << "block " << b;
        ASSERT_LE(error, four) << "block " << b;
        // A strictly lower first endpoint: equal endpoints are not counted as 3-colour here.
        three_colour_blocks += (colour[0] | colour[1] << 8) < (colour[2] | colour[3] << 8) ? 1 : 0;
    }
    // At least one block must take the 3-colour mode.
    EXPECT_GT(three_colour_blocks, 0);
}

// DXT1 with one-bit alpha: texels below 128 go to transparent black, the
// others' error is what the 3-colour encoder returns, with and without its
// polish, starting from the 4-colour fit of each effort as the format does.
TEST(DecodedError, Bc1ThreeColourBlocksWithTransparentTexels)
{
    const std::vector<uint8_t>& blocks = test_blocks();
    for (const DdsEncodeMode mode : kEfforts) {
        for (const int rounds : {0, colour_polish::kRoundsWhileGaining}) {
            for (int b = 0; b < block_count(blocks); ++b) {
                const uint8_t* bgra = &blocks[static_cast<size_t>(b) * 64];
                bool counts[16];
                int first_opaque = -1;
                for (int t = 0; t < 16; ++t) {
                    // Alpha of 128 and above counts; first_opaque keeps the first such texel.
                    counts[t] = bgra[4 * t + 3] >= 128;
                    first_opaque = first_opaque < 0 && counts[t] ? t : first_opaque;
                }
                // A block with no counted texel is skipped.
                if (first_opaque < 0) {
                    continue;
                }
                uint8_t opaque[64];
                for (int t = 0; t < 16; ++t) {
                    // Left-out texels take the first counted texel's bytes, so the 4-colour fit
                    // sees only colours that count. With texel 0 transparent and texel 1 opaque,
                    // texel 0 gets texel 1's bytes.
                    std::copy_n(bgra + 4 * (counts[t] ? t : first_opaque), 4, opaque + 4 * t);
                }
                uint8_t fitted[8], colour[8];
                dxt::encode_colour_block(opaque, mode, fitted);
                // three_colour::encode starts from the fitted endpoints, read little-endian, and
                // works on the original texels with `counts`. It runs for 0 rounds and for
                // kRoundsWhileGaining.
                const int64_t error =
                    three_colour::encode(bgra, counts, static_cast<uint16_t>(fitted[0] | fitted[1] << 8),
                                         static_cast<uint16_t>(fitted[2] | fitted[3] << 8), colour, rounds);
                uint8_t rgba[64];
                bc1_3::decode_bc1(colour, rgba);
                // The error covers only the counted texels.
                ASSERT_EQ(colour_error(bgra, rgba, counts), error)
                    << effort_name(mode) << ", " << rounds << " rounds, block " << b;
                for (int t = 0; t < 16; ++t) {
                    // Counted texels must decode with alpha 255, the others with 0.
                    ASSERT_EQ(counts[t] ? 255 : 0, rgba[4 * t + 3]) << "block " << b << " texel " << t;
                }
            }
        }
    }
}

// Channel blocks of every spread, the alpha of the test blocks (cut-outs,
// ramps) and each channel of the photographs.
const std::vector<uint8_t>& channel_values()
{
    // Built once on first use: channel blocks of 2000 random blocks from seed 17, then the alpha,
    // red and green bytes of every test block.
    static const std::vector<uint8_t> values = [] {
        std::vector<uint8_t> all = codec_test::channel_blocks(random_blocks(2000, 17));
        const std::vector<uint8_t>& blocks = test_blocks();
        for (const int channel : {3, 2, 1}) {
            // Stepping by 4 from the channel's offset gathers that byte of each texel in order. A
            // block's 16 texels give 16 consecutive values: one channel block.
            for (size_t at = channel; at < blocks.size(); at += 4) {
                all.push_back(blocks[at]);
            }
        }
        return all;
    }();
    return values;
}

// `each` sees every channel block with its 8 bytes and the error reported.
template <class Each>
void encode_channels_in_groups(const std::vector<uint8_t>& values, DdsEncodeMode mode,
                               void (*encode)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int*),
                               Each each)
{
    // Channel blocks are 16 bytes; groups hold up to kMostSideBySide of them.
    constexpr int kGroup = interpolated::kMostSideBySide;
    const int count = static_cast<int>(values.size() / 16);
    for (int first = 0; first < count; first += kGroup) {
        const int n = std::min(kGroup, count - first);
        const uint8_t* in[kGroup];
        uint8_t out[kGroup][8];
        uint8_t* written[kGroup];
        int errors[kGroup];
        for (int k = 0; k < n; ++k) {
            in[k] = &values[static_cast<size_t>(first + k) * 16];
            written[k] = out[k];
        }
        encode(in, n, mode, written, errors);
        for (int k = 0; k < n; ++k) {
            each(first + k, in[k], out[k], errors[k]);
        }
    }
}

void encode_interpolated_blocks(const uint8_t* const* values, int count, DdsEncodeMode mode, uint8_t* const* out,
                                int* errors)
{
    // Names interpolated::encode_blocks as a plain function with the pointer type
    // encode_channels_in_groups takes.
    interpolated::encode_blocks(values, count, mode, out, errors);
}

TEST(DecodedError, InterpolatedBlocksAsBc4Bc5AndBc3AlphaReadThem)
{
    const std::vector<uint8_t>& values = channel_values();
    for (const DdsEncodeMode mode : kEfforts) {
        // six_value_blocks counts blocks in the mode with fixed extremes. previous and
        // previous_error keep the block before, for the BC5 pair.
        int six_value_blocks = 0;
        std::vector<uint8_t> previous;
        int previous_error = 0;
        encode_channels_in_groups(
            values, mode, encode_interpolated_blocks, [&](int b, const uint8_t* v, const uint8_t* block, int error) {
                uint8_t bc4[64], bc3[64], bc5[64], pair[16], colour_and_alpha[16] = {};
                bc4_5::decode_bc4(block, false, bc4);
                std::copy(block, block + 8, colour_and_alpha);
                // The block sits in the BC3 alpha half, bytes 0..7, with a zero colour half;
                // channel 3 of the decoding is its alpha.
                bc1_3::decode_bc3(colour_and_alpha, bc3);
                ASSERT_EQ(channel_error(v, 1, bc4, 0), error) << effort_name(mode) << " BC4 block " << b;
                ASSERT_EQ(channel_error(v, 1, bc3, 3), error) << effort_name(mode) << " BC3 alpha block " << b;
                // BC5: this block as red, the one before as green.
                if (!previous.empty()) {
                    std::copy(block, block + 8, pair);
                    std::copy(previous.begin(), previous.begin() + 8, pair + 8);
                    bc4_5::decode_bc5(pair, false, bc5);
                    ASSERT_EQ(channel_error(v, 1, bc5, 0), error) << effort_name(mode) << " BC5 block " << b;
                    // Channel blocks are 16 consecutive values, so v - 16 is the previous block's
                    // source.
                    ASSERT_EQ(channel_error(v - 16, 1, bc5, 1), previous_error)
                        << effort_name(mode) << " BC5 block " << b;
                }
                previous.assign(block, block + 8);
                previous_error = error;
                // A first byte not above the second is the six-value mode, whose last two entries
                // are fixed at 0 and 255.
                six_value_blocks += block[0] <= block[1] ? 1 : 0;
            });
        // Each effort must use the six-value mode at least once.
        EXPECT_GT(six_value_blocks, 0) << effort_name(mode);
    }
}

// Each instruction-set variant on its own (the program runs the widest the
// processor has; a portable build and older processors run the baseline):
// the lanes' errors of the side-by-side searches and of the polish are the
// reader's too.
struct Variant {
    // The baseline has an entry too, so every build the processor runs is checked, narrow or wide.
    const char* name;
    processor::InstructionSet set;
    void (*encode_colour_blocks)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int64_t*);
    void (*encode_interpolated_blocks)(const uint8_t* const*, int, DdsEncodeMode, uint8_t* const*, int*);
    int64_t (*polish_four_colour)(const uint8_t*, int, colour_polish::Reach, uint8_t*);
    // Writes 4 palette entries per level pair, taking the first and second level arrays, their
    // count and whether the levels are 6-bit.
    void (*four_colour_palettes)(const uint8_t*, const uint8_t*, int, bool, uint8_t*);
};

// Only builds compiled in appear; the tests skip those the processor cannot run.
const Variant kVariants[] = {
    {"baseline", processor::InstructionSet::kPortable, dxt::portable::encode_colour_blocks,
     dxt::portable::encode_interpolated_blocks, dxt::portable::colour_polish::polish_four_colour,
     dxt::portable::four_colour_palettes},
#if defined(SKARVEL_HAVE_AVX2)
    {"AVX2", processor::InstructionSet::kAvx2, dxt::avx2::encode_colour_blocks, dxt::avx2::encode_interpolated_blocks,
     dxt::avx2::colour_polish::polish_four_colour, dxt::avx2::four_colour_palettes},
#endif
#if defined(SKARVEL_HAVE_AVX512)
    {"AVX-512", processor::InstructionSet::kAvx512, dxt::avx512::encode_colour_blocks,
     dxt::avx512::encode_interpolated_blocks, dxt::avx512::colour_polish::polish_four_colour,
     dxt::avx512::four_colour_palettes},
#endif
};

TEST(DecodedError, EveryVariantsSearchesMeasureTheReadersError)
{
    const std::vector<uint8_t>& blocks = test_blocks();
    for (const Variant& variant : kVariants) {
        if (!processor::runs(variant.set)) {
            continue;
        }
        // Colour searches are checked at fast and default. Each reported error must be its BC1
        // decoding's. Polishing at wide reach must report its own decoding's error and never raise
        // it.
        for (const DdsEncodeMode mode : {DdsEncodeMode::kDdsFast, DdsEncodeMode::kDdsQuality}) {
            encode_colour_in_groups(blocks, mode, variant.encode_colour_blocks,
                                    [&](int b, const uint8_t* bgra, const uint8_t* colour, int64_t error) {
                                        uint8_t rgba[64];
                                        bc1_3::decode_bc1(colour, rgba);
                                        ASSERT_EQ(colour_error(bgra, rgba), error)
                                            << variant.name << " " << effort_name(mode) << " block " << b;
                                        uint8_t polished[8];
                                        std::copy(colour, colour + 8, polished);
                                        const int64_t after =
                                            variant.polish_four_colour(bgra, colour_polish::kRoundsWhileGaining,
                                                                       colour_polish::Reach::kWide, polished);
                                        bc1_3::decode_bc1(polished, rgba);
                                        ASSERT_EQ(colour_error(bgra, rgba), after)
                                            << variant.name << " polished block " << b;
                                        ASSERT_LE(after, error) << variant.name << " polished block " << b;
                                    });
        }
        // The interpolated encoders are checked at all three efforts against BC4 decoding.
        for (const DdsEncodeMode mode : kEfforts) {
            encode_channels_in_groups(channel_values(), mode, variant.encode_interpolated_blocks,
                                      [&](int b, const uint8_t* v, const uint8_t* block, int error) {
                                          uint8_t rgba[64];
                                          bc4_5::decode_bc4(block, false, rgba);
                                          ASSERT_EQ(channel_error(v, 1, rgba, 0), error)
                                              << variant.name << " " << effort_name(mode) << " block " << b;
                                      });
        }
    }
}

// The palettes themselves: the nearest whole values to the exact weighted
// means, for every pair of endpoints.
TEST(Palettes, Bc1EntriesAreTheNearestWholeValues)
{
    for (int bits : {5, 6}) {
        // Red occupies bits 11..15 and green bits 5..10 of an endpoint. Other channels stay 0, so
        // comparing endpoints compares the tested channel alone.
        const int shift = bits == 6 ? 5 : 11;
        // Decoded entries are red, green, blue, alpha: green is byte 1, red byte 0.
        const int channel = bits == 6 ? 1 : 0;
        for (int p = 0; p < 1 << bits; ++p) {
            for (int q = 0; q < 1 << bits; ++q) {
                const auto first = static_cast<uint16_t>(p << shift);
                const auto second = static_cast<uint16_t>(q << shift);
                // 5:6:5 widens by repeating the top bits.
                const double a = (p << (8 - bits)) | (p >> (2 * bits - 8));
                const double b = (q << (8 - bits)) | (q >> (2 * bits - 8));
                for (const bool four_only : {false, true}) {
                    const bc1::Palette palette = bc1::palette(first, second, four_only);
                    const uint8_t* entry[4] = {palette.rgba[0], palette.rgba[1], palette.rgba[2], palette.rgba[3]};
                    ASSERT_EQ(a, entry[0][channel]);
                    ASSERT_EQ(b, entry[1][channel]);
                    // With p = 31 and q = 0 at 5 bits, a = 255 and b = 0, so entries 2 and 3 must
                    // be 170 and 85. Swapped, in 3-colour mode, entry 2 must be 128.
                    if (four_only || first > second) {
                        ASSERT_LT(std::abs(entry[2][channel] - (2 * a + b) / 3), 0.5) << p << " " << q;
                        ASSERT_LT(std::abs(entry[3][channel] - (a + 2 * b) / 3), 0.5) << p << " " << q;
                        ASSERT_EQ(255, entry[3][3]);
                    } else {
                        // Halves round up.
                        ASSERT_EQ(std::floor((a + b) / 2 + 0.5), entry[2][channel]) << p << " " << q;
                        // Transparent black: both the channel and alpha are 0.
                        ASSERT_EQ(0, entry[3][channel] | entry[3][3]);
                    }
                }
            }
        }
    }
}

TEST(Palettes, Bc4StepsAreTheNearestWholeValues)
{
    for (int p = 0; p < 256; ++p) {
        for (int q = 0; q < 256; ++q) {
            const bc4::Palette unsigned_entries =
                bc4::unsigned_palette(static_cast<uint8_t>(p), static_cast<uint8_t>(q));
            // Signed endpoints: bytes of 128 and up are negative, and -128 is raised to -127.
            const int sp = std::max(p >= 128 ? p - 256 : p, -127);
            const int sq = std::max(q >= 128 ? q - 256 : q, -127);
            const bc4::Entries signed_entries = bc4::entries(sp, sq, -127, 127);
            // A first endpoint above the second gives 7 steps and six interpolated entries;
            // otherwise 5 steps and four.
            const int steps = p > q ? 7 : 5;
            const int signed_steps = sp > sq ? 7 : 5;
            for (int i = 2; i < 2 + steps - 1; ++i) {
                // Entry i weighs the first endpoint by steps + 1 - i and the second by i - 1: for
                // 7 steps, entry 2 is (6p + q) / 7.
                const double exact = ((steps + 1 - i) * p + (i - 1) * q) / double(steps);
                ASSERT_LT(std::abs(unsigned_entries.value[i] - exact), 0.5) << p << " " << q << " " << i;
            }
            for (int i = 2; i < 2 + signed_steps - 1; ++i) {
                const double exact = ((signed_steps + 1 - i) * sp + (i - 1) * sq) / double(signed_steps);
                ASSERT_LT(std::abs(signed_entries.value[i] - exact), 0.5) << sp << " " << sq << " " << i;
            }
            // In the 5-step mode, entries 6 and 7 are fixed at 0 and 255.
            if (p <= q) {
                ASSERT_EQ(0, unsigned_entries.value[6]);
                ASSERT_EQ(255, unsigned_entries.value[7]);
            }
        }
    }
}

// The vector lanes of every variant build the reader's 4-colour palette from
// any pair of 5- or 6-bit levels.
TEST(Palettes, EveryVariantsLanesBuildTheBc1Palette)
{
    for (const Variant& variant : kVariants) {
        if (!processor::runs(variant.set)) {
            continue;
        }
        for (const int bits : {5, 6}) {
            const int levels = 1 << bits;
            std::vector<uint8_t> first, second;
            for (int p = 0; p < levels; ++p) {
                for (int q = 0; q < levels; ++q) {
                    first.push_back(static_cast<uint8_t>(p));
                    second.push_back(static_cast<uint8_t>(q));
                }
            }
            // Four entries out per level pair.
            std::vector<uint8_t> entries(first.size() * 4);
            variant.four_colour_palettes(first.data(), second.data(), static_cast<int>(first.size()), bits == 6,
                                         entries.data());
            // A 6-bit level is placed in green (bits 5..10). A 5-bit level goes in blue (bits
            // 0..4), decoded channel 2.
            const int shift = bits == 6 ? 5 : 0;
            const int channel = bits == 6 ? 1 : 2;
            for (size_t n = 0; n < first.size(); ++n) {
                // With four_only true, the lanes must match the 4-colour palette whatever the
                // endpoints' order.
                const bc1::Palette palette = bc1::palette(static_cast<uint16_t>(first[n] << shift),
                                                          static_cast<uint16_t>(second[n] << shift), true);
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(palette.rgba[k][channel], entries[4 * n + k])
                        << variant.name << ", " << bits << " bits, levels " << int{first[n]} << " and "
                        << int{second[n]} << ", entry " << k;
                }
            }
        }
    }
}

// One 16-bit vector lane with the instructions' own arithmetic: wrapping
// sums and products, signed minimum and comparison, unsigned high product,
// saturating difference; and sevenths rounded as the SSSE3-and-later lanes
// work them out (a rounding signed high product) or as SSE2's do.
template <bool kRoundingProduct>
struct Lane16 {
    // The lane's 16 bits, read as unsigned, or as signed through as_signed.
    uint16_t bits;

    static int16_t as_signed(Lane16 a) { return static_cast<int16_t>(a.bits); }
    friend Lane16 operator+(Lane16 a, Lane16 b) { return {static_cast<uint16_t>(a.bits + b.bits)}; }
    friend Lane16 operator-(Lane16 a, Lane16 b) { return {static_cast<uint16_t>(a.bits - b.bits)}; }
    // Unsigned difference that stops at 0 instead of wrapping.
    friend Lane16 sub_floor_zero(Lane16 a, Lane16 b)
    {
        return {static_cast<uint16_t>(a.bits > b.bits ? a.bits - b.bits : 0)};
    }
    // Signed minimum.
    friend Lane16 min16(Lane16 a, Lane16 b) { return as_signed(a) < as_signed(b) ? a : b; }
    // Low 16 bits of the product; mul_high keeps the high 16 bits of the unsigned product.
    friend Lane16 mul_low(Lane16 a, Lane16 b) { return {static_cast<uint16_t>(uint32_t{a.bits} * b.bits)}; }
    friend Lane16 mul_high(Lane16 a, Lane16 b) { return {static_cast<uint16_t>((uint32_t{a.bits} * b.bits) >> 16)}; }
    template <int kBits>
    friend Lane16 shift_right(Lane16 a)
    {
        return {static_cast<uint16_t>(a.bits >> kBits)};
    }
    // Absolute value of the signed lane; -32768 comes back as 0x8000.
    friend Lane16 magnitude(Lane16 a) { return {static_cast<uint16_t>(std::abs(int{as_signed(a)}))}; }
    // Chooses by signed comparison of a and b.
    friend Lane16 pick_less(Lane16 a, Lane16 b, Lane16 if_less, Lane16 otherwise)
    {
        return as_signed(a) < as_signed(b) ? if_less : otherwise;
    }
    friend Lane16 sevenths_rounded(Lane16 x, Lane16 factor)
    {
        // Signed product shifted down 15 bits with halves rounding up: (x · factor + 16384) >> 15.
        if constexpr (kRoundingProduct) {
            const int32_t product = int32_t{as_signed(x)} * as_signed(factor);
            return {static_cast<uint16_t>((product + (1 << 14)) >> 15)};
        } else {
            // The other form adds 3 and keeps the high 16 bits of the unsigned product. Each form
            // is paired with its own constant.
            return mul_high(x + Lane16{3}, factor);
        }
    }
};

// The interpolated searches' nearest entry (both forms, with either way of
// rounding sevenths, as the variants instantiate them) against the palette,
// for every pair of endpoints of the eight-value mode and every value.
template <bool kRoundingProduct>
void expect_nearest_entries(int seventh)
{
    using Lane = Lane16<kRoundingProduct>;
    // Wraps an int as a lane's bits.
    const auto lane = [](int x) { return Lane{static_cast<uint16_t>(x)}; };
    namespace nearest_entry = dxt::portable::interpolated_nearest;
    // Only upper above lower, the eight-value mode: 255 · 256 / 2 = 32640 pairs, each tried with
    // every value 0..255.
    for (int upper = 1; upper < 256; ++upper) {
        for (int lower = 0; lower < upper; ++lower) {
            const int range = upper - lower;
            const bc4::Palette palette =
                bc4::unsigned_palette(static_cast<uint8_t>(upper), static_cast<uint8_t>(lower));
            for (int value = 0; value < 256; ++value) {
                // least is found by brute force over all eight entries.
                int least = 256;
                for (const uint8_t entry : palette.value) {
                    least = std::min(least, std::abs(value - entry));
                }
                const auto found = nearest_entry::nearest(lane(value), lane(lower), lane(range), lane(7 * range),
                                                          lane(nearest_entry::kPlaceScale[range]), lane(1),
                                                          lane(1 << (nearest_entry::kPlaceBits - 1)), lane(seventh));
                const int place = found.places.bits;
                ASSERT_LE(place, 7);
                // Place 7 is the upper endpoint (index 0), 0 the lower (index 1).
                const int index = place == 7 ? 0 : place == 0 ? 1 : 8 - place;
                // misses must be the least distance itself.
                ASSERT_EQ(least, found.misses.bits) << upper << " " << lower << " " << value;
                ASSERT_EQ(least, std::abs(value - palette.value[index])) << upper << " " << lower << " " << value;
                // nearest_miss gives the distance alone, from the value, the lower endpoint and
                // the range together with their eightfold forms.
                const Lane miss = nearest_entry::nearest_miss(
                    lane(value), lane(8 * value), lane(lower), lane(8 * lower), lane(range), lane(8 * range),
                    lane(nearest_entry::kPlaceScale[range]), lane(6), lane(seventh));
                ASSERT_EQ(least, miss.bits) << upper << " " << lower << " " << value;
            }
        }
    }
}

TEST(Palettes, TheInterpolatedSearchesFindTheBc4PalettesNearestEntry)
{
    // Each rounding form runs with its own constant: kRoundedSeventh for the rounding product,
    // kSeventh for the other.
    expect_nearest_entries<true>(dxt::portable::interpolated_nearest::kRoundedSeventh);
    expect_nearest_entries<false>(dxt::portable::interpolated_nearest::kSeventh);
}

} // namespace
