// The preview picture holder: loading from resources and files, the facts
// it keeps, drawing fitted into the square, and its log entries.

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "ui/image_res.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::scripted::DrawOp;

class ImageRes : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::reset_dialog_state();
        platform::set_current(&backend);
        ASSERT_TRUE(backend.register_class("Pane", nullptr, 0));
        pane = backend.create_window("Pane", "", 300, 300);
        ASSERT_NE(pane, nullptr);
        saved_temp = img_res.szTempFile;
        img_res.szTempFile = scratch.file("00000042.jpg");
    }
    void TearDown() override
    {
        img_res.szTempFile = saved_temp;
        ui_test::reset_dialog_state();
        platform::set_current(nullptr);
    }

    std::vector<DrawOp> pictures_drawn() const
    {
        std::vector<DrawOp> found;
        for (const DrawOp& op : backend.drawn(pane)) {
            if (op.kind == DrawOp::Kind::Picture) {
                found.push_back(op);
            }
        }
        return found;
    }

    ui_test::ScratchDir scratch{"image-res"};
    ui_test::FaultyPlatform backend;
    ui_test::LogCapture log;
    platform::Window* pane = nullptr;
    std::string saved_temp;
};

TEST(TempFileName, InstalledProgramPreviewsIntoAPrivateFolder)
{
    const std::string program = "/usr/bin/skarvel";
    EXPECT_EQ(choose_preview_file(program, true, "/run/user/1000", "/home/ann", 42), "/usr/bin/00000042.jpg");
    EXPECT_EQ(choose_preview_file(program, false, "/run/user/1000", "/home/ann", 42),
              "/run/user/1000/skarvel/00000042.jpg");
    EXPECT_EQ(choose_preview_file(program, false, nullptr, "/home/ann", 42), "/home/ann/.cache/skarvel/00000042.jpg");
    // A relative or missing folder is no private place: the program's own is kept.
    EXPECT_EQ(choose_preview_file(program, false, "run", nullptr, 42), "/usr/bin/00000042.jpg");
}

TEST(TempFileName, EightDigitsAndJpgInTheProgramsFolder)
{
    EXPECT_EQ(temp_preview_name("/opt/skarvel/bin/skarvel", 12345), "/opt/skarvel/bin/00012345.jpg");
    EXPECT_EQ(temp_preview_name("/skarvel", 0), "/00000000.jpg");
    EXPECT_EQ(temp_preview_name("/a/b", 65534), "/a/00065534.jpg");
    const std::string long_folder = "/" + std::string(400, 'd') + "/";
    EXPECT_EQ(temp_preview_name(long_folder + "skarvel", 7), long_folder + "00000007.jpg");

    const std::string module = own_module_file();
    ASSERT_FALSE(module.empty());
    EXPECT_TRUE(fs::equivalent(module, "/proc/self/exe"));
    const fs::path temp(img_res.szTempFile);
    EXPECT_EQ(temp.parent_path(), fs::path(module).parent_path());
    EXPECT_TRUE(std::regex_match(temp.filename().string(), std::regex("[0-9]{8}\\.jpg")));
    EXPECT_LT(std::stoi(temp.filename().string().substr(0, 8)), 65535);
}

TEST(TempFileName, DestructorDeletesOnlyAFileItWrote)
{
    ui_test::ScratchDir scratch("image-res-destructor");
    ui_test::FaultyPlatform backend;
    platform::set_current(&backend);
    ui_test::LogCapture log;
    const std::string temp = scratch.file("00000001.jpg");
    const std::string tga = scratch.file("x.tga");
    ui_test::write_file(tga, ui_test::make_tga(4, 4, 24));
    {
        CImageRes holder;
        holder.szTempFile = temp;
        ASSERT_TRUE(holder.load_file(tga.c_str()));
        ASSERT_TRUE(fs::exists(temp));
    }
    EXPECT_FALSE(fs::exists(temp));
    // A file of that name that no preview wrote is someone else's.
    ui_test::write_file(temp, {1, 2, 3});
    {
        CImageRes holder;
        holder.szTempFile = temp;
        holder.load_file(scratch.file("photo.bmp").c_str());
    }
    EXPECT_TRUE(fs::exists(temp));
    EXPECT_TRUE(fs::exists(tga));
    EXPECT_TRUE(log.entries().empty());
    platform::set_current(nullptr);
}

