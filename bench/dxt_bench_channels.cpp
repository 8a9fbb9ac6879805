#include "dxt_bench_channels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench_timing.h"
#include "lib/codecs/bc4_5/interpolated_block.h"
#include "dxt_bench_rgbcx.h"

namespace {

using bench_timing::median;
using bench_timing::thread_seconds;

// One channel (BC4: green, the photographs' most detailed) or two (BC5: red
// and green), cut into blocks of 16 values or 16 pairs.
struct ChannelBlocks {
    std::vector<uint8_t> values; // 16 per block (BC4) or 32 (BC5)
    size_t count = 0;
};

ChannelBlocks cut(const bench_peers::Image& image, int channels)
{
    ChannelBlocks b;
    const int across = image.width / 4, down = image.height / 4;
    b.count = static_cast<size_t>(across) * down;
    b.values.resize(b.count * 16 * static_cast<size_t>(channels));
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

struct ChannelEncoder {
    const char* name;
    int channels;
    // `count` blocks of 16 values (BC4) or 16 pairs (BC5), one after another.
    void (*encode)(const uint8_t* values, size_t count, uint8_t* blocks);
    bool rgbcx = false; // there only when the build found it
};

template <void (*kEncodeBlock)(const uint8_t*, uint8_t*), int kChannels>
void one_by_one(const uint8_t* values, size_t count, uint8_t* blocks)
{
    for (size_t i = 0; i < count; ++i) {
        kEncodeBlock(values + i * 16 * kChannels, blocks + i * 8 * kChannels);
    }
}

// A block's 16 pairs of bytes as its two channels' 16 values each.
void split_pairs(const uint8_t* pairs, uint8_t* first, uint8_t* second)
{
#if defined(__SSE2__)
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 16));
    const __m128i bytes = _mm_set1_epi16(0x00FF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first),
                     _mm_packus_epi16(_mm_and_si128(low, bytes), _mm_and_si128(high, bytes)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second),
                     _mm_packus_epi16(_mm_srli_epi16(low, 8), _mm_srli_epi16(high, 8)));
#else
    for (int t = 0; t < 16; ++t) {
        first[t] = pairs[2 * t];
        second[t] = pairs[2 * t + 1];
    }
#endif
}

// Ours as the BC4 and BC5 formats call it: channel blocks side by side.
template <DdsEncodeMode kMode, int kChannels>
void ours(const uint8_t* values, size_t count, uint8_t* blocks)
{
    constexpr int kBlocksPerCall = interpolated::kMostSideBySide / kChannels;
    uint8_t channel[interpolated::kMostSideBySide][16];
    const uint8_t* in[interpolated::kMostSideBySide];
    uint8_t* out[interpolated::kMostSideBySide];
    for (size_t first = 0; first < count; first += kBlocksPerCall) {
        const int blocks_now = static_cast<int>(std::min<size_t>(kBlocksPerCall, count - first));
        for (int b = 0; b < blocks_now; ++b) {
            const uint8_t* block_values = values + (first + b) * 16 * kChannels;
            if constexpr (kChannels == 2) {
                split_pairs(block_values, channel[2 * b], channel[2 * b + 1]);
            } else {
                std::memcpy(channel[b], block_values, 16);
            }
            for (int c = 0; c < kChannels; ++c) {
                const int n = b * kChannels + c;
                in[n] = channel[n];
                out[n] = blocks + ((first + b) * kChannels + c) * 8;
            }
        }
        interpolated::encode_blocks(in, blocks_now * kChannels, kMode, out);
    }
}

const ChannelEncoder kEncoders[] = {
    {"skarvel BC4 default", 1, ours<DdsEncodeMode::kDdsQuality, 1>},
    {"skarvel BC4 fast", 1, ours<DdsEncodeMode::kDdsFast, 1>},
    {"skarvel BC4 best", 1, ours<DdsEncodeMode::kDdsBest, 1>},
    {"squish BC4", 1, one_by_one<bench_peers::squish_bc4, 1>},
    {"stb_dxt BC4", 1, one_by_one<bench_peers::stb_bc4, 1>},
    {"skarvel BC5 default", 2, ours<DdsEncodeMode::kDdsQuality, 2>},
    {"skarvel BC5 fast", 2, ours<DdsEncodeMode::kDdsFast, 2>},
    {"skarvel BC5 best", 2, ours<DdsEncodeMode::kDdsBest, 2>},
    {"squish BC5", 2, one_by_one<bench_peers::squish_bc5, 2>},
    {"stb_dxt BC5", 2, one_by_one<bench_peers::stb_bc5, 2>},
    {"rgbcx BC4", 1, one_by_one<rgbcx_peer::bc4, 1>, true},
    {"rgbcx BC4 hq default", 1, one_by_one<rgbcx_peer::bc4_hq, 1>, true},
};
constexpr int kRgbcxBc4 = 10, kRgbcxBc4Hq = 11;
constexpr int kCount = sizeof kEncoders / sizeof kEncoders[0];

