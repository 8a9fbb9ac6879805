#include <IL/il.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "decode/isolated_decode.h"

namespace fs = std::filesystem;

namespace {

// What a load put into the bound image, for comparing two loads.
struct ImageFacts {
    int width = 0, height = 0, depth = 0, bpp = 0, format = 0, type = 0, origin = 0;
    std::vector<uint8_t> pixels;
    std::vector<uint8_t> palette;
};

ImageFacts bound_image_facts()
{
    ImageFacts facts;
    facts.width = ilGetInteger(IL_IMAGE_WIDTH);
    facts.height = ilGetInteger(IL_IMAGE_HEIGHT);
    facts.depth = ilGetInteger(IL_IMAGE_DEPTH);
    facts.bpp = ilGetInteger(IL_IMAGE_BPP);
    facts.format = ilGetInteger(IL_IMAGE_FORMAT);
    facts.type = ilGetInteger(IL_IMAGE_TYPE);
    facts.origin = ilGetInteger(IL_IMAGE_ORIGIN);
    const uint8_t* data = ilGetData();
    facts.pixels.assign(data, data + ilGetInteger(IL_IMAGE_SIZE_OF_DATA));
    if (facts.format == IL_COLOUR_INDEX && ilGetPalette() != nullptr) {
        const uint8_t* palette = ilGetPalette();
        facts.palette.assign(palette, palette + ilGetInteger(IL_PALETTE_NUM_COLS) * ilGetInteger(IL_PALETTE_BPP));
    }
    return facts;
}

struct Rgba {
    int r, g, b, a;
};

// The pixel at (x, y) counted from the top row, whatever the stored origin.
Rgba pixel_from_top(int x, int y)
{
    int width = ilGetInteger(IL_IMAGE_WIDTH);
    int height = ilGetInteger(IL_IMAGE_HEIGHT);
    int row = ilGetInteger(IL_IMAGE_ORIGIN) == IL_ORIGIN_LOWER_LEFT ? height - 1 - y : y;
    const uint8_t* p = ilGetData() + (static_cast<size_t>(row) * width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

void expect_near(Rgba got, Rgba want, int tolerance, const std::string& where)
{
    EXPECT_NEAR(got.r, want.r, tolerance) << where << " red";
    EXPECT_NEAR(got.g, want.g, tolerance) << where << " green";
    EXPECT_NEAR(got.b, want.b, tolerance) << where << " blue";
}

std::vector<char> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const char* bytes, size_t count)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes, static_cast<std::streamsize>(count));
}

class IsolatedDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/skarvel-decode-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        ilInit();
        ilEnable(IL_ORIGIN_SET);
        ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
        ilGenImages(1, &image);
        ilBindImage(image);
        set_decoder_program(SKARVEL_DECODER);
        set_decode_limits(kDefaultDecodeTimeoutMs, kDefaultDecodeMemoryBytes);
    }
    void TearDown() override
    {
        ilDeleteImages(1, &image);
        ilShutDown();
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // A stand-in decoder program, to reach the parent's handling of each way
    // a helper can end.
    std::string fake_decoder(const char* name, const std::string& script)
    {
        fs::path path = scratch / name;
        std::ofstream(path) << script;
        chmod(path.c_str(), 0755);
        return path.string();
    }

    // Loads `path` in this process, the way the helper does.
    ImageFacts load_in_process(uint32_t il_type, const fs::path& path)
    {
        ILuint direct = 0;
        ilGenImages(1, &direct);
        ilBindImage(direct);
        EXPECT_EQ(ilLoad(il_type, path.c_str()), IL_TRUE) << path;
        ImageFacts facts = bound_image_facts();
        mipmaps_in_process = ilGetInteger(IL_NUM_MIPMAPS);
        ilDeleteImages(1, &direct);
        ilBindImage(image);
        return facts;
    }

    fs::path scratch;
    ILuint image = 0;
    int mipmaps_in_process = 0;
};

const fs::path samples = SAMPLES_DIR;

struct GoodFile {
    const char* name;
    uint32_t il_type;
};

