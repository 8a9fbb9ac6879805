// Batch conversion: the file list from the dialog's result, the paths each
// file is looked for and written under, every format in and out as other
// readers see it, and files that cannot be read or written among good ones.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "driver_harness.h"
#include "convert/batch.h"
#include "core/run_state.h"

using namespace driver_test;
using platform::scripted::DialogAnswer;
using platform::scripted::ScriptedPlatform;

namespace {

// Index 0 is empty so that a dialog filter index from 1 to 6 picks its extension directly, for
// example 4 gives ".png" and 1 gives ".bmp"; the name generator of the Formats suite skips the
// first character to drop the dot.
const char* kExtensions[] = {"", ".bmp", ".dds", ".jpg", ".png", ".psd", ".tga"};

// Puts the texts, each with its zero, then the closing empty text into the
// Open dialog's result buffer, as the dialog hands them over.
void give_open_result(const std::vector<std::string>& texts, uint32_t filter)
{
    // Zeroing the whole buffer first is what supplies the closing empty text after the last copied
    // entry.
    std::memset(szOpenResult, 0, sizeof szOpenResult);
    size_t at = 0;
    for (const std::string& t : texts) {
        // Copying size() + 1 bytes keeps each text's own zero, so the next text starts right after
        // it, as in the dialog's packed layout.
        std::memcpy(szOpenResult + at, t.c_str(), t.size() + 1);
        at += t.size() + 1;
    }
    ofn_dlg.lpstrFile = szOpenResult;
    ofn_dlg.nMaxFile = kOpenResultCapacity;
    ofn_dlg.nFilterIndex = filter;
}

// Fills the Save dialog's result with one path and its filter index; the filter index decides the
// output format.
void give_save_result(const std::string& path, uint32_t filter)
{
    std::memset(szSaveResult, 0, sizeof szSaveResult);
    std::memcpy(szSaveResult, path.c_str(), path.size() + 1);
    sfn_dlg.lpstrFile = szSaveResult;
    sfn_dlg.nMaxFile = 260;
    sfn_dlg.nFilterIndex = filter;
}

// ---------------------------------------------------------------- file list

TEST(FileList, BufferLoadRoundsHalvesUpward)
{
    struct Case {
        // For example, a load of 10 gives a path of "/" and 7 x's, which is 8 characters, plus its
        // zero and the closing zero.
        size_t load; // characters in use, both closing zeros included
        const char* percent;
    };
    // 200 characters are 0.5% and 1000 are 2.5%: halves go up.
    for (const Case c : {Case{10, "0"}, Case{199, "0"}, Case{200, "1"}, Case{1000, "3"}, Case{39999, "100"}}) {
        Sandbox box;
        open_log(box);
        // Subtracting 3 leaves room for the leading slash, the path's zero and the closing zero,
        // so the characters in use come to exactly c.load.
        const std::string path = "/" + std::string(c.load - 3, 'x');
        give_open_result({path}, 4);
        build_file_list();
        EXPECT_EQ(nInputBufferLoad, static_cast<int32_t>(c.load));
        const RunResult r = close_log(box);
        const std::string text = "Input buffer load: " + std::to_string(c.load) + " characters (" + c.percent + "%)";
        EXPECT_TRUE(
            find_in_order(r.entries, {{"Event", "Number of files to convert: 1"}, {"WarningEvent", text}}).empty())
            << dump(r.entries);
    }
}

TEST(FileList, SlotsCountsAndTheReadPosition)
{
    struct Case {
        int names;
        int32_t files;
        bool many;
    };
    // The cases check one full path, a folder with 2 or 50 names, and 51 names, where bManyFiles
    // first turns true.
    for (const Case c : {Case{0, 1, false}, Case{2, 2, false}, Case{50, 50, false}, Case{51, 51, true}}) {
        SCOPED_TRACE(c.names);
        Sandbox box;
        open_log(box);
        // With no names the single text is a full file path; otherwise the first text is the
        // folder and each following text is a bare name in it.
        std::vector<std::string> texts = {c.names == 0 ? "/pics/a.png" : "/pics"};
        size_t used = texts[0].size() + 1;
        for (int i = 0; i < c.names; ++i) {
            texts.push_back("n" + std::to_string(i) + ".png");
            used += texts.back().size() + 1;
        }
        give_open_result(texts, 4);
        build_file_list();
        close_log(box);
        EXPECT_EQ(szFileList, texts);
        EXPECT_EQ(nFilesToConvert, c.files);
        EXPECT_EQ(bManyFiles, c.many);
        // The extra 1 counts the closing empty text's zero, which used leaves out.
        EXPECT_EQ(nInputBufferLoad, static_cast<int32_t>(used + 1));
        EXPECT_EQ(ofn_dlg.lpstrFile, szOpenResult + used) << "left on the closing empty text";
        EXPECT_STREQ(ofn_dlg.lpstrFile, "");
    }
}

// The buffer is pointed to directly rather than filled by give_open_result, so it holds ten
// characters and no zero at all.
TEST(FileList, ResultWithoutItsZerosStaysInsideTheBuffer)
{
    Sandbox box;
    open_log(box);
    std::vector<char> buffer(10, 'a');
    ofn_dlg.lpstrFile = buffer.data();
    ofn_dlg.nMaxFile = static_cast<uint32_t>(buffer.size());
    build_file_list();
    close_log(box);
    ASSERT_EQ(szFileList.size(), 1u);
    // All ten characters come back as one entry, so reading stops at nMaxFile rather than at a
    // zero.
    EXPECT_EQ(szFileList[0], std::string(10, 'a'));
    EXPECT_GE(ofn_dlg.lpstrFile, buffer.data());
    EXPECT_LT(ofn_dlg.lpstrFile, buffer.data() + buffer.size());
}

// ---------------------------------------------------------------- executor

TEST(BatchExecutor, RunsTheJobsInOrderAndCountsTheirResults)
{
    // Only a.png is made; b.x.jpeg and c.png never exist, because the replaced executor answers
    // for them.
    Sandbox box;
    ASSERT_EQ(make_image(box.in_dir / "a.png", 8, 8), 0);
    open_log(box);
    give_open_result({box.in_dir.string(), "a.png", "b.x.jpeg", "c.png"}, 4);
    // Only the folder of the save path is used; the file name typed into the dialog does not
    // appear in any output path.
    give_save_result((box.out_dir / "UNUSED FIELD").string(), 1);
    build_file_list();

    std::vector<BatchJob> seen;
    // The stub records the jobs it receives and returns one outcome per job, in job order.
    set_batch_executor([&seen](const std::vector<BatchJob>& jobs) {
        seen = jobs;
        // The first job runs here for real; the others answer as a worker would.
        FileOutcome failed;
        failed.step = FileStep::kDecode;
        // A default FileOutcome counts as a success, which is why the total becomes 2 of 3, with
        // the decode failure as the one loss.
        return std::vector<FileOutcome>{convert_batch_file(jobs[0]), failed, FileOutcome{}};
    });
    convert_batch();
    // Restoring the default executor here keeps the stub from leaking into later tests.
    set_batch_executor(nullptr);
    const RunResult r = close_log(box);

    ASSERT_EQ(seen.size(), 3u);
    const std::string in = box.in_dir.string() + "/";
    const std::string out = box.out_dir.string() + "/";
    // k numbers the jobs from 1 in list order.
    EXPECT_EQ(seen[0].k, 1);
    EXPECT_EQ(seen[0].input_path, in + "a.png");
    EXPECT_EQ(seen[0].output_path, out + "a.bmp");
    EXPECT_EQ(seen[1].k, 2);
    // b.x.jpeg is looked for as b.x.png: only the last extension is swapped for the filter's, so
    // the dot inside the stem survives.
    EXPECT_EQ(seen[1].input_path, in + "b.x.png") << "the input filter's extension";
    EXPECT_EQ(seen[1].output_path, out + "b.x.bmp");
    EXPECT_EQ(seen[2].input_path, in + "c.png");
    EXPECT_EQ(nFilesConverted, 2);
    EXPECT_FALSE(bAllConverted);
    EXPECT_EQ(identify(box.out_dir / "a.bmp"), "BMP3 8x8");
    const std::string missing = find_in_order(
        r.entries, {{"Event", "Working..."}, {"HighlightedWarningEvent", "2/3 files successfully converted"}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
}

// ---------------------------------------------------------------- formats

struct FormatCase {
    int input;
    int output;
};

// Top row red, bottom row blue, as Pillow sees the file.
void expect_red_over_blue(const fs::path& file, const std::string& size)
{
    // pillow_corners prints the top-left and bottom-left pixels and the size, for example "255,0,0
    // 0,0,255 256x128"; all eight values must parse.
    const std::string corners = pillow_corners(file);
    int r0 = 0, g0 = 0, b0 = 0, r1 = 0, g1 = 0, b1 = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(corners.c_str(), "%d,%d,%d %d,%d,%d %dx%d", &r0, &g0, &b0, &r1, &g1, &b1, &w, &h), 8)
        << file << ": \"" << corners << "\"";
    EXPECT_EQ(std::to_string(w) + "x" + std::to_string(h), size);
    // The thresholds leave room for lossy formats such as JPEG while still catching a picture that
    // is flipped or has red and blue swapped.
    EXPECT_GT(r0, 200) << corners;
    EXPECT_LT(b0, 60) << corners;
    EXPECT_GT(b1, 200) << corners;
    EXPECT_LT(r1, 60) << corners;
    EXPECT_LT(g0 + g1, 80) << corners;
}

// A fixture in any of the six formats; TGA and DDS are written by Pillow
// and ImageMagick from a PNG (ImageMagick 6 marks its TGA rows wrongly).
void make_fixture(const fs::path& file, int width, int height)
{
    // A temporary PNG named after the stem with "-source" is the source for the converted formats;
    // it is removed afterwards so that only the fixture stays in the folder.
    const fs::path png = file.parent_path() / (file.stem().string() + "-source.png");
    ASSERT_EQ(make_image(png, width, height), 0);
    const std::string ext = file.extension().string();
    if (ext == ".tga") {
        run_text(std::string(SKARVEL_TEST_PYTHON) +
                 " -c \"import sys; from PIL import Image; "
                 "Image.open(sys.argv[1]).save(sys.argv[2])\" '" +
                 png.string() + "' '" + file.string() + "'");
    } else if (ext == ".dds") {
        run_text(std::string(SKARVEL_TEST_CONVERT) + " '" + png.string() +
                 "' -define dds:compression=none -define dds:mipmaps=0 '" + file.string() + "'");
    } else {
        // BMP, JPEG, PNG and PSD fixtures are written directly by make_image, which ImageMagick
        // handles without a detour.
        ASSERT_EQ(make_image(file, width, height), 0);
    }
    fs::remove(png);
    ASSERT_TRUE(fs::exists(file)) << file;
}

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ConvertedFileIsUprightWithItsChannelsInPlace)
{
    const FormatCase c = GetParam();
    Sandbox box;
    const fs::path input = box.in_dir / (std::string("photo") + kExtensions[c.input]);
    // Rows wider than 128 pixels make run-length packets split inside a row.
    make_fixture(input, 256, 128);
    ScriptedPlatform desk;
    give_resources(desk);
    // The open filter index equals the input's kExtensions index, so each input is read under its
    // own format.
    desk.answer_open(DialogAnswer::confirm({input.string()}, static_cast<uint32_t>(c.input)));
    desk.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, static_cast<uint32_t>(c.output)));
    const RunResult r = run_program(box, desk, "");
    // The output keeps the stem "photo" and takes the extension of the save filter.
    const fs::path output = box.out_dir / (std::string("photo") + kExtensions[c.output]);
    ASSERT_EQ(count_text(r.entries, "Conversion successful"), 1) << dump(r.entries);
    expect_red_over_blue(output, "256x128");
    const char* formats[] = {"", "BMP", "DDS", "JPEG", "PNG", "PSD", "TGA"};
    // rfind with position 0 tests that identify's answer begins with the format name, for example
    // "PNG 256x128".
    EXPECT_EQ(identify(output).rfind(formats[c.output], 0), 0u) << identify(output);
    // A fully successful run plays exactly one sound, the exclamation alias.
    ASSERT_EQ(desk.sounds().size(), 1u);
    EXPECT_EQ(desk.sounds()[0].alias, "SystemExclamation");
}

