// The reader for the BMP headers DevIL refuses, on hand-made files: every
// pixel layout of those headers, both row orders, and files that lie.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "decode/bmp_reader.h"

namespace {

using bmp_reader::Error;
using Texel = std::array<int, 4>;

struct Bmp {
    uint32_t info_size = 124;
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t colours_used = 0;
    std::vector<uint8_t> palette; // BGRX entries
};

void put(std::vector<uint8_t>& out, uint32_t value, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Rows as given, each padded to four bytes, in the order they are stored.
std::vector<uint8_t> make(const Bmp& b, const std::vector<std::vector<uint8_t>>& rows)
{
    std::vector<uint8_t> info;
    put(info, b.info_size);
    put(info, static_cast<uint32_t>(b.width));
    put(info, static_cast<uint32_t>(b.height));
    put(info, 1, 2);
    put(info, b.bits, 2);
    put(info, b.compression);
    put(info, 0);
    put(info, 2835);
    put(info, 2835);
    put(info, b.colours_used);
    put(info, 0);
    for (uint32_t mask : b.masks)
        put(info, mask);
    info.resize(b.info_size);
    std::vector<uint8_t> out = {'B', 'M'};
    std::vector<uint8_t> pixels;
    for (std::vector<uint8_t> row : rows) {
        row.resize((row.size() + 3) / 4 * 4);
        pixels.insert(pixels.end(), row.begin(), row.end());
    }
    const uint32_t offset = static_cast<uint32_t>(14 + info.size() + b.palette.size());
    put(out, offset + static_cast<uint32_t>(pixels.size()));
    put(out, 0);
    put(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), b.palette.begin(), b.palette.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

Texel texel(const bmp_reader::Picture& p, uint32_t x, uint32_t y)
{
    const uint8_t* t = &p.rgba[(size_t{y} * p.width + x) * 4];
    return {t[0], t[1], t[2], t[3]};
}

struct Case {
    const char* name;
    Bmp bmp;
    std::vector<std::vector<uint8_t>> rows; // as stored
    bool alpha;
    Texel top_left, bottom_right;
};

TEST(BmpReader, EveryLayoutOfTheNewerHeaders)
{
    const Bmp v5{};
    Bmp v4 = v5;
    v4.info_size = 108;
    Bmp top_down = v5;
    top_down.height = -2;
    Bmp argb = v5;
    argb.bits = 32;
    argb.compression = 3;
    argb.masks[0] = 0xff0000;
    argb.masks[1] = 0xff00;
    argb.masks[2] = 0xff;
    argb.masks[3] = 0xff000000;
    Bmp xrgb = argb;
    xrgb.masks[3] = 0;
    Bmp rgb32 = v5; // BI_RGB: the fourth byte is padding whatever the alpha mask says
    rgb32.bits = 32;
    rgb32.masks[3] = 0xff000000;
    Bmp x555 = v4;
    x555.bits = 16;
    Bmp r565 = v5;
    r565.bits = 16;
    r565.compression = 3;
    r565.masks[0] = 0xf800;
    r565.masks[1] = 0x7e0;
    r565.masks[2] = 0x1f;
    Bmp a4444 = r565;
    a4444.info_size = 56;
    a4444.compression = 6;
    a4444.masks[0] = 0xf00;
    a4444.masks[1] = 0xf0;
    a4444.masks[2] = 0xf;
    a4444.masks[3] = 0xf000;
    Bmp indexed = v5;
    indexed.bits = 8;
    indexed.colours_used = 2;
    indexed.palette = {0, 0, 255, 0, 255, 0, 0, 0};
    Bmp mono = v5;
    mono.bits = 1;
    mono.palette = {0, 0, 0, 0, 255, 255, 255, 0};
    const Case cases[] = {
        // Stored bottom row first: the last row given is the top of the picture.
        {"V5 24-bit", v5, {{255, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 255, 0}}, false, {255, 0, 0, 255}, {0, 0, 0, 255}},
        {"V4 24-bit", v4, {{255, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 255, 0}}, false, {255, 0, 0, 255}, {0, 0, 0, 255}},
        {"V5 top-down",
         top_down,
         {{0, 0, 255, 0, 255, 0}, {255, 0, 0, 0, 0, 0}},
         false,
         {255, 0, 0, 255},
         {0, 0, 0, 255}},
        {"V5 ARGB bit fields",
         argb,
         {{0, 0, 0, 0, 3, 2, 1, 128}, {30, 20, 10, 40, 0, 0, 0, 0}},
         true,
         {10, 20, 30, 40},
         {1, 2, 3, 128}},
        {"V5 XRGB bit fields",
         xrgb,
         {{0, 0, 0, 0, 3, 2, 1, 128}, {30, 20, 10, 40, 0, 0, 0, 0}},
         false,
         {10, 20, 30, 255},
         {1, 2, 3, 255}},
        {"V5 32-bit BI_RGB",
         rgb32,
         {{0, 0, 0, 0, 3, 2, 1, 128}, {30, 20, 10, 40, 0, 0, 0, 0}},
         false,
         {10, 20, 30, 255},
         {1, 2, 3, 255}},
        // 0x7c00 red, 0x001f blue.
        {"V4 16-bit 555", x555, {{0, 0, 0x1f, 0}, {0, 0x7c, 0, 0}}, false, {255, 0, 0, 255}, {0, 0, 255, 255}},
        // 0x07e0 green, 0x8410: 16/31 red, 32/63 green, 16/31 blue.
        {"V5 16-bit 565",
         r565,
         {{0, 0, 0x10, 0x84}, {0xe0, 0x07, 0, 0}},
         false,
         {0, 255, 0, 255},
         {132, 130, 132, 255}},
        {"V3 16-bit 4444 alpha bit fields",
         a4444,
         {{0, 0, 0x21, 0x43}, {0, 0xf0, 0, 0}},
         true,
         {0, 0, 0, 255},
         {51, 34, 17, 68}},
        {"V5 8-bit palette", indexed, {{1, 0}, {0, 1}}, false, {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"V5 1-bit", mono, {{0x40}, {0x80}}, false, {255, 255, 255, 255}, {255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = make(c.bmp, c.rows);
        ASSERT_TRUE(bmp_reader::handles(file.data(), file.size()));
        bmp_reader::Picture picture;
        ASSERT_EQ(bmp_reader::read(file.data(), file.size(), picture), Error::None);
        ASSERT_EQ(picture.width, 2u);
        ASSERT_EQ(picture.height, 2u);
        EXPECT_EQ(picture.alpha, c.alpha);
        EXPECT_EQ(texel(picture, 0, 0), c.top_left);
        EXPECT_EQ(texel(picture, 1, 1), c.bottom_right);
    }
}

// ImageMagick writes palette pictures run-length encoded.
TEST(BmpReader, RunLengthEncodedPalettePictures)
{
    Bmp rle8;
    rle8.width = 5;
    rle8.height = 3;
    rle8.bits = 8;
    rle8.compression = 1;
    rle8.colours_used = 4;
    rle8.palette = {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
    // Bottom row: a run of two 1s, then absolute 2, 3, 1 (padded to an even length); end of line.
    // Middle row: delta of (2, 1) skips to the top row at x = 2; a run of two 3s; end of bitmap.
    const std::vector<uint8_t> stream = {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 1};
    const std::vector<uint8_t> file = make(rle8, {stream});
    bmp_reader::Picture picture;
    ASSERT_EQ(bmp_reader::read(file.data(), file.size(), picture), Error::None);
    const Texel black{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
    const Texel expected[3][5] = {
        {black, black, blue, blue, black}, // top
        {black, black, black, black, black},
        {red, red, green, blue, red}, // bottom
    };
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 5; ++x)
            EXPECT_EQ(texel(picture, x, y), expected[y][x]) << x << "," << y;

    // RLE4: nibbles alternate within a run; a stream cut short leaves the rest at index 0.
    Bmp rle4 = rle8;
    rle4.bits = 4;
    rle4.compression = 2;
    const std::vector<uint8_t> nibbles = {5, 0x12, 0, 0, 4, 0x33};
    const std::vector<uint8_t> cut = make(rle4, {nibbles});
    ASSERT_EQ(bmp_reader::read(cut.data(), cut.size(), picture), Error::None);
    EXPECT_EQ(texel(picture, 0, 2), red);
    EXPECT_EQ(texel(picture, 1, 2), green);
    EXPECT_EQ(texel(picture, 4, 2), red);
    EXPECT_EQ(texel(picture, 3, 1), blue);
    EXPECT_EQ(texel(picture, 4, 1), black);
    EXPECT_EQ(texel(picture, 0, 0), black);
}

TEST(BmpReader, LyingFilesFailWithTheirReasonAndOldHeadersAreLeftToDevil)
{
    const std::vector<std::vector<uint8_t>> rows = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}};
    auto with = [&](auto change) {
        Bmp b;
        change(b);
        return make(b, rows);
    };
    std::vector<uint8_t> cut = with([](Bmp&) {});
    cut.pop_back();
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        Error error;
    } cases[] = {
        {"not BMP", {'P', 'N', 'G'}, Error::NotBmp},
        {"cut header", {'B', 'M', 0, 0}, Error::TruncatedHeader},
        {"old header", with([](Bmp& b) { b.info_size = 40; }), Error::OtherHeader},
        {"zero width", with([](Bmp& b) { b.width = 0; }), Error::ZeroSize},
        {"negative width", with([](Bmp& b) { b.width = -2; }), Error::TooLarge},
        {"most negative height", with([](Bmp& b) { b.height = INT32_MIN; }), Error::TooLarge},
        {"huge", with([](Bmp& b) { b.width = b.height = 60000; }), Error::TooLarge},
        {"seven bits", with([](Bmp& b) { b.bits = 7; }), Error::UnsupportedDepth},
        {"run-length of 24 bits", with([](Bmp& b) {
             b.bits = 24;
             b.compression = 1;
         }),
         Error::UnsupportedCompression},
        {"run-length top-down", with([](Bmp& b) {
             b.bits = 8;
             b.compression = 1;
             b.height = -2;
         }),
         Error::UnsupportedCompression},
        {"overlapping masks", with([](Bmp& b) {
             b.bits = 32;
             b.compression = 3;
             b.masks[0] = 0xff;
             b.masks[1] = 0xf0;
         }),
         Error::BadMasks},
        {"mask past the pixel", with([](Bmp& b) {
             b.bits = 16;
             b.compression = 3;
             b.masks[0] = 0xff0000;
         }),
         Error::BadMasks},
        {"cut rows", cut, Error::TruncatedPixels},
        // A few bytes of runs cannot cover 240 million pixels: refused before the picture is allocated.
        {"run-length far too short", with([](Bmp& b) {
             b.bits = 8;
             b.compression = 1;
             b.width = 60000;
             b.height = 4000;
             b.colours_used = 2;
             b.palette = std::vector<uint8_t>(8);
         }),
         Error::TruncatedPixels},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bmp_reader::Picture picture;
        EXPECT_EQ(bmp_reader::read(c.file.data(), c.file.size(), picture), c.error);
        EXPECT_TRUE(picture.rgba.empty());
    }
}

} // namespace