const GoodFile good_files[] = {
    {"quadrants-bmp.bmp", IL_BMP},
    {"quadrants-jpg.jpg", IL_JPG},
    {"quadrants-png.png", IL_PNG},
    {"quadrants-psd.psd", IL_PSD},
    {"quadrants-tga.tga", IL_TGA},
    {"gradient-bmp.bmp", IL_BMP},
    {"gradient-jpg.jpg", IL_JPG},
    {"gradient-png.png", IL_PNG},
    {"gradient-psd.psd", IL_PSD},
    {"gradient-tga.tga", IL_TGA},
    {"translucent-png.png", IL_PNG},
    {"translucent-psd.psd", IL_PSD},
    {"translucent-tga.tga", IL_TGA},
    {"special/gradient-grey-jpg.jpg", IL_JPG},
    {"special/gradient-16-colours-png.png", IL_PNG},
    {"quadrants-tga.tga", IL_TYPE_UNKNOWN},
};

TEST_F(IsolatedDecode, GoodFilesArriveExactlyAsTheLibraryLoadsThem)
{
    for (const GoodFile& file : good_files) {
        SCOPED_TRACE(file.name);
        ImageFacts expected = load_in_process(file.il_type, samples / file.name);
        DecodeOutcome outcome = load_isolated(file.il_type, (samples / file.name).c_str());
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.reason, "");
        EXPECT_EQ(outcome.mipmaps, mipmaps_in_process);
        ImageFacts got = bound_image_facts();
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_EQ(got.depth, expected.depth);
        EXPECT_EQ(got.bpp, expected.bpp);
        EXPECT_EQ(got.format, expected.format);
        EXPECT_EQ(got.type, expected.type);
        EXPECT_EQ(got.origin, expected.origin);
        EXPECT_TRUE(got.pixels == expected.pixels);
        EXPECT_TRUE(got.palette == expected.palette);
    }
}

// DDS files come through our own reader as RGBA: the pixels DevIL gives for
// the same file, in the orientation the origin settings ask for. DevIL widens
// 5-bit colours by shifting where the format repeats the top bits, so the
// two differ by up to 7.
TEST_F(IsolatedDecode, DdsFilesArriveAsTheLibraryDecodesThemThroughOurReader)
{
    ilEnable(IL_ORIGIN_SET);
    for (ILenum origin : {IL_ORIGIN_UPPER_LEFT, IL_ORIGIN_LOWER_LEFT}) {
        ilOriginFunc(origin);
        for (const char* name : {"quadrants-dds.dds", "gradient-dds.dds", "translucent-dds.dds"}) {
            SCOPED_TRACE(name);
            ILuint direct = 0;
            ilGenImages(1, &direct);
            ilBindImage(direct);
            ASSERT_EQ(ilLoad(IL_DDS, (samples / name).c_str()), IL_TRUE);
            ASSERT_EQ(ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE), IL_TRUE);
            ImageFacts expected = bound_image_facts();
            const int expected_mipmaps = ilGetInteger(IL_NUM_MIPMAPS);
            ilDeleteImages(1, &direct);
            ilBindImage(image);

            DecodeOutcome outcome = load_isolated(IL_DDS, (samples / name).c_str());
            ASSERT_TRUE(outcome.ok) << outcome.reason;
            EXPECT_EQ(outcome.mipmaps, expected_mipmaps);
            EXPECT_EQ(outcome.layout, decode::SourceLayout::Single);
            EXPECT_EQ(ilGetInteger(IL_IMAGE_ORIGIN), static_cast<int>(origin));
            // Opaque pictures come as RGB, as DevIL's own loads of them did.
            EXPECT_EQ(ilGetInteger(IL_IMAGE_FORMAT), std::string(name) == "translucent-dds.dds" ? IL_RGBA : IL_RGB);
            ASSERT_EQ(ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE), IL_TRUE);
            ImageFacts got = bound_image_facts();
            ASSERT_EQ(got.width, expected.width);
            ASSERT_EQ(got.height, expected.height);
            ASSERT_EQ(got.pixels.size(), expected.pixels.size());
            int worst = 0;
            for (size_t i = 0; i < got.pixels.size(); ++i)
                worst = std::max(worst, std::abs(got.pixels[i] - expected.pixels[i]));
            EXPECT_LE(worst, 7);
        }
    }
}

