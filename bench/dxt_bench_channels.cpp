/*
 * Times BC4 and BC5 encoders on every corpus picture and reports each one's PSNR and megapixels
 * per second, then how the library's encoders compare with libsquish, stb_dxt and rgbcx. For each
 * image, cut lays out the green channel (BC4) and the red-green pairs (BC5) block by block for the
 * peers, while green_as_red gives the library a whole picture to read. encode_timed runs one
 * encoder either way, and squared_error decodes that encoder's last blocks with the library's
 * decoder. Times are summed per run across images and reduced to a median; errors are summed
 * across images into one PSNR.
 */
#include "dxt_bench_channels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <optional>

#include "bench_api.h"
#include "bench_timing.h"
#include "dxt_bench_rgbcx.h"

namespace {

using bench_timing::median;
using bench_timing::thread_seconds;

// One channel (BC4: green, the photographs' most detailed) or two (BC5: red
// and green), cut into blocks of 16 values or 16 pairs.
struct ChannelBlocks {
    // Block i starts at i * 16 * channels; in BC5 each texel's red is followed by its green.
    std::vector<uint8_t> values; // 16 per block (BC4) or 32 (BC5)
    size_t count = 0;
};

// Only whole 4x4 blocks are cut, so a side that is not a multiple of 4 loses its last columns or
// rows. Texel t of block (bx, by) is pixel (bx*4 + t%4, by*4 + t/4); for t = 6 that is column 2 of
// row 1.
ChannelBlocks cut(const bench_peers::Image& image, int channels)
{
    ChannelBlocks b;
    const int across = image.width / 4, down = image.height / 4;
    b.count = static_cast<size_t>(across) * down;
    b.values.resize(b.count * 16 * static_cast<size_t>(channels));
    // The table is indexed by the channel count, so entry 0 is never read; BC5 reads bytes 0 and 1
    // of each pixel.
    static constexpr int kFirstChannel[3] = {0, 1, 0}; // BC4 reads green; BC5 red then green
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            uint8_t* dst = &b.values[(static_cast<size_t>(by) * across + bx) * 16 * channels];
            for (int t = 0; t < 16; ++t) {
                const uint8_t* p =
                    &image.rgba[(static_cast<size_t>(by * 4 + t / 4) * image.width + bx * 4 + t % 4) * 4];
                for (int c = 0; c < channels; ++c) {
                    dst[t * channels + c] = p[kFirstChannel[channels] + c];
                }
            }
        }
    }
    return b;
}

using skarvel::BlockFormat;
using skarvel::Effort;

// The library format and effort that an entry runs through bench_api::encode.
struct Ours {
    BlockFormat format;
    Effort effort;
};

// One row of the results; either `encode` (peers) or `ours` is set, and encode_timed chooses its
// path by `ours`.
struct ChannelEncoder {
    const char* name;
    int channels;
    // A peer: `count` blocks of 16 values (BC4) or 16 pairs (BC5), one after another.
    void (*encode)(const uint8_t* values, size_t count, uint8_t* blocks);
    std::optional<Ours> ours = std::nullopt;
    bool rgbcx = false; // there only when the build found it
};

// Adapts a one-block peer to the whole-array signature: each block reads 16*kChannels bytes and
// writes 8*kChannels, so BC4 writes 8 bytes per block and BC5 writes 16.
template <void (*kEncodeBlock)(const uint8_t*, uint8_t*), int kChannels>
void one_by_one(const uint8_t* values, size_t count, uint8_t* blocks)
{
    for (size_t i = 0; i < count; ++i) {
        kEncodeBlock(values + i * 16 * kChannels, blocks + i * 8 * kChannels);
    }
}

// Ours takes whole pictures (bench_api.h); nullptr in its place.
const ChannelEncoder kEncoders[] = {
    {"skarvel BC4 default", 1, nullptr, Ours{BlockFormat::bc4, Effort::normal}},
    {"skarvel BC4 fast", 1, nullptr, Ours{BlockFormat::bc4, Effort::fast}},
    {"skarvel BC4 best", 1, nullptr, Ours{BlockFormat::bc4, Effort::best}},
    {"squish BC4", 1, one_by_one<bench_peers::squish_bc4, 1>},
    {"stb_dxt BC4", 1, one_by_one<bench_peers::stb_bc4, 1>},
    {"skarvel BC5 default", 2, nullptr, Ours{BlockFormat::bc5, Effort::normal}},
    {"skarvel BC5 fast", 2, nullptr, Ours{BlockFormat::bc5, Effort::fast}},
    {"skarvel BC5 best", 2, nullptr, Ours{BlockFormat::bc5, Effort::best}},
    {"squish BC5", 2, one_by_one<bench_peers::squish_bc5, 2>},
    {"stb_dxt BC5", 2, one_by_one<bench_peers::stb_bc5, 2>},
    {"rgbcx BC4", 1, one_by_one<rgbcx_peer::bc4, 1>, std::nullopt, true},
    {"rgbcx BC4 hq default", 1, one_by_one<rgbcx_peer::bc4_hq, 1>, std::nullopt, true},
};
// These are the positions of the two rgbcx rows in kEncoders. The ratio and target code below also
// uses fixed positions (0-2 and 5-7 ours, 3-4 and 8-9 libsquish and stb_dxt), so reordering the
// table means changing those numbers too.
constexpr int kRgbcxBc4 = 10, kRgbcxBc4Hq = 11;
constexpr int kCount = sizeof kEncoders / sizeof kEncoders[0];

