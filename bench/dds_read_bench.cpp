// Times our DDS reader on one file, as a user's program reads it: the median
// of several skarvel::read_image calls on the file's bytes, already in
// memory. Driven by dds_read_bench.py, which times Pillow's decoder on the
// same files and prints the ratios.
//   dds_read_bench FILE RUNS  ->  "<median seconds> <megapixels>"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include <skarvel/texture.h>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: dds_read_bench FILE RUNS\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const int runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> seconds;
    double megapixels = 0;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const skarvel::Result<skarvel::Picture> picture = skarvel::read_image(std::span<const uint8_t>(bytes));
        const auto stop = std::chrono::steady_clock::now();
        if (!picture) {
            std::fprintf(stderr, "%s: %s\n", argv[1], picture.error().message.c_str());
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
        megapixels = static_cast<double>(picture->width) * picture->height / 1e6;
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f %.3f\n", seconds[seconds.size() / 2], megapixels);
    return 0;
}
