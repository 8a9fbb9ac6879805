// Round trips through the library, and its files as Pillow reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <string>

#include "lib_test_support.h"
#include "skarvel/texture.h"

namespace {

using lib_test::ScratchFolder;
using skarvel::BlockFormat;

// One row per block format: decode_blocks must give exactly decoded_channels, and after widening
// to RGBA the first `compared` channels must reach least_psnr against the source.
struct BlockCase {
    BlockFormat format;
    uint32_t decoded_channels; // of the decoded picture: as a DDS file of the format reads
    uint32_t compared;         // channels whose error is measured
    double least_psnr;         // the format's usual error on the pattern, less about 2 dB
};

// BC4 and BC5 keep one and two channels of the source; BC1 without alpha
// reads opaque; the others keep the pattern's alpha. BC1a's transparent
// texels are black, so its colour is measured against a source black
// where alpha is below half.
constexpr BlockCase kBlockCases[] = {
    {BlockFormat::bc1, 3, 3, 30.0}, {BlockFormat::bc1a, 4, 3, 30.0}, {BlockFormat::bc2, 4, 4, 31.0},
    {BlockFormat::bc3, 4, 4, 31.5}, {BlockFormat::bc4, 1, 1, 36.5},  {BlockFormat::bc5, 3, 2, 36.5},
    {BlockFormat::bc7, 4, 4, 33.5},
};

// Works on a copy and zeroes all four samples of each RGBA texel whose alpha is below 128, so
// alpha 127 becomes 0,0,0,0 while 128 is kept; it assumes four channels.
skarvel::Picture black_where_transparent(skarvel::Picture picture)
{
    for (size_t i = 0; i < picture.samples.size(); i += 4) {
        if (picture.samples[i + 3] < 128) {
            std::fill_n(&picture.samples[i], 4, 0);
        }
    }
    return picture;
}

TEST(LibraryRoundTrip, DecodeOfEncodeStaysWithinEachFormatsUsualError)
{
    // 29x19 is no multiple of 4, so partial blocks lie on the right and bottom edges.
    const skarvel::Picture source = lib_test::pattern(29, 19, 4, 3);
    for (const BlockCase& c : kBlockCases) {
        SCOPED_TRACE(std::string(skarvel::block_format_name(c.format)));
        const skarvel::Result<std::vector<uint8_t>> blocks = skarvel::encode_blocks(source.view(), c.format);
        ASSERT_TRUE(blocks) << blocks.error().message;
        const skarvel::Result<skarvel::Picture> decoded = skarvel::decode_blocks(*blocks, c.format, 29, 19);
        ASSERT_TRUE(decoded) << decoded.error().message;
        EXPECT_EQ(decoded->width, 29u);
        EXPECT_EQ(decoded->height, 19u);
        ASSERT_EQ(decoded->channels, c.decoded_channels);
        // Both arms give a temporary, the other arm copying source, and the const reference keeps
        // it alive for the rest of the loop body.
        const skarvel::Picture& expected = c.format == BlockFormat::bc1a ? black_where_transparent(source) : source;
        // rgba lines the one-, three- or four-channel decode up with the four-channel source, so
        // bc5's third channel is simply left out of the two compared.
        EXPECT_GE(lib_test::psnr(expected, lib_test::rgba(*decoded), c.compared), c.least_psnr);
    }
}

TEST(LibraryRoundTrip, Bc1aKeepsTransparentTexelsAndBc1DropsAlpha)
{
    // Texel (0,0) lies in the transparent left quarter, so its alpha at samples[3] shows what each
    // format kept.
    const skarvel::Picture source = lib_test::pattern(16, 16, 4, 4); // left quarter transparent
    for (const BlockFormat format : {BlockFormat::bc1, BlockFormat::bc1a}) {
        const skarvel::Result<skarvel::Picture> decoded =
            skarvel::decode_blocks(skarvel::encode_blocks(source.view(), format).value(), format, 16, 16);
        ASSERT_TRUE(decoded);
        const skarvel::Picture rgba = lib_test::rgba(*decoded);
        // bc1 decodes to three channels, which rgba makes opaque 255; bc1a keeps the 0.
        EXPECT_EQ(rgba.samples[3], format == BlockFormat::bc1a ? 0 : 255) << skarvel::block_format_name(format);
    }
}

TEST(LibraryRoundTrip, WriteDdsThenReadImageGivesThePictureAndItsFacts)
{
    // Each case names a format as the command line would and a level count where 0 asks for the
    // whole chain, then gives what the reader must report back.
    struct Case {
        const char* name;
        const char* format; // as skarvel-cli's --dds-format
        int levels;
        const char* surface; // as the reader names it
        uint32_t bits_per_pixel;
        bool dx10;
        int most_difference; // per sample, against the source
    } cases[] = {
        {"uncompressed", "a8r8g8b8", 0, "A8R8G8B8", 32, false, 0},
        {"rgba bytes in a DX10 header", "R8G8B8A8_UNORM", 1, "R8G8B8A8_UNORM", 32, true, 0},
        {"bc3", "dxt5", 0, "DXT5", 8, false, 40},
        {"bc7 sRGB", "BC7_UNORM_SRGB", 3, "BC7_UNORM_SRGB", 8, true, 40},
    };
    const skarvel::Picture source = lib_test::pattern(32, 16, 4, 2);
    ScratchFolder scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skarvel::DdsWriteOptions options;
        // choose_format also sets srgb and dx10 from the name, and the facts are checked against
        // those choices.
        ASSERT_TRUE(skarvel::choose_format(options, c.format));
        options.mip_levels = c.levels;
        const std::filesystem::path path = scratch.file(std::string(c.name) + ".dds");
        const skarvel::Result<void> written = skarvel::write_dds_file(source, path, options);
        ASSERT_TRUE(written) << written.error().message;

        const skarvel::Result<skarvel::Image> read = skarvel::load_image(path);
        ASSERT_TRUE(read) << read.error().message;
        const skarvel::ImageFacts& facts = read->facts;
        EXPECT_EQ(facts.type, skarvel::FileType::dds);
        EXPECT_EQ(facts.surface_format, c.surface);
        EXPECT_EQ(facts.bits_per_pixel, c.bits_per_pixel);
        EXPECT_EQ(facts.dx10_header, c.dx10);
        // 0 levels means the full chain: 32x16, 16x8, 8x4, 4x2, 2x1 and 1x1 make six.
        EXPECT_EQ(facts.mip_levels, c.levels == 0 ? 6u : uint32_t(c.levels));
        EXPECT_EQ(facts.srgb, options.srgb);
        ASSERT_EQ(read->picture.channels, 4u);
        // Uncompressed formats must come back exact, block formats within 40 per sample.
        EXPECT_LE(lib_test::max_difference(source, read->picture), c.most_difference);
        // The same bytes from memory, and the facts alone.
        const skarvel::Result<skarvel::Picture> from_memory = skarvel::read_image(lib_test::read_bytes(path));
        ASSERT_TRUE(from_memory);
        // Memory and file readers must agree sample for sample, and image_info alone must report
        // the same surface format.
        EXPECT_EQ(from_memory->samples, read->picture.samples);
        EXPECT_EQ(skarvel::image_info(path)->surface_format, c.surface);
    }
}

