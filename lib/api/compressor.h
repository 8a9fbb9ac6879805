#pragma once
// One call of the texture compressor: the picture brought to 8-bit RGB or
// RGBA, the caller's options as the compressor takes them, and the desktop
// program's choice of format where the caller makes none.

#include <cstdint>
#include <vector>

#include "lib/dds/compress.h"
#include "lib/image/picture.h"
#include "skarvel/result.h"
#include "skarvel/texture.h"

namespace skarvel::detail {

// The picture as the compressor reads it: 8-bit RGB or RGBA rows. Borrowed
// from the caller where it is so already, else converted into `owned`.
class CompressorInput {
public:
    // `view` must have passed view_problem.
    explicit CompressorInput(const PictureView& view);
    explicit CompressorInput(const Picture& picture);
    CompressorInput(const CompressorInput&) = delete;
    CompressorInput& operator=(const CompressorInput&) = delete;

    const uint8_t* pixels() const { return data; }
    uint32_t width() const { return sides[0]; }
    uint32_t height() const { return sides[1]; }
    int bytes_per_pixel() const { return bytes; }
    size_t pitch() const { return row_pitch; }
    bool srgb() const { return marked_srgb; }

private:
    void take(image::Picture&& converted);

    image::Picture owned;
    const uint8_t* data = nullptr;
    uint32_t sides[2] = {0, 0};
    int bytes = 4;
    size_t row_pitch = 0;
    bool marked_srgb = false;
};

// The compressor's options for `options`, and its request for a picture of
// these sides: for the automatic format, the desktop program's choice.
DdsOptions compressor_options(const DdsWriteOptions& options);
dds_compress::Request compressor_request(const DdsWriteOptions& options, uint32_t width, uint32_t height);

// The compressor's output: a whole file through the sink, or, with
// `levels_only`, each level's bytes (faces one after another).
struct CompressorOutput {
    std::vector<uint8_t> file;
    std::vector<std::vector<uint8_t>> levels;
};

// The compressor's file straight into `sink`; io when the sink stopped it.
Result<void> stream_compressor(const CompressorInput& input, const dds_compress::Request& request,
                               const DdsOptions& options, const ByteSink& sink);

Result<CompressorOutput> run_compressor(const CompressorInput& input, const dds_compress::Request& request,
                                        const DdsOptions& options, bool levels_only);

} // namespace skarvel::detail