// Eleven cases: PNG into each of the six formats, then each other format into PNG, so every reader
// and writer is exercised at least once.
std::vector<FormatCase> format_cases()
{
    std::vector<FormatCase> list;
    for (int out = 1; out <= 6; ++out)
        list.push_back({4, out});
    for (int in : {1, 2, 3, 5, 6})
        list.push_back({in, 4});
    return list;
}

INSTANTIATE_TEST_SUITE_P(Batch, Formats, ::testing::ValuesIn(format_cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& param) {
                             // For example input 4 and output 1 give the test name "png_to_bmp".
                             return std::string(kExtensions[param.param.input] + 1) + "_to_" +
                                    (kExtensions[param.param.output] + 1);
                         });

TEST(Formats, PngAndTgaCarryTheProgramsTexts)
{
    Sandbox box;
    make_fixture(box.in_dir / "a.png", 8, 8);
    make_fixture(box.in_dir / "b.png", 8, 8);
    // Two runs over the same inputs: filter 4 writes a.png and b.png into out_dir, filter 6 writes
    // a.tga and b.tga.
    for (int out : {4, 6}) {
        ScriptedPlatform desk;
        give_resources(desk);
        desk.answer_open(DialogAnswer::confirm({(box.in_dir / "a.png").string(), (box.in_dir / "b.png").string()}, 4));
        desk.answer_save(DialogAnswer::confirm({(box.out_dir / "x").string()}, static_cast<uint32_t>(out)));
        run_program(box, desk, "");
    }
    // The texts stand in the files as plain bytes (PNG tEXt chunks, the TGA
    // ID field and extension area).
    struct Expect {
        const char* name;
        std::vector<std::string_view> texts;
    };
    for (const Expect& e :
         {Expect{"a.png", {kGeneratedBy, kDownloadPage}}, Expect{"b.png", {kGeneratedBy, kDownloadPage}},
          Expect{"a.tga", {kGeneratedBy, kAuthorWithEmail, kDownloadPage}}}) {
        const std::vector<uint8_t> bytes = read_bytes(box.out_dir / e.name);
        const std::string text(bytes.begin(), bytes.end());
        for (std::string_view t : e.texts)
            EXPECT_NE(text.find(t), std::string::npos) << e.name << ": " << t;
        // For an 8x8 picture the texts should make up most of the file; the size bound checks that
        // nothing much larger was written.
        EXPECT_LT(bytes.size(), 4096u) << e.name;
    }
}