// 16-bit pictures: two bytes a channel, which the reply must not count twice.
TEST_F(IsolatedDecode, SixteenBitPicturesArriveWhole)
{
    for (const char* name : {"deep.png", "deep.psd"}) {
        SCOPED_TRACE(name);
        const fs::path file = scratch / name;
        const std::string command = "convert -size 40x20 gradient:yellow-navy -depth 16 '" + file.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        const uint32_t type = file.extension() == ".png" ? IL_PNG : IL_PSD;
        ImageFacts expected = load_in_process(type, file);
        ASSERT_EQ(expected.type, IL_UNSIGNED_SHORT);
        DecodeOutcome outcome = load_isolated(type, file.c_str());
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        ImageFacts got = bound_image_facts();
        EXPECT_EQ(got.bpp, expected.bpp);
        EXPECT_EQ(got.type, expected.type);
        EXPECT_TRUE(got.pixels == expected.pixels);
    }
}

TEST_F(IsolatedDecode, QuadrantsKeepTheirPlacesAndChannels)
{
    const struct {
        const char* name;
        uint32_t il_type;
        int tolerance; // JPEG and DXT are lossy
    } files[] = {
        {"quadrants-bmp.bmp", IL_BMP, 0}, {"quadrants-dds.dds", IL_DDS, 8}, {"quadrants-jpg.jpg", IL_JPG, 40},
        {"quadrants-png.png", IL_PNG, 0}, {"quadrants-psd.psd", IL_PSD, 0}, {"quadrants-tga.tga", IL_TGA, 0},
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        DecodeOutcome outcome = load_isolated(file.il_type, (samples / file.name).c_str());
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        ASSERT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 64);
        ASSERT_EQ(ilGetInteger(IL_IMAGE_HEIGHT), 64);
        ASSERT_EQ(ilConvertImage(IL_RGBA, IL_UNSIGNED_BYTE), IL_TRUE);
        expect_near(pixel_from_top(8, 8), {255, 0, 0, 255}, file.tolerance, "top left");
        expect_near(pixel_from_top(56, 8), {0, 255, 0, 255}, file.tolerance, "top right");
        expect_near(pixel_from_top(8, 56), {0, 0, 255, 255}, file.tolerance, "bottom left");
        expect_near(pixel_from_top(56, 56), {255, 255, 255, 255}, file.tolerance, "bottom right");
    }
}

TEST_F(IsolatedDecode, OriginSettingsOfThisProcessApplyInTheHelper)
{
    // Without the origin rule the TGA keeps the origin stored in its file.
    ilDisable(IL_ORIGIN_SET);
    ImageFacts as_stored = load_in_process(IL_TGA, samples / "quadrants-tga.tga");
    ASSERT_TRUE(load_isolated(IL_TGA, (samples / "quadrants-tga.tga").c_str()).ok);
    EXPECT_EQ(ilGetInteger(IL_IMAGE_ORIGIN), as_stored.origin);
    EXPECT_TRUE(bound_image_facts().pixels == as_stored.pixels);

    ilEnable(IL_ORIGIN_SET);
    ilOriginFunc(IL_ORIGIN_LOWER_LEFT);
    ASSERT_TRUE(load_isolated(IL_TGA, (samples / "quadrants-tga.tga").c_str()).ok);
    EXPECT_EQ(ilGetInteger(IL_IMAGE_ORIGIN), IL_ORIGIN_LOWER_LEFT);
    ilOriginFunc(IL_ORIGIN_UPPER_LEFT);
    ASSERT_TRUE(load_isolated(IL_TGA, (samples / "quadrants-tga.tga").c_str()).ok);
    EXPECT_EQ(ilGetInteger(IL_IMAGE_ORIGIN), IL_ORIGIN_UPPER_LEFT);
}

TEST_F(IsolatedDecode, AFailedLoadLeavesTheBoundImageAsItWas)
{
    ASSERT_TRUE(load_isolated(IL_PNG, (samples / "gradient-png.png").c_str()).ok);
    ImageFacts before = bound_image_facts();
    fs::path bad = scratch / "not-an-image.png";
    std::ofstream(bad) << "this is text, not a picture";
    DecodeOutcome outcome = load_isolated(IL_PNG, bad.c_str());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "not a valid image");
    ImageFacts after = bound_image_facts();
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_TRUE(after.pixels == before.pixels);
}

