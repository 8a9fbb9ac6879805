// The Open and Save As records as the dialogs receive them.

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "core/settings.h"
#include "filter_reader.h"
#include "ui/open_dialog.h"
#include "ui/save_dialog.h"
#include "ui_test_support.h"

namespace {

using ui_test::filter_to_list;
using ui_test::FilterEntry;

const std::string kFilterText = "Windows or OS/2 Bitmap (*.bmp)|*.bmp|DirectDraw Surface (*.dds)|*.dds|JPEG - JFIF "
                                "Compliant (*.jpg;*.jif;*.jpeg)|*.jpg;*.jif;*.jpeg|Portable Network Graphics "
                                "(*.png)|*.png|Photoshop (*.psd)|*.psd|Truevision Targa (*.tga)|*.tga|";

class DialogRecords : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::reset_dialog_state();
        backend.add_string(101, kFilterText);
        backend.add_string(103, kFilterText);
        platform::set_current(&backend);
        hMainWnd = reinterpret_cast<platform::Window*>(&owner_token);
    }
    void TearDown() override
    {
        platform::set_current(nullptr);
        ui_test::reset_dialog_state();
    }

    // Any earlier content must be gone after the set-up.
    static platform::OpenFileName dirty_record()
    {
        platform::OpenFileName record;
        std::memset(static_cast<void*>(&record), 0xAB, sizeof record);
        return record;
    }

    ui_test::FaultyPlatform backend;
    ui_test::LogCapture log;
    int owner_token = 0;
};

TEST_F(DialogRecords, OpenRecordHasEveryFieldAndFlag)
{
    szOpenPath = "/home/pics";
    nUserOpenFilterIndex = 4;
    platform::OpenFileName record = dirty_record();
    init_open_dialog(record);

    EXPECT_EQ(record.lStructSize, 76u);
    EXPECT_EQ(record.hwndOwner, hMainWnd);
    EXPECT_EQ(record.hInstance, own_module());
    EXPECT_NE(record.hInstance, nullptr);
    EXPECT_EQ(record.lpstrFilter, szOpenFilter);
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.nMaxCustFilter, 0u);
    EXPECT_EQ(record.nFilterIndex, 4u);
    EXPECT_EQ(record.lpstrFile, szOpenResult);
    EXPECT_EQ(record.nMaxFile, 40000u);
    EXPECT_EQ(record.lpstrFileTitle, szOpenFileTitle);
    EXPECT_EQ(record.nMaxFileTitle, 40000u);
    EXPECT_STREQ(record.lpstrInitialDir, "/home/pics");
    EXPECT_STREQ(record.lpstrTitle, "[Skarvel 1.20] Select the file(s) you wish to convert");
    EXPECT_EQ(record.Flags, 0x12085A64u);
    EXPECT_EQ(record.Flags & (platform::OFN_NOCHANGEDIR | platform::OFN_OVERWRITEPROMPT), 0u);
    EXPECT_EQ(record.nFileOffset, 0u);
    EXPECT_EQ(record.nFileExtension, 0u);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lCustData, 0);
    EXPECT_EQ(record.lpfnHook, &open_dialog_hook);
    EXPECT_EQ(record.lpTemplateName, 103u);

    const std::vector<FilterEntry> list = filter_to_list(record.lpstrFilter);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[3].description, "Portable Network Graphics (*.png)");

    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].text, "\"Open\" dialog settings initialized");
    EXPECT_EQ(log.entries()[0].kind, kPlainEvent);
    EXPECT_FALSE(log.entries()[0].has_source_file);
}

TEST_F(DialogRecords, OpenRecordWithoutSettingsStartsWithTheFirstType)
{
    platform::OpenFileName record = dirty_record();
    init_open_dialog(record);
    EXPECT_EQ(record.nFilterIndex, 1u);
    EXPECT_STREQ(record.lpstrInitialDir, "");
}

TEST_F(DialogRecords, SaveRecordHasEveryFieldAndFlag)
{
    nUserSaveFilterIndex = 2;
    const char initial[] = "";
    platform::OpenFileName record = dirty_record();
    std::memset(szSaveResult, 'z', sizeof szSaveResult);
    init_save_dialog(record, initial);

    EXPECT_EQ(record.lStructSize, 76u);
    EXPECT_EQ(record.hwndOwner, hMainWnd);
    EXPECT_EQ(record.hInstance, nullptr);
    EXPECT_EQ(record.lpstrFilter, szSaveFilter);
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.nMaxCustFilter, 0u);
    EXPECT_EQ(record.nFilterIndex, 2u);
    EXPECT_EQ(record.lpstrFile, szSaveResult);
    EXPECT_STREQ(record.lpstrFile, "UNUSED FIELD");
    EXPECT_EQ(record.nMaxFile, 260u);
    ASSERT_NE(record.lpstrFileTitle, nullptr);
    EXPECT_NE(record.lpstrFileTitle, szOpenFileTitle);
    EXPECT_EQ(record.nMaxFileTitle, 260u);
    EXPECT_EQ(record.lpstrInitialDir, initial);
    EXPECT_STREQ(record.lpstrTitle, "[Skarvel 1.20] Choose the destination folder and the output file format");
    EXPECT_EQ(record.Flags, 0x12084A24u);
    EXPECT_EQ(record.Flags & (platform::OFN_OVERWRITEPROMPT | platform::OFN_FILEMUSTEXIST |
                              platform::OFN_ENABLETEMPLATE | platform::OFN_NOCHANGEDIR),
              0u);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lCustData, 0);
    EXPECT_EQ(record.lpfnHook, &save_dialog_hook);
    EXPECT_EQ(record.lpTemplateName, 0u);

    const std::vector<FilterEntry> list = filter_to_list(record.lpstrFilter);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[1].description, "DirectDraw Surface (*.dds)");

    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].text, "\"Save As\" dialog settings initialized");
}

TEST_F(DialogRecords, SaveRecordWithoutSettingsStartsWithPng)
{
    platform::OpenFileName record = dirty_record();
    init_save_dialog(record, "");
    EXPECT_EQ(record.nFilterIndex, 4u);
}

TEST_F(DialogRecords, MissingFilterStringGivesAnEmptyList)
{
    backend.add_string(101, "");
    backend.add_string(103, "");
    std::memset(szOpenFilter, 'x', sizeof szOpenFilter);
    platform::OpenFileName open_record;
    init_open_dialog(open_record);
    EXPECT_EQ(open_record.lpstrFilter[0], '\0');
    platform::OpenFileName save_record;
    init_save_dialog(save_record, "");
    EXPECT_EQ(save_record.lpstrFilter[0], '\0');
    EXPECT_TRUE(log.with_source("Skarv").empty());
}

TEST_F(DialogRecords, FilterTooLongForItsBufferIsReportedNotCut)
{
    const std::string too_long = kFilterText + std::string(40, 'x') + "|";
    backend.add_string(101, too_long);
    backend.add_string(103, too_long);
    platform::OpenFileName open_record;
    init_open_dialog(open_record);
    platform::OpenFileName save_record;
    init_save_dialog(save_record, "");
    EXPECT_TRUE(filter_to_list(open_record.lpstrFilter).empty());
    EXPECT_TRUE(filter_to_list(save_record.lpstrFilter).empty());
    const std::vector<LogEntry> errors = log.with_source("Skarv");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].kind, kCriticalEvent);
    EXPECT_EQ(errors[0].text, "(init_open_dialog) String 101 is too long for the filter (259 characters at most)");
    EXPECT_EQ(errors[1].text, "(init_save_dialog) String 103 is too long for the filter (259 characters at most)");
}

} // namespace
