// DXT colour-block benchmark: our encoder's three efforts against libsquish
// (ClusterFit for DXT3 and for DXT1 with its 3-colour blocks, RangeFit),
// stb_dxt (high quality) and, when the build found it, rgbcx (levels 0, 10
// and 18, DXT1 with 3-colour blocks) on the same photographs, every result
// decoded by one decoder, the library's; then interpolated blocks (DXT5
// alpha / BC4, BC5) against libsquish and stb_dxt; then whole DDS files of a
// large image: thread speed-up and peak memory. Ours is called as a user's
// program calls the library (bench_api.h): whole pictures through
// skarvel::encode_blocks and skarvel::write_dds.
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
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "bench_api.h"
#include "bench_timing.h"
#include "corpus_bench.h"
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

// Ours is the library's encoder as a user's program calls it: the whole
// picture through skarvel::encode_blocks. The 4-colour rows read the colour
// halves of DXT3 (BC2) blocks, which are always in 4-colour mode; the DXT1
// rows are the opaque BC1 format, with 3-colour blocks where they decode
// nearer (but for the fast effort, whose BC1 blocks are its 4-colour ones).
struct Ours {
    skarvel::BlockFormat format;
    skarvel::Effort effort;
};

struct Encoder {
    const char* name;
    // Ours; without it a peer, which reads 16 RGBA texels per call.
    std::optional<Ours> ours;
    void (*encode)(const uint8_t* rgba, uint8_t* colour_block);
    // Read as DXT1, where 3-colour blocks count; the others always 4-colour.
    bool dxt1_decode = false;
    // rgbcx, there only when the build found it.
    bool rgbcx = false;
};

template <int kLevel>
void rgbcx_level(const uint8_t* rgba, uint8_t* colour_block)
{
    rgbcx_peer::bc1_level(rgba, kLevel, colour_block);
}

using skarvel::BlockFormat;
using skarvel::Effort;

const Encoder kEncoders[] = {
    {"skarvel quality", Ours{BlockFormat::bc2, Effort::normal}, nullptr},
    {"skarvel fast", Ours{BlockFormat::bc1, Effort::fast}, nullptr},
    {"skarvel best", Ours{BlockFormat::bc2, Effort::best}, nullptr},
    {"skarvel best DXT1", Ours{BlockFormat::bc1, Effort::best}, nullptr, true},
    {"skarvel default DXT1", Ours{BlockFormat::bc1, Effort::normal}, nullptr, true},
    {"squish ClusterFit", std::nullopt, bench_peers::squish_cluster_fit},
    {"squish RangeFit", std::nullopt, bench_peers::squish_range_fit},
    {"stb_dxt HIGHQUAL", std::nullopt, bench_peers::stb_high_quality},
    {"squish Cluster DXT1", std::nullopt, bench_peers::squish_cluster_fit_dxt1, true},
    {"rgbcx level 0", std::nullopt, rgbcx_level<0>, true, true},
    {"rgbcx level 10", std::nullopt, rgbcx_level<10>, true, true},
    {"rgbcx level 18", std::nullopt, rgbcx_level<18>, true, true},
};
constexpr int kOurs = 5;
constexpr int kOursQuality = 0, kOursFast = 1, kOursBestDxt1 = 3, kOursDefaultDxt1 = 4;
constexpr int kSquishCluster = 5, kStb = 7, kSquishDxt1 = 8;
constexpr int kRgbcx0 = 9, kRgbcx10 = 10, kRgbcx18 = 11;
constexpr int kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// The picture cut into blocks of 16 RGBA texels, as the peers take them.
struct Blocks {
    std::vector<uint8_t> rgba; // 64 bytes per block
    size_t count = 0;
};

Blocks cut_blocks(const Image& image)
{
    Blocks b;
    const int across = image.width / 4, down = image.height / 4;
    b.count = static_cast<size_t>(across) * down;
    b.rgba.resize(b.count * 64);
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            uint8_t* dst = &b.rgba[(static_cast<size_t>(by) * across + bx) * 64];
            for (int r = 0; r < 4; ++r) {
                std::memcpy(dst + 16 * r, &image.rgba[(static_cast<size_t>(by * 4 + r) * image.width + bx * 4) * 4],
                            16);
            }
        }
    }
    return b;
}

// One encoder's 8-byte colour blocks for a picture whose sides are
// multiples of 4, rows of blocks top first, and the processor time that
// this thread spent making them.
struct Encoded {
    std::vector<uint8_t> colour_blocks;
    double seconds = 0;
};

// The colour half of each of the blocks; BC1 blocks are that already.
std::vector<uint8_t> colour_halves(std::vector<uint8_t> blocks, BlockFormat format)
{
    if (format != BlockFormat::bc2) {
        return blocks;
    }
    std::vector<uint8_t> colour(blocks.size() / 2);
    for (size_t i = 0; i < colour.size() / 8; ++i) {
        std::memcpy(&colour[8 * i], &blocks[16 * i + 8], 8);
    }
    return colour;
}

