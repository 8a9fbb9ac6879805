#include "decode/jpeg_cmyk.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace jpeg_cmyk {

namespace {

constexpr uint32_t kMaxSide = 65536;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;

// libjpeg reports fatal errors through a callback that must not return; it
// jumps back to the reader, which owns no C++ objects across the jump.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf escape;
};

void on_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->escape, 1);
}

void on_message(j_common_ptr) {}

// A warning means corrupt data (a cut scan, a bad Huffman code) that libjpeg
// would paint over in grey; such a file fails, as DevIL's loads of it do.
void on_emit(j_common_ptr info, int level)
{
    if (level < 0)
        on_error(info);
}

// Ink values to RGB. Adobe's files store the inks inverted (255: no ink).
void inks_to_rgb(const uint8_t* cmyk, uint32_t width, bool inverted, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const uint32_t k = inverted ? cmyk[3] : 255u - cmyk[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t ink = inverted ? cmyk[c] : 255u - cmyk[c];
            rgb[c] = static_cast<uint8_t>((ink * k + 127) / 255);
        }
    }
}

// libjpeg's state with its error manager; the jump back lands where both
// are still alive and no C++ object has been made since.
struct Decode {
    jpeg_decompress_struct info;
    ErrorManager errors;
};

} // namespace

bool is_cmyk(const std::vector<uint8_t>& bytes)
{
    Decode d;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = on_error;
    d.errors.base.output_message = on_message;
    if (setjmp(d.errors.escape)) {
        jpeg_destroy_decompress(&d.info);
        return false;
    }
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    const bool cmyk = jpeg_read_header(&d.info, TRUE) == JPEG_HEADER_OK && d.info.num_components == 4;
    jpeg_destroy_decompress(&d.info);
    return cmyk;
}

Outcome read(const std::vector<uint8_t>& bytes, Picture& picture)
{
    picture = Picture{};
    Decode d;
    // Allocated before the jump point so that no destructor is skipped.
    std::vector<uint8_t>& rgb = picture.rgb;
    std::vector<uint8_t> row;
    d.info.err = jpeg_std_error(&d.errors.base);
    d.errors.base.error_exit = on_error;
    d.errors.base.output_message = on_message;
    d.errors.base.emit_message = on_emit;
    if (setjmp(d.errors.escape)) {
        jpeg_destroy_decompress(&d.info);
        return Outcome::Invalid;
    }
    jpeg_create_decompress(&d.info);
    jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d.info, TRUE);
    if (d.info.num_components != 4) {
        jpeg_destroy_decompress(&d.info);
        return Outcome::NotCmyk;
    }
    if (d.info.image_width > kMaxSide || d.info.image_height > kMaxSide ||
        uint64_t{d.info.image_width} * d.info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&d.info);
        return Outcome::TooLarge;
    }
    d.info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&d.info);
    picture.width = d.info.output_width;
    picture.height = d.info.output_height;
    rgb.resize(size_t{picture.width} * picture.height * 3);
    row.resize(size_t{picture.width} * 4);
    const bool inverted = d.info.saw_Adobe_marker;
    while (d.info.output_scanline < d.info.output_height) {
        const uint32_t y = d.info.output_scanline;
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&d.info, rows, 1);
        inks_to_rgb(row.data(), picture.width, inverted, &rgb[size_t{y} * picture.width * 3]);
    }
    jpeg_finish_decompress(&d.info);
    jpeg_destroy_decompress(&d.info);
    return Outcome::Decoded;
}

const char* outcome_text(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Decoded: return "no error";
    case Outcome::NotCmyk: return "not a CMYK JPEG";
    case Outcome::Invalid: return "not a valid image";
    case Outcome::TooLarge: return "the picture is larger than 65536 pixels a side or 256 megapixels";
    }
    return "unknown error";
}

} // namespace jpeg_cmyk
