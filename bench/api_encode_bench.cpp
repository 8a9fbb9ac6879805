// The public API's block encoder timed as a user's program calls it: one
// picture read with skarvel::read_image, encoded RUNS times with
// skarvel::encode_blocks. Prints one line per run: wall seconds and the
// process's processor seconds. bench/python_module_bench.py runs it beside
// the Python module on the same picture, so that the module's overhead shows
// as a ratio.
//
//   api_encode_bench PICTURE FORMAT EFFORT THREADS RUNS

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <skarvel/texture.h>

namespace {

double process_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

skarvel::Effort effort_named(const std::string& name)
{
    return name == "fast" ? skarvel::Effort::fast : name == "best" ? skarvel::Effort::best : skarvel::Effort::normal;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: api_encode_bench PICTURE FORMAT EFFORT THREADS RUNS\n");
        return 2;
    }
    const auto picture = skarvel::read_image(argv[1]);
    const auto format = skarvel::parse_block_format(argv[2]);
    if (!picture || !format || picture->type != skarvel::SampleType::u8) {
        std::fprintf(stderr, "%s\n",
                     !picture  ? picture.error().message.c_str()
                     : !format ? format.error().message.c_str()
                               : "an 8-bit picture is needed");
        return 1;
    }
    skarvel::EncodeOptions options;
    options.effort = effort_named(argv[3]);
    options.threads = std::atoi(argv[4]);
    const int runs = std::atoi(argv[5]);
    for (int run = 0; run < runs; ++run) {
        const double cpu = process_seconds();
        const auto start = std::chrono::steady_clock::now();
        const auto blocks = skarvel::encode_blocks(picture->view(), *format, options);
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        if (!blocks) {
            std::fprintf(stderr, "%s\n", blocks.error().message.c_str());
            return 1;
        }
        std::printf("%.6f %.6f\n", wall.count(), process_seconds() - cpu);
    }
    return 0;
}
