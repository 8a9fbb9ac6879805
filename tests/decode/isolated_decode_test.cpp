#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "decode/isolated_decode.h"
#include "lib/image/file_type.h"
#include "lib/image/png.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class IsolatedDecode : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/skarvel-decode-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
        set_decoder_program(SKARVEL_DECODER);
        set_decode_limits(kDefaultDecodeTimeoutMs, kDefaultDecodeMemoryBytes);
    }
    void TearDown() override
    {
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

    fs::path scratch;
};

const fs::path samples = SAMPLES_DIR;

struct GoodFile {
    const char* name;
    std::optional<image::FileType> type;
};

const GoodFile good_files[] = {
    {"quadrants-bmp.bmp", image::FileType::Bmp},
    {"quadrants-jpg.jpg", image::FileType::Jpeg},
    {"quadrants-png.png", image::FileType::Png},
    {"quadrants-psd.psd", image::FileType::Psd},
    {"quadrants-tga.tga", image::FileType::Tga},
    {"quadrants-dds.dds", image::FileType::Dds},
    {"gradient-psd.psd", image::FileType::Psd},
    {"translucent-png.png", image::FileType::Png},
    {"translucent-tga.tga", image::FileType::Tga},
    {"translucent-dds.dds", image::FileType::Dds},
    {"special/gradient-grey-jpg.jpg", image::FileType::Jpeg},
    {"special/gradient-16-colours-png.png", image::FileType::Png},
    {"quadrants-tga.tga", std::nullopt},
};

TEST_F(IsolatedDecode, GoodFilesArriveExactlyAsTheReadersDecodeThem)
{
    for (const GoodFile& file : good_files) {
        SCOPED_TRACE(file.name);
        const fs::path path = samples / file.name;
        const std::vector<uint8_t> bytes = read_bytes(path);
        const image::FileType type = file.type ? *file.type : *image::type_from_extension(path.extension().string());
        const image::ReadResult direct = image::read_picture(type, bytes);
        ASSERT_TRUE(direct.ok()) << direct.error;
        const DecodeOutcome outcome = load_isolated(file.type, path.string());
        ASSERT_TRUE(outcome.ok) << outcome.reason;
        EXPECT_EQ(outcome.picture.width, direct.picture.width);
        EXPECT_EQ(outcome.picture.height, direct.picture.height);
        EXPECT_EQ(outcome.picture.channels, direct.picture.channels);
        EXPECT_EQ(outcome.picture.type, direct.picture.type);
        EXPECT_EQ(outcome.picture.srgb, direct.picture.srgb);
        EXPECT_TRUE(outcome.picture.samples == direct.picture.samples);
        EXPECT_EQ(outcome.facts.bits_per_pixel, direct.facts.bits_per_pixel);
        EXPECT_EQ(outcome.facts.palette_colours, direct.facts.palette_colours);
        EXPECT_EQ(outcome.facts.mipmaps, direct.facts.mipmaps);
        EXPECT_EQ(outcome.facts.alpha_in_file, direct.facts.alpha_in_file);
    }
}

TEST_F(IsolatedDecode, WithoutATypeTheExtensionDecidesElseTheContent)
{
    // A PNG under a name that says nothing is still found by its signature;
    // under a name that says TGA it goes to the TGA reader, as asked.
    const std::vector<uint8_t> png = read_bytes(samples / "quadrants-png.png");
    write_bytes(scratch / "picture.img", png);
    write_bytes(scratch / "picture.tga", png);
    const DecodeOutcome by_content = load_isolated(std::nullopt, (scratch / "picture.img").string());
    EXPECT_TRUE(by_content.ok) << by_content.reason;
    const DecodeOutcome by_extension = load_isolated(std::nullopt, (scratch / "picture.tga").string());
    EXPECT_FALSE(by_extension.ok);
    write_bytes(scratch / "noise.img", {1, 2, 3, 4, 5});
    const DecodeOutcome unknown = load_isolated(std::nullopt, (scratch / "noise.img").string());
    EXPECT_FALSE(unknown.ok);
    EXPECT_EQ(unknown.reason, "not a supported format");
    const DecodeOutcome missing = load_isolated(image::FileType::Png, (scratch / "missing.png").string());
    EXPECT_EQ(missing.reason, "could not be opened");
}

TEST_F(IsolatedDecode, PicturesBeyondTheMemoryLimitAreTooLarge)
{
    // 4096 x 4096 RGB decodes to 48 MiB; the helper gets 32 MiB of address space.
    std::optional<image::Picture> big = image::make_picture(4096, 4096, 3);
    ASSERT_TRUE(big);
    const image::WriteResult png = image::png::write(*big, {});
    ASSERT_TRUE(png.ok()) << png.error;
    const fs::path path = scratch / "big.png";
    write_bytes(path, png.bytes);

    set_decode_limits(kDefaultDecodeTimeoutMs, uint64_t{32} << 20);
    DecodeOutcome outcome = load_isolated(image::FileType::Png, path.string());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "too large");

    set_decode_limits(kDefaultDecodeTimeoutMs, kDefaultDecodeMemoryBytes);
    outcome = load_isolated(image::FileType::Png, path.string());
    EXPECT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.picture.width, 4096u);
}

