/*
 * Builds the fixtures the library tests share. pattern fills a deterministic picture with ramps, a
 * diagonal edge, seeded noise and partial alpha, and internal copies it into the type the export
 * takes. ScratchFolder gives a test a temporary folder to write into and removes it afterwards.
 * psnr, max_difference and rgba compare decoded pictures with their sources; psnr reads each
 * picture by its own channel count, while max_difference compares raw positions, so both pictures
 * are widened with rgba first when their layouts differ.
 */
#include "lib_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>

namespace lib_test {

skarvel::Picture pattern(uint32_t width, uint32_t height, uint32_t channels, uint32_t seed)
{
    skarvel::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.channels = channels;
    picture.samples.resize(picture.size_bytes());
    // One generator is seeded per call and drawn once per colour sample in row-major order, so
    // equal arguments give equal samples, while a different channel count shifts every later draw.
    std::mt19937 noise(seed);
    const bool alpha = channels == 2 || channels == 4;
    const uint32_t colours = alpha ? channels - 1 : channels;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &picture.samples[(size_t{y} * width + x) * channels];
            // True on the upper-right side of the diagonal from (0,0) to (width,height); the ramp
            // is mirrored there, which makes a hard edge across the picture.
            const bool beyond_edge = x * height > y * width;
            for (uint32_t c = 0; c < colours; ++c) {
                // Weights x by c+1 and y by 3-c, four in all since c is at most 2, so each channel
                // leans a different way yet stays within 0..255; for 16 wide, x=15, y=0, c=0 gives
                // (255*1+0)/4 = 63. max(1u, …) keeps a side of 1 from dividing by zero.
                const uint32_t ramp =
                    (x * 255 / std::max(1u, width - 1) * (c + 1) + y * 255 / std::max(1u, height - 1) * (3 - c)) / 4;
                // Adds 0 to 8 of noise, and the min below clamps the sum at 255.
                const uint32_t value = (beyond_edge ? ramp : 255 - ramp) + noise() % 9;
                pixel[c] = static_cast<uint8_t>(std::min(value, 255u));
            }
            if (alpha) {
                const uint32_t a = (x + y) * 255 / std::max(1u, width + height - 2);
                // The transparent left quarter wins over the opaque bottom quarter; for 16x16, x<4
                // gives 0, otherwise y>12 gives 255, and the rest follow the ramp.
                pixel[channels - 1] = static_cast<uint8_t>(x < width / 4 ? 0 : y > height * 3 / 4 ? 255 : a);
            }
        }
    }
    return picture;
}

image::Picture internal(const skarvel::Picture& picture)
{
    image::Picture out;
    out.width = picture.width;
    out.height = picture.height;
    out.channels = picture.channels;
    out.srgb = picture.srgb;
    out.samples = picture.samples;
    return out;
}

ScratchFolder::ScratchFolder()
{
    std::string name = (fs::temp_directory_path() / "skarvel-lib-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, which is why it is handed the string's writable
    // buffer.
    if (mkdtemp(name.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
    }
    root = name;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code form of remove_all keeps a failure from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::vector<std::string> ScratchFolder::listing() const
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(root)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted because directory order is unspecified, so tests can compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double psnr(const skarvel::Picture& a, const skarvel::Picture& b, uint32_t channels)
{
    double squares = 0.0;
    size_t count = 0;
    for (size_t p = 0; p < size_t{a.width} * a.height; ++p) {
        for (uint32_t c = 0; c < channels; ++c) {
            const double d = double(a.samples[p * a.channels + c]) - double(b.samples[p * b.channels + c]);
            squares += d * d;
            ++count;
        }
    }
    // Equal samples, or no channels compared, would otherwise divide by zero below.
    if (squares == 0.0) {
        return std::numeric_limits<double>::infinity();
    }
    // Mean squared error over every compared sample; every sample off by one gives
    // 10*log10(65025), about 48.1 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (squares / double(count)));
}

int max_difference(const skarvel::Picture& a, const skarvel::Picture& b)
{
    int most = 0;
    // Compares raw positions over the shorter buffer, so the result only means something when both
    // pictures share a layout.
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i) {
        most = std::max(most, std::abs(int(a.samples[i]) - int(b.samples[i])));
    }
    return most;
}

skarvel::Picture rgba(const skarvel::Picture& picture)
{
    skarvel::Picture out = picture;
    out.channels = 4;
    // Every sample starts at 255, so pictures without alpha come out opaque.
    out.samples.assign(size_t{picture.width} * picture.height * 4, 255);
    for (size_t p = 0; p < size_t{picture.width} * picture.height; ++p) {
        const uint8_t* from = &picture.samples[p * picture.channels];
        uint8_t* to = &out.samples[p * 4];
        const bool colour = picture.channels >= 3;
        for (int c = 0; c < 3; ++c) {
            // Grey pictures of one or two channels give their first sample to R, G and B alike.
            to[c] = from[colour ? c : 0];
        }
        if (picture.channels == 2 || picture.channels == 4) {
            to[3] = from[picture.channels - 1];
        }
    }
    return out;
}

} // namespace lib_test