TEST_F(ImageRes, WindowDcIsTakenAndGivenBack)
{
    EXPECT_FALSE(img_res.get_window_dc(nullptr));
    EXPECT_TRUE(log.entries().empty());
    const int before = backend.live_dc_count();
    ASSERT_TRUE(img_res.get_window_dc(pane));
    EXPECT_EQ(img_res.hWnd, pane);
    EXPECT_EQ(backend.live_dc_count(), before + 1);
    EXPECT_TRUE(img_res.release_window_dc());
    EXPECT_EQ(img_res.hDC, nullptr);
    EXPECT_EQ(img_res.hWnd, pane);
    EXPECT_EQ(backend.live_dc_count(), before);
    EXPECT_TRUE(img_res.release_window_dc()); // nothing left to give back
}

TEST_F(ImageRes, DeviceContextFailuresAreLogged)
{
    backend.fail_get_dc = true;
    EXPECT_FALSE(img_res.get_window_dc(pane));
    EXPECT_EQ(img_res.hWnd, nullptr);
    backend.fail_get_dc = false;
    ASSERT_TRUE(img_res.get_window_dc(pane));
    backend.fail_release_dc = true;
    EXPECT_FALSE(img_res.release_window_dc());
    EXPECT_NE(img_res.hDC, nullptr);
    backend.fail_release_dc = false;
    EXPECT_TRUE(img_res.release_window_dc());

    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, kCriticalEvent);
    EXPECT_EQ(entries[0].line, 98);
    EXPECT_EQ(entries[0].text, "(CImageRes::get_window_dc) GetDC() failed");
    EXPECT_EQ(entries[1].line, 115);
    EXPECT_EQ(entries[1].text, "(CImageRes::~CImageRes) ReleaseDC() failed");
}

TEST_F(ImageRes, ResourcePictureIsLoadedAndDrawnFitted)
{
    backend.add_resource(112, "BMP", ui_test::make_bmp(640, 480, 24));
    ASSERT_TRUE(img_res.get_window_dc(pane));
    EXPECT_FALSE(img_res.render(256)); // nothing loaded yet
    ASSERT_TRUE(img_res.load_resource(112, "BMP"));
    EXPECT_EQ(img_res.nPictureWidth, 640);
    EXPECT_EQ(img_res.nPictureHeight, 480);
    EXPECT_EQ(img_res.nDataSize, static_cast<int32_t>(ui_test::make_bmp(640, 480, 24).size()));
    EXPECT_EQ(img_res.nWidth, 0); // the file facts are only a file's
    ASSERT_TRUE(img_res.render(256));
    const std::vector<DrawOp> drawn = pictures_drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.left, 0);
    EXPECT_EQ(drawn[0].rect.top, 32);
    EXPECT_EQ(drawn[0].rect.right, 256);
    EXPECT_EQ(drawn[0].rect.bottom, 32 + 192);
    // The whole picture, upright: origin at its height, negative extent.
    EXPECT_EQ(drawn[0].src_x, 0);
    EXPECT_EQ(drawn[0].src_cx, img_res.pPicture->width_himetric());
    EXPECT_EQ(drawn[0].src_y, img_res.pPicture->height_himetric());
    EXPECT_EQ(drawn[0].src_cy, -img_res.pPicture->height_himetric());
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ImageRes, ResourceLoadRepaintsItsWindowAtOnce)
{
    backend.add_resource(110, "BMP", ui_test::make_bmp(8, 8, 24));
    ASSERT_TRUE(img_res.get_window_dc(pane));
    const platform::scripted::WindowRecord* record = backend.window(pane);
    ASSERT_TRUE(img_res.load_resource(110, "BMP"));
    EXPECT_EQ(record->paint_requests, 1);
}

