#pragma once
// PNG through libpng: every colour type and depth, interlaced, palette with
// tRNS, 16-bit kept as 16-bit. libpng's errors come back as values.

#include <cstdint>
#include <span>
#include <string>

#include "lib/image/picture.h"

namespace image::png {

bool looks_like(std::span<const uint8_t> bytes);

ReadResult read(std::span<const uint8_t> bytes);

struct WriteOptions {
    std::string title;  // tEXt "Title", none when empty
    std::string author; // tEXt "Author", none when empty
};

// 8- or 16-bit as the picture is (float brought to 16 bits), grey, grey+alpha,
// RGB or RGBA as its channels are.
WriteResult write(const Picture& picture, const WriteOptions& options);

} // namespace image::png
