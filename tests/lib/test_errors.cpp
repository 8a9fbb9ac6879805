// Failures come back as values with a code and a sentence; names parse as
// the command line spells them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib_test_support.h"
#include "skarvel/texture.h"

namespace {

using lib_test::ScratchFolder;
using Code = skarvel::Error::Code;

// Compares the codes through code_name, so a mismatch shows readable names next to the message,
// then checks that the message contains `words`; an empty `words` matches any message.
void expect_error(const skarvel::Error& error, Code code, const std::string& words)
{
    EXPECT_EQ(skarvel::code_name(error.code), skarvel::code_name(code)) << error.message;
    EXPECT_NE(error.message.find(words), std::string::npos) << "\"" << error.message << "\" lacks \"" << words << "\"";
}

TEST(LibraryErrors, ReadingMissingDamagedAndCutShortFiles)
{
    ScratchFolder scratch;
    // A whole 16x16 RGBA file in the default format, cut short in the cases below.
    const std::vector<uint8_t> dds = skarvel::write_dds(lib_test::pattern(16, 16, 4)).value();
    const std::vector<uint8_t> png = [&] {
        // Pillow writes the PNG, so our reader is not checked against itself.
        const std::filesystem::path raw = scratch.file("p.rgba");
        lib_test::write_bytes(raw, lib_test::pattern(8, 8, 4).samples);
        // Writes the 8x8 RGBA samples as a raw file and has Python turn them into a PNG; the paths
        // are single-quoted for the shell, and a nonzero exit status fails the test.
        const std::string command = std::string(LIB_TEST_PYTHON) +
                                    " -c 'import sys; from PIL import Image; Image.frombytes(\"RGBA\", (8, 8), "
                                    "open(sys.argv[1], \"rb\").read()).save(sys.argv[2])' '" +
                                    raw.string() + "' '" + scratch.file("p.png").string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return lib_test::read_bytes(scratch.file("p.png"));
    }();
    // Long enough that dropping its last 40 bytes still leaves part of the file for the reader.
    ASSERT_GT(png.size(), 60u);
    // The uncut PNG reads, so a failure of the cut one comes from the cut alone.
    ASSERT_TRUE(skarvel::read_image(png)) << "the whole PNG reads";

    // Each case is damaged input with the code and words its message must carry; 60 bytes of the
    // DDS stop inside its 128 bytes of magic and header, 300 bytes stop in its pixels, and the PNG
    // case checks only the code.
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        Code code;
        const char* words;
    } cases[] = {
        {"dds cut inside its header", {dds.begin(), dds.begin() + 60}, Code::unreadable, "header"},
        {"dds cut inside its pixels", {dds.begin(), dds.begin() + 300}, Code::unreadable, "ends"},
        {"png cut short", {png.begin(), png.end() - 40}, Code::unreadable, ""},
        {"no known type", {'h', 'e', 'l', 'l', 'o'}, Code::unreadable, "not a BMP, DDS, JPEG, PNG, PSD or TGA file"},
        {"nothing", {}, Code::unreadable, "not a BMP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const skarvel::Result<skarvel::Picture> from_memory = skarvel::read_image(c.bytes);
        ASSERT_FALSE(from_memory);
        expect_error(from_memory.error(), c.code, c.words);
        EXPECT_FALSE(from_memory.error().message.empty());
        // From a file the message names it.
        const std::filesystem::path path = scratch.file("broken.bin");
        lib_test::write_bytes(path, c.bytes);
        const skarvel::Result<skarvel::ImageFacts> from_file = skarvel::image_info(path);
        ASSERT_FALSE(from_file);
        expect_error(from_file.error(), c.code, path.string() + ": " + from_memory.error().message);
    }

    const std::filesystem::path missing = scratch.file("missing.png");
    const skarvel::Result<skarvel::Picture> absent = skarvel::read_image(missing);
    ASSERT_FALSE(absent);
    // A missing file is an io error whose message names the path and gives the system's reason.
    expect_error(absent.error(), Code::io, missing.string());
    EXPECT_NE(absent.error().message.find("No such file"), std::string::npos) << absent.error().message;
    // Taking the value of a failed result throws instead of handing back a picture.
    EXPECT_THROW(absent.value(), skarvel::BadResultAccess);
}

TEST(LibraryErrors, OptionsThatContradictEachOtherOrThePicture)
{
    using skarvel::SurfaceFormat;
    // Each case writes an RGB pattern of the given sides after `choose` sets one option; the
    // captureless lambdas convert to the function pointer. 16x8 halves to 8x4, 4x2, 2x1 and 1x1,
    // five levels, so 6 is refused; 64x16 holds four squares of 16 and not a strip of six faces;
    // 32768 is one past the widest side the message allows.
    struct Case {
        const char* name;
        SurfaceFormat format;
        void (*choose)(skarvel::DdsWriteOptions&);
        uint32_t width, height;
        Code code;
        const char* words;
    } cases[] = {
        {"sRGB of bc4", SurfaceFormat::bc4, [](skarvel::DdsWriteOptions& o) { o.srgb = true; }, 16, 16,
         Code::invalid_argument, "srgb needs"},
        {"DX10 of r8g8b8", SurfaceFormat::r8g8b8, [](skarvel::DdsWriteOptions& o) { o.dx10 = true; }, 16, 16,
         Code::invalid_argument, "no DXGI format"},
        {"threshold without alpha", SurfaceFormat::bc1, [](skarvel::DdsWriteOptions& o) { o.alpha_threshold = true; },
         16, 16, Code::invalid_argument, "alpha_threshold needs a format with alpha"},
        {"coverage out of range", SurfaceFormat::bc3, [](skarvel::DdsWriteOptions& o) { o.keep_coverage = 300; }, 16,
         16, Code::invalid_argument, "0 to 255, not 300"},
        {"normal map in one channel", SurfaceFormat::bc4, [](skarvel::DdsWriteOptions& o) { o.normal_map = true; }, 16,
         16, Code::invalid_argument, "bc5 keeps the two"},
        {"negative levels", SurfaceFormat::bc1, [](skarvel::DdsWriteOptions& o) { o.mip_levels = -1; }, 16, 16,
         Code::invalid_argument, "not -1"},
        {"too many levels", SurfaceFormat::bc1, [](skarvel::DdsWriteOptions& o) { o.mip_levels = 6; }, 16, 8,
         Code::too_many_levels, "at most 5 mip-map levels, not 6"},
        {"not a cube strip", SurfaceFormat::bc1, [](skarvel::DdsWriteOptions& o) { o.cube = true; }, 64, 16,
         Code::not_a_cube_strip, "64x16"},
        {"too wide", SurfaceFormat::bc1, [](skarvel::DdsWriteOptions&) {}, 32768, 1, Code::too_large, "32767"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        skarvel::DdsWriteOptions options;
        options.format = c.format;
        // Runs after the format is set, so each case differs from the defaults in the format and
        // the one option it chooses.
        c.choose(options);
        const skarvel::Result<std::vector<uint8_t>> written =
            skarvel::write_dds(lib_test::pattern(c.width, c.height, 3), options);
        ASSERT_FALSE(written);
        expect_error(written.error(), c.code, c.words);
    }
}

TEST(LibraryErrors, BlocksOfBadViewsAndShortBuffers)
{
    // An 8x8 RGBA picture has rows of 32 bytes and encodes to four 16-byte bc3 blocks, 64 bytes.
    const skarvel::Picture picture = lib_test::pattern(8, 8, 4);
    // Three views of one picture, each broken in one field: a fifth channel, no data, and a stride
    // one byte shorter than a row.
    skarvel::PictureView five = picture.view();
    five.channels = 5;
    skarvel::PictureView no_data = picture.view();
    no_data.data = nullptr;
    skarvel::PictureView short_rows = picture.view();
    short_rows.row_stride = 31;
    for (const auto& [view, words] : {std::pair{five, "1 to 4 channels, not 5"}, std::pair{no_data, "missing"},
                                      std::pair{short_rows, "rows of 31 bytes"}}) {
        const skarvel::Result<std::vector<uint8_t>> blocks = skarvel::encode_blocks(view, skarvel::BlockFormat::bc1);
        ASSERT_FALSE(blocks);
        expect_error(blocks.error(), Code::invalid_argument, words);
    }
    // bc5 with srgb is reported as unsupported, not as an invalid argument.
    skarvel::EncodeOptions srgb;
    srgb.srgb = true;
    expect_error(skarvel::encode_blocks(picture.view(), skarvel::BlockFormat::bc5, srgb).error(), Code::unsupported,
                 "bc5 has no sRGB form");

    const std::vector<uint8_t> blocks = skarvel::encode_blocks(picture.view(), skarvel::BlockFormat::bc3).value();
    ASSERT_EQ(blocks.size(), 64u);
    const skarvel::Result<skarvel::Picture> short_buffer =
        skarvel::decode_blocks(std::span(blocks).first(63), skarvel::BlockFormat::bc3, 8, 8);
    ASSERT_FALSE(short_buffer);
    expect_error(short_buffer.error(), Code::unreadable, "63 bytes of bc3 blocks are fewer than the 64");
    // A width of zero is refused as empty before any block is read.
    expect_error(skarvel::decode_blocks(blocks, skarvel::BlockFormat::bc3, 0, 8).error(), Code::invalid_argument,
                 "empty");
}

TEST(LibraryErrors, NamesAsTheCommandLineSpellsThem)
{
    using skarvel::BlockFormat;
    using skarvel::SurfaceFormat;
    // Names match without regard to case, and the DXT and ATI names map to their BC formats: DXT3
    // to bc2, DXT5 to bc3, ATI1 to bc4, ATI2 to bc5.
    const std::pair<const char*, BlockFormat> blocks[] = {{"bc1", BlockFormat::bc1},    {"DXT1", BlockFormat::bc1},
                                                          {"dxt1a", BlockFormat::bc1a}, {"Dxt3", BlockFormat::bc2},
                                                          {"dxt5", BlockFormat::bc3},   {"ATI1", BlockFormat::bc4},
                                                          {"ati2", BlockFormat::bc5},   {"BC7", BlockFormat::bc7}};
    for (const auto& [name, format] : blocks) {
        const skarvel::Result<BlockFormat> parsed = skarvel::parse_block_format(name);
        ASSERT_TRUE(parsed) << name;
        EXPECT_EQ(*parsed, format) << name;
    }
    // bc6 is not among the block formats, and the message lists the accepted names.
    expect_error(skarvel::parse_block_format("bc6").error(), Code::invalid_argument, "one of bc1, bc1a");

    // DXGI-style names such as BC3_UNORM_SRGB also turn on the DX10 header, and an _SRGB ending
    // turns on srgb, while the older names leave both off; B8G8R8A8_UNORM is stored as a8r8g8b8.
    struct FormatName {
        const char* name;
        SurfaceFormat format;
        bool srgb, dx10;
    } formats[] = {{"dxt5", SurfaceFormat::bc3, false, false},
                   {"BC3_UNORM_SRGB", SurfaceFormat::bc3, true, true},
                   {"B8G8R8A8_UNORM", SurfaceFormat::a8r8g8b8, false, true},
                   {"r5g6b5", SurfaceFormat::r5g6b5, false, false},
                   {"bc7_unorm", SurfaceFormat::bc7, false, true}};
    for (const FormatName& f : formats) {
        skarvel::DdsWriteOptions options;
        ASSERT_TRUE(skarvel::choose_format(options, f.name)) << f.name;
        EXPECT_EQ(options.format, f.format) << f.name;
        EXPECT_EQ(options.srgb, f.srgb) << f.name;
        EXPECT_EQ(options.dx10, f.dx10) << f.name;
    }
    // A refused name must leave the options as they were.
    skarvel::DdsWriteOptions untouched;
    untouched.format = SurfaceFormat::bc1;
    expect_error(skarvel::choose_format(untouched, "BC6H_UF16").error(), Code::invalid_argument, "unknown DDS format");
    EXPECT_EQ(untouched.format, SurfaceFormat::bc1);
    EXPECT_EQ(skarvel::parse_mip_filter("Lanczos").value(), skarvel::MipFilter::lanczos);
    // Filter names ignore case too; bilinear is not one of the filters.
    EXPECT_FALSE(skarvel::parse_mip_filter("bilinear"));
}

} // namespace
