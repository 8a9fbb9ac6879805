// Photoshop files read and written, and DDS files as pictures: every file is
// built here, byte by byte, so each case shows the layout it exercises.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "lib/image/dds_picture.h"
#include "lib/image/picture.h"
#include "lib/image/psd.h"
#include "tests/dds_reader/dds_builder.h"

namespace {

using image::Layout;
using image::Picture;
using image::SampleType;

// Flattens every sample into one uint32 each, in storage order, so tests can compare whole
// pictures or single pixels whatever the sample type. The count is worked out in size_t, so width
// times height times channels cannot wrap in 32 bits.
std::vector<uint32_t> samples_of(const Picture& picture)
{
    std::vector<uint32_t> out;
    const size_t count = size_t{picture.width} * picture.height * picture.channels;
    for (size_t i = 0; i < count; ++i) {
        if (picture.type == SampleType::U8) {
            out.push_back(picture.samples[i]);
        } else if (picture.type == SampleType::U16) {
            uint16_t value;
            // 16-bit samples are two bytes each in native order, so sample i starts at byte 2 * i.
            // memcpy avoids reading a misaligned uint16_t.
            std::memcpy(&value, &picture.samples[2 * i], 2);
            out.push_back(value);
        } else {
            float value;
            std::memcpy(&value, &picture.samples[4 * i], 4);
            // Floats become thousandths rounded by adding one half, so 0.25 gives 250 and 1.0
            // gives 1000. This matches how the float cases write their expected values.
            out.push_back(static_cast<uint32_t>(value * 1000.0f + 0.5f));
        }
    }
    return out;
}

// Returns the samples of one pixel. It flattens the whole picture on every call, which is
// acceptable for the tiny pictures it is used on.
std::vector<uint32_t> pixel(const Picture& picture, uint32_t x, uint32_t y)
{
    const std::vector<uint32_t> all = samples_of(picture);
    // Pixels are interleaved and stored row by row. For a 3-channel picture, pixel (1, 0) starts
    // at sample 3 and covers samples 3 to 5.
    const size_t at = (size_t{y} * picture.width + x) * picture.channels;
    return {all.begin() + static_cast<std::ptrdiff_t>(at),
            all.begin() + static_cast<std::ptrdiff_t>(at + picture.channels)};
}

// ---------------------------------------------------------------- PSD read

void be(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    // Most significant byte first, as PSD stores every field. be(out, 0x0102, 2) appends 01 then
    // 02.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 2 x 1 PSD: header, colour mode data, empty resources and layers, then
// the merged picture as given (compression word first).
std::vector<uint8_t> psd_file(uint32_t mode, uint32_t depth, uint32_t channels, const std::vector<uint8_t>& mode_data,
                              const std::vector<uint8_t>& merged)
{
    // The signature, then version 1 in bytes 4 and 5, then six reserved zero bytes. The fields
    // that follow sit at fixed offsets: channels at 12, height at 14, width at 18, depth at 22,
    // mode at 24, and the colour mode data length at 26.
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    be(out, channels, 2);
    be(out, 1, 4); // height
    be(out, 2, 4); // width
    be(out, depth, 2);
    be(out, mode, 2);
    be(out, static_cast<uint32_t>(mode_data.size()), 4);
    out.insert(out.end(), mode_data.begin(), mode_data.end());
    // A zero length for the image resources section.
    be(out, 0, 4);
    // A zero length for the layer and mask section, so the merged picture follows at once.
    be(out, 0, 4);
    out.insert(out.end(), merged.begin(), merged.end());
    return out;
}

// One read case: the file bytes, the channel count and sample type the reader should produce, and
// the expected samples of pixel (0, 0) and pixel (1, 0).
struct PsdCase {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t channels;
    SampleType type;
    std::vector<uint32_t> first, second;
};

TEST(PsdRead, ColourModesAndDepthsOfTheMergedPicture)
{
    // The indexed colour mode data is 768 bytes: 256 reds, then 256 greens, then 256 blues. One
    // colour is therefore spread over three planes, 256 bytes apart.
    std::vector<uint8_t> palette(768);
    palette[7] = 200;       // red of index 7
    palette[256 + 7] = 100; // green
    palette[512 + 7] = 50;  // blue
    // 0.25 and 1.0 as big-endian floats.
    const std::vector<uint8_t> float_grey = {0, 0, 0x3e, 0x80, 0, 0, 0x3f, 0x80, 0, 0};
    // Each merged picture starts with its compression word: 0, 0 is raw and 0, 1 is PackBits. Raw
    // planes hold each channel's two samples one after another. So the RGB case holds red 10 and
    // 20, then green 30 and 40, then blue 50 and 60, which gives pixels {10, 30, 50} and {20, 40,
    // 60}. In the 16-bit CMYK case, cyan, magenta and yellow are all 0xffff (no ink), and the
    // black plane holds 0x8000 and then 0. The float case's bytes are the raw compression word and
    // then the two floats.
    const PsdCase cases[] = {
        // Raw planes: red, green, blue, alpha, each two samples.
        {"RGBA",
         psd_file(3, 8, 4, {}, {0, 0, 10, 20, 30, 40, 50, 60, 70, 80}),
         4,
         SampleType::U8,
         {10, 30, 50, 70},
         {20, 40, 60, 80}},
        {"RGB", psd_file(3, 8, 3, {}, {0, 0, 10, 20, 30, 40, 50, 60}), 3, SampleType::U8, {10, 30, 50}, {20, 40, 60}},
        // A fifth channel beyond alpha (a spot colour) is not part of the picture.
        {"RGB, alpha and a spot channel",
         psd_file(3, 8, 5, {}, {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9}),
         4,
         SampleType::U8,
         {1, 3, 5, 7},
         {2, 4, 6, 8}},
        {"greyscale", psd_file(1, 8, 1, {}, {0, 0, 90, 180}), 1, SampleType::U8, {90}, {180}},
        {"greyscale and alpha", psd_file(1, 8, 2, {}, {0, 0, 90, 180, 7, 255}), 2, SampleType::U8, {90, 7}, {180, 255}},
        {"duotone as greyscale", psd_file(8, 8, 1, {}, {0, 0, 90, 180}), 1, SampleType::U8, {90}, {180}},
        // Inverted inks: no ink at all is white; full black ink is black;
        // half cyan ink alone leaves half the red.
        {"CMYK",
         psd_file(4, 8, 4, {}, {0, 0, 255, 127, 255, 255, 255, 255, 255, 0}),
         3,
         SampleType::U8,
         {255, 255, 255},
         {0, 0, 0}},
        {"CMYK half cyan",
         psd_file(4, 8, 4, {}, {0, 0, 128, 128, 255, 255, 255, 255, 255, 255}),
         3,
         SampleType::U8,
         {128, 255, 255},
         {128, 255, 255}},
        {"indexed", psd_file(2, 8, 1, palette, {0, 0, 7, 0}), 3, SampleType::U8, {200, 100, 50}, {0, 0, 0}},
        // The first pixel's bit clear (no ink, white), the second set (black).
        {"bitmap", psd_file(0, 1, 1, {}, {0, 0, 0x40}), 1, SampleType::U8, {255}, {0}},
        {"16-bit greyscale",
         psd_file(1, 16, 1, {}, {0, 0, 0x12, 0x34, 0xff, 0xff}),
         1,
         SampleType::U16,
         {0x1234},
         {0xffff}},
        {"16-bit RGB",
         psd_file(3, 16, 3, {}, {0, 0, 0x01, 0x02, 0, 0, 0x03, 0x04, 0, 0, 0x05, 0x06, 0xab, 0xcd}),
         3,
         SampleType::U16,
         {0x0102, 0x0304, 0x0506},
         {0, 0, 0xabcd}},
        {"16-bit CMYK, black ink only",
         psd_file(4, 16, 4, {},
                  std::vector<uint8_t>{0, 0, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                       0x80, 0x00, 0, 0}),
         3,
         SampleType::U16,
         {0x8000, 0x8000, 0x8000},
         {0, 0, 0}},
        // Floats, shown here in thousandths.
        {"32-bit greyscale", psd_file(1, 32, 1, {}, float_grey), 1, SampleType::F32, {250}, {1000}},
        // PackBits: per-row byte counts of every stored channel, then rows (a run of two, a literal pair).
        {"PackBits run", psd_file(1, 8, 1, {}, {0, 1, 0, 2, 0xff, 77}), 1, SampleType::U8, {77}, {77}},
        {"PackBits literal", psd_file(1, 8, 1, {}, {0, 1, 0, 3, 0x01, 5, 6}), 1, SampleType::U8, {5}, {6}},
        // -128 is no packet at all.
        {"PackBits no-op", psd_file(1, 8, 1, {}, {0, 1, 0, 4, 0x80, 0x01, 5, 6}), 1, SampleType::U8, {5}, {6}},
        {"PackBits RGB",
         psd_file(3, 8, 3, {}, {0, 1, 0, 2, 0, 2, 0, 3, 0xff, 1, 0xff, 2, 0x01, 3, 4}),
         3,
         SampleType::U8,
         {1, 2, 3},
         {1, 2, 4}},
    };
    for (const PsdCase& c : cases) {
        SCOPED_TRACE(c.name);
        // looks_like is checked first, so a case whose signature the sniffer rejects fails here
        // and not later inside read.
        ASSERT_TRUE(image::psd::looks_like(c.file));
        const image::ReadResult result = image::psd::read(c.file);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.picture.width, 2u);
        EXPECT_EQ(result.picture.height, 1u);
        EXPECT_EQ(result.picture.channels, c.channels);
        EXPECT_EQ(result.picture.type, c.type);
        // Both pixels are checked, which catches a plane or sample order that is off by one pixel
        // as well as a wrong value.
        EXPECT_EQ(pixel(result.picture, 0, 0), c.first);
        EXPECT_EQ(pixel(result.picture, 1, 0), c.second);
    }
}

// The merged data in each case is zero bytes: the 2-byte compression word plus width times
// channels times bytes per sample. For example, 16-bit RGB needs 2 pixels times 3 channels times 2
// bytes, which is 12. The bitmap case needs a single byte for both pixels. The expected bits per
// pixel is channels times depth: 4 times 8 is 32 and 3 times 16 is 48.
TEST(PsdRead, FactsOfTheFile)
{
    std::vector<uint8_t> palette(768);
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t bits_per_pixel, palette_colours;
        bool alpha;
    } cases[] = {
        {"RGBA", psd_file(3, 8, 4, {}, std::vector<uint8_t>(2 + 8)), 32, 0, true},
        {"16-bit RGB", psd_file(3, 16, 3, {}, std::vector<uint8_t>(2 + 12)), 48, 0, false},
        {"grey and alpha", psd_file(1, 8, 2, {}, std::vector<uint8_t>(2 + 4)), 16, 0, true},
        {"indexed", psd_file(2, 8, 1, palette, std::vector<uint8_t>(2 + 2)), 8, 256, false},
        {"bitmap", psd_file(0, 1, 1, {}, std::vector<uint8_t>(2 + 1)), 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::psd::read(c.file);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.facts.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(result.facts.palette_colours, c.palette_colours);
        EXPECT_EQ(result.facts.alpha_in_file, c.alpha);
        // A PSD has no mip-maps, cube faces or slices, so every case expects zero mip-maps and a
        // single picture.
        EXPECT_EQ(result.facts.mipmaps, 0u);
        EXPECT_EQ(result.facts.layout, Layout::Single);
    }
}

TEST(PsdRead, LyingFilesFailWithTheirReason)
{
    std::vector<uint8_t> lying_section = psd_file(3, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5, 6});
    // Byte 29 is the lowest byte of the colour mode data length at offsets 26 to 29. Setting it
    // makes the length 127, far beyond the bytes that actually follow.
    lying_section[29] = 0x7f; // colour mode data far longer than the file
    std::vector<uint8_t> zero_channels = psd_file(1, 8, 1, {}, {0, 0, 1, 2});
    // Byte 13 is the low byte of the channel count at offset 12, so the count becomes 0.
    zero_channels[13] = 0;
    std::vector<uint8_t> psb = psd_file(3, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5, 6});
    // Byte 5 is the low byte of the version, so the version becomes 2, which marks a large
    // document.
    psb[5] = 2;
    // Only part of each error text is given, so the tests survive small rewording of the messages.
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason; // a part of the reason
    } cases[] = {
        {"not PSD", {'8', 'B', 'P', 'X', 0, 1}, "not a PSD"},
        {"cut header", {'8', 'B', 'P', 'S', 0, 1}, "ends inside its header"},
        {"large document", psb, "PSB"},
        {"section past the end", lying_section, "ends inside its header"},
        {"no channels", zero_channels, "size of zero"},
        {"Lab", psd_file(9, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5, 6}), "colour mode"},
        {"16-bit indexed", psd_file(2, 16, 1, std::vector<uint8_t>(768), {0, 0, 1, 2, 3, 4}), "colour mode"},
        {"RGB of two channels", psd_file(3, 8, 2, {}, {0, 0, 1, 2, 3, 4}), "fewer channels"},
        {"indexed without palette", psd_file(2, 8, 1, {}, {0, 0, 1, 2}), "ends inside its header"},
        {"ZIP", psd_file(3, 8, 3, {}, {0, 2, 1, 2, 3, 4, 5, 6}), "ZIP"},
        {"ZIP with prediction", psd_file(3, 8, 3, {}, {0, 3, 1, 2, 3, 4, 5, 6}), "ZIP"},
        {"unknown compression", psd_file(3, 8, 3, {}, {0xc0, 0x3a, 1, 2, 3, 4, 5, 6}), "no known kind"},
        {"raw rows cut", psd_file(3, 8, 3, {}, {0, 0, 1, 2, 3, 4, 5}), "ends inside its merged picture"},
        {"row table cut", psd_file(1, 8, 1, {}, {0, 1, 0}), "ends inside its merged picture"},
        {"row longer than the file", psd_file(1, 8, 1, {}, {0, 1, 0, 9, 0xff, 77}), "ends inside its merged picture"},
        {"row that ends early", psd_file(1, 8, 1, {}, {0, 1, 0, 2, 0x01, 5}), "ends inside its merged picture"},
        // No PackBits row of two pixels fits in one byte: refused before the picture is allocated.
        {"row too short to hold its pixels", psd_file(1, 8, 1, {}, {0, 1, 0, 1, 0xff, 0}),
         "ends inside its merged picture"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::psd::read(c.file);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        // A failed read must also leave no half-built samples behind.
        EXPECT_TRUE(result.picture.samples.empty());
    }
}