Encoded encode_timed(const Encoder& enc, const Image& image, const Blocks& blocks)
{
    Encoded result;
    if (enc.ours) {
        const skarvel::PictureView view = bench_api::rgba_view(image.rgba.data(), image.width, image.height);
        const double start = thread_seconds();
        std::vector<uint8_t> encoded = bench_api::encode(view, enc.ours->format, enc.ours->effort);
        result.seconds = thread_seconds() - start;
        result.colour_blocks = colour_halves(std::move(encoded), enc.ours->format);
        return result;
    }
    result.colour_blocks.resize(blocks.count * 8);
    const double start = thread_seconds();
    for (size_t i = 0; i < blocks.count; ++i) {
        enc.encode(&blocks.rgba[64 * i], &result.colour_blocks[8 * i]);
    }
    result.seconds = thread_seconds() - start;
    return result;
}

// Every encoder's blocks through one decoder, the library's: as DXT1
// blocks, where 3-colour blocks count, or as the colour halves of DXT3
// blocks, always read in 4-colour mode.
std::vector<uint8_t> decode_colour_blocks(const std::vector<uint8_t>& colour_blocks, bool dxt1, int width, int height)
{
    if (dxt1) {
        return bench_api::decode_rgba(colour_blocks, BlockFormat::bc1, width, height);
    }
    std::vector<uint8_t> dxt3(colour_blocks.size() * 2, 0xFF);
    for (size_t i = 0; i < colour_blocks.size() / 8; ++i) {
        std::memcpy(&dxt3[16 * i + 8], &colour_blocks[8 * i], 8);
    }
    return bench_api::decode_rgba(dxt3, BlockFormat::bc2, width, height);
}

