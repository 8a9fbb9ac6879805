// What the export leaves on disk: replaced files, kept files on failure, and
// the log entries of each failure.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "lib/base/atomic_output.h"
#include "dds_export/export_dds.h"
#include "export_support.h"
#include "lib/image/tga.h"

namespace {

// The log text that marks an export building the DDS profile; counting it shows whether a failed
// export got that far.
const std::string kProfileReady = "DDS profile initialized";

// Limits the size of files this process writes, as a nearly full disk or a
// quota does: writes beyond the limit stop short, then fail.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process; only the soft limit changes, and the destructor puts back both the old limit and
    // the old handler.
    explicit FileSizeLimit(rlim_t bytes)
    {
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previous_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool applied = false;

private:
    rlimit previous{};
    void (*previous_handler)(int) = SIG_DFL;
};

class ExportFiles : public ExportTest {
protected:
    std::string make_png(uint32_t width, uint32_t height, const std::string& name)
    {
        std::string path = scratch.file(name);
        // png:color-type=2 asks for a plain RGB PNG, so the reader gets three channels and no
        // palette.
        make_image("-size " + std::to_string(width) + "x" + std::to_string(height) +
                       " plasma:red-blue -seed 7 -type TrueColor -define png:color-type=2",
                   path);
        return path;
    }
    // A one-row image wider than ImageMagick's default policy allows, made by Pillow.
    std::string make_wide_png(uint32_t width, const std::string& name)
    {
        std::string path = scratch.file(name);
        // Pillow draws one row where pixel x is (x % 256, 255 - x % 256, 128); width and output
        // path come in as arguments.
        std::string script = "from PIL import Image; import sys; w = int(sys.argv[1]); "
                             "im = Image.new('RGB', (w, 1)); "
                             "im.putdata([(x % 256, 255 - x % 256, 128) for x in range(w)]); im.save(sys.argv[2])";
        // stderr joins stdout so that Pillow's error text appears in the failure message.
        std::string command = pillow_python() + " -c " + shell_quote(script) + " " + std::to_string(width) + " " +
                              shell_quote(path) + " 2>&1";
        int status = 0;
        std::string said = command_output(command, &status);
        EXPECT_EQ(status, 0) << said;
        return path;
    }
    std::vector<uint8_t> earlier_content()
    {
        // 50000 bytes following i * 7 + 3 modulo 256, far longer than the small outputs, so a
        // truncated or partly overwritten file no longer matches.
        std::vector<uint8_t> bytes(50000);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i * 7 + 3);
        return bytes;
    }
};

TEST_F(ExportFiles, LongerEarlierFileIsReplacedWhole)
{
    std::string input = make_png(8, 8, "small.png");
    std::string output = scratch.file("small.dds");
    write_bytes(output, earlier_content());
    ASSERT_TRUE(convert(input, image::FileType::Png, output)) << log.dump();
    DdsFileFacts facts = read_dds_file(output);
    ASSERT_TRUE(facts.valid);
    // 8 x 8 is below the DXT minimum of 16, so the file is A8R8G8B8 with a full mip chain, much
    // shorter than the earlier 50000 bytes.
    EXPECT_EQ(facts.file_size, expected_dds_size(false, 8, 8, true));
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"small.dds", "small.png"}));
}

TEST_F(ExportFiles, RefusedImageKeepsTheEarlierFile)
{
    // A picture too large for the compressor is refused; what was there stays.
    std::string input = make_wide_png(40000, "wide.png");
    std::string output = scratch.file("wide.dds");
    write_bytes(output, earlier_content());
    // A width of 40000 is above the 32767 per side limit, so the export fails before the output is
    // touched.
    EXPECT_FALSE(convert(input, image::FileType::Png, output));
    EXPECT_EQ(read_bytes(output), earlier_content());
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"wide.dds", "wide.png"}));
}

struct OneByteInput {
    const char* what;
    const char* arguments;
    const char* prefix;
    bool alpha;
};

class OneBytePixels : public ExportFiles, public ::testing::WithParamInterface<OneByteInput> {};