// ---------------------------------------------------------------- PSD write

// Runs longer than a packet, and literal stretches longer than one, in
// every row and channel.
Picture test_picture(uint32_t width, uint32_t height, uint32_t channels, SampleType type)
{
    // For x below 140, every pixel holds the same value in a given channel (200 plus the channel
    // index), which makes long repeat runs. Beyond that, the formula changes from sample to sample
    // and forces literal stretches. With 300 pixels per row, both kinds appear in every row.
    Picture picture = image::make_picture(width, height, channels, type).value();
    const size_t count = size_t{width} * height * channels;
    for (size_t i = 0; i < count; ++i) {
        // i counts samples, so dividing by channels gives the pixel index, and taking it modulo
        // width gives the column.
        const size_t x = i / channels % width;
        const uint32_t value = x < 140 ? 200 + static_cast<uint32_t>(i % channels) : (i * 37 + i / 7) % 251;
        if (type == SampleType::U8) {
            picture.samples[i] = static_cast<uint8_t>(value);
        } else if (type == SampleType::U16) {
            // Multiplying by 257 spreads an 8-bit value over 16 bits, so 200 becomes 51400. i % 3
            // then nudges the low byte so the high and low bytes differ.
            const uint16_t wide = static_cast<uint16_t>(value * 257 + (i % 3));
            std::memcpy(&picture.samples[2 * i], &wide, 2);
        } else {
            // Dividing by 250 keeps most values within 0 to 1, so 200 becomes 0.8.
            const float f = static_cast<float>(value) / 250.0f;
            std::memcpy(&picture.samples[4 * i], &f, 4);
        }
    }
    return picture;
}

