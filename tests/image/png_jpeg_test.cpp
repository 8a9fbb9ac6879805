/*
 * Checks the PNG and JPEG readers and writers against files that libpng and libjpeg build in
 * memory from fixture structs. Written files are read back both through the project's readers and
 * through libpng with no transforms. Reads are compared sample by sample through samples_of, which
 * widens 8- and 16-bit samples into one list so each case can state its expected values as plain
 * numbers. Damaged inputs start from a good file: PNG chunks or JPEG markers are located in it,
 * then bytes are flipped, cut or rewritten, and PNG CRCs are recomputed where only a later stage
 * should notice the damage. Every libpng call that can fail runs inside a small function that
 * holds the setjmp, because libpng reports errors by longjmp.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "lib/image/jpeg.h"
#include "lib/image/picture.h"
#include "lib/image/png.h"

// The files read here are made in the test with libpng and libjpeg directly,
// so that a fault shared by our reader and our writer (a byte order, a
// channel order) cannot hide behind a round trip.

namespace {

using image::Picture;
using image::SampleType;

// Reads the index-th 16-bit sample (a sample index, not a byte offset) in host order. memcpy
// avoids assuming the byte vector is aligned for uint16_t.
uint16_t u16_at(const Picture& picture, size_t index)
{
    uint16_t value;
    std::memcpy(&value, &picture.samples[index * 2], sizeof value);
    return value;
}

// Stores a 16-bit sample in host order at a sample index; the counterpart of u16_at.
void set_u16(Picture& picture, size_t index, uint16_t value)
{
    std::memcpy(&picture.samples[index * 2], &value, sizeof value);
}

// Samples that differ in every channel, row and column, with 16-bit values
// whose two bytes differ, so a swapped byte order, channel order or row
// stride shows.
Picture patterned(uint32_t width, uint32_t height, uint32_t channels, SampleType type)
{
    // make_picture's result is dereferenced unchecked, so callers must pass sizes it accepts.
    Picture picture = *image::make_picture(width, height, channels, type);
    const size_t count = size_t{width} * height * channels;
    for (size_t i = 0; i < count; ++i) {
        // A multiply and shift spread neighbouring indices to very different values. 16-bit
        // samples get bit 8 set so their high byte is never zero, and 8-bit samples keep only the
        // low byte.
        const auto value = static_cast<uint32_t>((i * 2654435761u) >> 7);
        if (type == SampleType::U16)
            set_u16(picture, i, static_cast<uint16_t>(value | 0x0100));
        else
            picture.samples[i] = static_cast<uint8_t>(value);
    }
    return picture;
}

// ---- PNG files made with libpng -------------------------------------------

struct PngFixture {
    uint32_t width = 0;
    uint32_t height = 0;
    // Any libpng colour type. Set the palette fields only for palette files and transparent_colour
    // only for grey or RGB files, since tRNS takes a different form for each.
    int colour_type = PNG_COLOR_TYPE_GRAY;
    // Bits per sample, or per palette index in palette files.
    int depth = 8;
    bool interlaced = false;
    bool srgb = false;
    std::vector<png_color> palette;
    // One alpha per palette entry, starting from entry 0; written as a palette tRNS chunk when
    // non-empty.
    std::vector<png_byte> palette_alpha;
    // A single transparent colour: grey files use its gray field, RGB files its red, green and
    // blue fields.
    std::optional<png_color_16> transparent_colour;
    std::vector<std::vector<uint8_t>> rows; // as the file holds them: packed, 16-bit big-endian
};

void append_bytes(png_structp png, png_bytep data, size_t length)
{
    // The io pointer is the vector that encode_png handed to png_set_write_fn, so each block
    // libpng emits is appended in order.
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Holds the setjmp on its own, so that libpng's longjmp on error lands here and never skips the
// destructors of the vectors owned by encode_png. Returns false when libpng failed.
bool encode_png_protected(png_structp png, png_infop info, const PngFixture& fixture, png_bytepp rows,
                          png_color_16p colour)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, fixture.width, fixture.height, fixture.depth, fixture.colour_type,
                 fixture.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!fixture.palette.empty())
        png_set_PLTE(png, info, fixture.palette.data(), static_cast<int>(fixture.palette.size()));
    // tRNS comes either from the palette alpha list or from the single colour; a fixture sets one
    // or the other.
    if (!fixture.palette_alpha.empty())
        png_set_tRNS(png, info, fixture.palette_alpha.data(), static_cast<int>(fixture.palette_alpha.size()), nullptr);
    if (colour)
        png_set_tRNS(png, info, nullptr, 0, colour);
    if (fixture.srgb)
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, info);
    // Makes png_write_image emit every Adam7 pass from the full rows; otherwise an interlaced file
    // would need each pass written by hand.
    png_set_interlace_handling(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<uint8_t> encode_png(const PngFixture& fixture)
{
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_bytes, nullptr);
    // libpng takes non-const row pointers, so the fixture's rows are copied and the copies pointed
    // into.
    std::vector<std::vector<uint8_t>> rows = fixture.rows;
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    // Copied to a local so a non-const pointer can be passed, or null when the fixture has no
    // transparent colour.
    png_color_16 colour = fixture.transparent_colour.value_or(png_color_16{});
    const bool ok =
        encode_png_protected(png, info, fixture, pointers.data(), fixture.transparent_colour ? &colour : nullptr);
    // Destroyed on both outcomes; out keeps whatever bytes were written.
    png_destroy_write_struct(&png, &info);
    // EXPECT rather than ASSERT, because gtest's fatal assertions only work in functions returning
    // void.
    EXPECT_TRUE(ok) << "the test's own PNG could not be made";
    return out;
}

// Rows of `samples_per_row` samples of `depth` bits, packed as PNG packs
// them (first sample in the high bits, 16-bit big-endian).
std::vector<std::vector<uint8_t>> pack_rows(const std::vector<uint32_t>& samples, size_t per_row, int depth)
{
    std::vector<std::vector<uint8_t>> rows;
    // samples.size() must be a whole multiple of per_row, or the last row reads past the end.
    for (size_t start = 0; start < samples.size(); start += per_row) {
        // Each row is rounded up to whole bytes: 9 one-bit samples take (9 + 7) / 8 = 2 bytes,
        // with the last seven bits left zero.
        std::vector<uint8_t> row((per_row * static_cast<size_t>(depth) + 7) / 8, 0);
        for (size_t i = 0; i < per_row; ++i) {
            const uint32_t value = samples[start + i];
            if (depth == 16) {
                row[i * 2] = static_cast<uint8_t>(value >> 8);
                row[i * 2 + 1] = static_cast<uint8_t>(value);
            } else {
                // Sub-byte samples fill each byte from its top. At depth 4, sample 0 shifts left
                // by 4 into the high nibble and sample 1 by 0 into the low one.
                const size_t bit = i * static_cast<size_t>(depth);
                row[bit / 8] |= static_cast<uint8_t>(value << (8 - depth - bit % 8));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// PNG's chunk CRC, to make damaged-but-consistent files.
uint32_t crc_of(const uint8_t* data, size_t length)
{
    // Bit by bit: (0u - (crc & 1u)) is all ones when the low bit is set and zero otherwise, so the
    // constant is XORed in only on a set bit. The register starts as all ones and is inverted at
    // the end.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

struct PngChunk {
    size_t offset; // of its length field
    // Bytes of chunk data alone, without type or CRC. The data starts at offset + 8 and the CRC at
    // offset + 8 + length.
    uint32_t length;
    std::string type;
};

std::vector<PngChunk> chunks_of(const std::vector<uint8_t>& file)
{
    std::vector<PngChunk> chunks;
    // Starts after the 8-byte signature and walks each chunk as length (4), type (4), data and CRC
    // (4), hence the step of 12 + length. Stops once fewer than 12 bytes remain, so a cut tail is
    // left out.
    for (size_t at = 8; at + 12 <= file.size();) {
        // Lengths are stored big-endian.
        const uint32_t length =
            (uint32_t{file[at]} << 24) | (uint32_t{file[at + 1]} << 16) | (uint32_t{file[at + 2]} << 8) | file[at + 3];
        chunks.push_back(
            {at, length,
             std::string(file.begin() + static_cast<long>(at) + 4, file.begin() + static_cast<long>(at) + 8)});
        at += 12 + size_t{length};
    }
    return chunks;
}

PngChunk chunk_named(const std::vector<uint8_t>& file, const std::string& type)
{
    // Returns the first chunk of that type; a missing one fails the test and yields a zeroed
    // chunk.
    for (const PngChunk& chunk : chunks_of(file))
        if (chunk.type == type)
            return chunk;
    ADD_FAILURE() << "no " << type << " chunk";
    return {0, 0, ""};
}

// ---- PNG: reading what libpng wrote ---------------------------------------

struct PngReadCase {
    const char* name;
    PngFixture fixture;
    uint32_t channels;
    SampleType type;
    std::vector<uint32_t> expected; // the picture's samples, in order
    // What the file itself spends per pixel, not the picture: 4 for a 4-bit palette index, and 48
    // for 16-bit RGB even when tRNS adds alpha.
    uint32_t bits_per_pixel;
    // Number of palette entries, or 0 for files without a palette.
    uint32_t palette_colours;
    // Whether the file carries transparency, either as an alpha channel or as tRNS.
    bool alpha_in_file;
};

PngFixture grey_spec(int depth, const std::vector<uint32_t>& values, uint32_t width)
{
    PngFixture fixture;
    fixture.width = width;
    // Height is the number of whole rows the values fill: 18 values at width 9 make 2 rows.
    fixture.height = static_cast<uint32_t>(values.size() / width);
    fixture.depth = depth;
    fixture.rows = pack_rows(values, width, depth);
    return fixture;
}

std::vector<PngReadCase> png_read_cases()
{
    std::vector<PngReadCase> cases;
    // Width 9 makes each row 9 bits, so the second byte holds one sample and seven padding bits;
    // each 1 widens to 255.
    cases.push_back({"grey 1-bit widened by replication",
                     grey_spec(1, {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0, 1, 0, 1, 0}, 9),
                     1,
                     SampleType::U8,
                     {255, 0, 255, 255, 0, 0, 255, 0, 255, 0, 0, 255, 255, 0, 255, 0, 255, 0},
                     1,
                     0,
                     false});
    // 2-bit values widen by repetition: 1 becomes 01010101 = 85 and 2 becomes 10101010 = 170.
    cases.push_back({"grey 2-bit widened by replication",
                     grey_spec(2, {0, 1, 2, 3, 3, 2, 1, 0, 2, 1}, 5),
                     1,
                     SampleType::U8,
                     {0, 85, 170, 255, 255, 170, 85, 0, 170, 85},
                     2,
                     0,
                     false});
    // 4-bit values repeat as nibbles: 0xA becomes 0xAA.
    cases.push_back({"grey 4-bit widened by replication",
                     grey_spec(4, {0x0, 0xA, 0x5, 0xF, 0x1, 0x7}, 3),
                     1,
                     SampleType::U8,
                     {0x00, 0xAA, 0x55, 0xFF, 0x11, 0x77},
                     4,
                     0,
                     false});
    // The samples' two bytes differ, so a byte swap would turn 0x1234 into 0x3412 and show.
    cases.push_back({"grey 16-bit kept as 16 bits in host order",
                     grey_spec(16, {0x1234, 0xFEDC, 0x00FF, 0xFF00}, 2),
                     1,
                     SampleType::U16,
                     {0x1234, 0xFEDC, 0x00FF, 0xFF00},
                     16,
                     0,
                     false});
    {
        PngFixture fixture = grey_spec(8, {10, 20, 30, 20}, 2);
        // png_color_16 is {index, red, green, blue, gray}, so this makes grey 20 transparent: both
        // 20s get alpha 0 and the other samples 255.
        fixture.transparent_colour = png_color_16{0, 0, 0, 0, 20};
        cases.push_back({"grey with tRNS gains an alpha channel",
                         fixture,
                         2,
                         SampleType::U8,
                         {10, 255, 20, 0, 30, 255, 20, 0},
                         8,
                         0,
                         true});
    }
    {
        PngFixture fixture = grey_spec(4, {0x3, 0xF}, 2);
        // The transparent value is matched before widening: file value 3 gets alpha 0 and becomes
        // 0x33, while 0xF stays opaque as 0xFF.
        fixture.transparent_colour = png_color_16{0, 0, 0, 0, 0x3};
        cases.push_back({"grey 4-bit with tRNS matches the narrow value",
                         fixture,
                         2,
                         SampleType::U8,
                         {0x33, 0, 0xFF, 255},
                         4,
                         0,
                         true});
    }
    {
        PngFixture fixture;
        fixture.width = 2;
        fixture.height = 1;
        fixture.colour_type = PNG_COLOR_TYPE_GRAY_ALPHA;
        fixture.depth = 16;
        // Four samples per row: two pixels, each grey then alpha.
        fixture.rows = pack_rows({0x0102, 0x0304, 0xA0B0, 0xC0D0}, 4, 16);
        cases.push_back(
            {"grey+alpha 16-bit", fixture, 2, SampleType::U16, {0x0102, 0x0304, 0xA0B0, 0xC0D0}, 32, 0, true});
    }
    {
        PngFixture fixture;
        fixture.width = 2;
        fixture.height = 2;
        fixture.colour_type = PNG_COLOR_TYPE_RGB;
        fixture.depth = 16;
        fixture.rows = pack_rows(
            {0x1111, 0x2222, 0x3333, 0x4001, 0x5002, 0x6003, 0x1111, 0x2222, 0x3333, 0x0001, 0x0002, 0x0003}, 6, 16);
        // The first and third pixels match the transparent colour and get alpha 0, the others
        // 0xFFFF. bits_per_pixel stays 48 because the file holds no alpha channel.
        fixture.transparent_colour = png_color_16{0, 0x1111, 0x2222, 0x3333, 0};
        cases.push_back({"RGB 16-bit with tRNS gains a 16-bit alpha",
                         fixture,
                         4,
                         SampleType::U16,
                         {0x1111, 0x2222, 0x3333, 0, 0x4001, 0x5002, 0x6003, 0xFFFF, 0x1111, 0x2222, 0x3333, 0, 0x0001,
                          0x0002, 0x0003, 0xFFFF},
                         48,
                         0,
                         true});
    }
    {
        PngFixture fixture;
        fixture.width = 3;
        fixture.height = 2;
        fixture.colour_type = PNG_COLOR_TYPE_PALETTE;
        fixture.depth = 4;
        fixture.palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 210, 220}};
        fixture.palette_alpha = {0, 128}; // entries past the table are opaque
        // Indices 0, 1, 2, 3, 2, 1 look up the four entries; each expected pixel is its entry's
        // colour followed by its alpha.
        fixture.rows = pack_rows({0, 1, 2, 3, 2, 1}, 3, 4);
        cases.push_back(
            {"palette with tRNS expands to RGBA",
             fixture,
             4,
             SampleType::U8,
             {10, 20, 30, 0, 40, 50, 60, 128, 70, 80, 90, 255, 200, 210, 220, 255, 70, 80, 90, 255, 40, 50, 60, 128},
             4,
             4,
             true});
    }
    {
        PngFixture fixture;
        fixture.width = 2;
        fixture.height = 1;
        fixture.colour_type = PNG_COLOR_TYPE_PALETTE;
        fixture.depth = 8;
        fixture.palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
        // Indices 2 and 0 expand to entries {7, 8, 9} and {1, 2, 3}. Without tRNS no alpha channel
        // is added.
        fixture.rows = pack_rows({2, 0}, 2, 8);
        cases.push_back(
            {"palette without tRNS expands to RGB", fixture, 3, SampleType::U8, {7, 8, 9, 1, 2, 3}, 8, 3, false});
    }
    return cases;
}

std::vector<uint32_t> samples_of(const Picture& picture)
{
    std::vector<uint32_t> out;
    // Widens 8- and 16-bit samples into one list so cases can state expected values as plain
    // numbers.
    const size_t count = size_t{picture.width} * picture.height * picture.channels;
    for (size_t i = 0; i < count; ++i)
        out.push_back(picture.type == SampleType::U16 ? u16_at(picture, i) : picture.samples[i]);
    return out;
}

TEST(PngRead, EveryColourTypeAndDepthMadeByLibpng)
{
    for (const PngReadCase& c : png_read_cases()) {
        SCOPED_TRACE(c.name);
        // Interlacing regroups pixels into passes of different widths, which moves where sub-byte
        // samples and row padding fall. Each case must read the same either way.
        for (bool interlaced : {false, true}) {
            SCOPED_TRACE(interlaced ? "interlaced" : "not interlaced");
            PngFixture fixture = c.fixture;
            fixture.interlaced = interlaced;
            const image::ReadResult result = image::png::read(encode_png(fixture));
            ASSERT_TRUE(result.ok()) << result.error;
            EXPECT_EQ(result.picture.width, fixture.width);
            EXPECT_EQ(result.picture.height, fixture.height);
            EXPECT_EQ(result.picture.channels, c.channels);
            EXPECT_EQ(result.picture.type, c.type);
            EXPECT_EQ(samples_of(result.picture), c.expected);
            EXPECT_EQ(result.facts.bits_per_pixel, c.bits_per_pixel);
            EXPECT_EQ(result.facts.palette_colours, c.palette_colours);
            EXPECT_EQ(result.facts.alpha_in_file, c.alpha_in_file);
        }
    }
}

// Adam7 spreads a picture's pixels over seven passes; a picture larger than
// one 8x8 tile with odd sides puts pixels in every pass and in partial tiles.
TEST(PngRead, InterlacedFileGivesTheSamePixelsAsAPlainOne)
{
    // 19 by 13 RGBA with varied samples, read back and compared against its own bytes.
    const Picture source = patterned(19, 13, 4, SampleType::U8);
    PngFixture fixture;
    fixture.width = source.width;
    fixture.height = source.height;
    fixture.colour_type = PNG_COLOR_TYPE_RGB_ALPHA;
    // 8-bit RGBA rows in the picture already have PNG's byte layout, so each row is copied as it
    // is.
    for (uint32_t y = 0; y < source.height; ++y)
        fixture.rows.emplace_back(source.samples.begin() + static_cast<long>(y * source.row_bytes()),
                                  source.samples.begin() + static_cast<long>((y + 1) * source.row_bytes()));
    fixture.interlaced = true;
    const image::ReadResult result = image::png::read(encode_png(fixture));
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.picture.samples, source.samples);
}

TEST(PngRead, SrgbFlagFollowsTheSrgbChunk)
{
    PngFixture fixture = grey_spec(8, {1, 2}, 2);
    // Read without checking ok(); only the flag matters here.
    EXPECT_FALSE(image::png::read(encode_png(fixture)).picture.srgb);
    fixture.srgb = true;
    const image::ReadResult marked = image::png::read(encode_png(fixture));
    ASSERT_TRUE(marked.ok()) << marked.error;
    EXPECT_TRUE(marked.picture.srgb);
}

// ---- PNG: damaged files come back as reasons ---------------------------------

void flip_byte(std::vector<uint8_t>& file, size_t at)
{
    // XOR with 0xFF changes every bit, so the byte always differs; at() throws if the offset is
    // past the end.
    file.at(at) ^= 0xFF;
}

TEST(PngRead, DamagedFilesAreRefusedWithAReason)
{
    // A 64 by 16 grey picture of all 7s, whose chunks are located below to aim each kind of
    // damage.
    const std::vector<uint8_t> good = encode_png(grey_spec(8, std::vector<uint32_t>(64 * 16, 7), 64));
    ASSERT_TRUE(image::png::read(good).ok());
    const PngChunk header = chunk_named(good, "IHDR");
    const PngChunk data = chunk_named(good, "IDAT");
    const PngChunk end = chunk_named(good, "IEND");

    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        std::string reason; // empty: any reason
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> file = good;
        flip_byte(file, 1);
        cases.push_back({"bad signature", file, "not a PNG file"});
    }
    {
        std::vector<uint8_t> file = good;
        // offset + 8 + length is the first CRC byte of IHDR: the header data stays intact and only
        // its checksum disagrees.
        flip_byte(file, header.offset + 8 + header.length);
        cases.push_back({"header CRC", file, ""});
    }
    {
        std::vector<uint8_t> file = good;
        flip_byte(file, data.offset + 8 + data.length);
        cases.push_back({"pixel data CRC", file, ""});
    }
    {
        std::vector<uint8_t> file = good;
        flip_byte(file, data.offset + 8 + 2); // inside the compressed stream, CRC made to match below
        // The CRC covers type and data, so it starts at offset + 4 and spans length + 4 bytes.
        // Writing it back big-endian leaves decompression as the only stage that can notice the
        // damage.
        const uint32_t crc = crc_of(&file[data.offset + 4], data.length + 4);
        for (int i = 0; i < 4; ++i)
            file[data.offset + 8 + data.length + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        cases.push_back({"compressed stream broken", file, ""});
    }
    // 20 bytes keep the 8-byte signature plus 12 of IHDR's 25 bytes (length, type, 13 data bytes,
    // CRC), so the header itself is cut.
    cases.push_back({"cut inside the header", {good.begin(), good.begin() + 20}, "the file ends inside its header"});
    // Keeps IDAT's length, its type and half its data.
    cases.push_back({"cut inside the pixels",
                     {good.begin(), good.begin() + static_cast<long>(data.offset + 8 + data.length / 2)},
                     "the file ends inside its pixels"});
    // end.offset + 6 keeps IEND's length and two of its four type bytes.
    cases.push_back({"cut before the end chunk",
                     {good.begin(), good.begin() + static_cast<long>(end.offset + 6)},
                     "the file ends before its end chunk"});
    // An empty file gives the same reason as a wrong signature.
    cases.push_back({"empty", {}, "not a PNG file"});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::png::read(c.file);
        EXPECT_FALSE(result.ok());
        // No damaged file may yield partial samples alongside its error.
        EXPECT_TRUE(result.picture.samples.empty());
        if (c.reason.empty())
            EXPECT_FALSE(result.error.empty());
        else
            EXPECT_EQ(result.error, c.reason);
    }
}

TEST(PngRead, DamagedAncillaryChunkIsOnlyAWarning)
{
    // The project's own writer, given a title, produces a tEXt chunk separate from the pixel
    // chunks.
    image::png::WriteOptions options;
    options.title = "kept apart from the pixels";
    const Picture source = patterned(5, 4, 3, SampleType::U8);
    std::vector<uint8_t> file = image::png::write(source, options).bytes;
    const PngChunk text = chunk_named(file, "tEXt");
    // Breaks only that chunk's CRC; the pixels must still come back whole.
    flip_byte(file, text.offset + 8 + text.length);
    const image::ReadResult result = image::png::read(file);
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.picture.samples, source.samples);
}

void set_be32(std::vector<uint8_t>& file, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        file.at(at + static_cast<size_t>(i)) = static_cast<uint8_t>(value >> (24 - 8 * i));
}

TEST(PngRead, OversizePicturesAreRefusedBeforeTheirPixels)
{
    const std::vector<uint8_t> good = encode_png(grey_spec(8, {1, 2, 3, 4}, 2));
    // 70000 and 3000000 each exceed a side. 20000 × 20000 keeps both sides allowed but is 400
    // million pixels, over 256 megapixels.
    for (const auto& [width, height] :
         std::vector<std::pair<uint32_t, uint32_t>>{{70000, 1}, {20000, 20000}, {1, 3000000}}) {
        std::vector<uint8_t> file = good;
        // Offsets 16 and 20 are IHDR's width and height: 8 signature bytes, then 4 of length and 4
        // of type.
        set_be32(file, 16, width);
        set_be32(file, 20, height);
        // IHDR's CRC sits at 16 + 13 = 29 and covers its type and 13 data bytes, 17 bytes from
        // offset 12. Recomputing it means only the size is wrong.
        set_be32(file, 29, crc_of(&file[12], 17));
        // The file still holds just 2 × 2 pixels of data, so the refusal has to come from the
        // header alone.
        const image::ReadResult result = image::png::read(file);
        EXPECT_EQ(result.error, "the picture is larger than 65536 pixels a side or 256 megapixels")
            << width << "x" << height;
    }
}

// ---- PNG: writing -----------------------------------------------------------

// The picture as libpng sees the file, without any transform: IHDR's fields
// and the first row's raw bytes.
struct RawPng {
    // Stays -1 if libpng could not read the file.
    int colour_type = -1;
    int depth = 0;
    std::vector<uint8_t> first_row;
    // Key and text of each text chunk, in file order.
    std::vector<std::pair<std::string, std::string>> texts;
};

struct MemoryReader {
    // The file being read; at is the next unread offset, kept within the file by read_memory.
    const std::vector<uint8_t>* file;
    size_t at;
};

void read_memory(png_structp png, png_bytep out, size_t length)
{
    auto* source = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Comparing length with the bytes left cannot underflow while at stays within the file.
    // png_error longjmps to inspect_protected's setjmp and does not return.
    if (length > source->file->size() - source->at)
        png_error(png, "past the end");
    std::memcpy(out, source->file->data() + source->at, length);
    source->at += length;
}

bool inspect_protected(png_structp png, png_infop info, png_bytep row, size_t row_room, int& colour_type, int& depth)
{
    // libpng's errors, including read_memory's png_error, land here and make the function return
    // false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    colour_type = png_get_color_type(png, info);
    depth = png_get_bit_depth(png, info);
    // row_room is 1 << 16 from inspect_png; a wider row is refused rather than written past the
    // buffer.
    if (png_get_rowbytes(png, info) > row_room)
        return false;
    // With no transforms set, the row comes back as the file's raw bytes: packed samples, with
    // 16-bit values big-endian.
    png_read_row(png, row, nullptr);
    return true;
}

RawPng inspect_png(const std::vector<uint8_t>& file)
{
    RawPng raw;
    MemoryReader source{&file, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, read_memory);
    std::vector<uint8_t> row(1 << 16);
    if (inspect_protected(png, info, row.data(), row.size(), raw.colour_type, raw.depth)) {
        // Trimmed so first_row holds exactly one row.
        row.resize(png_get_rowbytes(png, info));
        raw.first_row = row;
        png_textp texts = nullptr;
        // Lists only the text chunks read so far, those before the pixel data, because
        // png_read_end is never called.
        const int count = png_get_text(png, info, &texts, nullptr);
        for (int i = 0; i < count; ++i)
            raw.texts.emplace_back(texts[i].key, texts[i].text);
    } else {
        ADD_FAILURE() << "libpng could not read the written file";
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return raw;
}

TEST(PngWrite, RoundTripsEveryChannelCountAtBothDepths)
{
    for (uint32_t channels = 1; channels <= 4; ++channels) {
        for (SampleType type : {SampleType::U8, SampleType::U16}) {
            SCOPED_TRACE(std::to_string(channels) + " channels, " + (type == SampleType::U8 ? "8" : "16") + "-bit");
            const Picture source = patterned(11, 7, channels, type);
            const image::WriteResult written = image::png::write(source, {});
            ASSERT_TRUE(written.ok()) << written.error;

            // Indexed by channels - 1: grey, grey+alpha, RGB, RGBA.
            const int expected_types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                          PNG_COLOR_TYPE_RGB_ALPHA};
            const RawPng raw = inspect_png(written.bytes);
            EXPECT_EQ(raw.colour_type, expected_types[channels - 1]);
            EXPECT_EQ(raw.depth, type == SampleType::U8 ? 8 : 16);
            // The file holds 16-bit samples big-endian, whatever the host.
            if (type == SampleType::U16) {
                ASSERT_GE(raw.first_row.size(), 2u);
                // Rebuilds the first sample from the file's two bytes, high byte first.
                EXPECT_EQ(raw.first_row[0] * 256 + raw.first_row[1], u16_at(source, 0));
            } else {
                ASSERT_FALSE(raw.first_row.empty());
                EXPECT_EQ(raw.first_row[0], source.samples[0]);
            }

            const image::ReadResult back = image::png::read(written.bytes);
            ASSERT_TRUE(back.ok()) << back.error;
            EXPECT_EQ(back.picture.channels, channels);
            EXPECT_EQ(back.picture.type, type);
            EXPECT_EQ(back.picture.samples, source.samples);
            EXPECT_EQ(back.facts.alpha_in_file, source.has_alpha_channel());
            // The file's own bits: 4 channels at 16 bits give 64.
            EXPECT_EQ(back.facts.bits_per_pixel, channels * (type == SampleType::U8 ? 8u : 16u));
        }
    }
}

TEST(PngWrite, FloatSamplesAreClampedTo16Bits)
{
    Picture source = *image::make_picture(6, 1, 1, SampleType::F32);
    const float values[] = {-0.5f, 0.0f, 0.5f, 1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
    std::memcpy(source.samples.data(), values, sizeof values);
    const image::WriteResult written = image::png::write(source, {});
    ASSERT_TRUE(written.ok()) << written.error;
    const image::ReadResult back = image::png::read(written.bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.picture.type, SampleType::U16);
    // Values are clamped to 0..1 and scaled to 65535. 0.5 gives 32767.5, expected as 32768; -0.5
    // and NaN give 0, and 2.0 gives 65535.
    EXPECT_EQ(samples_of(back.picture), (std::vector<uint32_t>{0, 0, 32768, 65535, 65535, 0}));
}

TEST(PngWrite, TitleAndAuthorAreStoredAndNothingElseVaries)
{
    const Picture source = patterned(4, 4, 3, SampleType::U8);
    image::png::WriteOptions options;
    options.title = "Harbour at dusk";
    options.author = "Åsa Berg"; // not Latin-1 as UTF-8 bytes: kept as UTF-8 text
    const image::WriteResult first = image::png::write(source, options);
    ASSERT_TRUE(first.ok()) << first.error;
    const RawPng raw = inspect_png(first.bytes);
    EXPECT_EQ(raw.texts,
              (std::vector<std::pair<std::string, std::string>>{{"Title", "Harbour at dusk"}, {"Author", "Åsa Berg"}}));
    // Same picture, same options, same bytes: no time stamp.
    EXPECT_EQ(image::png::write(source, options).bytes, first.bytes);
    for (const PngChunk& chunk : chunks_of(first.bytes))
        EXPECT_NE(chunk.type, "tIME");

    // Without options the writer adds no text chunks.
    const RawPng plain = inspect_png(image::png::write(source, {}).bytes);
    EXPECT_TRUE(plain.texts.empty());
}

TEST(PngWrite, InconsistentPicturesAreRefused)
{
    Picture short_samples = patterned(4, 4, 3, SampleType::U8);
    // One byte short of the 4 × 4 × 3 bytes the picture needs.
    short_samples.samples.resize(short_samples.samples.size() - 1);
    EXPECT_FALSE(image::png::write(short_samples, {}).ok());
    // A default Picture is refused as well.
    EXPECT_FALSE(image::png::write(Picture{}, {}).ok());
}

// ---- JPEG files made with libjpeg ------------------------------------------

struct JpegSpec {
    uint32_t width = 0;
    uint32_t height = 0;
    // Samples per pixel in the input rows; must match the input colour space.
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB;
    std::optional<J_COLOR_SPACE> stored; // libjpeg's default for the input when empty
    bool adobe_marker = true;            // for CMYK and YCCK only
    bool progressive = false;
    // libjpeg quality, applied with baseline-compatible tables.
    int quality = 90;
    std::vector<uint8_t> samples;
};

std::vector<uint8_t> encode_jpeg(const JpegSpec& fixture)
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors); // the test's own inputs are valid
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = fixture.width;
    info.image_height = fixture.height;
    info.input_components = fixture.components;
    info.in_color_space = fixture.input;
    // jpeg_set_defaults reads in_color_space, so it must come after that field is set and before
    // the overrides below.
    jpeg_set_defaults(&info);
    // Picks what the file stores, such as YCCK from CMYK input.
    if (fixture.stored)
        jpeg_set_colorspace(&info, *fixture.stored);
    if (fixture.input == JCS_CMYK)
        info.write_Adobe_marker = fixture.adobe_marker ? TRUE : FALSE;
    // TRUE limits the quantization tables to baseline 8-bit values.
    jpeg_set_quality(&info, fixture.quality, TRUE);
    if (fixture.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t{fixture.width} * static_cast<size_t>(fixture.components);
    while (info.next_scanline < info.image_height) {
        // libjpeg's row type is non-const, hence the cast.
        JSAMPROW row = const_cast<uint8_t*>(fixture.samples.data()) + info.next_scanline * stride;
        // One row per call; next_scanline advances with each row written.
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // jpeg_mem_dest allocated the buffer: its bytes are copied out, and it is freed with free
    // after the compressor is destroyed.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return out;
}

// A picture JPEG keeps well: smooth, with every channel different.
Picture smooth(uint32_t width, uint32_t height, uint32_t channels)
{
    Picture picture = *image::make_picture(width, height, channels);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < channels; ++c)
                picture.samples[(size_t{y} * width + x) * channels + c] =
                    static_cast<uint8_t>(20 + 140 * x * (c + 1) / (3 * width) + 60 * y / height + 10 * c);
    return picture;
}

int largest_difference(const Picture& a, const Picture& b)
{
    int largest = 0;
    // Compares byte by byte, up to the length of the shorter picture.
    for (size_t i = 0; i < std::min(a.samples.size(), b.samples.size()); ++i)
        largest = std::max(largest, std::abs(int{a.samples[i]} - int{b.samples[i]}));
    return largest;
}

JpegSpec spec_of(const Picture& picture)
{
    JpegSpec fixture;
    fixture.width = picture.width;
    fixture.height = picture.height;
    fixture.components = static_cast<int>(picture.channels);
    // One channel is stored as grey, any other count as RGB.
    fixture.input = picture.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    fixture.samples = picture.samples;
    return fixture;
}

// Offset of the first byte after a marker's two bytes.
size_t after_marker(const std::vector<uint8_t>& file, uint8_t marker)
{
    // Starts at 2 to skip the start-of-image marker; returns 0 if the marker never appears.
    for (size_t i = 2; i + 1 < file.size(); ++i)
        if (file[i] == 0xFF && file[i + 1] == marker)
            return i + 2;
    ADD_FAILURE() << "marker not found";
    return 0;
}

// ---- JPEG: reading ----------------------------------------------------------

TEST(JpegRead, BaselineAndProgressiveDecodeAlike)
{
    for (uint32_t channels : {1u, 3u}) {
        SCOPED_TRACE(std::to_string(channels) + " components");
        // 37 by 21 is a multiple of 8 in neither direction, so the edge blocks are partial.
        const Picture source = smooth(37, 21, channels);
        JpegSpec fixture = spec_of(source);
        const image::ReadResult baseline = image::jpeg::read(encode_jpeg(fixture));
        fixture.progressive = true;
        const image::ReadResult progressive = image::jpeg::read(encode_jpeg(fixture));
        ASSERT_TRUE(baseline.ok()) << baseline.error;
        ASSERT_TRUE(progressive.ok()) << progressive.error;
        EXPECT_EQ(baseline.picture.channels, channels);
        EXPECT_EQ(baseline.picture.width, 37u);
        EXPECT_EQ(baseline.picture.height, 21u);
        EXPECT_EQ(baseline.facts.bits_per_pixel, 8 * channels);
        EXPECT_FALSE(baseline.facts.alpha_in_file);
        // The same coefficients, whatever order the scans hold them in.
        EXPECT_EQ(progressive.picture.samples, baseline.picture.samples);
        // At quality 90 every sample stays within 12 of the source.
        EXPECT_LE(largest_difference(baseline.picture, source), 12);
    }
}

// Inks are multiplied straight from the stored values, which Adobe's files
// hold inverted (255 = no ink); Pillow and ImageMagick read a file without
// the Adobe marker the same way.
TEST(JpegRead, CmykAndYcckBecomeRgb)
{
    struct Case {
        const char* name;
        J_COLOR_SPACE stored;
        bool adobe_marker;
    };
    const Case cases[] = {{"CMYK with Adobe marker", JCS_CMYK, true},
                          {"CMYK without Adobe marker", JCS_CMYK, false},
                          {"YCCK", JCS_YCCK, true}};
    // Two flat halves, so the lossy coding leaves each colour nearly exact.
    const std::array<std::array<uint8_t, 4>, 2> inks = {{{200, 100, 50, 128}, {255, 30, 180, 255}}};
    // Expected RGB is each ink scaled by K / 255: 200 × 128 / 255 ≈ 100, 100 × 128 / 255 ≈ 50 and
    // 50 × 128 / 255 ≈ 25. With K = 255 the second half keeps 255, 30, 180.
    const std::array<std::array<int, 3>, 2> rgb = {{{100, 50, 25}, {255, 30, 180}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JpegSpec fixture;
        fixture.width = 32;
        fixture.height = 16;
        fixture.components = 4;
        // The input is always CMYK; stored picks whether the file holds CMYK or YCCK.
        fixture.input = JCS_CMYK;
        fixture.stored = c.stored;
        fixture.adobe_marker = c.adobe_marker;
        // Quality 100 keeps the flat halves within the tolerance of 2 checked below.
        fixture.quality = 100;
        for (uint32_t y = 0; y < fixture.height; ++y)
            for (uint32_t x = 0; x < fixture.width; ++x)
                fixture.samples.insert(fixture.samples.end(), inks[x / 16].begin(), inks[x / 16].end());
        const image::ReadResult result = image::jpeg::read(encode_jpeg(fixture));
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.picture.channels, 3u);
        // Counts the file's four components, though the picture comes back with three channels.
        EXPECT_EQ(result.facts.bits_per_pixel, 32u);
        for (uint32_t half = 0; half < 2; ++half) {
            const size_t pixel = size_t{8} * fixture.width + half * 16 + 8; // away from the seam
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_NEAR(result.picture.samples[pixel * 3 + static_cast<size_t>(channel)], rgb[half][channel], 2)
                    << "half " << half << " channel " << channel;
        }
    }
}

TEST(JpegRead, CutFilesAreRefusedAsThePeersRefuseThem)
{
    for (bool progressive : {false, true}) {
        SCOPED_TRACE(progressive ? "progressive" : "baseline");
        // Noise, so that the coded pixels are most of the file.
        JpegSpec fixture = spec_of(patterned(64, 64, 3, SampleType::U8));
        fixture.progressive = progressive;
        const std::vector<uint8_t> good = encode_jpeg(fixture);
        ASSERT_TRUE(image::jpeg::read(good).ok());
        // 0xDA is the start-of-scan marker, so scan is where the coded pixel data begins.
        const size_t scan = after_marker(good, 0xDA);
        // Requires the header to take under a quarter of the file, so every cut below lands in
        // coded pixels.
        ASSERT_LT(scan, good.size() / 4);
        // Missing only the end marker is refused too: Pillow does.
        for (size_t cut : {size_t{2}, size_t{40}, (good.size() - scan) / 2}) {
            const std::vector<uint8_t> file(good.begin(), good.end() - static_cast<long>(cut));
            const image::ReadResult result = image::jpeg::read(file);
            EXPECT_EQ(result.error, "the file ends inside its pixels") << "cut " << cut;
            EXPECT_TRUE(result.picture.samples.empty());
        }
    }
}

TEST(JpegRead, DamagedOrOversizeFilesAreRefusedWithAReason)
{
    const std::vector<uint8_t> good = encode_jpeg(spec_of(smooth(16, 16, 3)));
    const size_t frame = after_marker(good, 0xC0); // length(2) precision(1) height(2) width(2)

    std::vector<uint8_t> huge = good;
    huge[frame + 3] = 0xEA; // 60000 x 60000
    huge[frame + 4] = 0x60;
    huge[frame + 5] = 0xEA;
    huge[frame + 6] = 0x60;
    EXPECT_EQ(image::jpeg::read(huge).error, "the picture is larger than 65536 pixels a side or 256 megapixels");

    std::vector<uint8_t> no_width = good;
    // A zero width stays under the size limit but libjpeg rejects it; the error is only checked to
    // contain that phrase.
    no_width[frame + 5] = 0;
    no_width[frame + 6] = 0;
    const image::ReadResult empty = image::jpeg::read(no_width);
    EXPECT_FALSE(empty.ok());
    EXPECT_NE(empty.error.find("damaged JPEG data"), std::string::npos) << empty.error;

    // Ends right after the frame marker, before its length field.
    std::vector<uint8_t> header_cut(good.begin(), good.begin() + static_cast<long>(frame));
    EXPECT_EQ(image::jpeg::read(header_cut).error, "the file ends inside its header");

    // Starts like a PNG, not with a JPEG start-of-image marker.
    EXPECT_EQ(image::jpeg::read(std::vector<uint8_t>{0x89, 'P', 'N', 'G'}).error, "not a JPEG file");
}

// ---- JPEG: writing ----------------------------------------------------------

TEST(JpegWrite, RoundTripsWithinTheLossOfTheCoding)
{
    struct Case {
        uint32_t channels;
        SampleType type;
        uint32_t channels_back;
    };
    // channels_back is what the JPEG keeps: 2 channels lose alpha and become 1, and 4 become 3.
    const Case cases[] = {{1, SampleType::U8, 1}, {2, SampleType::U8, 1},  {3, SampleType::U8, 3},
                          {4, SampleType::U8, 3}, {3, SampleType::U16, 3}, {3, SampleType::F32, 3},
                          {1, SampleType::U16, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, type " + std::to_string(static_cast<int>(c.type)));
        const Picture eight = smooth(45, 30, c.channels);
        Picture source = eight;
        if (c.type != SampleType::U8) {
            source = *image::make_picture(eight.width, eight.height, eight.channels, c.type);
            for (size_t i = 0; i < eight.samples.size(); ++i) {
                if (c.type == SampleType::U16) {
                    // Multiplying by 257 fills 16 bits exactly: 255 becomes 65535 and 128 becomes
                    // 32896.
                    set_u16(source, i, static_cast<uint16_t>(eight.samples[i] * 257));
                } else {
                    // Floats in 0..1 that carry the same levels.
                    const float value = eight.samples[i] / 255.0f;
                    std::memcpy(&source.samples[i * 4], &value, sizeof value);
                }
            }
        }
        // {95} is the quality.
        const image::WriteResult written = image::jpeg::write(source, {95});
        ASSERT_TRUE(written.ok()) << written.error;
        const image::ReadResult back = image::jpeg::read(written.bytes);
        ASSERT_TRUE(back.ok()) << back.error;
        EXPECT_EQ(back.picture.channels, c.channels_back);
        EXPECT_EQ(back.facts.bits_per_pixel, 8 * c.channels_back);
        // Alpha dropped, not blended: compare with the colour channels alone.
        const Picture expected = image::with_channels(eight, c.channels_back);
        // Within 10 of the 8-bit colours for every input type, so 16-bit and float inputs must
        // narrow to the same levels.
        EXPECT_LE(largest_difference(back.picture, expected), 10);
    }
}

TEST(JpegWrite, TransparentPixelsKeepTheirColour)
{
    Picture source = smooth(16, 16, 4);
    // Sets every alpha to 0, from index 3 in steps of 4.
    for (size_t i = 3; i < source.samples.size(); i += 4)
        source.samples[i] = 0;
    const image::ReadResult back = image::jpeg::read(image::jpeg::write(source, {95}).bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    // The colours must come back as they were, not darkened by the zero alpha.
    EXPECT_LE(largest_difference(back.picture, image::with_channels(source, 3)), 10);
}

TEST(JpegWrite, QualityReachesTheFile)
{
    const Picture source = smooth(64, 64, 3);
    // Quality 20 against quality 95 on the same picture.
    const image::WriteResult low = image::jpeg::write(source, {20});
    const image::WriteResult high = image::jpeg::write(source, {95});
    ASSERT_TRUE(low.ok() && high.ok());
    // Higher quality must spend more bytes and land closer to the source.
    EXPECT_GT(high.bytes.size(), low.bytes.size());
    const Picture low_back = image::jpeg::read(low.bytes).picture;
    const Picture high_back = image::jpeg::read(high.bytes).picture;
    EXPECT_LT(largest_difference(high_back, source), largest_difference(low_back, source));
    // Writing the same picture twice at the same quality gives identical bytes.
    EXPECT_EQ(image::jpeg::write(source, {95}).bytes, high.bytes);
}

} // namespace