TEST_F(ImageRes, MissingOrEmptyResourceIsLogged)
{
    backend.add_resource(112, "BMP", ui_test::make_bmp(8, 8, 24));
    ASSERT_TRUE(img_res.load_resource(112, "BMP"));
    EXPECT_FALSE(img_res.load_resource(111, "BMP"));
    EXPECT_EQ(img_res.pPicture, nullptr); // the earlier picture is released first
    EXPECT_EQ(img_res.nPictureWidth, 0);
    EXPECT_EQ(img_res.nDataSize, 0);
    backend.add_resource(113, "BMP", {});
    EXPECT_FALSE(img_res.load_resource(113, "BMP"));
    backend.add_resource(114, "BMP", {'n', 'o', 'p', 'e'});
    EXPECT_FALSE(img_res.load_resource(114, "BMP"));
    EXPECT_EQ(img_res.nDataSize, 4);
    EXPECT_EQ(img_res.nPictureWidth, 0);

    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].line, 156);
    EXPECT_EQ(entries[0].text, "(CImageRes::load_resource) FindResource() failed");
    EXPECT_EQ(entries[1].line, 187);
    EXPECT_EQ(entries[1].text, "(CImageRes::load_resource) SizeofResource() failed");
    EXPECT_EQ(entries[2].line, 629);
    EXPECT_EQ(entries[2].text, "(CImageRes::load_image_data) OleLoadPicture() failed. This image is not supported by "
                               "the IPicture interface");
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.kind, kCriticalEvent);
    }
}

TEST_F(ImageRes, RenderFailureIsLogged)
{
    backend.add_resource(112, "BMP", ui_test::make_bmp(100, 300, 24));
    ASSERT_TRUE(img_res.get_window_dc(pane));
    ASSERT_TRUE(img_res.load_resource(112, "BMP"));
    backend.fail_picture_render(true);
    EXPECT_FALSE(img_res.render(256));
    backend.fail_picture_render(false);
    ASSERT_TRUE(img_res.render(256));
    const std::vector<DrawOp> drawn = pictures_drawn();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].rect.left, 85);
    EXPECT_EQ(drawn[0].rect.right - drawn[0].rect.left, 85);
    EXPECT_EQ(drawn[0].rect.bottom, 256);
    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].line, 510);
    EXPECT_EQ(entries[0].text, "(CImageRes::render) IPicture::Render() failed");
}

struct FileCase {
    const char* name; // file name inside the scratch folder, folders included
    int bpp;
    bool tga;
    bool alpha;
};

class AlphaRule : public ImageRes, public testing::WithParamInterface<FileCase> {};

TEST_P(AlphaRule, OnlyThirtyTwoBitsOutsideAnythingNamedBmp)
{
    const FileCase& c = GetParam();
    const fs::path file = scratch.path() / c.name;
    fs::create_directories(file.parent_path());
    const std::vector<uint8_t> bytes = c.tga ? ui_test::make_tga(8, 4, c.bpp) : ui_test::make_bmp(8, 4, c.bpp);
    ui_test::write_file(file, bytes);
    EXPECT_TRUE(img_res.load_file(file.c_str()));
    EXPECT_EQ(img_res.nWidth, 8);
    EXPECT_EQ(img_res.nHeight, 4);
    if (c.tga) {
        // The library reads some 32-bit BMP files as 24-bit; no alpha either way.
        EXPECT_EQ(img_res.nBitsPerPixel, c.bpp);
    }
    EXPECT_EQ(img_res.bAlpha, c.alpha);
    EXPECT_EQ(img_res.nMipmaps, 0);
    EXPECT_GT(img_res.nColoursUsed, 1u);
    EXPECT_EQ(img_res.nDataSize, static_cast<int32_t>(bytes.size()));
    EXPECT_FLOAT_EQ(img_res.fWeight, static_cast<float>(bytes.size()) / 1024.0f);
}

INSTANTIATE_TEST_SUITE_P(Files, AlphaRule,
                         testing::Values(FileCase{"a32.tga", 32, true, true}, FileCase{"a24.tga", 24, true, false},
                                         FileCase{"a32.bmp", 32, false, false}, FileCase{"a24.bmp", 24, false, false},
                                         FileCase{"oldbmp/a32.tga", 32, true, false},
                                         FileCase{"BMPs/a32.tga", 32, true, false}));

