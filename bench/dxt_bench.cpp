// DXT colour-block benchmark: our encoder's three efforts against libsquish
// (ClusterFit for DXT3 and for DXT1 with its 3-colour blocks, RangeFit),
// stb_dxt (high quality) and, when the build found it, rgbcx (levels 0, 10
// and 18, DXT1 with 3-colour blocks) on the same photographs, every result decoded by one
// decoder; then interpolated blocks (DXT5 alpha / BC4, BC5) against libsquish
// and stb_dxt; then the whole compressor on a large image: thread speed-up
// and peak memory.
//
//   dxt_bench [--runs N] [--min-side S] [--big SIDE] [--skip-whole] [--only NAME,...] [--dither] [image ...]
//   dxt_bench --corpus DIR [--corpus DIR ...] [--write-dds OUT] [--runs N] [--only NAME,...] [--channels]
//
// --corpus takes a folder of PNG files at their own sizes (see
// bench/corpus/make_corpora.py), named by its last two folders
// ("games-opaque/held-out"), and measures DXT1 as the files hold it: ours
// (the opaque format's blocks), rgbcx, libsquish's DXT1 cluster fit and
// stb_dxt, every block decoded by our reader's BC1 decoder, RGB PSNR as the
// mean over the pictures, speed as the sum of each picture's median processor
// time. Folders with alpha are left to the DXT5 and BC7 benchmarks; with
// --channels the interpolated blocks are measured on every folder too.
// --write-dds keeps each encoder's DDS files (OUT/<corpus>/<encoder>/) for
// bench/ispc_peers_bench.py to measure beside other tools' files.
//
// --dither adds what the compressor's reduction of the top level to 5:6:5
// before encoding costs: the top level's PSNR as shipped (ordered dither),
// rounded to 5:6:5 instead, and not reduced at all.
//
// Without images it takes the photographs of Debian's
// plasma-workspace-wallpapers package.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_timing.h"
#include "corpus_bench.h"
#include "lib/codecs/bc1_3/bc1_3_decode.h"
#include "dds_export/compress_dds.h"
#include "lib/codecs/bc1_3/dxt_block.h"
#include "lib/mips/source_pixels.h"
#include "dxt_bench_channels.h"
#include "dxt_bench_peers.h"
#include "dxt_bench_rgbcx.h"

