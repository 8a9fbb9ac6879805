// The settings file: its bytes, the read with every "Cannot read" entry and
// the values it keeps, the four saving operations, the default file, and
// the failures to open or write.

#include "log/LogXML.h"
#include "core/formats.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

LogXML app_log{LogXML::Deferred{}};

namespace {

using core_test::current_directory;
using core_test::ScratchDir;
using Entries = std::vector<std::string>;

// One entry as a line that shows all it carries but its time.
std::string describe(const LogEntry& entry)
{
    std::string line = LogXML::kind_element(entry.kind);
    if (entry.has_source_file)
        line += " " + entry.source_file;
    if (entry.line != 0)
        line += " line " + std::to_string(entry.line);
    return line + ": " + entry.text;
}

std::string event(const std::string& text)
{
    return "Event: " + text;
}
std::string critical(int line, const std::string& text)
{
    return "CriticalEvent Skarv line " + std::to_string(line) + ": " + text;
}
std::string warning(int line, const std::string& text)
{
    return "WarningEvent Skarv line " + std::to_string(line) + ": " + text;
}

std::string cannot_read(int line)
{
    switch (line) {
    case 245: return critical(line, "Cannot read dwOpenPathLength from \"Skarv.dat\"");
    case 251: return critical(line, "Cannot read szOpenPath from \"Skarv.dat\"");
    case 266: return critical(line, "Cannot read nUserOpenFilterIndex from \"Skarv.dat\"");
    case 279: return critical(line, "Cannot read szDisablePreview from \"Skarv.dat\"");
    case 295: return critical(line, "Cannot read nUserSaveFilterIndex from \"Skarv.dat\"");
    case 310: return critical(line, "Cannot read QUALYTY_JPEG from \"Skarv.dat\"");
    }
    ADD_FAILURE() << "no read step at line " << line;
    return {};
}

std::string restored_folder(const std::string& folder)
{
    return event("Favorite input directory will be restored: \"" + folder + "\"");
}
std::string restored_input(const char* extension)
{
    return event(std::string("Favorite input file format setting will be restored: \"") + extension + "\"");
}
std::string restored_output(const char* extension)
{
    return event(std::string("Favorite output file format setting will be restored: \"") + extension + "\"");
}

std::string le32(uint32_t value)
{
    return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 24)};
}

// A settings file from its six fields.
std::string settings_bytes(const std::string& path, uint32_t open_index, const char* preview, uint32_t save_index,
                           uint32_t quality)
{
    return le32(static_cast<uint32_t>(path.size())) + path + le32(open_index) + preview + le32(save_index) +
           le32(quality);
}

struct Values {
    uint32_t length;
    std::string path;
    int32_t open_index;
    bool preview_disabled;
    int32_t save_index;
    int32_t quality;
};

Values current_values()
{
    return {dwOpenPathLength, szOpenPath, nUserOpenFilterIndex, bDisablePreview, nUserSaveFilterIndex, QUALITY_JPEG};
}

void expect_values(const Values& expected, const char* context)
{
    EXPECT_EQ(dwOpenPathLength, expected.length) << context;
    EXPECT_EQ(szOpenPath, expected.path) << context;
    EXPECT_EQ(nUserOpenFilterIndex, expected.open_index) << context;
    EXPECT_EQ(bDisablePreview, expected.preview_disabled) << context;
    EXPECT_EQ(nUserSaveFilterIndex, expected.save_index) << context;
    EXPECT_EQ(QUALITY_JPEG, expected.quality) << context;
}

void set_values(const Values& values)
{
    dwOpenPathLength = values.length;
    szOpenPath = values.path;
    nUserOpenFilterIndex = values.open_index;
    bDisablePreview = values.preview_disabled;
    nUserSaveFilterIndex = values.save_index;
    QUALITY_JPEG = values.quality;
}

// Each test starts from the start values, with Skarv.dat in a scratch
// folder and the log's entries collected instead of written.
class Settings : public ::testing::Test {
protected:
    ScratchDir scratch;
    core_test::KeepCurrentDirectory keep;
    Entries entries;

