// BC7 benchmark: our encoder's three efforts against bc7enc (richgel999/
// bc7enc_rdo's C++ encoder, at the settings of its command line's -u4, -u0
// and -u0 -p0) on the same photographs, one thread, every result decoded by
// our decoder (which Pillow's agrees with, see the tests). Ours is called as
// a user's program calls the library: skarvel::encode_blocks on the whole
// picture, skarvel::decode_blocks for every encoder's blocks.
//
//   bc7_bench [--runs N] [--sides 1024,2048] [--photos N] [--only opaque|alpha] [--encoders a,b,...] [image ...]
//   bc7_bench --corpus DIR [--corpus DIR ...] [--write-dds OUT] [--runs N] [--encoders a,b,...]
//   bc7_bench --measure LIST
//
// --corpus takes a folder of PNG files at their own sizes (see
// bench/corpus/make_corpora.py) and reports it under its last two folders'
// names ("games-alpha/tune"): RGB PSNR, and where it has alpha RGBA PSNR,
// colour PSNR weighted by alpha and alpha PSNR; speed as the sum over its
// pictures of each one's median processor time. --write-dds keeps every
// encoder's blocks as OUT/<corpus>/<encoder>/<picture>.dds, so that a driver
// (bench/ispc_peers_bench.py) measures them beside other tools' files with
// --measure, which decodes DDS files with our reader (see corpus_bench.h).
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

#include "bc7_bench_peers.h"
#include "bench_api.h"
#include "bench_timing.h"
#include "corpus_bench.h"
// Only for the line that names the instruction set ours runs, which the
// public API does not tell.
#include "lib/base/instruction_set.h"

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
    skarvel::Effort effort; // ours
    int uber, partitions;   // bc7enc
};

using skarvel::Effort;

const Encoder kEncoders[] = {
    {"skarvel best", false, Effort::best, 0, 0}, {"skarvel default", false, Effort::normal, 0, 0},
    {"skarvel fast", false, Effort::fast, 0, 0}, {"bc7enc -u4", true, Effort::normal, 4, 64},
    {"bc7enc -u0", true, Effort::normal, 0, 64}, {"bc7enc -u0 -p0", true, Effort::normal, 0, 0},
};
constexpr int kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// The whole picture's blocks, row by row (sides are multiples of 4). Ours
// as a user's program calls the library (bench_api.h).
std::vector<uint8_t> encode_texels(const Encoder& encoder, const uint8_t* rgba, int width, int height)
{
    if (!encoder.peer) {
        return bench_api::encode(bench_api::rgba_view(rgba, width, height), skarvel::BlockFormat::bc7, encoder.effort);
    }
    const int across = width / 4, down = height / 4;
    std::vector<uint8_t> blocks(static_cast<size_t>(across) * down * 16);
    uint8_t texels[64];
    for (int by = 0; by < down; ++by) {
        for (int bx = 0; bx < across; ++bx) {
            for (int r = 0; r < 4; ++r) {
                std::memcpy(texels + 16 * r, &rgba[(static_cast<size_t>(by * 4 + r) * width + bx * 4) * 4], 16);
            }
            bc7_bench::bc7enc_block(texels, encoder.uber, encoder.partitions,
                                    &blocks[(static_cast<size_t>(by) * across + bx) * 16]);
        }
    }
    return blocks;
}

std::vector<uint8_t> encode_image(const Encoder& encoder, const Image& image)
{
    return encode_texels(encoder, image.rgba.data(), image.width, image.height);
}

struct Quality {
    double psnr;
    long long opaque_misses; // texels of alpha 255 decoded below it
};