TEST_F(ImageRes, OtherFormatsAreShownAsABlurredJpeg)
{
    const std::string tga = scratch.file("wide.tga");
    const std::vector<uint8_t> bytes = ui_test::make_tga(64, 16, 24);
    ui_test::write_file(tga, bytes);
    ASSERT_TRUE(img_res.get_window_dc(pane));
    ASSERT_TRUE(img_res.load_file(tga.c_str()));
    // The picture comes from the temporary JPEG, the sizes from the file.
    ASSERT_TRUE(fs::exists(img_res.szTempFile));
    std::FILE* jpeg = std::fopen(img_res.szTempFile.c_str(), "rb");
    ASSERT_NE(jpeg, nullptr);
    unsigned char magic[3] = {};
    ASSERT_EQ(std::fread(magic, 1, 3, jpeg), 3u);
    std::fclose(jpeg);
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
    EXPECT_EQ(magic[2], 0xFF);
    EXPECT_EQ(img_res.nBufferSize, static_cast<int32_t>(fs::file_size(img_res.szTempFile)));
    EXPECT_EQ(img_res.nDataSize, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(img_res.nPictureWidth, 64);
    EXPECT_EQ(img_res.nPictureHeight, 16);
    ASSERT_TRUE(img_res.render(256));
    const std::vector<DrawOp> drawn = pictures_drawn();
    ASSERT_EQ(drawn.size(), 1u);
    // The ratio comes from the HIMETRIC sizes (1693 x 423), a little under
    // 1:4, so the drawn height truncates to 63.
    EXPECT_EQ(drawn[0].rect.top, 96);
    EXPECT_EQ(drawn[0].rect.bottom - drawn[0].rect.top, 63);
    EXPECT_EQ(drawn[0].rect.right, 256);
    EXPECT_TRUE(log.entries().empty());
}

class ConversionRoute : public ImageRes, public testing::WithParamInterface<const char*> {};

// Read the temporary JPEG with an independent reader.
std::string identify(const std::string& format, const std::string& file)
{
    const std::string command = "identify -format '" + format + "' '" + file + "' 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr) {
            out += chunk;
        }
        pclose(pipe);
    }
    return out;
}

TEST_P(ConversionRoute, FormatIsShownAsAQuality30Jpeg)
{
    const std::string extension = GetParam();
    const std::string file = scratch.file("picture." + extension);
    const std::string writer = extension == "jif" ? "jpg:" : "";
    const std::string make = "convert -size 40x20 gradient:yellow-navy -depth 8 '" + writer + file + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(img_res.load_file(file.c_str())) << extension;
    EXPECT_EQ(img_res.nWidth, 40);
    EXPECT_EQ(img_res.nHeight, 20);
    EXPECT_EQ(img_res.nPictureWidth, 40);
    EXPECT_EQ(img_res.nPictureHeight, 20);
    EXPECT_EQ(img_res.nDataSize, static_cast<int32_t>(fs::file_size(file)));
    EXPECT_EQ(img_res.nBufferSize, static_cast<int32_t>(fs::file_size(img_res.szTempFile)));
    EXPECT_EQ(identify("%m %wx%h %Q", img_res.szTempFile), "JPEG 40x20 30");
}

INSTANTIATE_TEST_SUITE_P(Formats, ConversionRoute, testing::Values("png", "tga", "psd", "dds", "jif"));

TEST_F(ImageRes, BmpAndJpgAreShownFromTheirOwnBytes)
{
    const std::string bmp = scratch.file("tall.BMP");
    ui_test::write_file(bmp, ui_test::make_bmp(10, 30, 24));
    ASSERT_TRUE(img_res.load_file(bmp.c_str()));
    EXPECT_FALSE(fs::exists(img_res.szTempFile));
    EXPECT_EQ(img_res.nBufferSize, static_cast<int32_t>(fs::file_size(bmp)));
    EXPECT_EQ(img_res.nPictureWidth, 10);
    EXPECT_EQ(img_res.nPictureHeight, 30);
}

TEST_F(ImageRes, BmpTheLibraryCannotReadIsStillShown)
{
    // The header promises more pixels than the file holds: the image library
    // refuses it, the desktop's decoder only needs the header.
    std::vector<uint8_t> bytes = ui_test::make_bmp(40, 40, 24);
    bytes.resize(60);
    const std::string bmp = scratch.file("cut.bmp");
    ui_test::write_file(bmp, bytes);
    img_res.nWidth = 99;
    EXPECT_TRUE(img_res.load_file(bmp.c_str()));
    EXPECT_EQ(img_res.nWidth, 0);
    EXPECT_EQ(img_res.nHeight, 0);
    EXPECT_EQ(img_res.nBitsPerPixel, 0);
    EXPECT_EQ(img_res.nColoursUsed, 0u);
    EXPECT_FALSE(img_res.bAlpha);
    EXPECT_FLOAT_EQ(img_res.fWeight, 60.0f / 1024.0f);
    EXPECT_EQ(img_res.nPictureWidth, 40);
}