TEST_F(IsolatedDecode, LibraryRefusalsAreNamed)
{
    fs::path text = scratch / "text.bmp";
    std::ofstream(text) << "BM but nothing else of a bitmap";
    fs::path unknown = scratch / "picture.xyz";
    std::ofstream(unknown) << "whatever";
    const struct {
        uint32_t il_type;
        std::string path;
        const char* reason;
    } cases[] = {
        {IL_PNG, (scratch / "missing.png").string(), "could not be opened"},
        {IL_BMP, text.string(), "not a valid image"},
        {IL_TYPE_UNKNOWN, unknown.string(), "not a supported format"},
        {IL_TGA, "", "could not be opened"},
    };
    for (const auto& c : cases) {
        DecodeOutcome outcome = load_isolated(c.il_type, c.path.c_str());
        EXPECT_FALSE(outcome.ok) << c.path;
        EXPECT_EQ(outcome.reason, c.reason) << c.path;
    }
}

TEST_F(IsolatedDecode, ALoadThatLeavesAnErrorBehindFails)
{
    // DevIL reports a cut uncompressed TGA as loaded, with the missing rows
    // as garbage and a read error on its stack.
    std::vector<char> whole = read_bytes(samples / "quadrants-tga.tga");
    fs::path cut = scratch / "cut.tga";
    write_bytes(cut, whole.data(), whole.size() / 2);
    ASSERT_EQ(ilLoad(IL_TGA, cut.c_str()), IL_TRUE) << "the library no longer says yes to a cut file";
    while (ilGetError() != IL_NO_ERROR) {
    }
    DecodeOutcome outcome = load_isolated(IL_TGA, cut.c_str());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "left an error behind");
}

TEST_F(IsolatedDecode, AnErrorLeftByAnEarlierCallIsNotBlamedOnTheLoad)
{
    ilLoad(IL_PNG, (scratch / "missing.png").c_str()); // leaves an error in this process
    DecodeOutcome outcome = load_isolated(IL_PNG, (samples / "quadrants-png.png").c_str());
    EXPECT_TRUE(outcome.ok) << outcome.reason;
}

TEST_F(IsolatedDecode, PicturesBeyondTheMemoryLimitAreTooLarge)
{
    // 4096 x 4096 RGB decodes to 48 MiB; the helper gets 32 MiB of address space.
    std::vector<uint8_t> pixels(4096u * 4096u * 3u, 0x80);
    ILuint big = 0;
    ilGenImages(1, &big);
    ilBindImage(big);
    ASSERT_EQ(ilTexImage(4096, 4096, 1, 3, IL_RGB, IL_UNSIGNED_BYTE, pixels.data()), IL_TRUE);
    fs::path path = scratch / "big.png";
    ilEnable(IL_FILE_OVERWRITE);
    ASSERT_EQ(ilSave(IL_PNG, path.c_str()), IL_TRUE);
    ilDeleteImages(1, &big);
    ilBindImage(image);

    set_decode_limits(kDefaultDecodeTimeoutMs, uint64_t{32} << 20);
    DecodeOutcome outcome = load_isolated(IL_PNG, path.c_str());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "too large");

    set_decode_limits(kDefaultDecodeTimeoutMs, kDefaultDecodeMemoryBytes);
    outcome = load_isolated(IL_PNG, path.c_str());
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(ilGetInteger(IL_IMAGE_WIDTH), 4096);
}