// ---------------------------------------------------------------- names

TEST(Names, CanonicalExtensionOfTheInputFilterAndStemsWithDots)
{
    Sandbox box;
    // make_image gives .jpg and .jpeg no format prefix, so ImageMagick picks the format from the
    // extension.
    for (const char* name : {"a.jpg", "b.jpeg", "archive.tar.jpg"})
        ASSERT_EQ(make_image(box.in_dir / name, 8, 8), 0);
    ScriptedPlatform desk;
    give_resources(desk);
    // Filter 3 is JPEG, whose extension in kExtensions is ".jpg".
    desk.answer_open(DialogAnswer::confirm(
        {(box.in_dir / "a.jpg").string(), (box.in_dir / "b.jpeg").string(), (box.in_dir / "archive.tar.jpg").string()},
        3));
    desk.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, 1));
    const RunResult r = run_program(box, desk, "");
    EXPECT_TRUE(fs::exists(box.out_dir / "a.bmp"));
    EXPECT_TRUE(fs::exists(box.out_dir / "archive.tar.bmp"));
    // b.jpeg is looked for under the filter's extension as b.jpg, which does not exist, so it
    // fails alone while the other two convert.
    EXPECT_FALSE(fs::exists(box.out_dir / "b.bmp"));
    const std::string b_in = (box.in_dir / "b.jpg").string();
    const std::string b_out = (box.out_dir / "b.bmp").string();
    const std::string missing =
        find_in_order(r.entries, {{"CriticalEvent", "Cannot load \"" + b_in + "\"", 592},
                                  {"CriticalEvent", "Cannot convert \"" + b_in + "\" to \"" + b_out + "\"", 648},
                                  {"HighlightedWarningEvent", "2/3 files successfully converted"}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);

    // Chosen alone, b.jpeg loads under its own name.
    ScriptedPlatform alone;
    give_resources(alone);
    alone.answer_open(DialogAnswer::confirm({(box.in_dir / "b.jpeg").string()}, 3));
    alone.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, 1));
    const RunResult single = run_program(box, alone, "");
    EXPECT_EQ(count_text(single.entries, "Conversion successful"), 1) << dump(single.entries);
    EXPECT_EQ(identify(box.out_dir / "b.bmp"), "BMP3 8x8");
}