// Pillow's DDS reader, an implementation of its own, decodes the files
// the library writes to the pixels our reader gives.
TEST(LibraryRoundTrip, PillowReadsTheFilesAsOurReaderDoes)
{
    const skarvel::Picture source = lib_test::pattern(24, 16, 4, 8);
    ScratchFolder scratch;
    for (const char* format : {"a8r8g8b8", "dxt1", "dxt3", "dxt5", "bc7"}) {
        SCOPED_TRACE(format);
        skarvel::DdsWriteOptions options;
        ASSERT_TRUE(skarvel::choose_format(options, format));
        const std::filesystem::path path = scratch.file(std::string(format) + ".dds");
        ASSERT_TRUE(skarvel::write_dds_file(source, path, options));
        const std::filesystem::path raw = scratch.file(std::string(format) + ".rgba");
        const std::string command =
            std::string(LIB_TEST_PYTHON) + " " + PILLOW_RGBA_SCRIPT + " '" + path.string() + "' '" + raw.string() + "'";
        // popen runs the command through the shell; the first printed line is read before pclose,
        // which gives the script's exit status.
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[64] = {};
        const bool printed = std::fgets(line, sizeof line, pipe) != nullptr;
        ASSERT_EQ(pclose(pipe), 0) << command;
        ASSERT_TRUE(printed);
        // The script must report the sides it read before its raw RGBA bytes are used.
        EXPECT_EQ(std::string(line), "24 16\n");

        // Keeps the source's sides and channels and swaps in Pillow's bytes, so the size check
        // catches a decode of another shape.
        skarvel::Picture pillow = source;
        pillow.samples = lib_test::read_bytes(raw);
        ASSERT_EQ(pillow.samples.size(), source.samples.size());
        const skarvel::Picture ours = lib_test::rgba(skarvel::read_image(path).value());
        // Decoders may round the interpolated colours differently by one.
        EXPECT_LE(lib_test::max_difference(ours, pillow), 1);
        // Pillow's decode must also stay close to the source in the three colour channels.
        EXPECT_GE(lib_test::psnr(source, pillow, 3), 30.0);
    }
}

