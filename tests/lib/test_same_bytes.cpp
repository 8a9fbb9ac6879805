// The library writes what skarvel-cli writes: its blocks, files and mip
// levels are held to the DDS export the programs call, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dds_export/export_dds.h"
#include "lib_test_support.h"
#include "skarvel/texture.h"

namespace {

using lib_test::ScratchFolder;
using skarvel::BlockFormat;
using skarvel::Effort;

// The file the export writes for `picture` with `options`, as skarvel-cli
// gets it.
std::vector<uint8_t> exported_file(const skarvel::Picture& picture, const DdsOptions& options)
{
    // The export is reset before every file and writes into its own scratch folder, whose file is
    // read back before the folder is removed on return.
    reset_dds_export();
    ScratchFolder scratch;
    const std::string path = scratch.file("out.dds").string();
    const DdsExportResult result = export_dds_file(lib_test::internal(picture), path.c_str(), "picture", options);
    EXPECT_TRUE(result.written()) << describe_dds_failure(result);
    return lib_test::read_bytes(path);
}

// Where the first level starts: after the magic, the header and the DX10
// extension when the pixel format's FourCC names it.
size_t data_offset(const std::vector<uint8_t>& file)
{
    // The FourCC sits at bytes 84 to 87, inside the pixel format of the 124-byte header after the
    // 4-byte magic; the size check keeps a short file from being read past its end.
    const bool dx10 = file.size() >= 88 && std::string(file.begin() + 84, file.begin() + 88) == "DX10";
    // 128 is the magic plus header, and the DX10 extension adds 20 bytes, giving 148.
    return dx10 ? 148 : 128;
}

DdsFormat export_format(BlockFormat format)
{
    // Indexed by the enumerator's value, so this order must follow BlockFormat's, bc1 at 0 through
    // bc7 at 6.
    constexpr DdsFormat kFormats[] = {DdsFormat::kDxt1, DdsFormat::kDxt1a, DdsFormat::kDxt3, DdsFormat::kDxt5,
                                      DdsFormat::kBc4,  DdsFormat::kBc5,   DdsFormat::kBc7};
    return kFormats[static_cast<int>(format)];
}

DdsEncodeMode export_mode(Effort effort)
{
    // Effort::normal, and any value that is neither fast nor best, maps to the quality mode.
    return effort == Effort::fast   ? DdsEncodeMode::kDdsFast
           : effort == Effort::best ? DdsEncodeMode::kDdsBest
                                    : DdsEncodeMode::kDdsQuality;
}

TEST(LibrarySameBytes, EncodeBlocksIsTheTopLevelTheExportWritesForEveryFormatAndEffort)
{
    // Sides that are not multiples of 4 give partial blocks on two edges.
    const skarvel::Picture picture = lib_test::pattern(37, 21, 4);
    const std::vector<BlockFormat> formats = {BlockFormat::bc1, BlockFormat::bc1a, BlockFormat::bc2, BlockFormat::bc3,
                                              BlockFormat::bc4, BlockFormat::bc5,  BlockFormat::bc7};
    // Every format is tried at all three efforts, 21 exports in all.
    for (const BlockFormat format : formats) {
        for (const Effort effort : {Effort::fast, Effort::normal, Effort::best}) {
            SCOPED_TRACE(std::string(skarvel::block_format_name(format)) + " effort " +
                         std::to_string(static_cast<int>(effort)));
            DdsOptions cli; // --dds-format F --no-mips --no-dither, with --fast or --best
            cli.format = export_format(format);
            cli.mip_levels = 1;
            cli.dither = false;
            cli.mode = export_mode(effort);
            // With one level the file holds its header and the top level only, so the blocks run
            // from data_offset to the end.
            const std::vector<uint8_t> file = exported_file(picture, cli);

            skarvel::EncodeOptions options;
            options.effort = effort;
            options.threads = 1; // the export takes every core; the bytes must not care
            const skarvel::Result<std::vector<uint8_t>> blocks =
                skarvel::encode_blocks(picture.view(), format, options);
            ASSERT_TRUE(blocks) << blocks.error().message;
            // 37x21 needs ceil(37/4)=10 by ceil(21/4)=6 blocks, 60 in all.
            ASSERT_EQ(blocks->size(), skarvel::encoded_size(format, 37, 21));
            // The file must be the header and these blocks and nothing more.
            ASSERT_EQ(file.size(), data_offset(file) + blocks->size());
            EXPECT_TRUE(std::equal(blocks->begin(), blocks->end(), file.begin() + data_offset(file)));
        }
    }
}

TEST(LibrarySameBytes, EncodeBlocksTakesRowsWithPaddingAndFewerChannelsAsTheExportDoes)
{
    // RGB rows padded to 64 bytes, and grey: the export spreads grey to RGB.
    const skarvel::Picture rgb = lib_test::pattern(13, 9, 3, 5);
    // 13 RGB texels fill 39 bytes; each row is padded to 64 with 0xEE filler that the encoder must
    // skip.
    std::vector<uint8_t> padded(64 * 9, 0xEE);
    for (uint32_t y = 0; y < 9; ++y) {
        std::copy_n(&rgb.samples[y * rgb.row_bytes()], rgb.row_bytes(), &padded[y * 64]);
    }
    const skarvel::Picture grey = lib_test::pattern(13, 9, 1, 6);
    // Each case pairs the view the library encodes with the picture the export gets, so the export
    // always gets the unpadded samples.
    struct Case {
        const char* name;
        skarvel::PictureView view;
        const skarvel::Picture& picture;
    } cases[] = {{"padded rgb", {padded.data(), 13, 9, 3, 64, false}, rgb}, {"grey", grey.view(), grey}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsOptions cli;
        cli.format = DdsFormat::kDxt1;
        cli.mip_levels = 1;
        cli.dither = false;
        const std::vector<uint8_t> file = exported_file(c.picture, cli);
        const skarvel::Result<std::vector<uint8_t>> blocks = skarvel::encode_blocks(c.view, BlockFormat::bc1);
        ASSERT_TRUE(blocks) << blocks.error().message;
        // The library's blocks must equal everything after the file's header.
        EXPECT_EQ(*blocks, std::vector<uint8_t>(file.begin() + data_offset(file), file.end()));
    }
}

// One picture's sides and channels, with the library options and the command-line options that
// must give the same file.
struct WriteCase {
    const char* name;
    uint32_t width, height, channels;
    skarvel::DdsWriteOptions library;
    DdsOptions cli;
};

std::vector<WriteCase> write_cases()
{
    using skarvel::MipFilter;
    using skarvel::SurfaceFormat;
    std::vector<WriteCase> cases;
    // Neither chooses: the desktop program's DXT3 with a chain, or A8R8G8B8.
    cases.push_back({"automatic, powers of two", 64, 32, 4, {}, {}});
    cases.push_back({"automatic, other sides", 48, 20, 3, {}, {}});
    {
        WriteCase c{"bc1, full chain, dithered", 40, 24, 3, {}, {}};
        c.library.format = SurfaceFormat::bc1;
        c.cli.format = DdsFormat::kDxt1;
        cases.push_back(c);
    }
    {
        // Three levels cut the chain short, and odd sides halve unevenly.
        WriteCase c{"r5g6b5, 3 levels, triangle, fast", 33, 17, 3, {}, {}};
        c.library.format = SurfaceFormat::r5g6b5;
        c.library.mip_levels = 3;
        c.library.filter = MipFilter::triangle;
        c.library.effort = skarvel::Effort::fast;
        c.cli.format = DdsFormat::kR5G6B5;
        c.cli.mip_levels = 3;
        c.cli.filter = DdsMipFilter::kTriangle;
        c.cli.mode = DdsEncodeMode::kDdsFast;
        cases.push_back(c);
    }
    {
        WriteCase c{"bc3, keep coverage, mitchell", 32, 32, 4, {}, {}};
        c.library.format = SurfaceFormat::bc3;
        c.library.keep_coverage = 128;
        c.library.filter = MipFilter::mitchell;
        c.cli.format = DdsFormat::kDxt5;
        c.cli.keep_coverage = 128;
        c.cli.filter = DdsMipFilter::kMitchell;
        cases.push_back(c);
    }
    {
        WriteCase c{"bc5 normal map", 16, 16, 3, {}, {}};
        c.library.format = SurfaceFormat::bc5;
        c.library.normal_map = true;
        c.cli.format = DdsFormat::kBc5;
        c.cli.normal_map = true;
        cases.push_back(c);
    }
    {
        // Only the command-line side asks for dx10 here, yet both files must match byte for byte.
        WriteCase c{"bc7 sRGB, no mips, best", 20, 12, 4, {}, {}};
        c.library.format = SurfaceFormat::bc7;
        c.library.srgb = true;
        c.library.mip_levels = 1;
        c.library.effort = skarvel::Effort::best;
        c.cli.format = DdsFormat::kBc7;
        c.cli.srgb = true;
        c.cli.dx10 = true;
        c.cli.mip_levels = 1;
        c.cli.mode = DdsEncodeMode::kDdsBest;
        cases.push_back(c);
    }
    {
        WriteCase c{"a1r5g5b5 alpha threshold, dx10, no dither", 24, 8, 4, {}, {}};
        c.library.format = SurfaceFormat::a1r5g5b5;
        c.library.alpha_threshold = true;
        c.library.dx10 = true;
        c.library.dither = false;
        c.cli.format = DdsFormat::kA1R5G5B5;
        c.cli.alpha_threshold = true;
        c.cli.dx10 = true;
        c.cli.dither = false;
        cases.push_back(c);
    }
    {
        // 96x16 is six 16x16 faces side by side.
        WriteCase c{"cube map of bc1", 96, 16, 3, {}, {}};
        c.library.format = SurfaceFormat::bc1;
        c.library.cube = true;
        c.cli.format = DdsFormat::kDxt1;
        c.cli.cube = true;
        cases.push_back(c);
    }
    {
        // The desktop program's own choice for a strip of power-of-two
        // faces: DXT3 with a chain, judged by one face's sides.
        WriteCase c{"cube map of the automatic format", 96, 16, 3, {}, {}};
        c.library.cube = true;
        c.cli.cube = true;
        cases.push_back(c);
    }
    {
        // A one-channel picture written into a format that carries alpha.
        WriteCase c{"grey into dxt5, kaiser", 18, 18, 1, {}, {}};
        c.library.format = SurfaceFormat::bc3;
        c.library.filter = MipFilter::kaiser;
        c.cli.format = DdsFormat::kDxt5;
        c.cli.filter = DdsMipFilter::kKaiser;
        cases.push_back(c);
    }
    return cases;
}

TEST(LibrarySameBytes, WriteDdsIsTheFileTheExportWritesForTheSameChoices)
{
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(c.name);
        // Seed 7 for every case, with sides and channels from the case.
        const skarvel::Picture picture = lib_test::pattern(c.width, c.height, c.channels, 7);
        const std::vector<uint8_t> expected = exported_file(picture, c.cli);
        const skarvel::Result<std::vector<uint8_t>> written = skarvel::write_dds(picture, c.library);
        ASSERT_TRUE(written) << written.error().message;
        // Sizes first, so a mismatch shows the two lengths; the bare == keeps gtest from printing
        // both whole files.
        EXPECT_EQ(written->size(), expected.size());
        EXPECT_TRUE(*written == expected);
    }
}