namespace {

using bench_timing::median;
using bench_timing::thread_seconds;

using Clock = std::chrono::steady_clock;
using bench_peers::Image;

const char* const kCorpusPackage = "plasma-workspace-wallpapers";
// The package's photographs (its other wallpapers are drawn or rendered).
const char* const kCorpusPhotos[] = {"BytheWater",   "ColdRipple", "ColorfulCups", "DarkestHour",
                                     "EveningGlow",  "FallenLeaf", "Grey",         "Kite",
                                     "OneStandsOut", "Path",       "summer_1am"};

struct Encoder {
    const char* name;
    bool rgba_input; // peers read red, green, blue, alpha; ours blue first
    void (*encode)(const uint8_t* texels, uint8_t* colour_block);
    // Where the encoder takes several blocks per call (ours, as the
    // compressor calls it): `count` consecutive blocks.
    void (*encode_run)(const uint8_t* texels, size_t count, uint8_t* colour_blocks);
    // Read as DXT1, where 3-colour blocks count; the others always 4-colour.
    bool dxt1_decode = false;
    // rgbcx, there only when the build found it.
    bool rgbcx = false;
};

void ours_quality(const uint8_t* bgra, uint8_t* colour_block)
{
    dxt::encode_colour_block(bgra, DdsEncodeMode::kDdsQuality, colour_block);
}

void ours_fast(const uint8_t* bgra, uint8_t* colour_block)
{
    dxt::encode_colour_block(bgra, DdsEncodeMode::kDdsFast, colour_block);
}

void ours_run(const uint8_t* bgra, size_t count, DdsEncodeMode mode, uint8_t* colour_blocks)
{
    constexpr size_t kGroup = dxt::kMostBlocksPerCall;
    for (size_t i = 0; i < count; i += kGroup) {
        const int n = static_cast<int>(std::min(kGroup, count - i));
        const uint8_t* in[kGroup];
        uint8_t* out[kGroup];
        for (int b = 0; b < n; ++b) {
            in[b] = bgra + 64 * (i + static_cast<size_t>(b));
            out[b] = colour_blocks + 8 * (i + static_cast<size_t>(b));
        }
        dxt::encode_colour_blocks(in, n, mode, out);
    }
}

void ours_quality_run(const uint8_t* bgra, size_t count, uint8_t* colour_blocks)
{
    ours_run(bgra, count, DdsEncodeMode::kDdsQuality, colour_blocks);
}

void ours_fast_run(const uint8_t* bgra, size_t count, uint8_t* colour_blocks)
{
    ours_run(bgra, count, DdsEncodeMode::kDdsFast, colour_blocks);
}

void ours_best(const uint8_t* bgra, uint8_t* colour_block)
{
    dxt::encode_colour_block(bgra, DdsEncodeMode::kDdsBest, colour_block);
}

void ours_best_dxt1(const uint8_t* bgra, uint8_t* colour_block)
{
    dxt::encode_opaque_dxt1_blocks(&bgra, 1, DdsEncodeMode::kDdsBest, &colour_block);
}

void ours_best_run(const uint8_t* bgra, size_t count, uint8_t* colour_blocks)
{
    ours_run(bgra, count, DdsEncodeMode::kDdsBest, colour_blocks);
}

// As the DXT1 format writes opaque blocks: 3-colour mode where it decodes
// nearer.
void ours_dxt1_run(const uint8_t* bgra, size_t count, DdsEncodeMode mode, uint8_t* colour_blocks)
{
    constexpr size_t kGroup = dxt::kMostBlocksPerCall;
    for (size_t i = 0; i < count; i += kGroup) {
        const int n = static_cast<int>(std::min(kGroup, count - i));
        const uint8_t* in[kGroup];
        uint8_t* out[kGroup];
        for (int b = 0; b < n; ++b) {
            in[b] = bgra + 64 * (i + static_cast<size_t>(b));
            out[b] = colour_blocks + 8 * (i + static_cast<size_t>(b));
        }
        dxt::encode_opaque_dxt1_blocks(in, n, mode, out);
    }
}

void ours_best_dxt1_run(const uint8_t* bgra, size_t count, uint8_t* colour_blocks)
{
    ours_dxt1_run(bgra, count, DdsEncodeMode::kDdsBest, colour_blocks);
}

void ours_default_dxt1(const uint8_t* bgra, uint8_t* colour_block)
{
    dxt::encode_opaque_dxt1_blocks(&bgra, 1, DdsEncodeMode::kDdsQuality, &colour_block);
}

void ours_default_dxt1_run(const uint8_t* bgra, size_t count, uint8_t* colour_blocks)
{
    ours_dxt1_run(bgra, count, DdsEncodeMode::kDdsQuality, colour_blocks);
}

template <int kLevel>
void rgbcx_level(const uint8_t* rgba, uint8_t* colour_block)
{
    rgbcx_peer::bc1_level(rgba, kLevel, colour_block);
}

const Encoder kEncoders[] = {
    {"skarvel quality", false, ours_quality, ours_quality_run},
    {"skarvel fast", false, ours_fast, ours_fast_run},
    {"skarvel best", false, ours_best, ours_best_run},
    {"skarvel best DXT1", false, ours_best_dxt1, ours_best_dxt1_run, true},
    {"skarvel default DXT1", false, ours_default_dxt1, ours_default_dxt1_run, true},
    {"squish ClusterFit", true, bench_peers::squish_cluster_fit, nullptr},
    {"squish RangeFit", true, bench_peers::squish_range_fit, nullptr},
    {"stb_dxt HIGHQUAL", true, bench_peers::stb_high_quality, nullptr},
    {"squish Cluster DXT1", true, bench_peers::squish_cluster_fit_dxt1, nullptr, true},
    {"rgbcx level 0", true, rgbcx_level<0>, nullptr, true, true},
    {"rgbcx level 10", true, rgbcx_level<10>, nullptr, true, true},
    {"rgbcx level 18", true, rgbcx_level<18>, nullptr, true, true},
};
constexpr int kOurs = 5;
constexpr int kOursQuality = 0, kOursFast = 1, kOursBestDxt1 = 3, kOursDefaultDxt1 = 4;
constexpr int kSquishCluster = 5, kStb = 7, kSquishDxt1 = 8;
constexpr int kRgbcx0 = 9, kRgbcx10 = 10, kRgbcx18 = 11;
constexpr int kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

struct Blocks {
    std::vector<uint8_t> rgba; // 64 bytes per block
    std::vector<uint8_t> bgra;
    size_t count = 0;
};

Blocks cut_blocks(const Image& image)
{
    Blocks b;
    const int across = image.width / 4, down = image.height / 4;
    b.count = static_cast<size_t>(across) * down;
    b.rgba.resize(b.count * 64);
    b.bgra.resize(b.count * 64);
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            uint8_t* dst = &b.rgba[(static_cast<size_t>(by) * across + bx) * 64];
            for (int r = 0; r < 4; ++r) {
                std::memcpy(dst + 16 * r, &image.rgba[(static_cast<size_t>(by * 4 + r) * image.width + bx * 4) * 4],
                            16);
            }
        }
    }
    for (size_t i = 0; i < b.rgba.size(); i += 4) {
        b.bgra[i] = b.rgba[i + 2];
        b.bgra[i + 1] = b.rgba[i + 1];
        b.bgra[i + 2] = b.rgba[i];
        b.bgra[i + 3] = b.rgba[i + 3];
    }
    return b;
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double psnr(double squared_error, double samples)
{
    return 10.0 * std::log10(255.0 * 255.0 * samples / squared_error);
}