// Grey and palette pictures reach the export with one byte per pixel; they
// are spelled out in colour (alpha kept where they have it) and written.
TEST_P(OneBytePixels, AreWrittenInColour)
{
    const OneByteInput& c = GetParam();
    std::string input = scratch.file("flat.png");
    // The prefix selects ImageMagick's writer: "PNG:" keeps the greyscale type, and "PNG8:" writes
    // a palette.
    make_image(c.arguments, c.prefix + input);
    ASSERT_TRUE(load_input(input, image::FileType::Png));
    std::string output = scratch.file("flat.dds");
    ASSERT_TRUE(export_dds(output.c_str())) << log.dump();
    DdsFileFacts facts = read_dds_file(output);
    ASSERT_TRUE(facts.is_dxt3());
    // 16 x 16 is both DXT-capable and a power of two, so the texture is DXT3 with a full chain.
    EXPECT_EQ(facts.file_size, expected_dds_size(true, 16, 16, true));
    // Reference: the source as ImageMagick reads it, against the texture as
    // ImageMagick decodes it.
    int status = 0;
    // Both files are decoded to raw 8-bit RGBA, 16 x 16 x 4 bytes; "[0]" takes only the top level
    // of the texture.
    std::string source = command_output("convert " + shell_quote(input) + " -depth 8 rgba:-", &status);
    std::string decoded = command_output("convert " + shell_quote(output + "[0]") + " -depth 8 rgba:-", &status);
    ASSERT_EQ(source.size(), 16u * 16u * 4u);
    ASSERT_EQ(decoded.size(), source.size());
    for (size_t i = 0; i < source.size(); ++i) {
        // Alpha is stored in 4 bits, one step of 17 (255 / 15); colour allows for the 5:6:5
        // endpoints and the dither.
        const int tolerance = i % 4 == 3 ? 17 : 24; // 4-bit alpha; a dithered 5:6:5 block
        EXPECT_LE(std::abs(static_cast<uint8_t>(source[i]) - static_cast<uint8_t>(decoded[i])), tolerance)
            << "byte " << i % 4 << " of pixel " << i / 4;
    }
    // Byte 3 is the alpha of the top-left pixel, which the palette_alpha case makes transparent
    // and the others leave opaque.
    EXPECT_EQ(c.alpha, static_cast<uint8_t>(decoded[3]) < 255) << "the corner's alpha";
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, OneBytePixels,
    ::testing::Values(OneByteInput{"greyscale", "-size 16x16 gradient:white-black -type Grayscale", "PNG:", false},
                      OneByteInput{"palette", "-size 16x16 xc:red -fill blue -draw 'rectangle 0,0 7,7'",
                                   "PNG8:", false},
                      OneByteInput{"palette_alpha", "-size 16x16 xc:red -alpha set -region 8x8+0+0 -alpha transparent",
                                   "PNG8:", true}),
    [](const ::testing::TestParamInfo<OneByteInput>& param_info) { return std::string(param_info.param.what); });

TEST_F(ExportFiles, MissingFolderIsLoggedAndTheNextExportBuildsTheProfile)
{
    // 10 is not a multiple of four, so DXT3 is disabled with a warning for this image before the
    // output is opened.
    std::string input = make_png(10, 10, "odd.png");
    std::string bad_output = scratch.file("no such folder/odd.dds");
    EXPECT_FALSE(convert(input, image::FileType::Png, bad_output));
    std::string access = "Can't access to \"" + bad_output + "\"";
    EXPECT_EQ(log.count(kCriticalEvent, access), 1) << log.dump();
    EXPECT_EQ(log.count_text(kProfileReady), 0);
    // A failed export leaves the profile unbuilt, so the next export logs its building exactly
    // once.
    EXPECT_FALSE(bDdsProfileReady);
    // The image's own warnings come before the access failure.
    EXPECT_LT(log.index_of("DTX3 compression disabled for this image: \"odd.png\""), log.index_of(access));
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"odd.png"});

    std::string good_output = scratch.file("odd.dds");
    EXPECT_TRUE(convert(input, image::FileType::Png, good_output));
    EXPECT_EQ(log.count_text(kProfileReady), 1);
    EXPECT_TRUE(read_dds_file(good_output).valid);
}

TEST_F(ExportFiles, TooLargeImageIsRefusedBeforeAnythingIsWritten)
{
    // 32768 is one above the accepted side, so the export is refused with its critical entry and
    // the earlier file is left unchanged.
    std::string input = make_wide_png(32768, "wide.png");
    std::string output = scratch.file("wide.dds");
    write_bytes(output, earlier_content());
    EXPECT_FALSE(convert(input, image::FileType::Png, output));
    EXPECT_EQ(log.count(kCriticalEvent,
                        "Image too large for a DDS texture: \"wide.png\" (32768 x 1 pixels, at most 32767 "
                        "per side)"),
              1)
        << log.dump();
    EXPECT_EQ(log.count_text(kProfileReady), 0);
    EXPECT_EQ(read_bytes(output), earlier_content());
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"wide.dds", "wide.png"}));
}