uint32_t header_u16(const std::vector<uint8_t>& file, size_t at)
{
    // Reads a big-endian 16-bit header field at a byte offset of the written file.
    // header_u16(file, 12) is the channel count.
    return static_cast<uint32_t>(file[at] << 8 | file[at + 1]);
}

// Every picture is written as an RGB document. Grey becomes three channels and grey with alpha
// becomes four, which is why file_channels can differ from the picture's channel count.
TEST(PsdWrite, EveryPictureComesBackThroughTheReader)
{
    const struct {
        const char* name;
        Picture picture;
        uint32_t file_channels, depth;
    } cases[] = {
        {"8-bit RGB", test_picture(300, 3, 3, SampleType::U8), 3, 8},
        {"8-bit RGBA", test_picture(300, 3, 4, SampleType::U8), 4, 8},
        {"16-bit RGB", test_picture(300, 3, 3, SampleType::U16), 3, 16},
        {"16-bit RGBA", test_picture(300, 3, 4, SampleType::U16), 4, 16},
        {"8-bit grey", test_picture(300, 3, 1, SampleType::U8), 3, 8},
        {"16-bit grey and alpha", test_picture(300, 3, 2, SampleType::U16), 4, 16},
        {"one pixel", test_picture(1, 1, 3, SampleType::U8), 3, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::WriteResult written = image::psd::write(c.picture);
        ASSERT_TRUE(written.ok()) << written.error;
        const std::vector<uint8_t>& file = written.bytes;
        ASSERT_GT(file.size(), 40u);
        EXPECT_EQ(header_u16(file, 4), 1u); // version
        EXPECT_EQ(header_u16(file, 12), c.file_channels);
        EXPECT_EQ(header_u16(file, 22), c.depth);
        EXPECT_EQ(header_u16(file, 24), 3u); // RGB
        // An opaque picture: empty colour mode data, resources and layers, then PackBits.
        if (c.file_channels == 3) {
            // Bytes 26 to 39 are three zero 4-byte lengths, for the colour mode data, the
            // resources and the layer section. They are followed by compression word 1, PackBits.
            EXPECT_EQ(std::vector<uint8_t>(file.begin() + 26, file.begin() + 40),
                      (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
        }
        // Writing the same picture twice must give identical bytes, so the output cannot depend on
        // uninitialised memory or on anything else that varies between calls.
        EXPECT_EQ(image::psd::write(c.picture).bytes, file) << "the same picture, other bytes";

        const image::ReadResult back = image::psd::read(file);
        ASSERT_TRUE(back.ok()) << back.error;
        // The expected samples are the source picture widened to the file's channel count. The
        // read-back must match it exactly, with no loss in the 8-bit or 16-bit cases.
        const Picture expected = image::with_channels(c.picture, c.file_channels);
        EXPECT_EQ(back.picture.channels, c.file_channels);
        EXPECT_EQ(back.picture.type, c.picture.type);
        EXPECT_EQ(back.picture.width, c.picture.width);
        EXPECT_EQ(back.picture.height, c.picture.height);
        EXPECT_EQ(back.picture.samples, expected.samples);
    }
}

TEST(PsdWrite, FloatPicturesBecomeSixteenBitsAndFlatOnesPackSmall)
{
    Picture floats = image::make_picture(2, 1, 3, SampleType::F32).value();
    const float values[6] = {0.0f, 0.5f, 1.0f, -3.0f, 7.0f, 0.25f};
    std::memcpy(floats.samples.data(), values, sizeof values);
    // Floats are stored as 16-bit samples: each is clamped to 0 to 1, then scaled by 65535 and
    // rounded. So -3 gives 0 and 7 gives 65535. 0.5 gives 32767.5, which rounds to 32768, and 0.25
    // gives 16383.75, which rounds to 16384.
    const image::ReadResult back = image::psd::read(image::psd::write(floats).bytes);
    ASSERT_TRUE(back.ok()) << back.error;
    EXPECT_EQ(back.picture.type, SampleType::U16);
    EXPECT_EQ(samples_of(back.picture), (std::vector<uint32_t>{0, 32768, 65535, 0, 65535, 16384}));

    // Raw, a 1000 x 1000 RGB picture is three million bytes; flat, each row
    // is a handful of repeat packets.
    const Picture flat = image::make_picture(1000, 1000, 3).value();
    const image::WriteResult packed = image::psd::write(flat);
    ASSERT_TRUE(packed.ok());
    // PackBits repeats at most 128 bytes per packet, so a 1000-byte row needs at least eight
    // 2-byte packets. With its 2-byte row count that is 18 bytes, and 3000 channel rows come to
    // about 54000 bytes. Raw storage would be three million.
    EXPECT_LT(packed.bytes.size(), 60000u);
}

TEST(PsdWrite, PicturesPhotoshopCannotHoldAreRefused)
{
    // 30001 pixels is one more than the 30000 that a PSD, as opposed to a PSB, allows per side.
    // The write must fail rather than produce a file other readers would reject.
    EXPECT_FALSE(image::psd::write(image::make_picture(30001, 1, 3).value()).ok());
    // A default picture has no size and no samples.
    EXPECT_FALSE(image::psd::write(Picture{}).ok());
    Picture short_samples = image::make_picture(4, 4, 3).value();
    // One byte fewer than width times height times channels, so the writer must check the buffer
    // against the dimensions before reading it.
    short_samples.samples.pop_back();
    EXPECT_FALSE(image::psd::write(short_samples).ok());
}

TEST(PsdRead, EveryCutOfAFileFailsCleanly)
{
    // A 16-bit RGBA picture has a layer section as well as a merged image, so the cuts cross every
    // part of the written layout.
    const std::vector<uint8_t> whole = image::psd::write(test_picture(150, 2, 4, SampleType::U16)).bytes;
    ASSERT_TRUE(image::psd::read(whole).ok());
    // Every prefix, from empty to one byte short, must fail with a non-empty reason. No cut may be
    // accepted as a smaller picture.
    for (size_t size = 0; size < whole.size(); ++size) {
        // A copy of exactly `size` bytes, so that the sanitizer sees its end.
        const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size));
        const image::ReadResult result = image::psd::read(cut);
        EXPECT_FALSE(result.ok()) << size;
        EXPECT_FALSE(result.error.empty()) << size;
    }
}

// Literal-only colour rows and an alpha channel whose packed rows add up to
// an odd length: Pillow loses its place in such a layer unless the writer
// evens it out, and then refuses the whole file.
Picture picture_with_odd_packed_alpha()
{
    // Each colour value steps by 3 from one column to the next, wrapping in 8 bits, so no two
    // neighbours match and the colour rows are literal only. Alpha is 255 across row 0, one long
    // run. In row 1 it is 255 for three pixels and then rises with x. Packed greedily, the alpha
    // rows take 4 bytes and 2 + 251 + 2 bytes, 257 in all.
    const uint32_t width = 254, height = 2;
    Picture picture = image::make_picture(width, height, 4).value();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* pixel = &picture.samples[(size_t{y} * width + x) * 4];
            for (uint32_t c = 0; c < 3; ++c)
                pixel[c] = static_cast<uint8_t>(x * 3 + c + y + 200);
            pixel[3] = y == 0 || x < 3 ? 255 : static_cast<uint8_t>(x);
        }
    }
    return picture;
}