// The reply header as decode_protocol.h lays it out, for the stand-ins.
const std::string kReplyHeader =
    "def header(status, w, h, channels, data, reason=b'', mipmaps=0):\n"
    "    return struct.pack('<4s13IQ', b'SKDC', 3, status, w, h, channels, 0, 0, 8 * channels, 0, mipmaps, 0, 0,"
    " len(reason), data) + reason\n";

TEST_F(IsolatedDecode, EveryWayAHelperCanEndIsAFailedLoadWithItsReason)
{
    const std::string python = "#!/usr/bin/python3\nimport os, struct, sys\n" + kReplyHeader;
    const struct {
        const char* name;
        std::string script;
        const char* reason;
    } cases[] = {
        {"hangs", "#!/bin/sh\nexec sleep 60\n", "timed out"},
        {"hangs-after-reply",
         python + "sys.stdout.buffer.write(header(0, 1, 1, 3, 3) + b'abc')\n"
                  "sys.stdout.flush()\nimport time\ntime.sleep(60)\n",
         "timed out"},
        {"segfaults", "#!/bin/sh\nkill -SEGV $$\n", "crashed"},
        {"aborts", "#!/bin/sh\nkill -ABRT $$\n", "crashed"},
        {"dies-midway", python + "sys.stdout.buffer.write(header(0, 4, 4, 3, 48)[:20])\nos._exit(9)\n", "crashed"},
        {"cuts-its-pixels", python + "sys.stdout.buffer.write(header(0, 4, 4, 3, 48) + b'x' * 10)\n",
         "sent a corrupt reply"},
        {"says-too-much", python + "sys.stdout.buffer.write(header(0, 1, 1, 3, 3) + b'abcdef')\n",
         "sent a corrupt reply"},
        {"says-nothing", "#!/bin/sh\nexit 0\n", "sent a corrupt reply"},
        {"five-channels", python + "sys.stdout.buffer.write(header(0, 1, 1, 5, 5) + b'abcde')\n",
         "sent a corrupt reply"},
        {"claims-huge", python + "sys.stdout.buffer.write(header(0, 100000, 100000, 4, 40000000000))\n", "too large"},
        {"claims-wrapping", python + "sys.stdout.buffer.write(header(0, 65536, 65536, 4, 0))\n", "too large"},
        {"endless-reason", python + "sys.stdout.buffer.write(header(1, 0, 0, 0, 0, b'x' * 5000))\n",
         "sent a corrupt reply"},
        {"refuses", python + "sys.stdout.buffer.write(header(1, 0, 0, 0, 0, b'the file ends inside its pixels'))\n",
         "the file ends inside its pixels"},
    };
    set_decode_limits(1500, kDefaultDecodeMemoryBytes);
    for (const auto& c : cases) {
        set_decoder_program(fake_decoder(c.name, c.script));
        DecodeOutcome outcome = load_isolated(image::FileType::Png, (samples / "quadrants-png.png").string());
        EXPECT_FALSE(outcome.ok) << c.name;
        EXPECT_EQ(outcome.reason, c.reason) << c.name;
    }
    set_decoder_program((scratch / "no-such-decoder").string());
    DecodeOutcome outcome = load_isolated(image::FileType::Png, (samples / "quadrants-png.png").string());
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.reason, "could not start the decoder");
}

TEST_F(IsolatedDecode, AStandInThatRepliesWellIsBelieved)
{
    // Guards the table above: the stand-ins' replies are read as real ones.
    const std::string script = "#!/usr/bin/python3\nimport struct, sys\n" + kReplyHeader +
                               "sys.stdout.buffer.write(header(0, 2, 1, 3, 6, mipmaps=3) + "
                               "bytes([10, 20, 30, 40, 50, 60]))\n";
    set_decoder_program(fake_decoder("replies", script));
    DecodeOutcome outcome = load_isolated(image::FileType::Png, (samples / "quadrants-png.png").string());
    ASSERT_TRUE(outcome.ok) << outcome.reason;
    EXPECT_EQ(outcome.facts.mipmaps, 3u);
    EXPECT_EQ(outcome.facts.bits_per_pixel, 24u);
    EXPECT_EQ(outcome.picture.width, 2u);
    EXPECT_EQ(outcome.picture.height, 1u);
    EXPECT_EQ(outcome.picture.channels, 3u);
    EXPECT_EQ(outcome.picture.samples, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
}

// Files that once crashed, hung or exhausted the converter's decoding; each
// must now be refused by its reader, with the reader's own reason.
struct Malformed {
    const char* name;
    image::FileType type;
    const char* reason;
};

const Malformed malformed_files[] = {
#include "malformed/expected.inc"
};

TEST_F(IsolatedDecode, MalformedFilesAreRefusedByTheirReaders)
{
    // Long enough for every file on a busy machine; a reader that hung would
    // be cut off and named.
    set_decode_limits(6000, kDefaultDecodeMemoryBytes);
    const fs::path folder = MALFORMED_DIR;
    for (const Malformed& file : malformed_files) {
        SCOPED_TRACE(file.name);
        const DecodeOutcome outcome = load_isolated(file.type, (folder / file.name).string());
        EXPECT_FALSE(outcome.ok);
        EXPECT_EQ(outcome.reason, file.reason);
    }
}

} // namespace