// BC4 codes the red of the pictures it is given, BC5 red and green: the
// photograph itself for BC5, for BC4 one with its green in the red's place.
std::vector<uint8_t> green_as_red(const bench_peers::Image& image)
{
    // A copy, so the shared image stays as loaded for the peers' cut and for squared_error.
    std::vector<uint8_t> rgba = image.rgba;
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = rgba[i + 1];
    }
    return rgba;
}

// The encoder's blocks for the picture, rows of blocks top first, and the
// processor time this thread spent making them.
struct Encoded {
    std::vector<uint8_t> blocks;
    double seconds = 0;
};

// Only the encode call sits between the two clock readings; building the view and sizing the
// output are not timed. The library path ignores `blocks`, and the peer path ignores the pictures.
Encoded encode_timed(const ChannelEncoder& encoder, const ChannelBlocks& blocks, const bench_peers::Image& image,
                     const std::vector<uint8_t>& bc4_source)
{
    Encoded result;
    if (encoder.ours) {
        // BC4 reads red, so the library gets the copy with green moved there; BC5 takes the
        // photograph's red and green as they are.
        const uint8_t* rgba = encoder.ours->format == BlockFormat::bc4 ? bc4_source.data() : image.rgba.data();
        const skarvel::PictureView view = bench_api::rgba_view(rgba, image.width, image.height);
        const double start = thread_seconds();
        result.blocks = bench_api::encode(view, encoder.ours->format, encoder.ours->effort);
        result.seconds = thread_seconds() - start;
        return result;
    }
    // Peers write into storage sized here: 8 bytes per block for BC4, 16 for BC5.
    result.blocks.resize(blocks.count * 8 * static_cast<size_t>(encoder.channels));
    const double start = thread_seconds();
    encoder.encode(blocks.values.data(), blocks.count, result.blocks.data());
    result.seconds = thread_seconds() - start;
    return result;
}

// Every encoder's blocks through one decoder, the library's: BC4 reads as
// grey, BC5 as red and green.
double squared_error(const bench_peers::Image& image, int channels, const std::vector<uint8_t>& blocks)
{
    const BlockFormat format = channels == 1 ? BlockFormat::bc4 : BlockFormat::bc5;
    const std::vector<uint8_t> decoded = bench_api::decode_rgba(blocks, format, image.width, image.height);
    // The row is the channel count. BC4 compares decoded red with the source's green, and BC5
    // compares decoded red and green with the source's red and green; row 0 is unused.
    static constexpr size_t kSourceChannel[3][2] = {{0, 0}, {1, 0}, {0, 1}}; // BC4 from green; BC5 red, green
    double error = 0;
    for (size_t i = 0; i < decoded.size(); i += 4) {
        for (size_t c = 0; c < static_cast<size_t>(channels); ++c) {
            const double d = double(decoded[i + c]) - double(image.rgba[i + kSourceChannel[channels][c]]);
            error += d * d;
        }
    }
    return error;
}

void print_targets(const std::vector<double>& db, const std::vector<double>& speed, int ours, int squish, int stb)
{
    // Met only when ours is at least as good in PSNR as both peers and has at least five times
    // libsquish's speed; stb_dxt's speed is printed but not required.
    const bool met = db[ours] >= db[squish] && db[ours] >= db[stb] && speed[ours] >= 5 * speed[squish];
    std::printf("  Target %s >= libsquish and stb_dxt PSNR at >= 5x libsquish's speed: %s (%+.4f / %+.4f dB, x%.2f "
                "libsquish, x%.2f stb_dxt)\n",
                kEncoders[ours].name, met ? "met" : "NOT met", db[ours] - db[squish], db[ours] - db[stb],
                speed[ours] / speed[squish], speed[ours] / speed[stb]);
}

} // namespace