// Reads big-endian fields in order; past the end, `at` throws and the test fails.
struct FileCursor {
    // Only a reference is held, so the vector must outlive the cursor.
    const std::vector<uint8_t>& file;
    // The byte offset of the next read. Tests move it by hand to skip padding or to jump to a
    // section's end.
    size_t at = 0;

    // vector::at throws std::out_of_range past the end, so a cursor that overruns the file stops
    // the test and never reads stray memory.
    uint32_t u8() { return file.at(at++); }
    uint32_t u16()
    {
        // The high byte is read into its own statement because the two operands of one expression
        // have no fixed evaluation order. Writing u8() << 8 | u8() could swap the bytes.
        const uint32_t high = u8();
        return high << 8 | u8();
    }
    uint32_t u32()
    {
        // The same reasoning as in u16: the high half must be read before the low half.
        const uint32_t high = u16();
        return high << 16 | u16();
    }
    std::string text(size_t length)
    {
        std::string out;
        for (size_t i = 0; i < length; ++i)
            out.push_back(static_cast<char>(u8()));
        return out;
    }
};

// One PackBits row of `length` bytes; empty unless it decodes to exactly `row_bytes`.
std::vector<uint8_t> unpack(FileCursor& cursor, size_t length, size_t row_bytes)
{
    // end marks where this row's packed bytes stop. The loop may run past it if the last packet
    // claims more bytes than are left, and the check at the return catches that.
    const size_t end = cursor.at + length;
    std::vector<uint8_t> row;
    while (cursor.at < end) {
        const int8_t head = static_cast<int8_t>(cursor.u8());
        // A non-negative header n copies the next n + 1 bytes as they are. 0x01 copies two.
        if (head >= 0) {
            for (int i = 0; i <= head; ++i)
                row.push_back(static_cast<uint8_t>(cursor.u8()));
        } else if (head != -128) {
            // A negative header h, other than -128, repeats the next byte 1 - h times. 0xff is -1
            // and gives two copies; 0x81 is -127 and gives 128 copies.
            row.insert(row.end(), static_cast<size_t>(1 - head), static_cast<uint8_t>(cursor.u8()));
        }
    }
    // The result is empty if the packets overran the stated length or decoded to the wrong width.
    // The caller's size assertion then fails on that row.
    return cursor.at == end && row.size() == row_bytes ? row : std::vector<uint8_t>{};
}