struct Tally {
    std::vector<double> seconds; // per run, over the whole corpus
    double squared_error = 0;
};

void run_block_benchmark(const std::vector<Image>& corpus, int runs, const std::string& only)
{
    std::vector<Tally> tallies(kEncoderCount);
    for (Tally& t : tallies) {
        t.seconds.assign(static_cast<size_t>(runs), 0.0);
    }
    double pixels = 0;
    for (const Image& image : corpus) {
        const Blocks blocks = cut_blocks(image);
        pixels += static_cast<double>(blocks.count) * 16;
        std::vector<uint8_t> out(blocks.count * 8);
        for (int e = 0; e < kEncoderCount; ++e) {
            const Encoder& enc = kEncoders[e];
            // --only NAME,NAME... runs the encoders whose names contain one.
            if ((!only.empty() && !bench_peers::named_in(enc.name, only)) || (enc.rgbcx && !rgbcx_peer::have_rgbcx())) {
                continue;
            }
            const uint8_t* in = enc.rgba_input ? blocks.rgba.data() : blocks.bgra.data();
            // Runs interleave per image, so that a slow moment of the
            // machine does not fall on one encoder alone.
            for (int run = 0; run < runs; ++run) {
                const double start = thread_seconds();
                if (enc.encode_run != nullptr) {
                    enc.encode_run(in, blocks.count, out.data());
                } else {
                    for (size_t i = 0; i < blocks.count; ++i) {
                        enc.encode(in + 64 * i, &out[8 * i]);
                    }
                }
                tallies[e].seconds[static_cast<size_t>(run)] += thread_seconds() - start;
            }
            double error = 0;
            for (size_t i = 0; i < blocks.count; ++i) {
                uint8_t decoded[64];
                if (enc.dxt1_decode) {
                    bench_peers::decode_dxt1_block(&out[8 * i], decoded);
                } else {
                    bench_peers::decode_colour_block(&out[8 * i], decoded);
                }
                const uint8_t* src = &blocks.rgba[64 * i];
                for (int p = 0; p < 16; ++p) {
                    for (int c = 0; c < 3; ++c) {
                        const double d = double(decoded[4 * p + c]) - double(src[4 * p + c]);
                        error += d * d;
                    }
                }
            }
            tallies[e].squared_error += error;
        }
        std::printf("  encoded %s (%dx%d)\n", image.name.c_str(), image.width, image.height);
        std::fflush(stdout);
    }

    std::printf("\nColour blocks, one thread (its processor time), median of %d runs, %.1f megapixels:\n", runs,
                pixels / 1e6);
    std::printf("  %-20s %10s %10s\n", "encoder", "RGB PSNR", "MP/s");
    // Encoders left out with --only have no figures to compare.
    std::vector<bool> ran(kEncoderCount);
    for (int e = 0; e < kEncoderCount; ++e) {
        ran[e] = tallies[e].squared_error > 0;
    }
    std::vector<double> db(kEncoderCount), speed(kEncoderCount);
    for (int e = 0; e < kEncoderCount; ++e) {
        db[e] = psnr(tallies[e].squared_error, pixels * 3);
        speed[e] = pixels / 1e6 / median(tallies[e].seconds);
        if (ran[e]) {
            std::printf("  %-20s %10.4f %10.2f\n", kEncoders[e].name, db[e], speed[e]);
        }
    }
    std::printf("\nRatios (ours against each peer: PSNR difference in dB, speed ratio):\n");
    for (int ours = 0; ours < kOurs; ++ours) {
        for (int peer = kOurs; peer < kEncoderCount; ++peer) {
            if (ran[ours] && ran[peer]) {
                std::printf("  %-18s vs %-20s %+8.4f dB  x%.2f speed\n", kEncoders[ours].name, kEncoders[peer].name,
                            db[ours] - db[peer], speed[ours] / speed[peer]);
            }
        }
    }
    const auto target = [&](const char* text, int ours, int peer, double min_speed, double slack_db = 0) {
        if (ran[ours] && ran[peer]) {
            std::printf("  %-66s %s (%+.4f dB, x%.2f)\n", text,
                        db[ours] >= db[peer] - slack_db && speed[ours] >= min_speed * speed[peer] ? "met" : "NOT met",
                        db[ours] - db[peer], speed[ours] / speed[peer]);
        }
    };
    std::printf("\nTargets:\n");
    target("quality >= ClusterFit - 0.02 dB at >= 12x its speed:", kOursQuality, kSquishCluster, 12, 0.02);
    target("quality >= DXT1 ClusterFit (3-colour mode) - 0.02 dB at >= 12x:", kOursQuality, kSquishDxt1, 12, 0.02);
    target("fast >= stb_dxt HIGHQUAL at >= 2x its speed:", kOursFast, kStb, 2);
    target("best (DXT1) >= rgbcx level 18 at >= 5x its speed:", kOursBestDxt1, kRgbcx18, 5);
    target("quality >= rgbcx level 10 at >= 3x its speed:", kOursQuality, kRgbcx10, 3);
    target("fast >= rgbcx level 0 at >= 1.5x its speed:", kOursFast, kRgbcx0, 1.5);
    if (!rgbcx_peer::have_rgbcx()) {
        std::printf("  rgbcx %s\n", rgbcx_peer::rgbcx_version());
    }
}

