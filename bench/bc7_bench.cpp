// BC7 benchmark: our encoder's three efforts against bc7enc (richgel999/
// bc7enc_rdo's C++ encoder, at the settings of its command line's -u4, -u0
// and -u0 -p0) on the same photographs, one thread, every result decoded by
// our decoder (which Pillow's agrees with, see the tests).
//
//   bc7_bench [--runs N] [--sides 1024,2048] [--photos N] [--only opaque|alpha] [--encoders a,b,...] [image ...]
//
// Without images it takes the photographs of Debian's
// plasma-workspace-wallpapers package, cut to middle squares of each side
// (scaled up first where the photograph is smaller), once opaque and once
// with an alpha channel made from their luminance.
//
// Speed: the median over runs of the processor time of the whole corpus
// (one thread), as megapixels per second. Quality: mean over the pictures of the PSNR of the
// top level over red, green and blue (opaque) or red, green, blue and alpha.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "bc7_bench_peers.h"
#include "dds/bc7_decode.h"
#include "dds/bc7_encode.h"
#include "dds/bc7_variants.h"

namespace {

using bench_timing::median;
using bench_timing::thread_seconds;

using bc7_bench::Image;

const char* const kCorpusPackage = "plasma-workspace-wallpapers";
// The package's photographs (its other wallpapers are drawn or rendered).
const char* const kCorpusPhotos[] = {"BytheWater",   "ColdRipple", "ColorfulCups", "DarkestHour",
                                     "EveningGlow",  "FallenLeaf", "Grey",         "Kite",
                                     "OneStandsOut", "Path",       "summer_1am"};

struct Encoder {
    const char* name;
    bool peer;
    bc7::Effort effort;   // ours
    int uber, partitions; // bc7enc
};

const Encoder kEncoders[] = {
    {"skarvel best", false, bc7::Effort::kBest, 0, 0},  {"skarvel default", false, bc7::Effort::kDefault, 0, 0},
    {"skarvel fast", false, bc7::Effort::kFast, 0, 0},  {"bc7enc -u4", true, bc7::Effort::kDefault, 4, 64},
    {"bc7enc -u0", true, bc7::Effort::kDefault, 0, 64}, {"bc7enc -u0 -p0", true, bc7::Effort::kDefault, 0, 0},
};
constexpr int kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// The whole image's blocks, row by row (sides are multiples of 4).
std::vector<uint8_t> encode_image(const Encoder& encoder, const Image& image)
{
    if (!encoder.peer) {
        return bc7::encode_level(image.rgba.data(), image.width, image.height, image.width * 4, encoder.effort, 1);
    }
    const int across = image.width / 4, down = image.height / 4;
    std::vector<uint8_t> blocks(static_cast<size_t>(across) * down * 16);
    uint8_t texels[64];
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            for (int r = 0; r < 4; ++r) {
                std::memcpy(texels + 16 * r, &image.rgba[(static_cast<size_t>(by * 4 + r) * image.width + bx * 4) * 4],
                            16);
            }
            bc7_bench::bc7enc_block(texels, encoder.uber, encoder.partitions,
                                    &blocks[(static_cast<size_t>(by) * across + bx) * 16]);
        }
    }
    return blocks;
}

struct Quality {
    double psnr;
    long long opaque_misses; // texels of alpha 255 decoded below it
};

Quality measure(const Image& image, const std::vector<uint8_t>& blocks, bool with_alpha)
{
    std::vector<uint8_t> decoded(image.rgba.size());
    bc7::decode_level(blocks.data(), image.width, image.height, decoded.data(), image.width * 4);
    double error = 0;
    long long misses = 0;
    const int channels = with_alpha ? 4 : 3;
    for (size_t i = 0; i < decoded.size(); i += 4) {
        for (int c = 0; c < channels; ++c) {
            const double d = double(decoded[i + c]) - double(image.rgba[i + c]);
            error += d * d;
        }
        misses += image.rgba[i + 3] == 255 && decoded[i + 3] != 255 ? 1 : 0;
    }
    const double mse = error / (static_cast<double>(image.width) * image.height * channels);
    return {mse > 0 ? 10.0 * std::log10(255.0 * 255.0 / mse) : 99.0, misses};
}

struct Result {
    bool ran = false;
    double psnr = 0;
    double mpix_per_s = 0;
    long long opaque_misses = 0;
};

Result run_encoder(const Encoder& encoder, const std::vector<Image>& corpus, bool with_alpha, int runs)
{
    Result r;
    r.ran = true;
    std::vector<double> seconds;
    double pixels = 0;
    double psnr_sum = 0;
    for (int run = 0; run < runs; ++run) {
        double total = 0;
        for (const Image& image : corpus) {
            const double start = thread_seconds();
            const std::vector<uint8_t> blocks = encode_image(encoder, image);
            total += thread_seconds() - start;
            if (run == 0) {
                const Quality q = measure(image, blocks, with_alpha);
                psnr_sum += q.psnr;
                r.opaque_misses += q.opaque_misses;
                pixels += static_cast<double>(image.width) * image.height;
            }
        }
        seconds.push_back(total);
    }
    r.psnr = psnr_sum / static_cast<double>(corpus.size());
    r.mpix_per_s = pixels / 1e6 / median(seconds);
    return r;
}

