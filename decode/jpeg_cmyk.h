#pragma once
// Reads CMYK and YCCK JPEG files (print and Photoshop exports), which DevIL
// 1.7.8 turns into RGBA with the black ink as alpha. libjpeg decodes them
// to CMYK; the inks become RGB by the plain formula Pillow and ImageMagick
// use, with Adobe's inverted storage undone.

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_cmyk {

enum class Outcome : uint8_t {
    Decoded,
    NotCmyk,  // a JPEG of one or three components: DevIL's to read
    Invalid,  // libjpeg refused the file
    TooLarge, // beyond 65536 a side or 256 megapixels
};

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb; // top row first
};

// Looks at the header only.
bool is_cmyk(const std::vector<uint8_t>& bytes);

Outcome read(const std::vector<uint8_t>& bytes, Picture& picture);

const char* outcome_text(Outcome outcome);

} // namespace jpeg_cmyk
