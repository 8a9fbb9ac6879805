// skarvel-thumbnailer -s SIZE INPUT OUTPUT.png: a freedesktop thumbnailer, so
// that file managers show DDS and TGA pictures. The picture is decoded as the
// converter decodes it (DDS by our own reader, all in the isolated helper),
// fitted into SIZE x SIZE with its aspect and alpha kept, and written as PNG.
// A file that cannot be read leaves no output and a non-zero status, which
// file managers take as "no thumbnail".

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "apps/thumbnailer/thumbnail_scale.h"
#include "lib/base/atomic_output.h"
#include "decode/isolated_decode.h"
#include "lib/image/png.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailed = 1;
// A file manager gives a thumbnailer a few seconds; a picture that takes
// longer to decode is not worth the wait.
constexpr int kDecodeTimeoutMs = 10000;
constexpr uint64_t kDecodeMemoryBytes = uint64_t{1} << 30;

struct Arguments {
    uint32_t size = 0;
    std::string input;
    std::string output;
};

const char* const kUsage = "Usage: skarvel-thumbnailer -s SIZE INPUT OUTPUT.png\n"
                           "Writes a PNG thumbnail of INPUT (DDS, TGA, BMP, JPEG, PNG or PSD) that fits in\n"
                           "SIZE x SIZE pixels, keeping its aspect and transparency. For file managers.\n";

bool parse(int argc, char** argv, Arguments& arguments)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "-s" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const long size = std::strtol(argv[++i], &end, 10);
            if (errno != 0 || *end != '\0' || size < 1 || size > 4096)
                return false;
            arguments.size = static_cast<uint32_t>(size);
        } else {
            files.push_back(argument);
        }
    }
    if (files.size() != 2 || arguments.size == 0)
        return false;
    arguments.input = files[0];
    arguments.output = files[1];
    return true;
}

bool write_png(const std::vector<uint8_t>& rgba, thumbnail::Size size, const std::string& path)
{
    std::optional<image::Picture> picture = image::make_picture(size.width, size.height, 4);
    if (!picture || rgba.size() != picture->samples.size())
        return false;
    picture->samples = rgba;
    const image::WriteResult png = image::png::write(*picture, {});
    AtomicOutput output;
    if (!png.ok() || !output.begin(path.c_str()))
        return false;
    const uint8_t* at = png.bytes.data();
    size_t left = png.bytes.size();
    while (left > 0) {
        const ssize_t written = write(output.fd(), at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            output.discard();
            return false;
        }
        at += written;
        left -= static_cast<size_t>(written);
    }
    return output.commit();
}

int run(const Arguments& arguments)
{
    set_decode_limits(kDecodeTimeoutMs, kDecodeMemoryBytes);
    DecodeOutcome outcome = load_isolated(std::nullopt, arguments.input);
    if (!outcome.ok) {
        std::fprintf(stderr, "skarvel-thumbnailer: %s: %s\n", arguments.input.c_str(), outcome.reason.c_str());
        return kExitFailed;
    }
    const image::Picture rgba = image::to_rgba8(outcome.picture);
    const thumbnail::Size from{rgba.width, rgba.height};
    const thumbnail::Size to = thumbnail::fitted(from.width, from.height, arguments.size);
    if (!write_png(thumbnail::shrink_rgba(rgba.samples, from, to), to, arguments.output)) {
        std::fprintf(stderr, "skarvel-thumbnailer: cannot write %s\n", arguments.output.c_str());
        return kExitFailed;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Asked for by people and by help2man, which makes the manual page.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::puts("skarvel-thumbnailer 1.20");
        return 0;
    }
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    try {
        return run(arguments);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "skarvel-thumbnailer: %s\n", failure.what());
        return kExitFailed;
    }
}