// The encoders a DXT1 file can hold as they write it (the 4-colour-only
// peers' blocks would read as 3-colour blocks where their endpoints fall
// in the other order).
constexpr int kDxt1Encoders[] = {kOursDefaultDxt1, kOursFast, kOursBestDxt1, kStb,
                                 kSquishDxt1,      kRgbcx0,   kRgbcx10,      kRgbcx18};

struct CorpusTally {
    corpus_bench::QualitySum quality;
    double seconds = 0; // the sum of each picture's median
};

void encode_blocks(const Encoder& enc, const uint8_t* texels, size_t count, uint8_t* out)
{
    if (enc.encode_run != nullptr) {
        enc.encode_run(texels, count, out);
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        enc.encode(texels + 64 * i, out + 8 * i);
    }
}

// The picture's texels from its blocks, through our reader's BC1 decoder.
std::vector<uint8_t> decode_dxt1(const std::vector<uint8_t>& blocks, int width, int height)
{
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    const int across = width / 4;
    for (int by = 0; by < height / 4; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            uint8_t texels[64];
            bc1_3::decode_bc1(&blocks[(static_cast<size_t>(by) * across + bx) * 8], texels);
            for (int r = 0; r < 4; ++r) {
                std::memcpy(&rgba[(static_cast<size_t>(by * 4 + r) * width + bx * 4) * 4], texels + 16 * r, 16);
            }
        }
    }
    return rgba;
}