// Every block decoded by one decoder, the reader's (bc4_palette.h).
double squared_error(const ChannelBlocks& blocks, int channels, const std::vector<uint8_t>& out)
{
    double error = 0;
    for (size_t i = 0; i < blocks.count; ++i) {
        for (int c = 0; c < channels; ++c) {
            uint8_t decoded[16];
            interpolated::decode(&out[(i * channels + c) * 8], decoded);
            for (int t = 0; t < 16; ++t) {
                const double d = double(decoded[t]) - double(blocks.values[(i * 16 + t) * channels + c]);
                error += d * d;
            }
        }
    }
    return error;
}

void print_targets(const std::vector<double>& db, const std::vector<double>& speed, int ours, int squish, int stb)
{
    const bool met = db[ours] >= db[squish] && db[ours] >= db[stb] && speed[ours] >= 5 * speed[squish];
    std::printf("  Target %s >= libsquish and stb_dxt PSNR at >= 5x libsquish's speed: %s (%+.4f / %+.4f dB, x%.2f "
                "libsquish, x%.2f stb_dxt)\n",
                kEncoders[ours].name, met ? "met" : "NOT met", db[ours] - db[squish], db[ours] - db[stb],
                speed[ours] / speed[squish], speed[ours] / speed[stb]);
}

} // namespace

void run_channel_benchmark(const std::vector<bench_peers::Image>& corpus, int runs, const std::string& only)
{
    std::vector<std::vector<double>> seconds(kCount, std::vector<double>(static_cast<size_t>(runs), 0.0));
    std::vector<double> errors(kCount, 0.0);
    double pixels = 0;
    for (const bench_peers::Image& image : corpus) {
        const ChannelBlocks one = cut(image, 1);
        const ChannelBlocks two = cut(image, 2);
        pixels += static_cast<double>(one.count) * 16;
        for (int e = 0; e < kCount; ++e) {
            if ((kEncoders[e].rgbcx && !rgbcx_peer::have_rgbcx()) ||
                (!only.empty() && !bench_peers::named_in(kEncoders[e].name, only))) {
                continue;
            }
            const ChannelBlocks& blocks = kEncoders[e].channels == 1 ? one : two;
            const int channels = kEncoders[e].channels;
            std::vector<uint8_t> out(blocks.count * 8 * static_cast<size_t>(channels));
            for (int run = 0; run < runs; ++run) {
                const double start = thread_seconds();
                kEncoders[e].encode(blocks.values.data(), blocks.count, out.data());
                seconds[e][static_cast<size_t>(run)] += thread_seconds() - start;
            }
            errors[e] += squared_error(blocks, channels, out);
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
        db[e] = 10.0 * std::log10(255.0 * 255.0 * pixels * kEncoders[e].channels / errors[e]);
        speed[e] = pixels / 1e6 / median(seconds[e]);
        std::printf("  %-22s %10.4f %10.2f\n", kEncoders[e].name, db[e], speed[e]);
    }
    std::printf("\nRatios (ours against each peer: PSNR difference in dB, speed ratio):\n");
    for (int ours : {0, 1, 2, 5, 6, 7}) {
        for (int peer : ours < 5 ? std::vector<int>{3, 4, kRgbcxBc4, kRgbcxBc4Hq} : std::vector<int>{8, 9}) {
            if (errors[ours] == 0 || errors[peer] == 0) {
                continue;
            }
            std::printf("  %-20s vs %-12s %+8.4f dB  x%.2f speed\n", kEncoders[ours].name, kEncoders[peer].name,
                        db[ours] - db[peer], speed[ours] / speed[peer]);
        }
    }
    for (const auto [ours, squish, stb] : {std::array{0, 3, 4}, std::array{5, 8, 9}}) {
        if (errors[ours] > 0 && errors[squish] > 0 && errors[stb] > 0) {
            print_targets(db, speed, ours, squish, stb);
        }
    }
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