    void SetUp() override
    {
        reset_settings_values();
        reset_run_state();
        settings_path_style = PathStyle::Native;
        szDataFile = scratch.path() + "/Skarv.dat";
        app_log.set_entry_sink([this](const LogEntry& entry) { entries.push_back(describe(entry)); });
    }
    void TearDown() override
    {
        app_log.set_entry_sink(nullptr);
        settings_path_style = PathStyle::Native;
    }

    std::string data_file() const { return scratch.read_file("Skarv.dat"); }
    void set_data_file(const std::string& bytes) { scratch.write_file("Skarv.dat", bytes); }

    // The Open dialog's result: a folder and names, or one full path.
    void set_open_result(const std::vector<std::string>& parts, uint32_t filter_index)
    {
        std::string result;
        for (const std::string& part : parts)
            result += part + '\0';
        result += '\0';
        ASSERT_LE(result.size(), sizeof szOpenResult);
        std::memcpy(szOpenResult, result.data(), result.size());
        ofn_dlg.lpstrFile = szOpenResult;
        ofn_dlg.nFilterIndex = filter_index;
    }
};

TEST_F(Settings, DefaultFileNativeStyleIs21Bytes)
{
    write_default_settings();
    EXPECT_EQ(data_file(), std::string("\x01\x00\x00\x00/\x02\x00\x00\x00"
                                       "faux\x04\x00\x00\x00\x63\x00\x00\x00",
                                       21));
    EXPECT_EQ(entries, Entries{event("Default data file generated: \"Skarv.dat\"")});
}