Quality measure(const Image& image, const std::vector<uint8_t>& blocks, bool with_alpha)
{
    const std::vector<uint8_t> decoded =
        bench_api::decode_rgba(blocks, skarvel::BlockFormat::bc7, image.width, image.height);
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

bool chosen(const Encoder& encoder, const std::string& only)
{
    return only.empty() || ("," + only + ",").find("," + std::string(encoder.name) + ",") != std::string::npos;
}

struct CorpusResult {
    corpus_bench::QualitySum quality;
    double seconds = 0; // the sum of each picture's median
    long long opaque_misses = 0;
};

// One picture with one encoder: its median time over the runs, its errors
// through our decoder, and its DDS file where asked for.
void run_picture(const Encoder& encoder, const corpus_bench::Picture& picture, int runs, const std::string& dds_folder,
                 CorpusResult* result)
{
    std::vector<double> seconds;
    std::vector<uint8_t> blocks;
    for (int run = 0; run < runs; ++run) {
        const double start = thread_seconds();
        blocks = encode_texels(encoder, picture.rgba.data(), picture.padded_width, picture.padded_height);
        seconds.push_back(thread_seconds() - start);
    }
    result->seconds += median(seconds);
    const std::vector<uint8_t> decoded =
        bench_api::decode_rgba(blocks, skarvel::BlockFormat::bc7, picture.padded_width, picture.padded_height);
    result->quality.add(corpus_bench::measure(picture, decoded.data()));
    for (size_t i = 3; i < decoded.size(); i += 4) {
        result->opaque_misses += picture.rgba[i] == 255 && decoded[i] != 255 ? 1 : 0;
    }
    if (!dds_folder.empty()) {
        const std::string path = corpus_bench::dds_path(dds_folder, encoder.name, picture.name);
        if (!corpus_bench::write_dds(path, picture.width, picture.height, corpus_bench::BlockFormat::kBc7, blocks)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
        }
    }
}

void print_corpus_ratio(const CorpusResult* results, bool ran[], double megapixels, int ours, int peer, bool alpha)
{
    if (!ran[ours] || !ran[peer]) {
        return;
    }
    const corpus_bench::Quality a = results[ours].quality.mean(), b = results[peer].quality.mean();
    std::printf("  %-16s vs %-15s %s %+7.3f dB", kEncoders[ours].name, kEncoders[peer].name, alpha ? "RGBA" : "RGB",
                alpha ? a.rgba - b.rgba : a.rgb - b.rgb);
    if (alpha) {
        std::printf(", weighted colour %+7.3f dB, alpha %+7.3f dB", a.weighted_colour - b.weighted_colour,
                    a.alpha - b.alpha);
    }
    std::printf(", speed x%.2f\n", (megapixels / results[ours].seconds) / (megapixels / results[peer].seconds));
}

void run_corpus_folder(const corpus_bench::Corpus& corpus, int runs, const std::string& only,
                       const std::string& dds_root)
{
    std::printf("\n%s: %zu pictures at their own sizes, %.2f megapixels, %s; one thread, each picture's median of %d "
                "run%s\n",
                corpus.label.c_str(), corpus.pictures.size(), corpus.megapixels,
                corpus.has_alpha ? "with alpha" : "opaque", runs, runs == 1 ? "" : "s");
    std::printf("  %-16s %9s %9s %9s %9s %9s %14s\n", "encoder", "RGB", "RGBA", "weighted", "alpha", "MPix/s",
                "alpha 255 lost");
    const std::string dds_folder = dds_root.empty() ? "" : dds_root + "/" + corpus.label;
    CorpusResult results[kEncoderCount];
    bool ran[kEncoderCount] = {};
    for (int i = 0; i < kEncoderCount; ++i) {
        const Encoder& encoder = kEncoders[i];
        if (!chosen(encoder, only) || (encoder.peer && !bc7_bench::have_bc7enc())) {
            continue;
        }
        for (const corpus_bench::Picture& picture : corpus.pictures) {
            run_picture(encoder, picture, runs, dds_folder, &results[i]);
        }
        ran[i] = true;
        const corpus_bench::Quality q = results[i].quality.mean();
        const double speed = corpus.megapixels / results[i].seconds;
        std::printf("  %-16s %9.3f %9.3f %9.3f %9.3f %9.3f %14lld\n", encoder.name, q.rgb, q.rgba, q.weighted_colour,
                    q.alpha, speed, results[i].opaque_misses);
        // For drivers: corpus, encoder, megapixels, seconds, the four PSNR.
        std::printf("result\t%s\t%s\t%.6f\t%.6f\t%.4f\t%.4f\t%.4f\t%.4f\n", corpus.label.c_str(), encoder.name,
                    corpus.megapixels, results[i].seconds, q.rgb, q.rgba, q.weighted_colour, q.alpha);
    }
    std::printf("Ratios:\n");
    for (int ours = 0; ours < 3; ++ours) {
        for (int peer = 3; peer < kEncoderCount; ++peer) {
            print_corpus_ratio(results, ran, corpus.megapixels, ours, peer, corpus.has_alpha);
        }
    }
}

int run_corpora(const std::vector<std::string>& folders, int runs, const std::string& only, const std::string& dds_root)
{
    for (const std::string& folder : folders) {
        corpus_bench::Corpus corpus;
        std::string reason;
        if (!corpus_bench::load_corpus(folder, &corpus, &reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
        run_corpus_folder(corpus, runs, only, dds_root);
    }
    return 0;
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
    std::string only_corpus, encoders, dds_root;
    std::vector<std::string> paths, corpora;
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
        } else if (arg == "--corpus" && i + 1 < argc) {
            corpora.push_back(argv[++i]);
        } else if (arg == "--write-dds" && i + 1 < argc) {
            dds_root = argv[++i];
        } else if (arg == "--measure" && i + 1 < argc) {
            return corpus_bench::measure_list(argv[++i]);
        } else if (arg == "--help" || arg == "-h") {
            std::printf("bc7_bench [--runs N] [--sides 1024,2048] [--photos N] [--only opaque|alpha] "
                        "[--encoders NAME,...] [image ...]\n"
                        "bc7_bench --corpus DIR [--corpus DIR ...] [--write-dds OUT] [--runs N] [--encoders NAME,...]\n"
                        "bc7_bench --measure LIST   (lines: source.png TAB file.dds)\n");
            return 0;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty() && corpora.empty()) {
        std::printf("Corpus: the photographs of Debian package %s (2560x1600 JPEG)\n", kCorpusPackage);
        for (const char* photo : kCorpusPhotos) {
            paths.push_back(std::string("/usr/share/wallpapers/") + photo + "/contents/images/2560x1600.jpg");
        }
    }
    if (photos > 0 && static_cast<size_t>(photos) < paths.size()) {
        paths.resize(static_cast<size_t>(photos));
    }
    const processor::InstructionSet set = processor::chosen_instruction_set();
    std::printf("Ours: the %s build of the block encoder\n", set == processor::InstructionSet::kAvx512 ? "AVX-512"
                                                             : set == processor::InstructionSet::kAvx2 ? "AVX2"
                                                                                                       : "portable");
    if (bc7_bench::have_bc7enc()) {
        std::printf("Peer: bc7enc (%s), C++ encoder, linear metrics as its command line; -uN = uber level N, "
                    "-p0 = no partitions scanned (mode 1 off), else 64\n",
                    bc7_bench::bc7enc_version());
    } else {
        std::printf("Peer missing: bc7enc (configure with -DSKARVEL_PEER_BC7ENC_RDO=DIR, a checkout of "
                    "richgel999/bc7enc_rdo); measuring ours alone\n");
    }
    if (!corpora.empty()) {
        return run_corpora(corpora, runs, encoders, dds_root);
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