// The version resource (1057) must say the merged image is not the layers'
// composite, or ImageMagick unblends its colours from white; it reads the
// flag only when at least 16 bytes of resources follow.
void expect_merged_image_not_a_composite(FileCursor& cursor)
{
    // The resources are a run of blocks, each being "8BIM", a 16-bit id, a Pascal name, a 32-bit
    // length and data padded to an even length. This walk checks that every block is well formed
    // and that the blocks fill the section exactly.
    const uint32_t resources = cursor.u32();
    const size_t end = cursor.at + resources;
    // If no block has id 1057, version_end stays at end. The final check then sees 0 bytes after
    // it and fails.
    size_t version_end = end;
    while (cursor.at < end) {
        EXPECT_EQ(cursor.text(4), "8BIM");
        const uint32_t id = cursor.u16();
        // An empty Pascal name is its zero length byte plus one pad byte, which keeps the name
        // even.
        cursor.at += 2; // empty name
        const uint32_t length = cursor.u32();
        if (id == 1057) {
            // The version resource's data starts with a 4-byte version number. The byte after it
            // is the flag that says whether real merged data is present, and it must be 0.
            EXPECT_EQ(cursor.file.at(cursor.at + 4), 0u);
            version_end = cursor.at + length;
        }
        // The data is padded to an even length, so an odd length of 5 advances by 6.
        cursor.at += length + length % 2;
    }
    EXPECT_EQ(cursor.at, end);
    EXPECT_GE(end - version_end, 16u) << "no version resource, or too few bytes after it";
}

TEST(PsdWrite, PicturesWithAlphaAreOneTransparentLayerOverTheMergedImage)
{
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"8-bit RGBA", test_picture(300, 3, 4, SampleType::U8)},
        {"16-bit grey and alpha", test_picture(300, 3, 2, SampleType::U16)},
        {"one pixel", test_picture(1, 1, 4, SampleType::U8)},
        {"alpha of odd packed length", picture_with_odd_packed_alpha()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& picture = c.picture;
        const std::vector<uint8_t> file = image::psd::write(picture).bytes;
        const std::vector<uint32_t> rgba = samples_of(image::with_channels(picture, 4));
        const uint32_t sample_bytes = picture.type == SampleType::U8 ? 1 : 2;
        // The cursor starts at offset 26, the colour mode data length, right after the fixed
        // header.
        FileCursor cursor{file, 26};
        EXPECT_EQ(cursor.u32(), 0u); // colour mode data
        expect_merged_image_not_a_composite(cursor);

        // The section length counts everything up to the merged image, so merged_at is where the
        // merged image's compression word must be.
        const uint32_t section = cursor.u32();
        const size_t merged_at = cursor.at + section;
        const uint32_t info = cursor.u32();
        EXPECT_EQ(info % 2, 0u);
        // The 8 bytes are the layer info's own 4-byte length field plus the 4-byte length of an
        // empty global mask.
        EXPECT_EQ(section, info + 8) << "one layer info and an empty global mask";
        EXPECT_EQ(cursor.u16(), 0xffffu) << "-1: one layer, its transparency the merged alpha";
        // The layer's bounds are top, left, bottom and right, so it covers the whole canvas.
        EXPECT_EQ(std::vector<uint32_t>({cursor.u32(), cursor.u32(), cursor.u32(), cursor.u32()}),
                  std::vector<uint32_t>({0, 0, picture.height, picture.width}));
        // The layer must have exactly four channels. Without that, the four-entry table read below
        // would misparse everything after it.
        ASSERT_EQ(cursor.u16(), 4u);
        std::vector<uint32_t> ids, lengths;
        // Each channel record is a 16-bit id and a 32-bit length of that channel's data.
        for (int i = 0; i < 4; ++i) {
            ids.push_back(cursor.u16());
            lengths.push_back(cursor.u32());
        }
        // -1 is the layer's transparency, followed by red, green and blue. The data blocks later
        // appear in this same order.
        EXPECT_EQ(ids, (std::vector<uint32_t>{0xffff, 0, 1, 2}));
        EXPECT_EQ(cursor.text(8), "8BIMnorm");
        EXPECT_EQ(cursor.u8(), 255u); // opacity
        cursor.u8();                  // clipping
        EXPECT_EQ(cursor.u8() & 2, 0u) << "hidden";
        cursor.u8();
        // The extra data holds the layer mask data, the blending ranges and the name, and
        // extra_end bounds all three.
        const uint32_t extra = cursor.u32();
        const size_t extra_end = cursor.at + extra;
        EXPECT_EQ(cursor.u32(), 0u); // mask
        EXPECT_EQ(cursor.u32(), 0u); // blending ranges
        const size_t name_at = cursor.at;
        // The name is a Pascal string, a length byte followed by that many characters.
        EXPECT_EQ(cursor.text(cursor.u8()), "Layer 1");
        EXPECT_EQ((extra_end - name_at) % 4, 0u) << "the name is padded to 4 bytes";
        EXPECT_LT(extra_end - cursor.at, 4u);
        cursor.at = extra_end;

        // Each row unpacks to width times the sample size, so a 300-pixel 16-bit row is 600 bytes.
        const size_t row_bytes = size_t{picture.width} * sample_bytes;
        for (size_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const size_t channel_end = cursor.at + lengths[i];
            EXPECT_EQ(lengths[i] % 2, 0u) << "Pillow misreads the channels after an odd one";
            EXPECT_EQ(cursor.u16(), 1u); // PackBits
            std::vector<uint32_t> row_lengths;
            for (uint32_t y = 0; y < picture.height; ++y)
                row_lengths.push_back(cursor.u16());
            // Channel id -1 is alpha, which sits at index 3 of each RGBA pixel. Ids 0 to 2 are
            // used directly.
            const uint32_t plane = ids[i] == 0xffff ? 3 : ids[i];
            for (uint32_t y = 0; y < picture.height; ++y) {
                const std::vector<uint8_t> row = unpack(cursor, row_lengths[y], row_bytes);
                ASSERT_EQ(row.size(), row_bytes) << "row " << y;
                for (uint32_t x = 0; x < picture.width; ++x) {
                    // 16-bit samples are stored big-endian in the file, high byte first.
                    const uint32_t value = sample_bytes == 1 ? row[x] : uint32_t{row[2 * x]} << 8 | row[2 * x + 1];
                    ASSERT_EQ(value, rgba[(size_t{y} * picture.width + x) * 4 + plane]) << x << ", " << y;
                }
            }
            // The channel's stated length must match exactly the bytes its compression word, row
            // counts and rows used.
            EXPECT_EQ(cursor.at, channel_end);
        }
        // After the channels the layer info is padded to an even length, so one byte is skipped
        // when the offset is odd.
        cursor.at += cursor.at % 2;
        EXPECT_EQ(cursor.u32(), 0u); // global mask
        EXPECT_EQ(cursor.at, merged_at);
        EXPECT_EQ(header_u16(file, merged_at), 1u); // the merged image, PackBits
    }
}