TEST_F(Settings, DefaultFileWindowsStyleIs23Bytes)
{
    settings_path_style = PathStyle::Windows;
    write_default_settings();
    const unsigned char expected[] = {0x03, 0x00, 0x00, 0x00, 0x63, 0x3a, 0x5c, 0x02, 0x00, 0x00, 0x00, 0x66,
                                      0x61, 0x75, 0x78, 0x04, 0x00, 0x00, 0x00, 0x63, 0x00, 0x00, 0x00};
    EXPECT_EQ(data_file(), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    EXPECT_EQ(entries, Entries{event("Default data file generated: \"Skarv.dat\"")});
}

TEST_F(Settings, DefaultFileReadsBackWithTheRootAsFolder)
{
    struct Case {
        PathStyle style;
        const char* root;
    };
    for (const Case& c : {Case{PathStyle::Native, "/"}, Case{PathStyle::Windows, "c:\\"}}) {
        reset_settings_values();
        entries.clear();
        settings_path_style = c.style;
        write_default_settings();
        entries.clear();
        const std::string before = current_directory();
        read_settings();
        EXPECT_EQ(entries, (Entries{restored_folder(c.root), restored_input(".dds"), restored_output(".png")}))
            << c.root;
        const uint32_t root_length = static_cast<uint32_t>(std::strlen(c.root));
        expect_values({root_length, c.root, kFilterDds, false, kFilterPng, 99}, c.root);
        EXPECT_EQ(current_directory(), before) << "the root is already a folder; it is not entered";
    }
}

TEST_F(Settings, FullFileIsReadAndItsFolderBecomesCurrent)
{
    const std::string pics = scratch.path() + "/pics";
    ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
    set_data_file(settings_bytes(pics, kFilterJpg, "vrai", kFilterTga, 75) + "trailing bytes are ignored");
    read_settings();
    EXPECT_EQ(entries, (Entries{restored_folder(pics + "/"), restored_input(".jpg"), restored_output(".tga")}));
    expect_values({static_cast<uint32_t>(pics.size()), pics, kFilterJpg, true, kFilterTga, 75}, "full file");
    EXPECT_EQ(current_directory(), pics);
}

TEST_F(Settings, PreviewIsDisabledOnlyByExactlyVrai)
{
    struct Case {
        const char* field;
        bool disabled;
    };
    for (const Case& c :
         {Case{"vrai", true}, Case{"VRAI", false}, Case{"faux", false}, Case{"vraj", false}, Case{"\0\0\0\0", false}}) {
        bDisablePreview = !c.disabled;
        set_data_file(settings_bytes("/p", 1, "", 4, 99).insert(10, std::string(c.field, 4)));
        read_settings();
        EXPECT_EQ(bDisablePreview, c.disabled) << c.field;
    }
}

// A file cut at each place: the fields before the cut are used, each field
// from the cut on gets its entry and keeps its value whole.
TEST_F(Settings, CutFilesKeepUnreadValuesAndReportEachMissingField)
{
    const std::string full = settings_bytes("/no-such-pics", kFilterJpg, "faux", kFilterTga, 75); // 33 bytes
    const Values start{7, "/kept", kFilterPng, true, kFilterBmp, 42};
    struct Case {
        size_t cut;
        Values expected;
        Entries entries;
    };
    // A vector, not an array: GCC 12 at -O3 takes the array's unwinding of
    // half-built strings for a use of uninitialised ones.
    const std::vector<Case> cases = {
        {0,
         start,
         {cannot_read(245), cannot_read(251), cannot_read(266), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {2,
         start,
         {cannot_read(245), cannot_read(251), cannot_read(266), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {4,
         {13, "/kept", kFilterPng, true, kFilterBmp, 42},
         {cannot_read(251), cannot_read(266), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {8,
         {13, "/no-", kFilterPng, true, kFilterBmp, 42},
         {restored_folder("/"), cannot_read(266), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {19,
         {13, "/no-such-pics", kFilterPng, true, kFilterBmp, 42},
         {restored_folder("/"), cannot_read(266), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {23,
         {13, "/no-such-pics", kFilterJpg, true, kFilterBmp, 42},
         {restored_folder("/"), restored_input(".jpg"), cannot_read(279), cannot_read(295), cannot_read(310)}},
        {27,
         {13, "/no-such-pics", kFilterJpg, false, kFilterBmp, 42},
         {restored_folder("/"), restored_input(".jpg"), cannot_read(295), cannot_read(310)}},
        {32,
         {13, "/no-such-pics", kFilterJpg, false, kFilterTga, 42},
         {restored_folder("/"), restored_input(".jpg"), restored_output(".tga"), cannot_read(310)}},
        {33,
         {13, "/no-such-pics", kFilterJpg, false, kFilterTga, 75},
         {restored_folder("/"), restored_input(".jpg"), restored_output(".tga")}},
    };
    ASSERT_EQ(full.size(), 33u);
    for (const Case& c : cases) {
        set_values(start);
        entries.clear();
        set_data_file(full.substr(0, c.cut));
        read_settings();
        const std::string context = "cut at " + std::to_string(c.cut);
        EXPECT_EQ(entries, c.entries) << context;
        expect_values(c.expected, context.c_str());
    }
}

TEST_F(Settings, EmptyFileFromStartValuesReadsAnEmptyFolder)
{
    set_data_file("");
    read_settings();
    EXPECT_EQ(entries, (Entries{cannot_read(245), restored_folder(""), cannot_read(266), cannot_read(279),
                                cannot_read(295), cannot_read(310)}));
    expect_values({0, "", 1, false, 4, 99}, "empty file");
}

TEST_F(Settings, PathLengthBeyondTheLimitIsAReadFailureNotAnOverflow)
{
    // The fields after the length are read from where the file stands.
    const std::string rest = le32(kFilterJpg) + "vrai" + le32(kFilterPsd) + le32(80);
    for (const uint32_t length : {kMaxStoredPathLength + 1, uint32_t{0xFFFFFFFF}}) {
        set_values({5, "/kept", 1, false, 4, 99});
        entries.clear();
        set_data_file(le32(length) + rest + std::string(64, 'x'));
        read_settings();
        EXPECT_EQ(entries, (Entries{cannot_read(251), restored_input(".jpg"), restored_output(".psd")})) << length;
        expect_values({5, "/kept", kFilterJpg, true, kFilterPsd, 80}, "oversized length");
    }
}

TEST_F(Settings, LongestPathIsReadWhole)
{
    std::string path = "/no-such-root/";
    path += std::string(kMaxStoredPathLength - path.size() - 4, 'p') + "/a.b";
    ASSERT_EQ(path.size(), kMaxStoredPathLength);
    set_data_file(settings_bytes(path, 2, "faux", 3, 50));
    read_settings();
    EXPECT_EQ(szOpenPath, path);
    EXPECT_EQ(entries, (Entries{restored_folder(path.substr(0, path.size() - 3)), restored_input(".dds"),
                                restored_output(".jpg")}));
}

TEST_F(Settings, OutOfRangeFilterIndexesAreNotTaken)
{
    for (const uint32_t bad : {0u, 7u, 0xFFFFFFFFu, 0x80000000u}) {
        set_values({0, "", kFilterBmp, false, kFilterPsd, 99});
        entries.clear();
        set_data_file(settings_bytes("", bad, "faux", bad, 99));
        read_settings();
        const std::string value = std::to_string(static_cast<int32_t>(bad));
        EXPECT_EQ(entries, (Entries{restored_folder(""),
                                    warning(266, "nUserOpenFilterIndex " + value +
                                                     " from \"Skarv.dat\" is not a file format; "
                                                     "\".bmp\" is kept"),
                                    warning(295, "nUserSaveFilterIndex " + value +
                                                     " from \"Skarv.dat\" is not a file format; "
                                                     "\".psd\" is kept")}))
            << bad;
        EXPECT_EQ(nUserOpenFilterIndex, kFilterBmp);
        EXPECT_EQ(nUserSaveFilterIndex, kFilterPsd);
    }
}

TEST_F(Settings, QualityIsBroughtIntoRange)
{
    struct Case {
        int32_t stored;
        int32_t used;
    };
    for (const Case& c : {Case{0, 0}, Case{99, 99}, Case{57, 57}, Case{100, 99}, Case{-1, 0}, Case{INT32_MIN, 0},
                          Case{INT32_MAX, 99}}) {
        QUALITY_JPEG = 42;
        entries.clear();
        set_data_file(settings_bytes("", 1, "faux", 4, static_cast<uint32_t>(c.stored)));
        read_settings();
        EXPECT_EQ(QUALITY_JPEG, c.used) << c.stored;
        Entries expected{restored_folder(""), restored_input(".bmp"), restored_output(".png")};
        if (c.stored != c.used)
            expected.push_back(warning(310, "QUALITY_JPEG " + std::to_string(c.stored) +
                                                " from \"Skarv.dat\" is out of range; " + std::to_string(c.used) +
                                                " is used"));
        EXPECT_EQ(entries, expected) << c.stored;
    }
}

TEST_F(Settings, LineFeedEndsTheStoredFolderEarly)
{
    // The folder is read as a line: what follows the line feed is taken
    // for the next fields.
    set_data_file(le32(8) + "/a\n" + le32(kFilterTga) + "vrai" + le32(kFilterJpg) + le32(70));
    read_settings();
    EXPECT_EQ(szOpenPath, "/a\n");
    EXPECT_EQ(nUserOpenFilterIndex, kFilterTga);
}

TEST_F(Settings, SelectedInputAndOutputMakeACompleteFile)
{
    const std::string pics = scratch.path() + "/pics";
    ASSERT_EQ(::mkdir(pics.c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> open_result;
        std::string stored;
        std::string folder_entry;
        bool folder_entered;
    };
    const Case cases[] = {
        {{pics, "a.png", "b.png", "c.png"}, pics, pics + "/", true},
        {{pics + "/a.jpg"}, pics + "/a.jpg", pics + "/", false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::chdir(scratch.path().c_str()), 0);
        entries.clear();
        set_values({0, "/before", kFilterPng, true, kFilterPsd, 80});
        set_open_result(c.open_result, kFilterPng);
        sfn_dlg.nFilterIndex = kFilterDds;
        save_selected_input();
        EXPECT_EQ(dwOpenPathLength, c.stored.size());
        EXPECT_EQ(current_directory(), c.folder_entered ? pics : scratch.path()) << c.stored;
        save_selected_output();
        EXPECT_EQ(data_file(), settings_bytes(c.stored, kFilterPng, "vrai", kFilterDds, 80)) << c.stored;
        EXPECT_EQ(entries, (Entries{event("Selected input directory saved: \"" + c.folder_entry + "\""),
                                    event("Selected input file format saved: \".png\""),
                                    event("Selected output file format saved: \".dds\"")}))
            << c.stored;
        // Saving leaves the remembered values as they were.
        EXPECT_EQ(szOpenPath, "/before");
        EXPECT_EQ(nUserSaveFilterIndex, kFilterPsd);
    }
}

TEST_F(Settings, WindowsStyleSelectionNamesItsFolder)
{
    settings_path_style = PathStyle::Windows;
    set_open_result({"C:\\pics\\a.jpg"}, kFilterJpg);
    save_selected_input();
    EXPECT_EQ(entries, (Entries{event("Selected input directory saved: \"C:\\pics\\\""),
                                event("Selected input file format saved: \".jpg\"")}));
    EXPECT_EQ(data_file(), le32(13) + "C:\\pics\\a.jpg" + le32(kFilterJpg) + "faux");
}

TEST_F(Settings, CancelledOpenRewritesWhatWasRead)
{
    settings_path_style = PathStyle::Windows;
    write_default_settings();
    const std::string original = data_file();
    read_settings();
    entries.clear();
    save_defaults();
    EXPECT_EQ(data_file(), original);
    EXPECT_EQ(entries, (Entries{event("Default input directory saved: \"c:\\\""),
                                event("Default input file format saved: \".dds\""),
                                event("Default output file format saved: \".png\"")}));

    // The preview switch and the command line's quality are stored too.
    bDisablePreview = true;
    QUALITY_JPEG = 10;
    save_defaults();
    EXPECT_EQ(data_file(), settings_bytes("c:\\", kFilterDds, "vrai", kFilterPng, 10));
}

TEST_F(Settings, SaveDefaultsRecomputesTheLengthFromTheText)
{
    set_values({99, "/pics", kFilterBmp, false, kFilterTga, 5});
    save_defaults();
    EXPECT_EQ(data_file(), settings_bytes("/pics", kFilterBmp, "faux", kFilterTga, 5));
}

TEST_F(Settings, CancelledSaveAsAppendsTheRememberedFormat)
{
    set_values({0, "", kFilterBmp, false, kFilterTga, 33});
    set_open_result({"/no/such/x.bmp"}, kFilterBmp);
    sfn_dlg.nFilterIndex = kFilterJpg; // shown in the cancelled dialog, not stored
    save_selected_input();
    entries.clear();
    save_default_output();
    EXPECT_EQ(data_file(), settings_bytes("/no/such/x.bmp", kFilterBmp, "faux", kFilterTga, 33));
    EXPECT_EQ(entries, Entries{event("Default output file format saved: \".tga\"")});
}

TEST_F(Settings, EveryPathThroughThePassReadsBackTheSame)
{
    // Selected input then either output save, or defaults alone.
    using Pass = void (*)();
    const Pass passes[] = {
        [] {
            save_selected_input();
            save_selected_output();
        },
        [] {
            save_selected_input();
            save_default_output();
        },
        [] { save_defaults(); },
    };
    for (const Pass pass : passes) {
        set_values({13, "/no/such/pics", kFilterPsd, true, kFilterBmp, 64});
        set_open_result({"/no/such/pics", "a.psd", "b.psd"}, kFilterPsd);
        sfn_dlg.nFilterIndex = kFilterBmp;
        pass();
        const Values saved = current_values();
        reset_settings_values();
        entries.clear();
        read_settings();
        EXPECT_EQ(entries.size(), 3u) << "no read failure";
        expect_values(saved, "read back");
    }
}

TEST_F(Settings, UnopenableFileIsReportedOnceWithItsOwnLine)
{
    szDataFile = scratch.path() + "/missing-folder/Skarv.dat";
    struct Case {
        void (*operation)();
        int line;
    };
    const Case cases[] = {{write_default_settings, 1237}, {read_settings, 234},       {save_selected_input, 358},
                          {save_selected_output, 499},    {save_default_output, 895}, {save_defaults, 1029}};
    const Values start{5, "/kept", kFilterJpg, true, kFilterTga, 12};
    for (const Case& c : cases) {
        set_values(start);
        entries.clear();
        c.operation();
        EXPECT_EQ(entries, Entries{critical(c.line, "Cannot access to \"Skarv.dat\"")}) << c.line;
        expect_values(start, "unopenable");
    }
}

TEST_F(Settings, EveryFailedWriteIsReportedAndTheNextStepStillTried)
{
    // Every write to /dev/full fails for lack of space.
    szDataFile = "/dev/full";
    if (::access(szDataFile.c_str(), W_OK) != 0)
        GTEST_SKIP() << "no /dev/full here";
    set_values({0, "/pics", kFilterBmp, false, kFilterTga, 5});
    set_open_result({"/pics"}, kFilterPng);
    sfn_dlg.nFilterIndex = kFilterDds;
    struct Case {
        void (*operation)();
        Entries entries;
    };
    const Case cases[] = {
        {write_default_settings,
         {critical(1247, "Cannot write dwDefaultOpenPathLength to \"Skarv.dat\""),
          critical(1252, "Cannot write szDefaultOpenPath to \"Skarv.dat\""),
          critical(1261, "Cannot write nDefaultUserOpenFilterIndex to \"Skarv.dat\""),
          critical(1270, "Cannot write szDefaultDisablePreview to \"Skarv.dat\""),
          critical(1279, "Cannot write nDefaultUserSaveFilterIndex to \"Skarv.dat\""),
          critical(1288, "Cannot write DEFAULT_QUALITY_JPEG to \"Skarv.dat\""),
          event("Default data file generated: \"Skarv.dat\"")}},
        {save_selected_input,
         {critical(373, "Cannot write dwOpenPathLength to \"Skarv.dat\""),
          critical(379, "Cannot write ofn_dlg.lpstrFile to \"Skarv.dat\""),
          critical(393, "Cannot write ofn_dlg.nFilterIndex to \"Skarv.dat\""),
          critical(408, "Cannot write szDisablePreview to \"Skarv.dat\"")}},
        {save_selected_output,
         {critical(511, "Cannot write sfn_dlg.nFilterIndex to \"Skarv.dat\""),
          critical(525, "Cannot write QUALITY_JPEG to \"Skarv.dat\"")}},
        {save_default_output,
         {critical(906, "Cannot write nUserSaveFilterIndex to \"Skarv.dat\""),
          critical(920, "Cannot write QUALITY_JPEG to \"Skarv.dat\"")}},
        {save_defaults,
         {critical(1040, "Cannot write dwOpenPathLength to \"Skarv.dat\""),
          critical(1046, "Cannot write szOpenPath to \"Skarv.dat\""),
          critical(1058, "Cannot write nUserOpenFilterIndex to \"Skarv.dat\""),
          critical(1074, "Cannot write szDisablePreview to \"Skarv.dat\""),
          critical(1084, "Cannot write nUserSaveFilterIndex to \"Skarv.dat\""),
          critical(1097, "Cannot write QUALITY_JPEG to \"Skarv.dat\"")}},
    };
    for (const Case& c : cases) {
        entries.clear();
        c.operation();
        EXPECT_EQ(entries, c.entries);
    }
    EXPECT_EQ(dwOpenPathLength, 5u) << "the length written is remembered even when its write failed";
}

} // namespace