TEST_F(ImageRes, UnreadableFilesGiveNoPicture)
{
    backend.add_resource(112, "BMP", ui_test::make_bmp(8, 8, 24));
    const std::string png = scratch.file("garbage.png");
    ui_test::write_file(png, std::vector<uint8_t>(300, 0x5A));
    ASSERT_TRUE(img_res.load_resource(112, "BMP"));
    EXPECT_FALSE(img_res.load_file(png.c_str()));
    EXPECT_EQ(img_res.pPicture, nullptr);
    EXPECT_EQ(img_res.nPictureWidth, 0);
    EXPECT_FLOAT_EQ(img_res.fWeight, 300.0f / 1024.0f);
    EXPECT_EQ(img_res.nWidth, 0);
    EXPECT_FALSE(fs::exists(img_res.szTempFile));

    EXPECT_FALSE(img_res.load_file(scratch.file("missing.bmp").c_str()));
    EXPECT_FALSE(img_res.render(256));
    // Neither the library's refusal nor a missing file is an error to log.
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ImageRes, GarbageJpgIsRefusedByTheDecoderAndLogged)
{
    const std::string jpg = scratch.file("text.jpg");
    ui_test::write_file(jpg, std::vector<uint8_t>(64, 'j'));
    EXPECT_FALSE(img_res.load_file(jpg.c_str()));
    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].line, 629);
}

TEST_F(ImageRes, EmptyBmpCannotBeReadAndIsLoggedWithItsPath)
{
    const std::string bmp = scratch.file("empty.bmp");
    ui_test::write_file(bmp, {});
    EXPECT_FALSE(img_res.load_file(bmp.c_str()));
    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].line, 369);
    EXPECT_EQ(entries[0].text, "(CImageRes::load_file) fread() failed. Cannot read \"" + bmp + "\" data (pBuffer)");
}

TEST_F(ImageRes, TemporaryJpegThatCannotBeWrittenIsLogged)
{
    img_res.szTempFile = scratch.file("no-such-folder/00000001.jpg");
    const std::string tga = scratch.file("x.tga");
    ui_test::write_file(tga, ui_test::make_tga(4, 4, 24));
    EXPECT_FALSE(img_res.load_file(tga.c_str()));
    EXPECT_EQ(img_res.nWidth, 4); // the facts are taken before the picture
    const std::vector<LogEntry> entries = log.with_source("CImageRes");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, kCriticalEvent);
    EXPECT_EQ(entries[0].line, 316);
    EXPECT_EQ(entries[0].text,
              "(CImageRes::load_file) JPEG save failed. Cannot save \"" + img_res.szTempFile + "\" (szTempFile)");
}

TEST_F(ImageRes, FolderIsRefusedSilentlyAndBecomesTheCurrentDirectory)
{
    const fs::path folder = scratch.path() / "maps.old";
    fs::create_directories(folder);
    img_res.nWidth = 7;
    img_res.fWeight = 2.0f;
    EXPECT_FALSE(img_res.load_file(folder.c_str()));
    EXPECT_EQ(img_res.nWidth, 7);
    EXPECT_FLOAT_EQ(img_res.fWeight, 2.0f);
    EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
    EXPECT_TRUE(log.entries().empty());
}

TEST_F(ImageRes, DdsReportsItsMipmapCount)
{
    const std::string png = scratch.file("src.png");
    const std::string with_chain = scratch.file("chain.dds");
    const std::string without = scratch.file("flat.dds");
    const std::string make = "convert -size 64x32 gradient:red-blue " + png + " && convert " + png +
                             " -define dds:compression=none " + with_chain + " && convert " + png +
                             " -define dds:compression=none -define dds:mipmaps=0 " + without;
    ASSERT_EQ(std::system(make.c_str()), 0);
    ASSERT_TRUE(img_res.load_file(with_chain.c_str()));
    // 64x32 down to 1x1 is seven levels: the base and six mip-maps.
    EXPECT_EQ(img_res.nMipmaps, 6);
    EXPECT_EQ(img_res.nWidth, 64);
    ASSERT_TRUE(img_res.load_file(without.c_str()));
    EXPECT_EQ(img_res.nMipmaps, 0);
}

} // namespace