void run_corpus_picture(const corpus_bench::Picture& picture, int runs, const std::string& only,
                        const std::string& dds_folder, std::vector<CorpusTally>& tallies)
{
    Image image;
    image.width = picture.padded_width;
    image.height = picture.padded_height;
    image.rgba = picture.rgba;
    const Blocks blocks = cut_blocks(image);
    std::vector<uint8_t> out(blocks.count * 8);
    for (const int e : kDxt1Encoders) {
        const Encoder& enc = kEncoders[e];
        if ((!only.empty() && !bench_peers::named_in(enc.name, only)) || (enc.rgbcx && !rgbcx_peer::have_rgbcx())) {
            continue;
        }
        const uint8_t* in = enc.rgba_input ? blocks.rgba.data() : blocks.bgra.data();
        std::vector<double> seconds;
        for (int run = 0; run < runs; ++run) {
            const double start = thread_seconds();
            encode_blocks(enc, in, blocks.count, out.data());
            seconds.push_back(thread_seconds() - start);
        }
        tallies[static_cast<size_t>(e)].seconds += median(seconds);
        const std::vector<uint8_t> decoded = decode_dxt1(out, picture.padded_width, picture.padded_height);
        tallies[static_cast<size_t>(e)].quality.add(corpus_bench::measure(picture, decoded.data()));
        if (!dds_folder.empty()) {
            const std::string path = corpus_bench::dds_path(dds_folder, enc.name, picture.name);
            if (!corpus_bench::write_dds(path, picture.width, picture.height, corpus_bench::BlockFormat::kBc1, out)) {
                std::fprintf(stderr, "cannot write %s\n", path.c_str());
            }
        }
    }
}

void run_corpus_folder(const corpus_bench::Corpus& corpus, int runs, const std::string& only,
                       const std::string& dds_root)
{
    std::printf("\n%s: %zu pictures at their own sizes, %.2f megapixels; DXT1, one thread, each picture's median "
                "of %d run%s\n",
                corpus.label.c_str(), corpus.pictures.size(), corpus.megapixels, runs, runs == 1 ? "" : "s");
    const std::string dds_folder = dds_root.empty() ? "" : dds_root + "/" + corpus.label;
    std::vector<CorpusTally> tallies(kEncoderCount);
    for (const corpus_bench::Picture& picture : corpus.pictures) {
        run_corpus_picture(picture, runs, only, dds_folder, tallies);
    }
    std::printf("  %-20s %10s %10s\n", "encoder", "RGB PSNR", "MPix/s");
    std::vector<double> db(kEncoderCount), speed(kEncoderCount);
    std::vector<bool> ran(kEncoderCount);
    for (const int e : kDxt1Encoders) {
        const CorpusTally& t = tallies[static_cast<size_t>(e)];
        ran[e] = t.quality.pictures > 0;
        if (!ran[e]) {
            continue;
        }
        db[e] = t.quality.mean().rgb;
        speed[e] = corpus.megapixels / t.seconds;
        std::printf("  %-20s %10.4f %10.2f\n", kEncoders[e].name, db[e], speed[e]);
        // For drivers: corpus, encoder, megapixels, seconds, RGB PSNR.
        std::printf("result\t%s\t%s\t%.6f\t%.6f\t%.4f\n", corpus.label.c_str(), kEncoders[e].name, corpus.megapixels,
                    t.seconds, db[e]);
    }
    const auto target = [&](const char* text, int ours, int peer, double min_speed) {
        if (ran[ours] && ran[peer]) {
            std::printf("  %-52s %s (%+.4f dB, x%.2f)\n", text,
                        db[ours] >= db[peer] && speed[ours] >= min_speed * speed[peer] ? "met" : "NOT met",
                        db[ours] - db[peer], speed[ours] / speed[peer]);
        }
    };
    std::printf("Targets:\n");
    target("default >= rgbcx level 10 at >= 3x its speed:", kOursDefaultDxt1, kRgbcx10, 3);
    target("best (DXT1) >= rgbcx level 18 at >= 5x its speed:", kOursBestDxt1, kRgbcx18, 5);
    target("fast >= rgbcx level 0 at >= 1.5x its speed:", kOursFast, kRgbcx0, 1.5);
}