TEST(Names, PathsTheSystemCannotTakeFailTheirFileOnly)
{
    Sandbox box;
    ASSERT_EQ(make_image(box.in_dir / "ok.png", 8, 8), 0);
    // 296 characters plus ".png" make a 300-character name, above the 255 the platform allows for
    // one name.
    const std::string long_name = std::string(296, 'n') + ".png";
    ScriptedPlatform desk;
    give_resources(desk);
    desk.answer_open(DialogAnswer::confirm({(box.in_dir / "ok.png").string(), (box.in_dir / long_name).string()}, 4));
    desk.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, 1));
    const RunResult r = run_program(box, desk, "");
    const std::string long_in = (box.in_dir / long_name).string();
    const std::string missing = find_in_order(
        r.entries,
        {{"WarningEvent", "File name too long (300 characters; the platform allows 255): \"" + long_in + "\""},
         {"CriticalEvent", "Cannot load \"" + long_in + "\"", 592},
         {"HighlightedWarningEvent", "1/2 files successfully converted"}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
    EXPECT_TRUE(fs::exists(box.out_dir / "ok.bmp"));

    // An input the system holds whose output name would be too long.
    const std::string stem(252, 's');
    ASSERT_EQ(make_image(box.in_dir / (stem + ".b"), 8, 8), 0) << "BMP3 by extension is not applied here";
    ScriptedPlatform second;
    give_resources(second);
    const fs::path bmp = box.in_dir / (stem + ".b");
    // The file is rewritten as a BMP3 converted from ok.png, because make_image chose its format
    // from the unfamiliar ".b" extension.
    run_text(std::string(SKARVEL_TEST_CONVERT) + " '" + (box.in_dir / "ok.png").string() + "' 'BMP3:" + bmp.string() +
             "'");
    // Filter 1 reads the input as BMP; save filter 6 asks for TGA, which makes the output name too
    // long.
    second.answer_open(DialogAnswer::confirm({bmp.string()}, 1));
    second.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, 6));
    const RunResult s = run_program(box, second, "");
    const std::string out = (box.out_dir / (stem + ".tga")).string();
    const std::string absent = find_in_order(
        s.entries, {{"Event", "Working..."},
                    {"WarningEvent", "File name too long (256 characters; the platform allows 255): \"" + out + "\""},
                    {"HighlightedCriticalEvent", "Requested conversion failed"}});
    EXPECT_TRUE(absent.empty()) << absent << dump(s.entries);
    // 4096 characters exceed the limit for the whole path, so the message starts with that count.
    EXPECT_EQ(path_length_problem(std::string(4096, '/')).rfind("Path too long (4096 characters", 0), 0u);
    // Every name in this path fits in 255 characters, so a whole path of 258 characters raises no
    // problem.
    EXPECT_EQ(path_length_problem("/" + std::string(255, 'x') + "/y"), "");
}

