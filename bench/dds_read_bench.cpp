// Times our DDS reader on one file: the median of several decodes of the
// file's bytes, already in memory, into RGBA. Driven by dds_read_bench.py,
// which times Pillow's decoder on the same files and prints the ratios.
//   dds_read_bench FILE RUNS  ->  "<median seconds> <megapixels>"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "lib/dds/dds_reader.h"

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
    dds_reader::Picture picture;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const dds_reader::Error error = dds_reader::read_picture(bytes.data(), bytes.size(), picture);
        const auto stop = std::chrono::steady_clock::now();
        if (error != dds_reader::Error::None) {
            std::fprintf(stderr, "%s: %s\n", argv[1], dds_reader::error_text(error));
            return 1;
        }
        seconds.push_back(std::chrono::duration<double>(stop - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    std::printf("%.6f %.3f\n", seconds[seconds.size() / 2],
                static_cast<double>(picture.info.width) * picture.info.height / 1e6);
    return 0;
}