// Pictures padded to whole blocks, for the interpolated blocks' benchmark
// (which measures the padding too).
std::vector<Image> padded_images(const corpus_bench::Corpus& corpus)
{
    std::vector<Image> images;
    for (const corpus_bench::Picture& picture : corpus.pictures) {
        Image image;
        image.name = picture.name;
        image.width = picture.padded_width;
        image.height = picture.padded_height;
        image.rgba = picture.rgba;
        images.push_back(std::move(image));
    }
    return images;
}

int run_corpora(const std::vector<std::string>& folders, int runs, const std::string& only, bool channels,
                const std::string& dds_root)
{
    for (const std::string& folder : folders) {
        corpus_bench::Corpus corpus;
        std::string reason;
        if (!corpus_bench::load_corpus(folder, &corpus, &reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
        if (corpus.has_alpha) {
            std::printf("\n%s: has alpha, no DXT1 figures\n", corpus.label.c_str());
        } else {
            run_corpus_folder(corpus, runs, only, dds_root);
        }
        if (channels) {
            std::printf("\n%s, interpolated blocks (pictures padded to whole blocks):\n", corpus.label.c_str());
            run_channel_benchmark(padded_images(corpus), runs, only);
        }
    }
    return 0;
}

// The top level of a picture prepared one way, encoded in quality mode as
// the compressor does, against the picture: RGB PSNR.
enum class Preparation { kDithered, kRounded, kUnreduced };

double top_level_psnr(const Image& image, Preparation preparation)
{
    const int w = image.width, h = image.height;
    // The picture's bytes come red first, as every reader hands them over; the
    // compressor exchanges red and blue after the dither.
    std::vector<uint8_t> prepared(static_cast<size_t>(w) * h * 4);
    const source_pixels::RowFormat format{4, preparation == Preparation::kDithered, true};
    for (int y = 0; y < h; ++y) {
        uint8_t* row = &prepared[static_cast<size_t>(y) * w * 4];
        source_pixels::prepare_row(&image.rgba[static_cast<size_t>(y) * w * 4], w, y, format, row);
        if (preparation == Preparation::kRounded) {
            for (int x = 0; x < w; ++x) {
                for (int c = 0; c < 3; ++c) {
                    // The nearest of the bytes a 5:6:5 decoder gives.
                    const int bits = c == 1 ? 6 : 5;
                    const int top = (1 << bits) - 1;
                    const int level = (row[4 * x + c] * top + 127) / 255;
                    row[4 * x + c] = source_pixels::level_byte(level, bits);
                }
            }
        }
    }
    double error = 0;
    for (int by = 0; by < h / 4; ++by) {
        for (int bx = 0; bx < w / 4; ++bx) {
            uint8_t texels[64], block[16], decoded[64];
            for (int r = 0; r < 4; ++r) {
                std::memcpy(texels + 16 * r, &prepared[(static_cast<size_t>(by * 4 + r) * w + bx * 4) * 4], 16);
            }
            dxt::encode_dxt3_block(texels, DdsEncodeMode::kDdsQuality, block);
            dxt::decode_dxt3_block(block, decoded);
            for (int p = 0; p < 16; ++p) {
                const uint8_t* source = &image.rgba[(static_cast<size_t>(by * 4 + p / 4) * w + bx * 4 + p % 4) * 4];
                for (int c = 0; c < 3; ++c) {
                    // Decoded texels are blue, green, red.
                    const double d = double(decoded[4 * p + 2 - c]) - double(source[c]);
                    error += d * d;
                }
            }
        }
    }
    return psnr(error, static_cast<double>(w / 4 * 4) * (h / 4 * 4) * 3);
}

void run_dither_study(const std::vector<Image>& corpus)
{
    const struct {
        Preparation preparation;
        const char* name;
    } kPreparations[] = {{Preparation::kDithered, "ordered dither to 5:6:5 (as shipped)"},
                         {Preparation::kRounded, "rounded to 5:6:5, no dither"},
                         {Preparation::kUnreduced, "not reduced"}};
    std::printf("\nTop level prepared three ways, quality mode, mean RGB PSNR over %zu pictures:\n", corpus.size());
    for (const auto& p : kPreparations) {
        double sum = 0;
        for (const Image& image : corpus) {
            sum += top_level_psnr(image, p.preparation);
        }
        std::printf("  %-40s %8.3f dB\n", p.name, sum / static_cast<double>(corpus.size()));
    }
}

DdsProfile export_profile(int16_t surface)
{
    DdsProfile p;
    std::memset(&p, 0, sizeof p);
    p.nMipMode = kMipGenerate;
    p.bDither = 1;
    p.nTextureKind = kTexture2D;
    p.nSurfaceFormat = surface;
    return p;
}

double time_whole(const Image& image, int16_t surface, DdsEncodeMode mode, int threads, int runs, uint64_t* bytes)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        uint64_t written = 0;
        const DdsSink sink = [&written](int count, const void*) {
            written += static_cast<uint64_t>(count);
            return count;
        };
        const auto start = Clock::now();
        compress_dds(image.rgba.data(), image.width, image.height, image.width * 4, export_profile(surface), 4, nullptr,
                     sink, DdsOptions{mode, threads});
        seconds.push_back(seconds_since(start));
        *bytes = written;
    }
    return median(seconds);
}

