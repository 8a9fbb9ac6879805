// BMP reading on hand-made files (every header, depth, bit-field width and
// run-length corner) and a few bmpsuite files, then writing: our own read
// back, and Pillow's where it is installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "lib/image/bmp.h"
#include "lib/image/picture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Pixel = std::vector<int>; // as many values as the picture has channels

// These are the compression codes a BMP header stores: 0 for plain rows, 1 and 2 for run-length
// coding of 8-bit and 4-bit pixels, and 3 and 6 for colour masks, the last with an alpha mask.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

// A BMP file as its headers describe it; `make` lays it out.
struct Bmp {
    // This size sets the layout as well as the length: 12 writes 16-bit sides and bit count, and
    // any other size writes the 32-bit fields of the 40-byte form, which make then cuts or pads
    // with zeros to this length.
    uint32_t header = 40; // info header bytes: 12, 16..64, 108, 124
    int32_t width = 2;
    int32_t height = 2;
    uint16_t bits = 24;
    uint32_t compression = kBiRgb;
    std::vector<uint32_t> masks; // from the header's byte 40 on, spilling past its end
    // The count is written to the header as given, while the palette bytes come from palette, so
    // tests can make the two disagree.
    uint32_t colours_used = 0;
    Bytes palette;                        // entries as stored: BGR for 12-byte headers, BGRX otherwise
    // Tests point it at the palette start, far past the end, or at 0.
    std::optional<uint32_t> pixel_offset; // right after the palette unless given
    Bytes gap;                            // bytes between palette and pixels
};

// A default file (40-byte header, 2 x 2, 24 bits) changed by `change`.
template <typename Change>
Bmp edit(Change change)
{
    Bmp b;
    // Each test starts from the same defaults, so a case shows only the fields it changes.
    change(b);
    return b;
}

// Appends value low byte first and keeps only its lowest `bytes` bytes: put(out, 0x1234, 2) adds
// 0x34 and then 0x12.
void put(Bytes& out, uint32_t value, int bytes = 4)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes make(const Bmp& b, const Bytes& pixels)
{
    Bytes info;
    put(info, b.header);
    // The 12-byte OS/2 header holds only size, width, height, planes and bit count, 4+2+2+2+2
    // bytes, so it has no compression, masks or palette count.
    if (b.header == 12) {
        put(info, static_cast<uint32_t>(b.width), 2);
        put(info, static_cast<uint32_t>(b.height), 2);
        put(info, 1, 2);
        put(info, b.bits, 2);
    } else {
        put(info, static_cast<uint32_t>(b.width));
        put(info, static_cast<uint32_t>(b.height));
        put(info, 1, 2);
        put(info, b.bits, 2);
        put(info, b.compression);
        // The image-size field takes the length of the pixel bytes as given, whether they are
        // compressed or not.
        put(info, static_cast<uint32_t>(pixels.size()));
        put(info, 2835);
        put(info, 2835);
        put(info, b.colours_used);
        put(info, 0);
        // Masks begin at byte 40 of info, the first byte past the 40-byte fields.
        for (uint32_t mask : b.masks)
            put(info, mask);
    }
    // Masks the header has no room for follow it; fields a short OS/2
    // header leaves out are dropped.
    Bytes after_header;
    // Example: a 40-byte header with three masks has 52 info bytes, so bytes 40 to 51 move after
    // the header; a 124-byte header with four masks has 56 bytes, and none move.
    if (info.size() > std::max<size_t>(b.header, 40))
        after_header.assign(info.begin() + std::max<size_t>(b.header, 40), info.end());
    // This cuts a 16-byte OS/2 2.x header down to size, width, height, planes and bits, and pads
    // longer headers, 52 up to 124 bytes, with zeros past any masks given.
    info.resize(b.header);
    // offset counts the 14-byte file header and every part before the pixels: with the defaults,
    // 14 + 40 = 54.
    const auto offset = static_cast<uint32_t>(14 + info.size() + after_header.size() + b.palette.size() + b.gap.size());
    Bytes out = {'B', 'M'};
    // The file-size field is the pixel offset plus the pixel bytes, and the four reserved bytes
    // are zero.
    put(out, offset + static_cast<uint32_t>(pixels.size()));
    put(out, 0);
    put(out, b.pixel_offset.value_or(offset));
    // The parts go out in file order: info header, masks spilled past it, palette, gap, then
    // pixels.
    for (const Bytes* part : std::initializer_list<const Bytes*>{&info, &after_header, &b.palette, &b.gap, &pixels})
        out.insert(out.end(), part->begin(), part->end());
    return out;
}

