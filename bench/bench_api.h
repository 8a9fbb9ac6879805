#pragma once
// Our side of the benchmarks, called as a user's program calls the library:
// skarvel::encode_blocks on one thread without dither, skarvel::decode_blocks
// for the texels every encoder's blocks decode to, the readers for files.
// A call that fails ends the benchmark: its figures would mean nothing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include <skarvel/texture.h>

namespace bench_api {

template <class T>
T value_or_exit(skarvel::Result<T>&& result, const char* what)
{
    if (!result) {
        std::fprintf(stderr, "%s: %s\n", what, result.error().message.c_str());
        std::exit(1);
    }
    return std::move(result).value();
}

// Red, green, blue, alpha rows of `width` texels, as the peers take them.
inline skarvel::PictureView rgba_view(const uint8_t* rgba, int width, int height)
{
    return {rgba, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 4, 0, false};
}

// The options of every timed call: one thread, so that the calling thread's
// processor time is the encoder's; no dither, which the peers do not do.
inline skarvel::EncodeOptions one_thread(skarvel::Effort effort)
{
    skarvel::EncodeOptions options;
    options.effort = effort;
    options.threads = 1;
    options.dither = false;
    return options;
}

inline std::vector<uint8_t> encode(const skarvel::PictureView& view, skarvel::BlockFormat format,
                                   skarvel::Effort effort)
{
    return value_or_exit(skarvel::encode_blocks(view, format, one_thread(effort)), "encode_blocks");
}

// An 8-bit picture's samples as RGBA: grey spread to red, green and blue,
// a missing alpha opaque. 16-bit samples keep their high byte, as stb_image
// gives them to the peers; float ones are clamped to 0-1 and rounded.
inline std::vector<uint8_t> rgba_samples(const skarvel::Picture& picture)
{
    const size_t texels = size_t{picture.width} * picture.height;
    const size_t depth = skarvel::sample_bytes(picture.type);
    std::vector<uint8_t> rgba(texels * 4);
    const auto sample = [&](size_t texel, uint32_t channel) -> uint8_t {
        const uint8_t* at = &picture.samples[(texel * picture.channels + channel) * depth];
        if (picture.type == skarvel::SampleType::u16) {
            uint16_t wide = 0;
            std::memcpy(&wide, at, 2);
            return static_cast<uint8_t>(wide >> 8);
        }
        if (picture.type == skarvel::SampleType::f32) {
            float real = 0;
            std::memcpy(&real, at, 4);
            return static_cast<uint8_t>(std::clamp(real, 0.0f, 1.0f) * 255.0f + 0.5f);
        }
        return *at;
    };
    const bool grey = picture.channels <= 2;
    const bool alpha = picture.channels == 2 || picture.channels == 4;
    for (size_t t = 0; t < texels; ++t) {
        for (uint32_t c = 0; c < 3; ++c) {
            rgba[4 * t + c] = sample(t, grey ? 0 : c);
        }
        rgba[4 * t + 3] = alpha ? sample(t, picture.channels - 1) : 255;
    }
    return rgba;
}

// The texels `blocks` decode to, as RGBA.
inline std::vector<uint8_t> decode_rgba(std::span<const uint8_t> blocks, skarvel::BlockFormat format, int width,
                                        int height)
{
    return rgba_samples(value_or_exit(
        skarvel::decode_blocks(blocks, format, static_cast<uint32_t>(width), static_cast<uint32_t>(height)),
        "decode_blocks"));
}

} // namespace bench_api