double rgb_squared_error(const std::vector<uint8_t>& decoded, const std::vector<uint8_t>& source)
{
    double error = 0;
    for (size_t i = 0; i < source.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            const double d = double(decoded[i + c]) - double(source[i + c]);
            error += d * d;
        }
    }
    return error;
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
        for (int e = 0; e < kEncoderCount; ++e) {
            const Encoder& enc = kEncoders[e];
            // --only NAME,NAME... runs the encoders whose names contain one.
            if ((!only.empty() && !bench_peers::named_in(enc.name, only)) || (enc.rgbcx && !rgbcx_peer::have_rgbcx())) {
                continue;
            }
            // Runs interleave per image, so that a slow moment of the
            // machine does not fall on one encoder alone.
            Encoded encoded;
            for (int run = 0; run < runs; ++run) {
                encoded = encode_timed(enc, image, blocks);
                tallies[e].seconds[static_cast<size_t>(run)] += encoded.seconds;
            }
            const std::vector<uint8_t> decoded =
                decode_colour_blocks(encoded.colour_blocks, enc.dxt1_decode, image.width, image.height);
            tallies[e].squared_error += rgb_squared_error(decoded, image.rgba);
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

void run_corpus_picture(const corpus_bench::Picture& picture, int runs, const std::string& only,
                        const std::string& dds_folder, std::vector<CorpusTally>& tallies)
{
    Image image;
    image.width = picture.padded_width;
    image.height = picture.padded_height;
    image.rgba = picture.rgba;
    const Blocks blocks = cut_blocks(image);
    for (const int e : kDxt1Encoders) {
        const Encoder& enc = kEncoders[e];
        if ((!only.empty() && !bench_peers::named_in(enc.name, only)) || (enc.rgbcx && !rgbcx_peer::have_rgbcx())) {
            continue;
        }
        std::vector<double> seconds;
        Encoded encoded;
        for (int run = 0; run < runs; ++run) {
            encoded = encode_timed(enc, image, blocks);
            seconds.push_back(encoded.seconds);
        }
        tallies[static_cast<size_t>(e)].seconds += median(seconds);
        const std::vector<uint8_t> decoded =
            decode_colour_blocks(encoded.colour_blocks, true, picture.padded_width, picture.padded_height);
        tallies[static_cast<size_t>(e)].quality.add(corpus_bench::measure(picture, decoded.data()));
        if (!dds_folder.empty()) {
            const std::string path = corpus_bench::dds_path(dds_folder, enc.name, picture.name);
            if (!corpus_bench::write_dds(path, picture.width, picture.height, corpus_bench::BlockFormat::kBc1,
                                         encoded.colour_blocks)) {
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

// The nearest of the bytes a 5:6:5 decoder gives, which widens a level by
// repeating its bits.
uint8_t rounded_to_bits(uint8_t value, int bits)
{
    const int top = (1 << bits) - 1;
    const int level = (value * top + 127) / 255;
    return static_cast<uint8_t>((level << (8 - bits)) | (level >> (2 * bits - 8)));
}

double top_level_psnr(const Image& image, Preparation preparation)
{
    std::vector<uint8_t> rounded;
    if (preparation == Preparation::kRounded) {
        rounded = image.rgba;
        for (size_t i = 0; i < rounded.size(); i += 4) {
            for (size_t c = 0; c < 3; ++c) {
                rounded[i + c] = rounded_to_bits(rounded[i + c], c == 1 ? 6 : 5);
            }
        }
    }
    const std::vector<uint8_t>& source = rounded.empty() ? image.rgba : rounded;
    skarvel::EncodeOptions options = bench_api::one_thread(Effort::normal);
    options.dither = preparation == Preparation::kDithered;
    const std::vector<uint8_t> blocks =
        bench_api::value_or_exit(skarvel::encode_blocks(bench_api::rgba_view(source.data(), image.width, image.height),
                                                        BlockFormat::bc2, options),
                                 "encode_blocks");
    const std::vector<uint8_t> decoded = bench_api::decode_rgba(blocks, BlockFormat::bc2, image.width, image.height);
    return psnr(rgb_squared_error(decoded, image.rgba), static_cast<double>(image.width) * image.height * 3);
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

// As skarvel-cli writes the file: a full chain, dithered; through `sink`,
// which counts the bytes.
skarvel::DdsWriteOptions whole_file(skarvel::SurfaceFormat format, Effort effort, int threads)
{
    skarvel::DdsWriteOptions options;
    options.format = format;
    options.effort = effort;
    options.threads = threads;
    return options;
}

uint64_t write_counting(const skarvel::PictureView& view, const skarvel::DdsWriteOptions& options)
{
    uint64_t written = 0;
    const skarvel::ByteSink sink = [&written](std::span<const uint8_t> bytes) {
        written += bytes.size();
        return true;
    };
    bench_api::value_or_exit(skarvel::write_dds(view, options, sink), "write_dds");
    return written;
}

double time_whole(const Image& image, Effort effort, int threads, int runs, uint64_t* bytes)
{
    const skarvel::PictureView view = bench_api::rgba_view(image.rgba.data(), image.width, image.height);
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = Clock::now();
        *bytes = write_counting(view, whole_file(skarvel::SurfaceFormat::bc2, effort, threads));
        seconds.push_back(seconds_since(start));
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
int memory_child(const char* raw_path, int width, int height, const char* format_name)
{
    skarvel::DdsWriteOptions options;
    if (!skarvel::choose_format(options, format_name)) {
        std::fprintf(stderr, "unknown format %s\n", format_name);
        return 2;
    }
    std::vector<uint8_t> source(static_cast<size_t>(width) * height * 4);
    std::ifstream in(raw_path, std::ios::binary);
    in.read(reinterpret_cast<char*>(source.data()), static_cast<std::streamsize>(source.size()));
    {
        std::ofstream clear("/proc/self/clear_refs");
        clear << "5";
    }
    const long before = status_kib("VmHWM:");
    const uint64_t written = write_counting(bench_api::rgba_view(source.data(), width, height), options);
    const long peak = status_kib("VmHWM:");
    const double mib = 1024.0 * 1024.0;
    const double source_mib = static_cast<double>(source.size()) / mib;
    const double output_mib = static_cast<double>(written) / mib;
    const double bound = 3 * source_mib + output_mib;
    std::printf("  %-9s peak resident %.1f MiB (with the source; %.1f MiB before the call), source %.1f MiB, "
                "output %.1f MiB; bound 3 x source + output = %.1f MiB: %s (%.2f of it)\n",
                options.format == skarvel::SurfaceFormat::bc2 ? "DXT3" : "A8R8G8B8", peak / 1024.0, before / 1024.0,
                source_mib, output_mib, bound, peak / 1024.0 < bound ? "under" : "OVER", peak / 1024.0 / bound);
    return 0;
}

void run_whole_benchmark(const Image& photo, int side, int runs, const char* self)
{
    const Image big = bench_peers::fit_image(photo, side, side);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::printf("\nWhole write_dds, DXT3 with a full chain and dither, %dx%d from %s, %u cores, median of %d:\n", side,
                side, photo.name.c_str(), cores, runs);
    for (const Effort effort : {Effort::normal, Effort::fast}) {
        uint64_t bytes = 0;
        const double one = time_whole(big, effort, 1, runs, &bytes);
        const double all = time_whole(big, effort, 0, runs, &bytes);
        const double mp = double(side) * side / 1e6;
        std::printf("  %-8s 1 thread %.3f s (%.1f MP/s), all cores %.3f s (%.1f MP/s): speed-up x%.2f, %llu bytes\n",
                    effort == Effort::normal ? "quality" : "fast", one, mp / one, all, mp / all, one / all,
                    static_cast<unsigned long long>(bytes));
    }

    std::printf("\nPeak memory of one write_dds call into a sink (fresh process, all cores):\n");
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
    for (const skarvel::SurfaceFormat format : {skarvel::SurfaceFormat::bc2, skarvel::SurfaceFormat::a8r8g8b8}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string w = std::to_string(side), name(skarvel::surface_format_name(format));
            execl(self, self, "--memory-child", raw_path, w.c_str(), w.c_str(), name.c_str(),
                  static_cast<char*>(nullptr));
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
        return memory_child(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), argv[5]);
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