bool have_imagemagick()
{
    // std::system returns 0 when the shell ran the command and it exited with status 0. Any
    // failure to find or run it counts as not installed.
    return std::system("convert -version >/dev/null 2>&1") == 0;
}

// Python with Pillow, where one is installed.
std::string pillow_python()
{
    // The bare name found on PATH is tried first, then the usual fixed path. The first interpreter
    // that can import PIL is used.
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        const std::string probe = std::string(python) + " -c 'import PIL' >/dev/null 2>&1";
        if (std::system(probe.c_str()) == 0)
            return python;
    }
    return {};
}

// Runs a shell command and collects all of its standard output. The command's exit status is not
// examined, so a failing tool shows up as short or empty output. A failed popen also gives empty
// output.
std::vector<uint8_t> run_and_read(const std::string& command)
{
    std::vector<uint8_t> out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return out;
    uint8_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    pclose(pipe);
    return out;
}

std::vector<uint32_t> big_endian_values(const std::vector<uint8_t>& bytes, uint32_t sample_bytes)
{
    std::vector<uint32_t> values;
    // Any trailing partial sample is dropped, so output of odd length cannot read past the end.
    for (size_t i = 0; i + sample_bytes <= bytes.size(); i += sample_bytes)
        values.push_back(sample_bytes == 1 ? bytes[i] : uint32_t{bytes[i]} << 8 | bytes[i + 1]);
    return values;
}

// ImageMagick builds its picture of a file with transparency from the layer,
// which leaves no colour under a fully transparent pixel: there, alpha alone
// is compared.
void expect_same_rgba_within_one(const std::vector<uint32_t>& got, const std::vector<uint32_t>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        // i / 4 * 4 + 3 is the alpha sample of the pixel that holds sample i. Sample 6, for
        // example, is pixel 1's blue, and its alpha is sample 7.
        const bool hidden_colour = i % 4 != 3 && expected[i / 4 * 4 + 3] == 0;
        if (!hidden_colour) {
            // The difference is taken in int64_t, so a got value smaller than expected gives a
            // negative number rather than wrapping, and a difference of one step is allowed.
            ASSERT_LE(std::abs(static_cast<int64_t>(got[i]) - expected[i]), 1) << "sample " << i;
        }
    }
}