TEST_F(ExportFiles, LargestAcceptedSideIsWritten)
{
    // 32767 is the largest side accepted; it is not a power of two, so the file has no chain and
    // uses A8R8G8B8 because 1 is below the DXT minimum.
    std::string input = make_wide_png(32767, "edge.png");
    std::string output = scratch.file("edge.dds");
    ASSERT_TRUE(convert(input, image::FileType::Png, output)) << log.dump();
    DdsFileFacts facts = read_dds_file(output);
    EXPECT_EQ(facts.width, 32767u);
    EXPECT_TRUE(facts.is_a8r8g8b8());
    EXPECT_EQ(facts.file_size, expected_dds_size(false, 32767, 1, false));
}

TEST_F(ExportFiles, FailedWriteIsReportedAndKeepsTheEarlierFile)
{
    std::string input = make_png(256, 256, "big.png");
    std::string output = scratch.file("big.dds");
    write_bytes(output, earlier_content());
    ASSERT_TRUE(load_input(input, image::FileType::Png));
    bool written = true;
    {
        // The header fits, the first level does not: a short write, then a failed one.
        FileSizeLimit limit(1000);
        // Without the limit in place the test would prove nothing, so it stops here.
        ASSERT_TRUE(limit.applied);
        written = export_dds(output.c_str());
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(log.count(kCriticalEvent, "Can't write to \"" + output + "\": File too large"), 1) << log.dump();
    EXPECT_EQ(read_bytes(output), earlier_content());
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"big.dds", "big.png"}));
    // After the failure nDdsFile is back at -1, so the retry below opens its own file.
    EXPECT_EQ(nDdsFile, -1);

    // The next export, with room again, is written whole.
    EXPECT_TRUE(export_dds(output.c_str())) << log.dump();
    // With the limit lifted, 256 x 256 gives a DXT3 texture with a full chain, and the file has
    // exactly that size.
    EXPECT_EQ(read_dds_file(output).file_size, expected_dds_size(true, 256, 256, true));
}

TEST_F(ExportFiles, FailedWriteOfANewFileLeavesNothing)
{
    std::string input = make_png(64, 64, "new.png");
    std::string output = scratch.file("new.dds");
    ASSERT_TRUE(load_input(input, image::FileType::Png));
    bool written = true;
    {
        FileSizeLimit limit(100); // not even the header fits
        ASSERT_TRUE(limit.applied);
        written = export_dds(output.c_str());
    }
    EXPECT_FALSE(written);
    // Neither the target nor a temporary file remains; only the input is listed.
    EXPECT_EQ(scratch.listing(), std::vector<std::string>{"new.png"});
}

} // namespace

namespace {

// The batch conversion's other writers go through the same output file: the
// encoded bytes go to the temporary file, and the target changes only on commit.
class EncoderThroughAtomicOutput : public ExportTest {};

void write_tga(const image::Picture& picture, const AtomicOutput& output)
{
    // Encodes the picture to memory with default options, then writes it to the temporary file in
    // one call, which must take all of it.
    const image::WriteResult tga = image::tga::write(picture, {});
    ASSERT_TRUE(tga.ok()) << tga.error;
    ASSERT_EQ(::write(output.fd(), tga.bytes.data(), tga.bytes.size()), static_cast<ssize_t>(tga.bytes.size()));
}

TEST_F(EncoderThroughAtomicOutput, SavedFileReplacesTheTargetOnlyOnCommit)
{
    std::string input = scratch.file("in.png");
    make_image("-size 8x8 xc:orange -type TrueColor", "PNG24:" + input);
    ASSERT_TRUE(load_input(input, image::FileType::Png));
    std::string target = scratch.file("out.tga");
    write_bytes(target, {1, 2, 3});

    AtomicOutput first;
    ASSERT_TRUE(first.begin(target.c_str()));
    write_tga(picture, first);
    // A TGA header is 18 bytes, so a larger temporary file also holds pixel data.
    EXPECT_GT(first.temp_size(), 18);
    first.discard();
    // The discarded output left the three-byte earlier file exactly as it was.
    EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{1, 2, 3}));

    AtomicOutput second;
    ASSERT_TRUE(second.begin(target.c_str()));
    write_tga(picture, second);
    ASSERT_TRUE(second.commit());
    // identify reads the committed file back as an 8 x 8 TGA.
    EXPECT_EQ(command_output("identify -format '%m %w %h' " + shell_quote(target) + " 2>&1"), "TGA 8 8");
    EXPECT_EQ(scratch.listing(), (std::vector<std::string>{"in.png", "out.tga"}));
}

} // namespace