// ---------------------------------------------------------------- bad files

TEST(BadFiles, MalformedInputsFailAloneAndEarlierOutputsSurvive)
{
    Sandbox box;
    ASSERT_EQ(make_image(box.in_dir / "good1.png", 8, 8), 0);
    ASSERT_EQ(make_image(box.in_dir / "good2.png", 8, 8), 0);
    {
        std::ofstream garbage(box.in_dir / "garbage.png", std::ios::binary);
        // 300 bytes that do not form a readable PNG.
        for (int i = 0; i < 300; ++i)
            garbage.put(static_cast<char>((i * 73) ^ 0x5A));
    }
    // The first half of a real PNG.
    const std::vector<uint8_t> whole = read_bytes(box.in_dir / "good1.png");
    {
        std::ofstream cut(box.in_dir / "cut.png", std::ios::binary);
        // Half of a valid PNG: a real signature followed by data that stops short.
        cut.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));
    }
    // Outputs from an earlier run that must not be destroyed.
    for (const char* name : {"garbage.bmp", "cut.bmp"}) {
        std::ofstream earlier(box.out_dir / name);
        earlier << "earlier";
    }
    // A folder where good2.bmp should go makes the write fail even though the input loads.
    fs::create_directories(box.out_dir / "good2.bmp"); // a folder where the output should go

    ScriptedPlatform desk;
    give_resources(desk);
    std::vector<std::string> chosen;
    for (const char* name : {"good1.png", "garbage.png", "cut.png", "good2.png"})
        chosen.push_back((box.in_dir / name).string());
    desk.answer_open(DialogAnswer::confirm(chosen, 4));
    desk.answer_save(DialogAnswer::confirm({(box.out_dir / "UNUSED FIELD").string()}, 1));
    const RunResult r = run_program(box, desk, "");
    EXPECT_TRUE(r.log_well_formed);
    EXPECT_EQ(identify(box.out_dir / "good1.bmp"), "BMP3 8x8");
    for (const char* name : {"garbage", "cut"}) {
        const std::string in = (box.in_dir / (std::string(name) + ".png")).string();
        bool reason = false;
        // Each bad input must log a load-failure warning that goes on to name a reason after the
        // colon.
        for (const LoggedEntry& e : r.entries) {
            const std::string prefix = "Load of \"" + in + "\" failed: ";
            reason = reason ||
                     (e.element == "WarningEvent" && e.text.rfind(prefix, 0) == 0 && e.text.size() > prefix.size());
        }
        EXPECT_TRUE(reason) << name << dump(r.entries);
        EXPECT_EQ(count_text(r.entries, "Cannot load \"" + in + "\""), 1);
        // The earlier output files are still intact, so a failed load leaves any existing file at
        // its output path unchanged.
        const std::vector<uint8_t> earlier = read_bytes(box.out_dir / (std::string(name) + ".bmp"));
        EXPECT_EQ(std::string(earlier.begin(), earlier.end()), "earlier");
    }
    EXPECT_TRUE(fs::is_directory(box.out_dir / "good2.bmp"));
    const std::string good2_in = (box.in_dir / "good2.png").string();
    const std::string good2_out = (box.out_dir / "good2.bmp").string();
    const std::string missing = find_in_order(
        r.entries, {{"CriticalEvent", "Cannot convert \"" + good2_in + "\" to \"" + good2_out + "\"", 648},
                    {"HighlightedWarningEvent", "1/4 files successfully converted"}});
    EXPECT_TRUE(missing.empty()) << missing << dump(r.entries);
    ASSERT_EQ(desk.sounds().size(), 1u);
    // With any failure the single sound is the hand alias rather than the exclamation.
    EXPECT_EQ(desk.sounds()[0].alias, "SystemHand");
    // Only the four expected names may remain in out_dir, so a failed write leaves no temporary or
    // partial files behind.
    for (const auto& entry : fs::directory_iterator(box.out_dir)) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "good1.bmp" || name == "garbage.bmp" || name == "cut.bmp" || name == "good2.bmp")
            << "left behind: " << name;
    }
}

TEST(BadFiles, ConvertingAFolderIntoItselfReplacesEachFileWhole)
{
    Sandbox box;
    std::vector<std::string> chosen;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
        make_fixture(box.in_dir / name, 16, 16);
        chosen.push_back((box.in_dir / name).string());
    }
    ScriptedPlatform desk;
    give_resources(desk);
    desk.answer_open(DialogAnswer::confirm(chosen, 4));
    // Saving into the input folder with the PNG filter makes each output path equal to its input
    // path.
    desk.answer_save(DialogAnswer::confirm({(box.in_dir / "UNUSED FIELD").string()}, 4));
    const RunResult r = run_program(box, desk, "");
    EXPECT_EQ(count_text(r.entries, "Requested conversions accomplished (3)"), 1) << dump(r.entries);
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(box.in_dir)) {
        ++files;
        // Every file must still decode as the full 16x16 picture, so none was truncated or mixed
        // with another while being replaced.
        expect_red_over_blue(entry.path(), "16x16");
    }
    EXPECT_EQ(files, 3u) << "no temporary file left behind";
}

} // namespace