TEST(PsdWrite, ImageMagickAndPillowReadTheSamePicture)
{
    const bool imagemagick = have_imagemagick();
    const std::string python = pillow_python();
    // The test is skipped only when neither tool is present. With one tool, the checks for that
    // tool still run.
    if (!imagemagick && python.empty())
        GTEST_SKIP() << "neither ImageMagick nor python3 with Pillow";
    const struct {
        const char* name;
        Picture picture;
    } cases[] = {
        {"8-bit RGB", test_picture(300, 3, 3, SampleType::U8)},
        {"8-bit RGBA", test_picture(300, 3, 4, SampleType::U8)},
        {"8-bit grey and alpha", test_picture(300, 3, 2, SampleType::U8)},
        {"alpha of odd packed length", picture_with_odd_packed_alpha()},
        // Pillow reads no 16-bit PSD.
        {"16-bit RGB", test_picture(300, 3, 3, SampleType::U16)},
        {"16-bit RGBA", test_picture(300, 3, 4, SampleType::U16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool alpha = c.picture.has_alpha_channel();
        const uint32_t depth = c.picture.type == SampleType::U8 ? 8 : 16;
        const std::vector<uint32_t> rgba = samples_of(image::with_channels(c.picture, 4));
        // The process id in the name keeps parallel test processes from writing to the same
        // temporary file.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("skarvel_psd_" + std::to_string(::getpid()) + ".psd");
        {
            const std::vector<uint8_t> bytes = image::psd::write(c.picture).bytes;
            // The stream lives in its own block, so it is closed and flushed before an outside
            // program opens the path.
            std::ofstream file(path, std::ios::binary);
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        if (imagemagick) {
            // The merged picture is the first of ImageMagick's frames.
            const std::string frame = "'" + path.string() + "[0]'";
            const std::vector<uint8_t> facts =
                run_and_read("identify -format '%[channels] %z' " + frame + " 2>/dev/null");
            EXPECT_EQ(std::string(facts.begin(), facts.end()),
                      std::string(alpha ? "srgba " : "srgb ") + std::to_string(depth));
            // The tool writes raw interleaved RGBA at the file's depth, most significant byte
            // first, which big_endian_values then decodes.
            const std::vector<uint8_t> out = run_and_read("convert " + frame + " -depth " + std::to_string(depth) +
                                                          " -endian MSB rgba:- 2>/dev/null");
            expect_same_rgba_within_one(big_endian_values(out, depth / 8), rgba);
        }
        // The check uses depth because Pillow does not read 16-bit PSD files at all.
        if (!python.empty() && depth == 8) {
            const std::string script =
                "import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                "sys.stdout.buffer.write(im.mode.encode() + b'|' + im.convert('RGBA').tobytes())";
            const std::vector<uint8_t> out =
                run_and_read(python + " -c \"" + script + "\" " + path.string() + " 2>/dev/null");
            const std::string mode = alpha ? "RGBA|" : "RGB|";
            ASSERT_GE(out.size(), mode.size());
            EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(mode.size())), mode);
            // After the mode prefix, each byte is one 8-bit sample. Pillow's pixels must equal the
            // source exactly, with no tolerance.
            EXPECT_EQ(std::vector<uint32_t>(out.begin() + static_cast<std::ptrdiff_t>(mode.size()), out.end()), rgba);
        }
        std::filesystem::remove(path);
    }
}

// ---------------------------------------------------------------- DDS

using dds_test::Dx10;
using dds_test::Legacy;

Legacy legacy(uint32_t width, uint32_t height)
{
    // Only the size is set. Every other header field keeps the default from Legacy.
    Legacy h;
    h.width = width;
    h.height = height;
    return h;
}

// The header is taken by value, so calls can be chained onto legacy() without changing the
// caller's copy.
Legacy with_masks(Legacy h, uint32_t pf_flags, uint32_t bit_count, std::array<uint32_t, 4> masks)
{
    h.pf_flags = pf_flags;
    h.bit_count = bit_count;
    for (int i = 0; i < 4; ++i)
        h.masks[i] = masks[i];
    return h;
}

Legacy with_fourcc(Legacy h, const char* fourcc)
{
    h.fourcc = fourcc;
    return h;
}

// Flags of the DDS pixel format: RGB masks are valid (0x40), the alpha mask is valid (0x1), and
// luminance is in the first mask (0x20000).
constexpr uint32_t kRgb = 0x40, kAlphaPixels = 0x1, kLuminance = 0x20000;

// A BC4 block of one value (both endpoints, every index 0).
std::vector<uint8_t> bc4_block(uint8_t value)
{
    // Two endpoint bytes are followed by six bytes of 3-bit indices. With every index 0, each of
    // the 16 texels takes the first endpoint.
    return {value, value, 0, 0, 0, 0, 0, 0};
}

struct DdsCase {
    const char* name;
    std::vector<uint8_t> file;
    uint32_t channels;
    std::vector<uint32_t> first, second;
};

TEST(DdsPicture, GreyTexturesStayGreyAndAlphaStaysOnlyWhereUsed)
{
    // A palette of 256 four-byte entries, red, green, blue and alpha in that order. Entry 7 is set
    // and entry 0 stays all zero.
    std::vector<uint8_t> palette(1024);
    palette[7 * 4] = 200;
    palette[7 * 4 + 1] = 100;
    palette[7 * 4 + 2] = 50;
    palette[7 * 4 + 3] = 25;
    std::vector<uint8_t> palette_file = palette;
    // After the palette come the two pixels' 8-bit indices, 7 and then 0.
    palette_file.push_back(7);
    palette_file.push_back(0);
    // Opaque blue and half-transparent red in DXT1's two colours; 3 is see-through black.
    const std::vector<uint8_t> dxt1_opaque = {0x1f, 0x00, 0x00, 0xf8, 0x04, 0, 0, 0};
    // The DXT1 block's two little-endian 565 colours are 0x001f (full blue) and 0xf800 (full red).
    // The index byte 0x04 gives texel 0 index 0 and texel 1 index 1. No texel uses index 3, so the
    // result has no alpha. 0x20 as a pixel format flag marks 8-bit palette indices. In the
    // A8R8G8B8 cases the bytes 3, 2, 1, 128 form the little-endian word 0x80010203, so red is 1,
    // green 2, blue 3 and alpha 128.
    const DdsCase cases[] = {
        {"ATI1", dds_test::file(with_fourcc(legacy(2, 1), "ATI1"), bc4_block(90)), 1, {90}, {90}},
        {"BC4_UNORM", dds_test::file(legacy(2, 1), Dx10{80}, bc4_block(91)), 1, {91}, {91}},
        {"R8_UNORM", dds_test::file(legacy(2, 1), Dx10{61}, {10, 250}), 1, {10}, {250}},
        {"R16_UNORM", dds_test::file(legacy(2, 1), Dx10{56}, {0xff, 0xff, 0, 0}), 1, {255}, {0}},
        {"L8", dds_test::file(with_masks(legacy(2, 1), kLuminance, 8, {0xff, 0, 0, 0}), {10, 250}), 1, {10}, {250}},
        {"A8L8",
         dds_test::file(with_masks(legacy(2, 1), kLuminance | kAlphaPixels, 16, {0xff, 0, 0, 0xff00}),
                        {10, 20, 250, 255}),
         2,
         {10, 20},
         {250, 255}},
        {"A8L8 opaque",
         dds_test::file(with_masks(legacy(2, 1), kLuminance | kAlphaPixels, 16, {0xff, 0, 0, 0xff00}),
                        {10, 255, 250, 255}),
         1,
         {10},
         {250}},
        {"A8R8G8B8 see-through",
         dds_test::file(with_masks(legacy(2, 1), kRgb | kAlphaPixels, 32, {0xff0000, 0xff00, 0xff, 0xff000000}),
                        {3, 2, 1, 128, 6, 5, 4, 255}),
         4,
         {1, 2, 3, 128},
         {4, 5, 6, 255}},
        {"A8R8G8B8 opaque",
         dds_test::file(with_masks(legacy(2, 1), kRgb | kAlphaPixels, 32, {0xff0000, 0xff00, 0xff, 0xff000000}),
                        {3, 2, 1, 255, 6, 5, 4, 255}),
         3,
         {1, 2, 3},
         {4, 5, 6}},
        {"DXT1 opaque", dds_test::file(with_fourcc(legacy(2, 1), "DXT1"), dxt1_opaque), 3, {0, 0, 255}, {255, 0, 0}},
        // A BC5 SNORM block of 0 and 127: red the middle, green full, blue the signed zero.
        {"BC5_SNORM",
         dds_test::file(legacy(2, 1), Dx10{84}, {0, 0, 0, 0, 0, 0, 0, 0, 127, 127, 0, 0, 0, 0, 0, 0}),
         3,
         {128, 255, 128},
         {128, 255, 128}},
        {"BC5_UNORM",
         dds_test::file(legacy(2, 1), Dx10{83}, {9, 9, 0, 0, 0, 0, 0, 0, 99, 99, 0, 0, 0, 0, 0, 0}),
         3,
         {9, 99, 0},
         {9, 99, 0}},
        {"palette",
         dds_test::file(with_masks(legacy(2, 1), 0x20, 8, {0, 0, 0, 0}), palette_file),
         4,
         {200, 100, 50, 25},
         {0, 0, 0, 0}},
        // An 8-bit luminance file whose masks say the top byte of 32 bits.
        {"luminance masked in a top byte",
         dds_test::file(with_masks(legacy(2, 1), kLuminance, 8, {0xff000000, 0xff000000, 0xff000000, 0}), {33, 44}),
         1,
         {33},
         {44}},
        // Array size and resource dimension left at zero by the writer.
        {"DX10 array size of zero",
         dds_test::file(legacy(2, 1), Dx10{71, 0, 0, 0}, dxt1_opaque),
         3,
         {0, 0, 255},
         {255, 0, 0}},
    };
    for (const DdsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The DXGI numbers used in these cases are standard: 80 is BC4_UNORM, 61 R8_UNORM, 56
        // R16_UNORM, 84 BC5_SNORM, 83 BC5_UNORM and 71 BC1_UNORM.
        ASSERT_TRUE(image::dds::looks_like(c.file));
        const image::ReadResult result = image::dds::read(c.file);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.picture.width, 2u);
        EXPECT_EQ(result.picture.height, 1u);
        // Every case gives 8-bit samples, even R16, whose 0xffff becomes 255.
        EXPECT_EQ(result.picture.type, SampleType::U8);
        // The channel count shows whether alpha is kept. A8L8 and A8R8G8B8 keep it only when some
        // pixel is below 255.
        EXPECT_EQ(result.picture.channels, c.channels);
        EXPECT_EQ(pixel(result.picture, 0, 0), c.first);
        EXPECT_EQ(pixel(result.picture, 1, 0), c.second);
    }
}