TEST(LibrarySameBytes, MipChainIsTheLevelsTheExportWritesUncompressed)
{
    // R8G8B8A8 stores texels as they are, so the export's levels can be
    // read off its file; sRGB filtering puts them in a DX10 file.
    const skarvel::Picture picture = lib_test::pattern(30, 18, 4, 9);
    DdsOptions cli;
    cli.format = DdsFormat::kR8G8B8A8;
    cli.filter = DdsMipFilter::kLanczos;
    cli.srgb = true;
    cli.dx10 = true;
    cli.dither = false;
    const std::vector<uint8_t> file = exported_file(picture, cli);

    skarvel::MipOptions options;
    options.filter = skarvel::MipFilter::lanczos;
    options.srgb = true;
    const skarvel::Result<std::vector<skarvel::Picture>> chain = skarvel::make_mip_chain(picture, options);
    ASSERT_TRUE(chain) << chain.error().message;
    // From 3x2 the next level is 1x1: each side halves rounding down and stays at least 1.
    const std::vector<std::pair<uint32_t, uint32_t>> sides = {{30, 18}, {15, 9}, {7, 4}, {3, 2}, {1, 1}};
    ASSERT_EQ(chain->size(), sides.size());
    // The levels lie back to back after the DX10 header, four bytes per texel, so each is read at
    // the running offset.
    size_t at = data_offset(file);
    for (size_t k = 0; k < sides.size(); ++k) {
        SCOPED_TRACE("level " + std::to_string(k));
        const skarvel::Picture& level = (*chain)[k];
        EXPECT_EQ(std::make_pair(level.width, level.height), sides[k]);
        EXPECT_EQ(level.channels, 4u);
        EXPECT_TRUE(level.srgb);
        ASSERT_LE(at + level.samples.size(), file.size());
        EXPECT_TRUE(std::equal(level.samples.begin(), level.samples.end(), file.begin() + at));
        at += level.samples.size();
    }
    // The five levels must fill the file to its end.
    EXPECT_EQ(at, file.size());
    // Level 0 is the picture itself, unfiltered even with srgb on.
    EXPECT_EQ((*chain)[0].samples, picture.samples);
}

} // namespace