namespace {

// Mean red, green and blue of a picture's top ("north") or bottom ("south")
// half, as ImageMagick reads it.
std::vector<double> half_colour(const std::string& file, const std::string& half)
{
    const std::string command = "convert '" + file + "' -gravity " + half +
                                " -crop 100%x50%+0+0 +repage "
                                "-format '%[fx:mean.r] %[fx:mean.g] %[fx:mean.b]' info: 2>/dev/null";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[256];
        while (std::fgets(chunk, sizeof chunk, pipe) != nullptr)
            text += chunk;
        pclose(pipe);
    }
    std::vector<double> means(3, -1.0);
    std::sscanf(text.c_str(), "%lf %lf %lf", &means[0], &means[1], &means[2]);
    return means;
}

struct InputKind {
    const char* name;
    const char* make; // convert arguments after the source, before the file
    int bpp;
    bool alpha;
    int mipmaps;
};

class InputKinds : public ImageRes, public testing::WithParamInterface<InputKind> {};

// Greyscale, palette and the DDS inputs of our own reader reach the pane as a
// picture of their colours, and the panel gets their facts.
TEST_P(InputKinds, ArePreviewedWithTheirFacts)
{
    const InputKind& kind = GetParam();
    const std::string file = scratch.file(kind.name);
    const std::string source = scratch.file("source.png");
    ASSERT_EQ(std::system(("convert -size 64x32 gradient:orange-teal '" + source + "'").c_str()), 0);
    ASSERT_EQ(std::system(("convert '" + source + "' " + kind.make + " '" + file + "'").c_str()), 0);
    ASSERT_TRUE(img_res.load_file(file.c_str())) << kind.name;
    EXPECT_EQ(img_res.nWidth, 64);
    EXPECT_EQ(img_res.nHeight, 32);
    EXPECT_EQ(img_res.nBitsPerPixel, kind.bpp);
    EXPECT_EQ(img_res.bAlpha, kind.alpha);
    EXPECT_EQ(img_res.nMipmaps, kind.mipmaps);
    EXPECT_GT(img_res.nColoursUsed, 1u);
    EXPECT_EQ(img_res.nPictureWidth, 64);
    EXPECT_EQ(img_res.nPictureHeight, 32);
    // The temporary JPEG shows the picture's colours the right way up (orange
    // above teal), within the blur and quality 30. ImageMagick 6 stores TGA rows
    // in the order our reader and Pillow read as upside down: their top is
    // ImageMagick's bottom.
    const bool tga = std::string(kind.name).ends_with(".tga");
    const std::vector<double> shown = half_colour(img_res.szTempFile, "north");
    const std::vector<double> expected = half_colour(file, tga ? "south" : "north");
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(shown[c], expected[c], 0.05) << kind.name << " channel " << c;
}

INSTANTIATE_TEST_SUITE_P(
    Files, InputKinds,
    testing::Values(InputKind{"grey.png", "-type Grayscale -depth 8", 8, false, 0},
                    InputKind{"grey16.png", "-type Grayscale -depth 16", 16, false, 0},
                    InputKind{"palette.png", "-colors 12 -type Palette", 8, false, 0},
                    InputKind{"grey.tga", "-type Grayscale", 8, false, 0},
                    InputKind{"palette.tga", "-colors 12 -type Palette", 8, false, 0},
                    InputKind{"dxt1.dds", "-define dds:compression=dxt1 -define dds:mipmaps=3", 24, false, 3},
                    InputKind{"dxt5-alpha.dds",
                              "-alpha set -channel A -fx 0.5 +channel -define dds:compression=dxt5 "
                              "-define dds:mipmaps=0",
                              32, true, 0},
                    InputKind{"uncompressed.dds", "-define dds:compression=none -define dds:mipmaps=0", 24, false, 0}),
    [](const testing::TestParamInfo<InputKind>& param_info) {
        std::string name = param_info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

} // namespace