void print_ratio(const Result* results, int ours, int peer, const char* target)
{
    if (!results[ours].ran || !results[peer].ran) {
        return;
    }
    std::printf("  %-16s vs %-15s PSNR %+6.3f dB, speed x%.2f   (target: %s)\n", kEncoders[ours].name,
                kEncoders[peer].name, results[ours].psnr - results[peer].psnr,
                results[ours].mpix_per_s / results[peer].mpix_per_s, target);
}

void run_corpus(const std::vector<Image>& corpus, bool with_alpha, int runs, const std::string& only)
{
    double mpix = 0;
    for (const Image& image : corpus) {
        mpix += static_cast<double>(image.width) * image.height / 1e6;
    }
    std::printf("\n%s: %zu pictures, %.1f megapixels, one thread, median of %d run%s\n",
                with_alpha ? "RGBA (alpha from luminance)" : "Opaque", corpus.size(), mpix, runs, runs == 1 ? "" : "s");
    std::printf("  %-16s %10s %10s %16s\n", "encoder", "PSNR dB", "MPix/s", "alpha 255 lost");
    Result results[kEncoderCount];
    for (int i = 0; i < kEncoderCount; ++i) {
        const Encoder& encoder = kEncoders[i];
        if (!only.empty() && ("," + only + ",").find("," + std::string(encoder.name) + ",") == std::string::npos) {
            continue;
        }
        if (encoder.peer && !bc7_bench::have_bc7enc()) {
            continue;
        }
        results[i] = run_encoder(encoder, corpus, with_alpha, runs);
        std::printf("  %-16s %10.3f %10.3f %16lld\n", encoder.name, results[i].psnr, results[i].mpix_per_s,
                    results[i].opaque_misses);
        std::fflush(stdout);
    }
    std::printf("Ratios:\n");
    print_ratio(results, 1, 3, "PSNR >= +0, speed >= x5");
    print_ratio(results, 0, 3, "PSNR >= +0.3, speed >= x1");
    print_ratio(results, 2, 5, "PSNR >= +0, speed >= x2");
    print_ratio(results, 1, 4, "none");
}

void add_luminance_alpha(Image* image)
{
    for (size_t i = 0; i < image->rgba.size(); i += 4) {
        const int y = (77 * image->rgba[i] + 150 * image->rgba[i + 1] + 29 * image->rgba[i + 2] + 128) >> 8;
        image->rgba[i + 3] = static_cast<uint8_t>(y);
    }
}

std::vector<int> parse_list(const std::string& text)
{
    std::vector<int> values;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find(',', start);
        values.push_back(std::atoi(text.substr(start, end - start).c_str()));
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int runs = 3;
    int photos = 0;
    std::vector<int> sides = {1024, 2048};
    std::string only_corpus, encoders;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--sides" && i + 1 < argc) {
            sides = parse_list(argv[++i]);
        } else if (arg == "--photos" && i + 1 < argc) {
            photos = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only_corpus = argv[++i];
        } else if (arg == "--encoders" && i + 1 < argc) {
            encoders = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::printf("bc7_bench [--runs N] [--sides 1024,2048] [--photos N] [--only opaque|alpha] "
                        "[--encoders NAME,...] [image ...]\n");
            return 0;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::printf("Corpus: the photographs of Debian package %s (2560x1600 JPEG)\n", kCorpusPackage);
        for (const char* photo : kCorpusPhotos) {
            paths.push_back(std::string("/usr/share/wallpapers/") + photo + "/contents/images/2560x1600.jpg");
        }
    }
    if (photos > 0 && static_cast<size_t>(photos) < paths.size()) {
        paths.resize(static_cast<size_t>(photos));
    }
    std::printf("Ours: the %s build of the block encoder\n", bc7::variant_in_use() == bc7::Variant::kAvx512 ? "AVX-512"
                                                             : bc7::variant_in_use() == bc7::Variant::kAvx2
                                                                 ? "AVX2"
                                                                 : "portable");
    if (bc7_bench::have_bc7enc()) {
        std::printf("Peer: bc7enc (%s), C++ encoder, linear metrics as its command line; -uN = uber level N, "
                    "-p0 = no partitions scanned (mode 1 off), else 64\n",
                    bc7_bench::bc7enc_version());
    } else {
        std::printf("Peer missing: bc7enc (configure with -DSKARVEL_PEER_BC7ENC_RDO=DIR, a checkout of "
                    "richgel999/bc7enc_rdo); measuring ours alone\n");
    }
    std::vector<Image> corpus;
    for (const std::string& path : paths) {
        Image image;
        if (!bc7_bench::load_image(path, &image)) {
            std::fprintf(stderr, "cannot load %s\n", path.c_str());
            return 1;
        }
        for (const int side : sides) {
            corpus.push_back(bc7_bench::crop_square(image, side));
        }
    }
    std::printf("Crops: the middle square of each picture at sides");
    for (const int side : sides) {
        std::printf(" %d", side);
    }
    std::printf(" (scaled up first where the picture is smaller).\n");
    if (only_corpus.empty() || only_corpus == "opaque") {
        run_corpus(corpus, false, runs, encoders);
    }
    if (only_corpus.empty() || only_corpus == "alpha") {
        for (Image& image : corpus) {
            add_luminance_alpha(&image);
        }
        run_corpus(corpus, true, runs, encoders);
    }
    return 0;
}