TEST(LibraryRoundTrip, FailedWriteLeavesTheEarlierFileAndNoTemporaryFile)
{
    ScratchFolder scratch;
    const std::filesystem::path path = scratch.file("kept.dds");
    // Three bytes that a refused write must leave in place.
    lib_test::write_bytes(path, {'o', 'l', 'd'});
    skarvel::DdsWriteOptions cube;
    cube.format = skarvel::SurfaceFormat::bc1;
    cube.cube = true; // of a picture that is no strip of six faces
    const skarvel::Result<void> written = skarvel::write_dds_file(lib_test::pattern(20, 16, 3), path, cube);
    // The 20x16 picture is no strip of six faces, so the write is refused; the old bytes stay and
    // the folder holds no other file.
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().code, skarvel::Error::Code::not_a_cube_strip);
    EXPECT_EQ(lib_test::read_bytes(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"kept.dds"});

    // Default options succeed and replace the file with exactly the bytes the in-memory writer
    // gives, again leaving no other file behind.
    const skarvel::Result<void> replaced = skarvel::write_dds_file(lib_test::pattern(20, 16, 3), path);
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(lib_test::read_bytes(path), skarvel::write_dds(lib_test::pattern(20, 16, 3)).value());
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"kept.dds"});
}

TEST(LibraryRoundTrip, StreamedFileComesInPiecesAndStopsWithItsSink)
{
    const skarvel::Picture picture = lib_test::pattern(64, 64, 4, 3);
    const skarvel::PictureView view = picture.view();
    std::vector<uint8_t> streamed;
    int pieces = 0;
    // The sink receives the file piece by piece and returns whether writing may go on; the pieces
    // joined must equal the in-memory file.
    const skarvel::Result<void> whole = skarvel::write_dds(view, {}, [&](std::span<const uint8_t> bytes) {
        streamed.insert(streamed.end(), bytes.begin(), bytes.end());
        ++pieces;
        return true;
    });
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(streamed, skarvel::write_dds(picture).value());
    // 64x64 halves to a chain of seven levels, 64 down to 1.
    EXPECT_GT(pieces, 7); // magic, header, then each of the chain's seven levels

    int calls = 0;
    const skarvel::Result<void> stopped =
        skarvel::write_dds(view, {}, [&](std::span<const uint8_t>) { return ++calls < 2; });
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().code, skarvel::Error::Code::io);
    EXPECT_EQ(calls, 2);

    // An empty sink is refused as an invalid argument before anything is written.
    const skarvel::Result<void> nowhere = skarvel::write_dds(view, {}, skarvel::ByteSink{});
    ASSERT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code, skarvel::Error::Code::invalid_argument);
}

TEST(LibraryRoundTrip, MipChainKeepsTheChannelCountAndHalvesToOne)
{
    // Sides of 9x4 halve unevenly, and the single channel must survive every level.
    const skarvel::Picture grey = lib_test::pattern(9, 4, 1, 3);
    skarvel::MipOptions options;
    const skarvel::Result<std::vector<skarvel::Picture>> chain = skarvel::make_mip_chain(grey, options);
    ASSERT_TRUE(chain) << chain.error().message;
    ASSERT_EQ(chain->size(), 4u); // 9x4, 4x2, 2x1, 1x1
    // Level 0 is the source unchanged.
    EXPECT_EQ(chain->front().samples, grey.samples);
    EXPECT_EQ(chain->back().width * chain->back().height * chain->back().channels, 1u);
    // levels caps the chain at that many, the source counting as the first.
    options.levels = 2;
    EXPECT_EQ(skarvel::make_mip_chain(grey, options)->size(), 2u);
}

} // namespace
