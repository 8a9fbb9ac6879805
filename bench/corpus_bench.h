#pragma once
// Corpora of PNG files at their own sizes for the block benchmarks: loading
// them, the quality measures every benchmark reports, DDS files of the
// encoded blocks, and the measuring of DDS files written by any encoder
// through our one DDS reader.
//
// A corpus is a folder of PNG files (bench/corpus/make_corpora.py makes them),
// named by its last two folders, e.g. "games-alpha/held-out". Pictures are
// padded to whole blocks by repeating their last row and column, as texture
// tools do; the measures cover the picture's own texels alone.

#include <cstdint>
#include <string>
#include <vector>

namespace corpus_bench {

struct Picture {
    std::string name;
    int width = 0; // the picture's own size
    int height = 0;
    int padded_width = 0; // multiples of 4
    int padded_height = 0;
    std::vector<uint8_t> rgba; // padded_width x padded_height
};

struct Corpus {
    std::string label;
    std::vector<Picture> pictures;
    // Some texel below alpha 255: the alpha measures are reported.
    bool has_alpha = false;
    double megapixels = 0; // of the pictures' own sizes
};

// Every *.png of the folder, in name order; false with a reason when the
// folder holds none or a file does not load.
bool load_corpus(const std::string& folder, Corpus* corpus, std::string* reason);

// Squared errors of one picture against its decoded blocks, which hold
// padded_width x padded_height texels.
struct Errors {
    double texels = 0;
    double colour = 0; // red, green and blue summed
    double alpha = 0;
    double weighted_colour = 0; // each texel's colour error times its alpha / 255
    double weight = 0;          // the sum of alpha / 255
};
Errors measure(const Picture& picture, const uint8_t* decoded_rgba);

// PSNR of a mean squared error over 8-bit samples; 99 dB for none.
double psnr(double squared_error, double samples);

// A corpus's quality: the mean over its pictures of each picture's PSNR.
struct Quality {
    double rgb = 0;
    double rgba = 0;
    double weighted_colour = 0; // colour PSNR weighted by alpha
    double alpha = 0;
};
struct QualitySum {
    Quality sum;
    int pictures = 0;
    int weighted_pictures = 0; // those with some texel above alpha 0
    void add(const Errors& e);
    Quality mean() const;
};

enum class BlockFormat { kBc1, kBc7 };
// A DDS file of one level: legacy DXT1 header for BC1, DX10 header for BC7.
bool write_dds(const std::string& path, int width, int height, BlockFormat format, const std::vector<uint8_t>& blocks);
// The file's path for an encoder's output: DIR/<encoder with spaces as '_'>/<picture name>.dds
std::string dds_path(const std::string& folder, const std::string& encoder, const std::string& picture);

// Reads lines "source.png<TAB>file.dds", decodes each DDS file with our
// reader (the one decoder for every encoder) and prints one line per pair:
// "measure<TAB>dds<TAB>texels<TAB>colour<TAB>alpha<TAB>weighted colour<TAB>weight"
// (squared errors), or "error<TAB>dds<TAB>reason". Returns 0 when all were measured.
int measure_list(const std::string& list_path);

} // namespace corpus_bench