void run_channel_benchmark(const std::vector<bench_peers::Image>& corpus, int runs, const std::string& only)
{
    // seconds[e][run] adds up one run's time over all images, so the median is taken over
    // whole-corpus runs.
    std::vector<std::vector<double>> seconds(kCount, std::vector<double>(static_cast<size_t>(runs), 0.0));
    std::vector<double> errors(kCount, 0.0);
    double pixels = 0;
    for (const bench_peers::Image& image : corpus) {
        const ChannelBlocks one = cut(image, 1);
        const ChannelBlocks two = cut(image, 2);
        const std::vector<uint8_t> bc4_source = green_as_red(image);
        // Counts the pixels of whole blocks, the same area that cut covers.
        pixels += static_cast<double>(one.count) * 16;
        for (int e = 0; e < kCount; ++e) {
            // Skipped entries keep zero error and zero times, and the report leaves them out on
            // that basis. rgbcx rows are skipped when the build lacks rgbcx; with --only set, so
            // is every entry whose name matches none of its tokens.
            if ((kEncoders[e].rgbcx && !rgbcx_peer::have_rgbcx()) ||
                (!only.empty() && !bench_peers::named_in(kEncoders[e].name, only))) {
                continue;
            }
            const ChannelBlocks& blocks = kEncoders[e].channels == 1 ? one : two;
            Encoded encoded;
            for (int run = 0; run < runs; ++run) {
                // Each run overwrites `encoded`, so the error below is measured on the last run's
                // blocks.
                encoded = encode_timed(kEncoders[e], blocks, image, bc4_source);
                seconds[e][static_cast<size_t>(run)] += encoded.seconds;
            }
            errors[e] += squared_error(image, kEncoders[e].channels, encoded.blocks);
        }
    }
    std::printf("\nInterpolated blocks (DXT5 alpha = BC4 on the green channel; BC5 on red and green), one thread, "
                "median of %d runs, %.1f megapixels:\n",
                runs, pixels / 1e6);
    std::printf("  %-22s %10s %10s\n", "encoder", "PSNR", "MP/s");
    std::vector<double> db(kCount), speed(kCount);
    for (int e = 0; e < kCount; ++e) {
        if (errors[e] == 0) {
            continue; // not run
        }
        // PSNR from the mean squared error per channel sample: with 1,000,000 pixels, one channel
        // and a summed error of 1,000,000 (mean 1), this gives 10*log10(65025) ≈ 48.13 dB.
        db[e] = 10.0 * std::log10(255.0 * 255.0 * pixels * kEncoders[e].channels / errors[e]);
        // Megapixels per second against the median run: 4 megapixels with a median of 0.5 s gives
        // 8 MP/s.
        speed[e] = pixels / 1e6 / median(seconds[e]);
        std::printf("  %-22s %10.4f %10.2f\n", kEncoders[e].name, db[e], speed[e]);
    }
    std::printf("\nRatios (ours against each peer: PSNR difference in dB, speed ratio):\n");
    for (int ours : {0, 1, 2, 5, 6, 7}) {
        // The library's BC4 entries are compared with libsquish, stb_dxt and both rgbcx encoders;
        // its BC5 entries are compared with libsquish and stb_dxt.
        for (int peer : ours < 5 ? std::vector<int>{3, 4, kRgbcxBc4, kRgbcxBc4Hq} : std::vector<int>{8, 9}) {
            if (errors[ours] == 0 || errors[peer] == 0) {
                continue;
            }
            std::printf("  %-20s vs %-12s %+8.4f dB  x%.2f speed\n", kEncoders[ours].name, kEncoders[peer].name,
                        db[ours] - db[peer], speed[ours] / speed[peer]);
        }
    }
    // Default BC4 and default BC5 against their libsquish and stb_dxt rows, printed only when all
    // three ran.
    for (const auto [ours, squish, stb] : {std::array{0, 3, 4}, std::array{5, 8, 9}}) {
        if (errors[ours] > 0 && errors[squish] > 0 && errors[stb] > 0) {
            print_targets(db, speed, ours, squish, stb);
        }
    }
    // A target is met when ours is at least as good in PSNR as the peer and at least min_speed
    // times as fast.
    const auto target = [&](const char* text, int ours, int peer, double min_speed) {
        if (errors[ours] > 0 && errors[peer] > 0) {
            std::printf("  Target %-58s %s (%+.4f dB, x%.2f)\n", text,
                        db[ours] >= db[peer] && speed[ours] >= min_speed * speed[peer] ? "met" : "NOT met",
                        db[ours] - db[peer], speed[ours] / speed[peer]);
        }
    };
    target("BC4 default >= rgbcx hq default at >= 10x its speed:", 0, kRgbcxBc4Hq, 10);
    target("BC4 fast >= stb_dxt at >= its speed:", 1, 4, 1);
}