long status_kib(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return -1;
}

// In a fresh process: the source alone in memory, the peak reset, one call.
int memory_child(const char* raw_path, int width, int height, int16_t surface)
{
    std::vector<uint8_t> source(static_cast<size_t>(width) * height * 4);
    std::ifstream in(raw_path, std::ios::binary);
    in.read(reinterpret_cast<char*>(source.data()), static_cast<std::streamsize>(source.size()));
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = status_kib("VmHWM:");
    uint64_t written = 0;
    const DdsSink sink = [&written](int count, const void*) {
        written += static_cast<uint64_t>(count);
        return count;
    };
    compress_dds(source.data(), width, height, width * 4, export_profile(surface), 4, nullptr, sink, DdsOptions{});
    const long peak = status_kib("VmHWM:");
    const double mib = 1024.0 * 1024.0;
    const double source_mib = static_cast<double>(source.size()) / mib;
    const double output_mib = static_cast<double>(written) / mib;
    const double bound = 3 * source_mib + output_mib;
    std::printf("  %-9s peak resident %.1f MiB (with the source; %.1f MiB before the call), source %.1f MiB, "
                "output %.1f MiB; bound 3 x source + output = %.1f MiB: %s (%.2f of it)\n",
                surface == kSurfaceDxt3 ? "DXT3" : "A8R8G8B8", peak / 1024.0, before / 1024.0, source_mib, output_mib,
                bound, peak / 1024.0 < bound ? "under" : "OVER", peak / 1024.0 / bound);
    return 0;
}