TEST_F(IsolatedDecode, EveryWayAHelperCanEndIsAFailedLoadWithItsReason)
{
    const std::string python = "#!/usr/bin/python3\nimport os, struct, sys\n";
    const std::string header = "def header(status, error, w, h, bpp, data):\n"
                               "    return struct.pack('<4s13IQ4I', b'SKDC', 2, status, error, w, h, 1, bpp, 0x1907,"
                               " 0x1401, 0x0602, 0, 0, 0, data, 0, 0, 0, 0)\n";
    const struct {
        const char* name;
        std::string script;
        const char* reason;
    } cases[] = {
        {"hangs", "#!/bin/sh\nexec sleep 60\n", "timed out"},
        {"hangs-after-reply",
         python + header +
             "sys.stdout.buffer.write(header(0, 0, 1, 1, 3, 3) + b'abc')\n"
             "sys.stdout.flush()\nimport time\ntime.sleep(60)\n",
         "timed out"},
        {"segfaults", "#!/bin/sh\nkill -SEGV $$\n", "crashed"},
        {"aborts", "#!/bin/sh\nkill -ABRT $$\n", "crashed"},
        {"dies-midway", python + header + "sys.stdout.buffer.write(header(0, 0, 4, 4, 3, 48)[:20])\nos._exit(9)\n",
         "crashed"},
        {"cuts-its-pixels", python + header + "sys.stdout.buffer.write(header(0, 0, 4, 4, 3, 48) + b'x' * 10)\n",
         "sent a corrupt reply"},
        {"says-too-much", python + header + "sys.stdout.buffer.write(header(0, 0, 1, 1, 3, 3) + b'abcdef')\n",
         "sent a corrupt reply"},
        {"says-nothing", "#!/bin/sh\nexit 0\n", "sent a corrupt reply"},
        {"claims-huge", python + header + "sys.stdout.buffer.write(header(0, 0, 100000, 100000, 4, 40000000000))\n",
         "too large"},
        {"claims-wrapping", python + header + "sys.stdout.buffer.write(header(0, 0, 65536, 65536, 4, 0))\n",
         "too large"},
        {"refuses", python + header + "sys.stdout.buffer.write(header(1, 0x0508, 0, 0, 0, 0))\n", "not a valid image"},
        {"left-error", python + header + "sys.stdout.buffer.write(header(2, 0x0512, 0, 0, 0, 0))\n",
         "left an error behind"},
    };
    set_decode_limits(1500, kDefaultDecodeMemoryBytes);
    for (const auto& c : cases) {
        set_decoder_program(fake_decoder(c.name, c.script));
        DecodeOutcome outcome = load_isolated(IL_PNG, (samples / "quadrants-png.png").c_str());
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
    }
    set_decoder_program((scratch / "no-such-decoder").string());
    DecodeOutcome outcome = load_isolated(IL_PNG, (samples / "quadrants-png.png").c_str());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "could not start the decoder");
}

TEST_F(IsolatedDecode, AStandInThatRepliesWellIsBelieved)
{
    // Guards the table above: the stand-ins' replies are read as real ones.
    const std::string script = "#!/usr/bin/python3\nimport struct, sys\n"
                               "sys.stdout.buffer.write(struct.pack('<4s13IQ4I', b'SKDC', 2, 0, 0, 2, 1, 1, 3, 0x1907,"
                               " 0x1401, 0x0602, 3, 0, 0, 6, 0, 0, 0, 0) + bytes([10, 20, 30, 40, 50, 60]))\n";
    set_decoder_program(fake_decoder("replies", script));
    DecodeOutcome outcome = load_isolated(IL_PNG, (samples / "quadrants-png.png").c_str());
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.mipmaps, 3);
    ImageFacts got = bound_image_facts();
    EXPECT_EQ(got.width, 2);
    EXPECT_EQ(got.height, 1);
    EXPECT_EQ(got.format, IL_RGB);
    EXPECT_EQ(got.origin, IL_ORIGIN_UPPER_LEFT);
    EXPECT_EQ(got.pixels, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

// Files that crashed, hung or exhausted DevIL 1.7.8 in this process once.
struct Malformed {
    const char* name;
    uint32_t il_type;
    const char* reason;
};

const Malformed malformed_files[] = {
#include "malformed/expected.inc"
};

TEST_F(IsolatedDecode, MalformedFilesFailWithTheirReason)
{
    // Long enough for every file that ends by itself, on a busy machine too
    // (a crash may first write far into memory); the hanging one is cut off.
    set_decode_limits(6000, kDefaultDecodeMemoryBytes);
    const fs::path folder = MALFORMED_DIR;
    for (const Malformed& file : malformed_files) {
        DecodeOutcome outcome = load_isolated(file.il_type, (folder / file.name).c_str());
        EXPECT_FALSE(outcome.ok) << file.name;
        EXPECT_EQ(outcome.reason, file.reason) << file.name;
    }
    // The process that survived them all still decodes.
    DecodeOutcome outcome = load_isolated(IL_PNG, (samples / "quadrants-png.png").c_str());
    EXPECT_TRUE(outcome.ok) << outcome.reason;
}

} // namespace