// Rows in stored order, each padded to four bytes.
Bytes rows(const std::vector<Bytes>& stored)
{
    Bytes out;
    for (Bytes row : stored) {
        // Each row is rounded up to a multiple of four with zero bytes: 3 bytes become 4, 6 become
        // 8, and 9 become 12.
        row.resize((row.size() + 3) / 4 * 4);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Entry i is red i, green 255 - i, blue i ^ 0x55: every index tells apart.
Bytes ramp_palette(uint32_t colours, uint32_t entry_bytes = 4)
{
    Bytes out;
    for (uint32_t i = 0; i < colours; ++i) {
        // Entries are stored as blue, green, red, plus a zero fourth byte unless entries are 3
        // bytes, as 12-byte headers need.
        out.push_back(static_cast<uint8_t>(i ^ 0x55));
        out.push_back(static_cast<uint8_t>(255 - i));
        out.push_back(static_cast<uint8_t>(i));
        if (entry_bytes == 4)
            out.push_back(0);
    }
    return out;
}

Pixel ramp(int i)
{
    // The same colour as palette entry i, in red-green-blue order: ramp(1) is {1, 254, 84}.
    return {i, 255 - i, i ^ 0x55};
}

Pixel pixel(const image::Picture& p, uint32_t x, uint32_t y)
{
    // This assumes one byte per sample and rows stored top first with no padding, so the sample
    // index is (y * width + x) * channels.
    const uint8_t* at = &p.samples[(size_t{y} * p.width + x) * p.channels];
    return Pixel(at, at + p.channels);
}

Bytes load(const std::string& name)
{
    // Reads the whole fixture under FIXTURES_DIR/bmp; a file that cannot be opened yields an empty
    // byte vector.
    std::ifstream in(std::string(FIXTURES_DIR) + "/bmp/" + name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
}

image::ReadResult read(const Bytes& file)
{
    return image::bmp::read(file);
}

const Pixel kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kGrey{9, 9, 9};

// Palette of four: grey (entry 0, what skipped pixels take), red, green, blue.
Bytes four_colours()
{
    // Entries are four bytes each, in blue, green, red, spare order: 9 9 9 is grey, then 0 0 255
    // red, 0 255 0 green and 255 0 0 blue.
    return {9, 9, 9, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0};
}

TEST(BmpRead, EveryHeaderKindGivesTheSamePicture)
{
    // Each listed header size must read the same palette picture and the same 24-bit picture, and
    // every size but 12 must also read a top-down one.
    for (uint32_t header : {12u, 16u, 40u, 52u, 56u, 64u, 108u, 124u}) {
        SCOPED_TRACE(header);
        const uint32_t entry = header == 12 ? 3 : 4;
        // A palette of two, shorter than the 256 the shortest headers imply:
        // the pixels start where it stops.
        const Bmp indexed = edit([&](Bmp& b) { b.header = header, b.bits = 8, b.palette = ramp_palette(2, entry); });
        // Rows are stored bottom first: the stored {1, 0} is the bottom row, y = 1, so pixel (0,
        // 1) is entry 1 and (1, 1) is entry 0.
        const image::ReadResult palette_read = read(make(indexed, rows({{1, 0}, {0, 1}})));
        ASSERT_TRUE(palette_read.ok()) << palette_read.error;
        const image::Picture& p = palette_read.picture;
        ASSERT_EQ(p.channels, 3u);
        EXPECT_EQ(pixel(p, 0, 0), ramp(0));
        EXPECT_EQ(pixel(p, 1, 0), ramp(1));
        EXPECT_EQ(pixel(p, 0, 1), ramp(1));
        EXPECT_EQ(pixel(p, 1, 1), ramp(0));
        EXPECT_EQ(palette_read.facts.bits_per_pixel, 8u);
        // Only two entries are stored, so the reader must report 2 rather than the 256 that an
        // 8-bit depth could index.
        EXPECT_EQ(palette_read.facts.palette_colours, 2u);

        const Bmp rgb = edit([&](Bmp& b) { b.header = header; });
        // Pixels are stored blue, green, red: the first stored row, the bottom one, is blue then
        // black, and the second, the top, is red then green; each 6-byte row is padded to 8.
        const image::ReadResult rgb_read = read(make(rgb, rows({{255, 0, 0, 0, 0, 0}, {0, 0, 255, 0, 255, 0}})));
        ASSERT_TRUE(rgb_read.ok()) << rgb_read.error;
        EXPECT_EQ(pixel(rgb_read.picture, 0, 0), kRed);
        EXPECT_EQ(pixel(rgb_read.picture, 1, 0), kGreen);
        EXPECT_EQ(pixel(rgb_read.picture, 0, 1), kBlue);
        EXPECT_EQ(pixel(rgb_read.picture, 1, 1), (Pixel{0, 0, 0}));
        EXPECT_FALSE(rgb_read.facts.alpha_in_file);

        if (header != 12) { // OS/2 1.x sides are unsigned: no top-down rows
            Bmp top_down = rgb;
            // A negative height stores the top row first, so the rows are given in the opposite
            // order and the same pixels must come out.
            top_down.height = -2;
            const image::ReadResult flipped =
                read(make(top_down, rows({{0, 0, 255, 0, 255, 0}, {255, 0, 0, 0, 0, 0}})));
            ASSERT_TRUE(flipped.ok()) << flipped.error;
            EXPECT_EQ(pixel(flipped.picture, 0, 0), kRed);
            EXPECT_EQ(pixel(flipped.picture, 0, 1), kBlue);
        }
    }
}

TEST(BmpRead, EveryBitDepth)
{
    struct Case {
        const char* name;
        uint16_t bits;
        uint32_t colours;
        Bytes row; // three pixels
        std::array<Pixel, 3> expected;
    };
    // Pixels pack from the high bit down: 0b10100000 gives 1, 0, 1 and 0x5a 0x30 gives 5, 10, 3;
    // at 16 bits, 0xfc00 has red 31, so 255, and 0x0421 has 1 in each field, which repeated into
    // eight bits is 00001000, or 8.
    const Case cases[] = {
        {"1 bit", 1, 2, {0b10100000}, {ramp(1), ramp(0), ramp(1)}},
        {"2 bits", 2, 4, {0b11100100}, {ramp(3), ramp(2), ramp(1)}},
        {"4 bits", 4, 16, {0x5a, 0x30}, {ramp(5), ramp(10), ramp(3)}},
        {"8 bits", 8, 256, {200, 7, 255}, {ramp(200), ramp(7), ramp(255)}},
        // 5:5:5 by default, the top bit unused; 1 of 31 widens to 8.
        {"16 bits", 16, 0, {0xff, 0xff, 0x00, 0xfc, 0x21, 0x04}, {{{255, 255, 255}, {255, 0, 0}, {8, 8, 8}}}},
        {"24 bits", 24, 0, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}}},
        // The fourth byte of BI_RGB is padding, not alpha.
        {"32 bits", 32, 0, {1, 2, 3, 0, 4, 5, 6, 17, 7, 8, 9, 255}, {{{3, 2, 1}, {6, 5, 4}, {9, 8, 7}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bmp b =
            edit([&](Bmp& f) { f.width = 3, f.height = 1, f.bits = c.bits, f.palette = ramp_palette(c.colours); });
        const image::ReadResult r = read(make(b, rows({c.row})));
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(r.picture.width, 3u);
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(pixel(r.picture, x, 0), c.expected[x]) << x;
        EXPECT_EQ(r.facts.bits_per_pixel, c.bits);
        EXPECT_EQ(r.facts.palette_colours, c.colours);
        EXPECT_FALSE(r.facts.alpha_in_file);
    }
}

TEST(BmpRead, BitFieldsOfAnyWidthWidenByReplication)
{
    struct Case {
        const char* name;
        Bmp bmp;
        uint32_t value; // one pixel
        Pixel expected; // with alpha exactly when the file has an alpha mask
    };
    // fields builds a one-pixel file from the given header size, depth, masks and compression;
    // make decides which masks land inside the header and which follow it.
    const auto fields = [](uint32_t header, uint16_t bits, std::vector<uint32_t> masks,
                           uint32_t compression = kBiBitfields) {
        return edit([&](Bmp& b) {
            b.header = header, b.width = 1, b.height = 1, b.bits = bits, b.compression = compression;
            b.masks = std::move(masks);
        });
    };
    // Three palette entries follow the masks here, and the reader has to step over them to reach
    // the pixel.
    Bmp with_palette = fields(40, 16, {0xf800, 0x07e0, 0x001f});
    with_palette.colours_used = 3;
    with_palette.palette = ramp_palette(3);
    // A field widens by repeating its bits until eight are filled: in 5:6:5, 0x8410 has red 10000,
    // which becomes 10000100 = 132, and green 100000, which becomes 10000010 = 130; in 2:3:1, 0x2b
    // has red 10 (170), green 101 (10110110 = 182) and blue 1 (255).
    const Case cases[] = {
        {"5:6:5", fields(124, 16, {0xf800, 0x07e0, 0x001f}), 0x8410, {132, 130, 132}},
        {"4:4:4:4 alpha bit fields",
         fields(56, 16, {0x0f00, 0x00f0, 0x000f, 0xf000}, kBiAlphaBitfields),
         0x4321,
         {51, 34, 17, 68}},
        {"1:5:5:5 clear", fields(56, 16, {0x7c00, 0x03e0, 0x001f, 0x8000}), 0x7c00, {255, 0, 0, 0}},
        {"1:5:5:5 opaque", fields(108, 16, {0x7c00, 0x03e0, 0x001f, 0x8000}), 0x83e0, {0, 255, 0, 255}},
        // Ten-bit fields keep their top eight bits; two-bit alpha 1 is 0x55.
        {"2:10:10:10",
         fields(124, 32, {0x3ff00000, 0x000ffc00, 0x000003ff, 0xc0000000}),
         (1u << 30) | (0x3ffu << 20) | (0x200u << 10) | 0xffu,
         {255, 128, 63, 85}},
        {"1:1:1 one-bit fields", fields(52, 16, {0x1, 0x2, 0x4}), 0x5, {255, 0, 255}},
        {"2:3:1", fields(56, 16, {0x30, 0x0e, 0x01}), 0x2b, {170, 182, 255}},
        {"no red mask", fields(56, 16, {0, 0x03e0, 0x001f}), 0xffff, {0, 255, 255}},
        {"A8R8G8B8", fields(124, 32, {0xff0000, 0xff00, 0xff, 0xff000000}), 0x80102030, {0x10, 0x20, 0x30, 0x80}},
        {"X8R8G8B8", fields(124, 32, {0xff0000, 0xff00, 0xff, 0}), 0x80102030, {0x10, 0x20, 0x30}},
        {"R8G8B8A8", fields(108, 32, {0xff000000, 0xff0000, 0xff00, 0xff}), 0x10203040, {0x10, 0x20, 0x30, 0x40}},
        {"24-bit bit fields", fields(108, 24, {0xff0000, 0xff00, 0xff}), 0x102030, {0x10, 0x20, 0x30}},
        // The 40-byte header keeps its masks after it, three or four.
        {"masks after the 40-byte header", fields(40, 16, {0xf800, 0x07e0, 0x001f}), 0xf81f, {255, 0, 255}},
        {"alpha mask after the 40-byte header",
         fields(40, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, kBiAlphaBitfields),
         0x40102030,
         {0x10, 0x20, 0x30, 0x40}},
        {"masks and an unused palette", with_palette, 0x07e0, {0, 255, 0}},
        // BI_RGB: the header's alpha mask does not make the padding byte alpha.
        {"BI_RGB with an alpha mask",
         fields(124, 32, {0xff0000, 0xff00, 0xff, 0xff000000}, kBiRgb),
         0x80102030,
         {0x10, 0x20, 0x30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes value;
        // The pixel is written in bits / 8 bytes, 2, 3 or 4, low byte first, and rows pads it to
        // four.
        put(value, c.value, c.bmp.bits / 8);
        const image::ReadResult r = read(make(c.bmp, rows({value})));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(pixel(r.picture, 0, 0), c.expected);
        // alpha_in_file must be true for exactly those cases whose expected pixel has four values.
        EXPECT_EQ(r.facts.alpha_in_file, c.expected.size() == 4);
        EXPECT_EQ(r.facts.bits_per_pixel, c.bmp.bits);
    }
}

// Pixels that runs skip take palette entry 0 (grey here), as both Pillow
// and ImageMagick give them.
TEST(BmpRead, RunLengthWithDeltasEndsOfLineAndSpills)
{
    // stream holds the run-length bytes: 0 0 ends a line, 0 1 ends the bitmap, 0 2 dx dy moves
    // right and up, 0 n starts n absolute pixels padded to an even byte count, and any other first
    // byte is a run count followed by its colour.
    struct Case {
        const char* name;
        Bmp bmp;
        Bytes stream;
        std::vector<std::vector<Pixel>> expected; // top row first
    };
    // rle8 is a 5 x 3 bottom-up picture over the four-colour palette; the other bases copy it and
    // change only depth and compression, or size and row order.
    const Bmp rle8 = edit([](Bmp& b) {
        b.width = 5, b.height = 3, b.bits = 8, b.compression = kBiRle8, b.colours_used = 4, b.palette = four_colours();
    });
    Bmp rle4 = rle8;
    rle4.bits = 4;
    rle4.compression = kBiRle4;
    Bmp top_down = rle8;
    top_down.width = 2;
    top_down.height = -2;
    Bmp small = rle8;
    small.width = 2;
    small.height = 2;
    // In RLE4, 5 0x12 gives nibbles 1 2 1 2 1 across the bottom row, and the delta 0 2 4 0 moves
    // four right on the top row, where 1 0x30 sets the last pixel to blue; in "run past the row
    // end", three reds fill the bottom row and spill to (0, 0).
    const Case cases[] = {
        // Bottom: a run of two 1s, then absolute 2 3 1 (padded to even), end of line.
        // Middle: a delta of (2, 1) to the top row at x = 2, a run of two 3s; end of line, end of bitmap.
        {"RLE8",
         rle8,
         {2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 3, 0, 0, 0, 1},
         {{kGrey, kGrey, kBlue, kBlue, kGrey}, {kGrey, kGrey, kGrey, kGrey, kGrey}, {kRed, kRed, kGreen, kBlue, kRed}}},
        // Nibbles alternate within a run; an absolute run of three takes two bytes; the last run fills the
        // picture, so no end-of-bitmap is needed.
        {"RLE4",
         rle4,
         {5, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 0, 0, 2, 4, 0, 1, 0x30},
         {{kGrey, kGrey, kGrey, kGrey, kBlue},
          {kBlue, kRed, kGreen, kGrey, kGrey},
          {kRed, kGreen, kRed, kGreen, kRed}}},
        {"RLE8 top-down", top_down, {2, 1, 0, 0, 2, 2, 0, 1}, {{kRed, kRed}, {kGreen, kGreen}}},
        // A run of three in a row of two goes on into the next row.
        {"run past the row end", small, {3, 1, 1, 2, 0, 1}, {{kRed, kGreen}, {kRed, kRed}}},
        {"delta past the last row", small, {1, 1, 0, 2, 0, 5, 0, 1}, {{kGrey, kGrey}, {kRed, kGrey}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult r = read(make(c.bmp, c.stream));
        ASSERT_TRUE(r.ok()) << r.error;
        ASSERT_EQ(r.picture.height, c.expected.size());
        // Rows are compared top first against expected, so bottom-up and top-down files are
        // checked in the same way.
        for (uint32_t y = 0; y < r.picture.height; ++y)
            for (uint32_t x = 0; x < r.picture.width; ++x)
                EXPECT_EQ(pixel(r.picture, x, y), c.expected[y][x]) << x << "," << y;
        EXPECT_EQ(r.facts.bits_per_pixel, c.bmp.bits);
        EXPECT_EQ(r.facts.palette_colours, 4u);
    }
}

TEST(BmpRead, PaletteIndexesAndOffsetsThatDoNotFit)
{
    const Bmp two =
        edit([](Bmp& b) { b.width = 4, b.height = 1, b.bits = 8, b.colours_used = 2, b.palette = ramp_palette(2); });
    // Indexes beyond the palette take entry 0.
    const image::ReadResult beyond = read(make(two, rows({{1, 2, 200, 0}})));
    ASSERT_TRUE(beyond.ok()) << beyond.error;
    EXPECT_EQ(pixel(beyond.picture, 0, 0), ramp(1));
    EXPECT_EQ(pixel(beyond.picture, 1, 0), ramp(0));
    EXPECT_EQ(pixel(beyond.picture, 2, 0), ramp(0));

    // A pixel offset at the palette's start means the pixels follow it.
    Bmp at_palette = two;
    // 54 is 14 + 40, the offset where the palette starts, so taken literally it would make the
    // palette bytes the pixels.
    at_palette.pixel_offset = 54;
    const image::ReadResult after = read(make(at_palette, rows({{1, 0, 1, 0}})));
    ASSERT_TRUE(after.ok()) << after.error;
    EXPECT_EQ(pixel(after.picture, 0, 0), ramp(1));
    EXPECT_EQ(pixel(after.picture, 1, 0), ramp(0));

    // A gap between palette and pixels is skipped.
    Bmp gap = two;
    // make counts the gap into the computed pixel offset, so the reader has to honour that offset
    // rather than read straight after the palette.
    gap.gap = Bytes(10, 0xee);
    const image::ReadResult skipped = read(make(gap, rows({{1, 0, 0, 1}})));
    ASSERT_TRUE(skipped.ok()) << skipped.error;
    EXPECT_EQ(pixel(skipped.picture, 0, 0), ramp(1));
    EXPECT_EQ(pixel(skipped.picture, 3, 0), ramp(1));

    // 256 colours declared, two stored: index 2 reads no pixel byte as a colour.
    Bmp short_palette = two;
    // With colours_used at 0 an 8-bit file could index 256 entries, but the pixel offset sits
    // after two, so the palette ends there.
    short_palette.colours_used = 0;
    const image::ReadResult cut = read(make(short_palette, rows({{2, 1, 0, 0}})));
    ASSERT_TRUE(cut.ok()) << cut.error;
    EXPECT_EQ(cut.facts.palette_colours, 2u);
    EXPECT_EQ(pixel(cut.picture, 0, 0), ramp(0));
    EXPECT_EQ(pixel(cut.picture, 1, 0), ramp(1));
}

TEST(BmpRead, RefusedFilesSayWhy)
{
    // These are the default 2 x 2 24-bit rows, 6 bytes each padded to 8, 16 bytes in all.
    const Bytes pixels = rows({{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
    // with starts every file from a 124-byte header, and data replaces the default pixel bytes
    // when it is not empty.
    auto with = [&](auto change, Bytes data = {}) {
        const Bmp b = edit([&](Bmp& f) {
            f.header = 124;
            change(f);
        });
        return make(b, data.empty() ? pixels : data);
    };
    Bytes cut_rows = with([](Bmp&) {});
    // Dropping the last byte leaves the final row one byte short.
    cut_rows.pop_back();
    Bytes cut_header = with([](Bmp&) {});
    // 40 bytes keep the 14-byte file header and only 26 bytes of the 124-byte info header.
    cut_header.resize(40);
    Bytes os2_array = with([](Bmp&) {});
    // This turns the signature into "BA", the OS/2 bitmap-array form.
    os2_array[1] = 'A';
    const Bytes rle_palette = four_colours();
    // rle builds an 8-bit RLE8 file of the default 2 x 2 size over the four-colour palette, with
    // stream as its only pixel bytes.
    auto rle = [&](Bytes stream) {
        return with(
            [&](Bmp& b) {
                b.bits = 8;
                b.compression = kBiRle8;
                b.colours_used = 4;
                b.palette = rle_palette;
            },
            std::move(stream));
    };
    const std::string cut = "the file ends inside its pixels";
    const std::string early = "the run-length data ends before the last pixel";
    const std::string masks = "the colour masks overlap, are split or pass the pixel";
    // For the run-length cases: 2 1 0 0 fills a row and never ends, 0 5 1 2 promises five absolute
    // bytes but gives two, 2 1 0 2 1 lacks the delta's second byte, and those that end with 0 1
    // have set fewer than four pixels.
    const struct {
        const char* name;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"not BMP", {'P', 'N', 'G', 0}, "not a BMP file"},
        {"OS/2 bitmap array", os2_array, "OS/2 bitmap arrays are not supported"},
        {"signature only", {'B', 'M', 0, 0}, "the file ends inside its header"},
        {"cut header", cut_header, "the file ends inside its header"},
        {"header of 66 bytes", with([](Bmp& b) { b.header = 66; }), "the BMP header is of an unknown size"},
        {"zero width", with([](Bmp& b) { b.width = 0; }), "the header gives a size of zero"},
        {"negative width", with([](Bmp& b) { b.width = -2; }), "the header gives a negative width"},
        {"most negative height", with([](Bmp& b) { b.height = INT32_MIN; }),
         "the picture is larger than 65536 pixels a side or 256 megapixels"},
        {"huge", with([](Bmp& b) { b.width = b.height = 60000; }),
         "the picture is larger than 65536 pixels a side or 256 megapixels"},
        {"seven bits", with([](Bmp& b) { b.bits = 7; }), "the header gives a bit count BMP does not have"},
        {"JPEG", with([](Bmp& b) { b.compression = 4; }), "BMP files with embedded JPEG data are not supported"},
        {"PNG", with([](Bmp& b) { b.compression = 5; }), "BMP files with embedded PNG data are not supported"},
        {"OS/2 Huffman", with([](Bmp& b) { b.header = 64, b.bits = 1, b.compression = 3; }),
         "OS/2 Huffman-coded BMP files are not supported"},
        {"compression 9", with([](Bmp& b) { b.compression = 9; }), "the BMP compression is of an unknown kind"},
        {"run-length of 24 bits", with([](Bmp& b) { b.compression = kBiRle8; }),
         "the BMP compression does not fit its bit count"},
        {"overlapping masks", with([](Bmp& b) {
             // 0xff and 0xf0 share four bits.
             b.bits = 32, b.compression = 3, b.masks = {0xff, 0xf0, 0xf00};
         }),
         masks},
        {"split mask", with([](Bmp& b) {
             // 0xf00f has zeros between its set bits, so it is not one field.
             b.bits = 16, b.compression = 3, b.masks = {0xf00f, 0xf0, 0xf00};
         }),
         masks},
        {"mask past the pixel", with([](Bmp& b) {
             // 0xff0000 lies above bit 15 of a 16-bit pixel.
             b.bits = 16, b.compression = 3, b.masks = {0xff0000, 0xff00};
         }),
         masks},
        {"palette over its bit count", with([](Bmp& b) { b.bits = 1, b.colours_used = 3, b.palette = Bytes(12); }),
         "the palette holds more colours than its bit count can index"},
        {"cut palette", with([](Bmp& b) { b.bits = 8, b.colours_used = 200, b.pixel_offset = 0; }, {1}),
         "the file ends inside its palette"},
        {"pixels past the end", with([](Bmp& b) { b.pixel_offset = 100000; }), "the file ends before its pixels"},
        {"cut rows", cut_rows, cut},
        {"runs without an end", rle({2, 1, 0, 0}), cut},
        {"cut absolute run", rle({0, 5, 1, 2}), cut},
        {"cut delta", rle({2, 1, 0, 2, 1}), cut},
        {"end of bitmap on the first row", rle({2, 1, 0, 1}), early},
        {"end of bitmap within the last row", rle({2, 1, 0, 0, 1, 1, 0, 1}), early},
        // Three pixels of four, then the end: what bmpsuite's run overflow test does.
        {"absolute run past its row, then the end", rle({0, 3, 1, 2, 3, 0, 0, 1}), early},
        // A few bytes of runs cannot cover 240 million pixels: refused before the picture is allocated.
        {"run-length far too short",
         with(
             [](Bmp& b) {
                 // 60000 a side and 240 million pixels stay within both size limits, so only the
                 // shortness of the stream can refuse this file.
                 b.bits = 8, b.compression = kBiRle8, b.width = 60000, b.height = 4000;
                 b.colours_used = 2, b.palette = Bytes(8);
             },
             {0, 2, 255, 255}),
         cut},
    };
    // Each refusal must give exactly its reason and leave no samples.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult r = read(c.file);
        EXPECT_EQ(r.error, c.reason);
        EXPECT_TRUE(r.picture.samples.empty());
    }
    // looks_like rejects the "BA" signature yet accepts a file whose rows are cut, so it does not
    // need the whole file to be readable.
    EXPECT_FALSE(image::bmp::looks_like(os2_array));
    EXPECT_TRUE(image::bmp::looks_like(cut_rows));
}

// Public-domain files of Jason Summers' BMP Suite.
TEST(BmpRead, SuiteRunLengthFilesMatchTheirUncompressedForm)
{
    // pal4.bmp and pal4rle.bmp hold the same picture, one plain and one run-length coded, and
    // their samples must match byte for byte.
    const image::ReadResult plain = read(load("pal4.bmp"));
    const image::ReadResult runs = read(load("pal4rle.bmp"));
    ASSERT_TRUE(plain.ok()) << plain.error;
    ASSERT_TRUE(runs.ok()) << runs.error;
    EXPECT_EQ(plain.facts.palette_colours, 12u);
    EXPECT_EQ(runs.picture.samples, plain.picture.samples);

    // Deltas and early ends of line leave pixels to entry 0 (purple here);
    // ImageMagick gives the same 416 of them.
    const image::ReadResult skips = read(load("pal4rletrns.bmp"));
    ASSERT_TRUE(skips.ok()) << skips.error;
    ASSERT_EQ(skips.picture.size_bytes(), plain.picture.size_bytes());
    const Pixel entry0{128, 0, 255};
    int skipped = 0;
    // Every pixel that differs from the plain file must be entry 0, and there must be exactly 416
    // of them.
    for (uint32_t y = 0; y < plain.picture.height; ++y)
        for (uint32_t x = 0; x < plain.picture.width; ++x) {
            const Pixel got = pixel(skips.picture, x, y);
            if (got != pixel(plain.picture, x, y)) {
                EXPECT_EQ(got, entry0) << x << "," << y;
                ++skipped;
            }
        }
    EXPECT_EQ(skipped, 416);
}

TEST(BmpRead, SuiteFilesBothPeersRefuse)
{
    EXPECT_EQ(read(load("shortfile.bmp")).error, "the file ends inside its pixels");
    EXPECT_EQ(read(load("rgb24jpeg.bmp")).error, "BMP files with embedded JPEG data are not supported");
    EXPECT_EQ(read(load("rgb24png.bmp")).error, "BMP files with embedded PNG data are not supported");
}

image::Picture gradient(uint32_t width, uint32_t height, uint32_t channels,
                        image::SampleType type = image::SampleType::U8)
{
    image::Picture p = *image::make_picture(width, height, channels, type);
    const size_t count = size_t{width} * height * channels;
    for (size_t i = 0; i < count; ++i) {
        // Since 37 is odd, (i * 37 + 11) % 256 passes through all 256 values over any 256 samples
        // in a row; 16-bit samples add (i * 7) % 256 as the low byte, and floats scale the value
        // into 0 to 1.
        const auto value = static_cast<uint32_t>((i * 37 + 11) % 256);
        if (type == image::SampleType::U8) {
            p.samples[i] = static_cast<uint8_t>(value);
        } else if (type == image::SampleType::U16) {
            const auto wide = static_cast<uint16_t>(value * 256 + (i * 7) % 256);
            std::memcpy(&p.samples[i * 2], &wide, 2);
        } else {
            const float f = static_cast<float>(value) / 255.0f;
            std::memcpy(&p.samples[i * 4], &f, 4);
        }
    }
    return p;
}

uint32_t u32_at(const Bytes& b, size_t at)
{
    // The last byte is cast to uint32_t before its shift, because a byte promoted to int and
    // shifted by 24 overflows int when it is 128 or more.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(BmpWrite, ReadsBackAsTheEightBitRgbOrRgbaPicture)
{
    const struct {
        const char* name;
        image::Picture picture;
        uint32_t channels_back;
    } cases[] = {
        {"RGB, rows padded", gradient(5, 3, 3), 3},
        {"RGBA", gradient(3, 4, 4), 4},
        {"grey spread to RGB", gradient(3, 2, 1), 3},
        {"grey and alpha", gradient(2, 3, 2), 4},
        {"16-bit RGB", gradient(3, 3, 3, image::SampleType::U16), 3},
        {"float RGBA", gradient(2, 2, 4, image::SampleType::F32), 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::WriteResult written = image::bmp::write(c.picture);
        ASSERT_TRUE(written.ok()) << written.error;
        const image::ReadResult back = read(written.bytes);
        ASSERT_TRUE(back.ok()) << back.error;
        // The expected picture converts the source to 8-bit samples and then to the channel count
        // read back, so grey becomes three channels and grey with alpha becomes four.
        const image::Picture expected = image::with_channels(image::to_8bit(c.picture), c.channels_back);
        EXPECT_EQ(back.picture.channels, c.channels_back);
        EXPECT_EQ(back.picture.width, c.picture.width);
        EXPECT_EQ(back.picture.height, c.picture.height);
        EXPECT_EQ(back.picture.samples, expected.samples);
        EXPECT_EQ(back.facts.alpha_in_file, c.channels_back == 4);
    }
    // A default-built Picture must be refused.
    EXPECT_FALSE(image::bmp::write(image::Picture{}).ok());
}

TEST(BmpWrite, HeadersOfBothForms)
{
    // 24-bit: 40-byte header, 72 dpi, rows of 5 pixels padded from 15 to 16 bytes with zeros.
    const Bytes rgb = image::bmp::write(gradient(5, 2, 3)).bytes;
    // 54 is 14 + 40 header bytes, and each 5-pixel row is 15 bytes padded to 16.
    ASSERT_EQ(rgb.size(), 54u + 2 * 16);
    // The fields by offset are: 2 file size, 10 pixel offset, 14 info-header size, 28 bit count,
    // 30 compression, and 38 and 42 the two resolutions.
    EXPECT_EQ(u32_at(rgb, 2), rgb.size());
    EXPECT_EQ(u32_at(rgb, 10), 54u);
    EXPECT_EQ(u32_at(rgb, 14), 40u);
    EXPECT_EQ(rgb[28], 24);
    EXPECT_EQ(u32_at(rgb, 30), 0u); // BI_RGB
    EXPECT_EQ(u32_at(rgb, 38), 2835u);
    EXPECT_EQ(u32_at(rgb, 42), 2835u);
    // Bytes 54 + 15 and 54 + 31 are the padding at the end of each row.
    EXPECT_EQ(rgb[54 + 15], 0);
    EXPECT_EQ(rgb[54 + 31], 0);

    // 32-bit: V5 header with ARGB masks, sRGB, perceptual intent; no padding.
    const Bytes rgba = image::bmp::write(gradient(3, 2, 4)).bytes;
    // 138 is 14 + 124, and three 4-byte pixels make 12 bytes a row, already a multiple of four.
    ASSERT_EQ(rgba.size(), 138u + 3 * 2 * 4);
    EXPECT_EQ(u32_at(rgba, 10), 138u);
    EXPECT_EQ(u32_at(rgba, 14), 124u);
    EXPECT_EQ(rgba[28], 32);
    EXPECT_EQ(u32_at(rgba, 30), 3u); // BI_BITFIELDS
    // The masks sit from 54, that is 14 + 40, in red, green, blue, alpha order, and 70 is the
    // colour-space field after them.
    EXPECT_EQ(u32_at(rgba, 54), 0x00ff0000u);
    EXPECT_EQ(u32_at(rgba, 58), 0x0000ff00u);
    EXPECT_EQ(u32_at(rgba, 62), 0x000000ffu);
    EXPECT_EQ(u32_at(rgba, 66), 0xff000000u);
    EXPECT_EQ(std::string(rgba.begin() + 70, rgba.begin() + 74), "BGRs"); // 'sRGB' little-endian
    // 14 + 108 is the rendering-intent field of the 124-byte header.
    EXPECT_EQ(u32_at(rgba, 14 + 108), 4u);
}

// Pillow must read our files as we do; skipped where Python has no Pillow.
TEST(BmpWrite, PillowReadsWhatWeWrite)
{
    std::string python;
    // Tries python3 on the path and then /usr/bin/python3, and keeps the first that can import
    // PIL.
    for (const char* candidate : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(candidate) + " -c 'import PIL' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0) {
            python = candidate;
            break;
        }
    }
    if (python.empty())
        GTEST_SKIP() << "no Python with Pillow";
    const auto dir = std::filesystem::temp_directory_path() / "skarvel_bmp_test";
    std::filesystem::create_directories(dir);
    for (uint32_t channels : {3u, 4u}) {
        SCOPED_TRACE(channels);
        const image::Picture picture = gradient(7, 5, channels);
        const auto bmp = dir / ("picture" + std::to_string(channels) + ".bmp");
        const auto raw = dir / ("picture" + std::to_string(channels) + ".raw");
        {
            const Bytes bytes = image::bmp::write(picture).bytes;
            std::ofstream(bmp, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // The script writes Pillow's raw samples followed by its mode name, so a single file
        // comparison checks both the pixels and the mode Pillow chose.
        const std::string script = "from PIL import Image; im = Image.open('" + bmp.string() + "'); " + "open('" +
                                   raw.string() + "', 'wb').write(im.tobytes() + im.mode.encode())";
        ASSERT_EQ(std::system((python + " -c \"" + script + "\"").c_str()), 0);
        std::ifstream in(raw, std::ios::binary);
        const Bytes got((std::istreambuf_iterator<char>(in)), {});
        // The expected bytes are our picture's samples, top row first as Pillow's tobytes gives
        // them, with "RGB" or "RGBA" appended.
        Bytes expected = picture.samples;
        const std::string mode = channels == 4 ? "RGBA" : "RGB";
        expected.insert(expected.end(), mode.begin(), mode.end());
        EXPECT_EQ(got, expected);
    }
    std::filesystem::remove_all(dir);
}

} // namespace