void run_whole_benchmark(const Image& photo, int side, int runs, const char* self)
{
    const Image big = bench_peers::fit_image(photo, side, side);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nWhole compress_dds, DXT3 with a full chain and dither, %dx%d from %s, %u cores, median of %d:\n",
                side, side, photo.name.c_str(), cores, runs);
    for (const DdsEncodeMode mode : {DdsEncodeMode::kDdsQuality, DdsEncodeMode::kDdsFast}) {
        uint64_t bytes = 0;
        const double one = time_whole(big, kSurfaceDxt3, mode, 1, runs, &bytes);
        const double all = time_whole(big, kSurfaceDxt3, mode, 0, runs, &bytes);
        const double mp = double(side) * side / 1e6;
        std::printf("  %-8s 1 thread %.3f s (%.1f MP/s), all cores %.3f s (%.1f MP/s): speed-up x%.2f, %llu bytes\n",
                    mode == DdsEncodeMode::kDdsQuality ? "quality" : "fast", one, mp / one, all, mp / all, one / all,
                    static_cast<unsigned long long>(bytes));
    }

    std::printf("\nPeak memory of one compress_dds call (fresh process, all cores):\n");
    char raw_path[] = "/tmp/dxt_bench_XXXXXX";
    const int fd = mkstemp(raw_path);
    if (fd < 0) {
        std::printf("  no temporary file\n");
        return;
    }
    close(fd);
    {
        std::ofstream out(raw_path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(big.rgba.data()), static_cast<std::streamsize>(big.rgba.size()));
    }
    std::fflush(stdout);
    for (const int16_t surface : {kSurfaceDxt3, kSurfaceA8R8G8B8}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string w = std::to_string(side), s = std::to_string(surface);
            execl(self, self, "--memory-child", raw_path, w.c_str(), w.c_str(), s.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    std::remove(raw_path);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "--memory-child") == 0) {
        return memory_child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), static_cast<int16_t>(std::atoi(argv[5])));
    }
    int runs = 3, min_side = 2048, big_side = 4096;
    bool whole = true;
    bool dither = false;
    bool channels = false;
    std::string only, dds_root;
    std::vector<std::string> paths, corpora;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--min-side" && i + 1 < argc) {
            min_side = std::atoi(argv[++i]);
        } else if (arg == "--big" && i + 1 < argc) {
            big_side = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else if (arg == "--skip-whole") {
            whole = false;
        } else if (arg == "--dither") {
            dither = true;
        } else if (arg == "--corpus" && i + 1 < argc) {
            corpora.push_back(argv[++i]);
        } else if (arg == "--write-dds" && i + 1 < argc) {
            dds_root = argv[++i];
        } else if (arg == "--channels") {
            channels = true;
        } else {
            paths.push_back(arg);
        }
    }
    if (!corpora.empty()) {
        std::printf("Peers: libsquish and stb_dxt (Debian packages), %s\n", rgbcx_peer::rgbcx_version());
        return run_corpora(corpora, runs, only, channels, dds_root);
    }
    if (paths.empty()) {
        std::printf("Corpus: the photographs of Debian package %s (2560x1600 JPEG)\n", kCorpusPackage);
        for (const char* photo : kCorpusPhotos) {
            paths.push_back(std::string("/usr/share/wallpapers/") + photo + "/contents/images/2560x1600.jpg");
        }
    }
    std::printf("Peers: libsquish and stb_dxt (Debian packages), %s\n", rgbcx_peer::rgbcx_version());
    std::printf("Images scaled up, where smaller, until the shorter side is %d (stb_image_resize), sides cut to "
                "multiples of 4.\n",
                min_side);
    std::vector<Image> corpus;
    for (const std::string& path : paths) {
        Image image;
        if (!bench_peers::load_image(path, min_side, &image)) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
        corpus.push_back(std::move(image));
    }
    run_block_benchmark(corpus, runs, only);
    run_channel_benchmark(corpus, runs, only);
    if (dither) {
        run_dither_study(corpus);
    }
    if (whole) {
        run_whole_benchmark(corpus.front(), big_side, runs, "/proc/self/exe");
    }
    return 0;
}