TEST(DdsPicture, FactsOfTheTexture)
{
    // An 8 x 4 DXT5 level is two 16-byte blocks. The smaller levels (4 x 2, 2 x 1 and 1 x 1) take
    // one block each, hence 16 * 2 + 16 * 3 bytes. mip_count counts the top level too, so 3
    // mip-maps are expected.
    Legacy mipmapped = with_fourcc(legacy(8, 4), "DXT5");
    mipmapped.mip_count = 4;
    Legacy cube = with_masks(legacy(1, 1), kRgb, 32, {0xff0000, 0xff00, 0xff, 0});
    // 0x200 marks a cube map and 0xfc00 sets all six face bits, so six 4-byte faces follow.
    cube.caps2 = 0x200 | 0xfc00;
    Legacy volume = with_masks(legacy(1, 1), kLuminance, 8, {0xff, 0, 0, 0});
    volume.depth = 3;
    // 0x200000 marks a volume texture of depth 3, which at one byte per texel is 3 bytes.
    volume.caps2 = 0x200000;
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        uint32_t mipmaps;
        Layout layout;
        bool srgb;
        uint32_t bits_per_pixel, palette_colours;
        bool alpha_in_file;
    } cases[] = {
        {"DXT5 with mip-maps", dds_test::file(mipmapped, std::vector<uint8_t>(16 * 2 + 16 * 3)), 3, Layout::Single,
         false, 8, 0, true},
        {"DXT1", dds_test::file(with_fourcc(legacy(4, 4), "DXT1"), std::vector<uint8_t>(8)), 0, Layout::Single, false,
         4, 0, true},
        {"ATI1", dds_test::file(with_fourcc(legacy(4, 4), "ATI1"), std::vector<uint8_t>(8)), 0, Layout::Single, false,
         4, 0, false},
        {"BC7 sRGB", dds_test::file(legacy(4, 4), Dx10{99}, std::vector<uint8_t>(16)), 0, Layout::Single, true, 8, 0,
         true},
        {"cube map", dds_test::file(cube, std::vector<uint8_t>(6 * 4)), 0, Layout::CubeMap, false, 32, 0, false},
        {"array", dds_test::file(legacy(1, 1), Dx10{29, 3, 0, 3}, std::vector<uint8_t>(3 * 4)), 0, Layout::Array, true,
         32, 0, true},
        {"one-slice array", dds_test::file(legacy(1, 1), Dx10{28, 3, 0, 1}, std::vector<uint8_t>(4)), 0, Layout::Single,
         false, 32, 0, true},
        {"volume", dds_test::file(volume, std::vector<uint8_t>(3)), 0, Layout::Volume, false, 8, 0, false},
        {"palette", dds_test::file(with_masks(legacy(1, 1), 0x20, 8, {}), std::vector<uint8_t>(1025)), 0,
         Layout::Single, false, 8, 256, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::dds::read(c.file);
        ASSERT_TRUE(result.ok()) << result.error;
        EXPECT_EQ(result.facts.mipmaps, c.mipmaps);
        EXPECT_EQ(result.facts.layout, c.layout);
        EXPECT_EQ(result.picture.srgb, c.srgb);
        EXPECT_EQ(result.facts.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(result.facts.palette_colours, c.palette_colours);
        EXPECT_EQ(result.facts.alpha_in_file, c.alpha_in_file);
    }
}

TEST(DdsPicture, RefusedFilesSayWhy)
{
    // A 4 x 4 DXT1 texture is exactly one 8-byte block, so the copy without its last byte cuts
    // into the first picture.
    const std::vector<uint8_t> whole = dds_test::file(with_fourcc(legacy(4, 4), "DXT1"), std::vector<uint8_t>(8));
    const std::vector<uint8_t> cut(whole.begin(), whole.end() - 1);
    // The PNG signature, which the DDS sniffer must reject.
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_FALSE(image::dds::looks_like(png));
    const struct {
        const char* name;
        std::vector<uint8_t> file;
        const char* reason;
    } cases[] = {
        {"not DDS", png, "not a DDS"},
        {"cut", cut, "ends before its first picture"},
        {"cut header", std::vector<uint8_t>(whole.begin(), whole.begin() + 60), "ends inside its header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const image::ReadResult result = image::dds::read(c.file);
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.reason), std::string::npos) << result.error;
        EXPECT_TRUE(result.picture.samples.empty());
    }
}

} // namespace
