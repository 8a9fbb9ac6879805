// The Open dialog's hook driven through the scripted desktop: every row of
// the pane's state table, the toggle, the swallowed selection changes, files
// that cannot be previewed and folders named like files.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "res/resources.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "ui/image_res.h"
#include "ui/info_panel.h"
#include "ui/open_dialog.h"
#include "decode/isolated_decode.h"
#include "ui_test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::scripted::DialogAnswer;
using platform::scripted::DialogSession;
using platform::scripted::DrawOp;

// The two stand-in resource pictures have sizes no test file has, so the
// pane's picture tells which one is shown.
constexpr int kTitleW = 64, kTitleH = 32;
constexpr int kNoPreviewW = 32, kNoPreviewH = 64;

enum class Pane { Nothing, Title, NoPreview, File };

const char* pane_name(Pane pane)
{
    switch (pane) {
    case Pane::Nothing: return "nothing";
    case Pane::Title: return "title";
    case Pane::NoPreview: return "no preview";
    case Pane::File: return "file";
    }
    return "?";
}

// What the user sees at one moment.
struct Screen {
    Pane pane = Pane::Nothing;
    int picture_width = 0;
    int picture_height = 0;
    std::vector<std::string> panel; // the six lines last painted
    std::vector<std::pair<int, int>> positions;
    std::string caption;
};

class OpenHook : public testing::Test {
protected:
    void SetUp() override
    {
        // Reset runs in both SetUp and TearDown because the tests read and write dialog globals
        // such as bDisablePreview, szPreviewPath, img_res and hFont directly, and these outlive a
        // single dialog.
        ui_test::reset_dialog_state();
        // Resource 112 gets the title picture's size and 110 the no-preview picture's size, so
        // screen() can name the pane from the drawn size alone.
        backend.add_resource(112, "BMP", ui_test::make_bmp(kTitleW, kTitleH, 24));
        backend.add_resource(110, "BMP", ui_test::make_bmp(kNoPreviewW, kNoPreviewH, 24));
        // String resource 101 supplies a one-entry filter list whose last character is its
        // separator, the form build_filter_list reads.
        backend.add_string(101, "Bitmaps|*.bmp|");
        // Platform calls from the code under test go to backend from here until TearDown sets the
        // current platform back to null.
        platform::set_current(&backend);
        // img_res is shared by every test, so its temporary file name is saved here and restored
        // in TearDown after being pointed into the scratch directory.
        saved_temp = img_res.szTempFile;
        img_res.szTempFile = scratch.file("00000007.jpg");
        bmp = scratch.file("photo.bmp");
        // The 40x20 24-bit BMP and the 30x60 32-bit TGA differ from both resource sizes, so either
        // counts as a File pane when drawn.
        ui_test::write_file(bmp, ui_test::make_bmp(40, 20, 24));
        tga = scratch.file("shot.tga");
        ui_test::write_file(tga, ui_test::make_tga(30, 60, 32));
    }
    void TearDown() override
    {
        img_res.szTempFile = saved_temp;
        ui_test::reset_dialog_state();
        // The platform is cleared last so that the state reset above can still reach backend.
        platform::set_current(nullptr);
    }

    // Runs the dialog with the user's actions; the hook sees WM_INITDIALOG
    // before them and WM_DESTROY after them.
    void run_dialog(std::function<void(DialogSession&)> actions)
    {
        // ofn_dlg is set up before each run, and the scripted answer cancels once the actions
        // return, so get_open_file_name is expected to report false every time.
        init_open_dialog(ofn_dlg);
        DialogAnswer answer = DialogAnswer::cancel();
        answer.interact = [&](DialogSession& session) {
            // current is only set while actions run, and screen() dereferences it, so screen() and
            // expect_screen() must only be called from inside a run_dialog callback.
            current = &session;
            actions(session);
            current = nullptr;
        };
        backend.answer_open(std::move(answer));
        EXPECT_FALSE(backend.get_open_file_name(ofn_dlg));
    }

    // Rebuilds what the user sees from the backend's recorded draw ops: the last picture op on the
    // preview pane gives the pane kind and size, and the last six text ops on the info panel give
    // the lines and their places.
    Screen screen() const
    {
        Screen seen;
        for (const DrawOp& op : backend.drawn(current->control(kPreviewPaneId))) {
            if (op.kind != DrawOp::Kind::Picture) {
                continue;
            }
            seen.picture_width = op.picture_width;
            seen.picture_height = op.picture_height;
            // For example, a 64x32 picture is the title, a 32x64 picture is the no-preview
            // picture, and the photo's 40x20 falls to File.
            if (op.picture_width == kTitleW && op.picture_height == kTitleH) {
                seen.pane = Pane::Title;
            } else if (op.picture_width == kNoPreviewW && op.picture_height == kNoPreviewH) {
                seen.pane = Pane::NoPreview;
            } else {
                seen.pane = Pane::File;
            }
        }
        std::vector<DrawOp> texts;
        for (const DrawOp& op : backend.drawn(current->control(kInfoPanelId))) {
            if (op.kind == DrawOp::Kind::Text) {
                texts.push_back(op);
            }
        }
        // Only the last six text ops are kept, which are the latest paint's lines; with fewer than
        // six ops all of them are taken, e.g. three ops give a three-line panel that matches no
        // six-line expectation.
        for (size_t i = texts.size() >= 6 ? texts.size() - 6 : 0; i < texts.size(); ++i) {
            seen.panel.push_back(texts[i].text);
            seen.positions.emplace_back(texts[i].x, texts[i].y);
        }
        // The caption is read from the toggle's window record rather than from draw ops, so it
        // shows the text last set on the button.
        seen.caption = backend.window(current->control(kPreviewToggleId))->title;
        return seen;
    }

    // Six empty lines, as painted after opening and whenever nothing can be previewed.
    static std::vector<std::string> empty_panel() { return std::vector<std::string>(6); }
    // Six lines with only the first set, as painted while preview is off.
    static std::vector<std::string> disabled_panel()
    {
        std::vector<std::string> lines(6);
        lines[0] = "Preview disabled";
        return lines;
    }

    // Checks pane, all six panel lines and toggle caption together; where labels the step so that
    // a failure says which moment of the script broke.
    void expect_screen(Pane pane, const std::vector<std::string>& panel, const std::string& caption,
                       const std::string& where)
    {
        const Screen seen = screen();
        EXPECT_EQ(pane_name(seen.pane), std::string(pane_name(pane))) << where;
        EXPECT_EQ(seen.panel, panel) << where;
        EXPECT_EQ(seen.caption, caption) << where;
    }

    // nColoursUsed is read from img_res when this is called, so the list only describes the photo
    // once the photo has been loaded and shown.
    std::vector<std::string> facts_of_photo() const
    {
        // The weight is the file size divided by 1024 with integer truncation, e.g. a 2047-byte
        // file shows as 1kb.
        const std::string weight = "Weight:      " + std::to_string(static_cast<int>(fs::file_size(bmp) / 1024)) + "kb";
        return {"Size:        40x20",
                "Color Depth: 24bpp",
                "Colors Used: " + std::to_string(img_res.nColoursUsed),
                "Alpha Layer: absent",
                weight,
                ""};
    }

    // Each fixture gets its own scratch directory for the test files and the temporary picture
    // file.
    ui_test::ScratchDir scratch{"open-hook"};
    ui_test::FaultyPlatform backend;
    ui_test::LogCapture log;
    DialogSession* current = nullptr;
    std::string saved_temp;
    std::string bmp;
    std::string tga;
};

TEST_F(OpenHook, OpeningShowsTheTitleEmptyPanelAndIsCentred)
{
    // Odd screen sizes make the halving in the centring truncate, which the placement checks below
    // rely on.
    backend.set_screen_size(1001, 1101);
    run_dialog([&](DialogSession& session) {
        expect_screen(Pane::Title, empty_panel(), "Disable &Preview", "opening");
        const Screen seen = screen();
        for (int i = 0; i < 6; ++i) {
            // Before any file is shown the lines sit at x=5, one pixel left of the x=6 used for
            // file facts, on rows 20 pixels apart from y=5.
            EXPECT_EQ(seen.positions[static_cast<size_t>(i)], std::make_pair(5, 5 + 20 * i));
        }
        // The title picture fills the square from the pane's corner.
        const std::vector<DrawOp> pane_ops = backend.drawn(session.control(kPreviewPaneId));
        ASSERT_FALSE(pane_ops.empty());
        const DrawOp& last = pane_ops.back();
        EXPECT_EQ(last.rect.left, 0);
        // The 64x32 title fitted into the 256 square becomes 256x128, centred vertically: (256 -
        // 128) / 2 = 64 from the top, ending at 64 + 128.
        EXPECT_EQ(last.rect.top, 64);
        EXPECT_EQ(last.rect.right, 256);
        EXPECT_EQ(last.rect.bottom, 64 + 128);
        // The pane is blacked out whole before the picture is drawn on it.
        platform::Rect pane_rect;
        ASSERT_TRUE(backend.get_client_rect(session.control(kPreviewPaneId), pane_rect));
        // The op just before the picture is the black fill, and its right and bottom must reach
        // the pane's client edges.
        const DrawOp& fill = pane_ops[pane_ops.size() - 2];
        EXPECT_EQ(fill.kind, DrawOp::Kind::FillBlack);
        EXPECT_EQ(fill.rect.right, pane_rect.right);
        EXPECT_EQ(fill.rect.bottom, pane_rect.bottom);

        // Client size kept; the area's height counts for the vertical place.
        platform::Rect outer;
        platform::Rect area;
        ASSERT_TRUE(backend.get_client_rect(session.dialog(), outer));
        ASSERT_TRUE(backend.get_client_rect(session.hook_window(), area));
        const platform::Rect placed = backend.window(session.dialog())->placement;
        // Horizontal place halves the screen width minus the dialog's client width, with integer
        // division, e.g. (1001 - 401) / 2 = 300.
        EXPECT_EQ(placed.left, (1001 - outer.right) / 2);
        // The vertical place centres the dialog's client height plus the hook area's height, not
        // the dialog's height alone.
        EXPECT_EQ(placed.top, (1101 - (outer.bottom + area.bottom)) / 2);

        // Panel text: light grey on black in the 19-pixel "lucida console".
        const std::vector<DrawOp> panel_ops = backend.drawn(session.control(kInfoPanelId));
        ASSERT_FALSE(panel_ops.empty());
        EXPECT_EQ(panel_ops.back().font_face, "lucida console");
        EXPECT_EQ(panel_ops.back().font_height, 19);
        EXPECT_EQ(panel_ops.back().text_rgb, 0xC0C0C0u);
        EXPECT_EQ(panel_ops.back().background_rgb, 0x000000u);
    });
    // Opening logs nothing under either source; the PanelFaults cases below show what the hook
    // logs under Skarv when painting fails.
    EXPECT_TRUE(log.with_source("Skarv").empty());
    EXPECT_TRUE(log.with_source("CImageRes").empty());
}

TEST_F(OpenHook, PictureLoadsRepaintTheWholeArea)
{
    run_dialog([&](DialogSession& session) {
        const platform::scripted::WindowRecord* area = backend.window(session.hook_window());
        const platform::scripted::WindowRecord* pane = backend.window(session.control(kPreviewPaneId));
        // The counts are taken inside the dialog, so only the load below is measured.
        const int area_before = area->paint_requests;
        const int pane_before = pane->paint_requests;
        ASSERT_TRUE(img_res.load_resource(kNoPreviewPicture, kPictureType));
        // One load asks the whole hook area to repaint once and does not invalidate the pane on
        // its own.
        EXPECT_EQ(area->paint_requests, area_before + 1);
        EXPECT_EQ(pane->paint_requests, pane_before);
        EXPECT_EQ(screen().pane, Pane::NoPreview);
    });
}

TEST_F(OpenHook, CentringTruncatesTowardZeroOnASmallScreen)
{
    // A 1x1 screen makes both offsets negative, where C++ division truncates toward zero: a
    // 102-wide client gives (1 - 102) / 2 = -50 rather than the floor -51, written here as -(101 /
    // 2).
    backend.set_screen_size(1, 1);
    run_dialog([&](DialogSession& session) {
        platform::Rect outer;
        platform::Rect area;
        backend.get_client_rect(session.dialog(), outer);
        backend.get_client_rect(session.hook_window(), area);
        const platform::Rect placed = backend.window(session.dialog())->placement;
        EXPECT_EQ(placed.left, -((outer.right - 1) / 2));
        EXPECT_EQ(placed.top, -((outer.bottom + area.bottom - 1) / 2));
        // Moving the dialog keeps its client width.
        EXPECT_EQ(placed.right - placed.left, outer.right);
    });
}

TEST_F(OpenHook, PreviewOffAtStartShowsTheNoteAndIgnoresSelections)
{
    // Set before the run so that the hook already sees preview off when it initialises.
    bDisablePreview = true;
    run_dialog([&](DialogSession& session) {
        expect_screen(Pane::Title, disabled_panel(), "Enable &Preview", "opening");
        // None of these selection, folder or type changes is noted while preview is off, so no
        // swallowed selection is left pending for later.
        session.select(bmp);
        session.change_folder();
        session.change_type();
        session.select_without_path();
        expect_screen(Pane::Title, disabled_panel(), "Enable &Preview", "after selections");
        // Nothing was noted while off: the first selection after switching on is shown.
        session.click(kPreviewToggleId);
        expect_screen(Pane::Title, empty_panel(), "Disable &Preview", "switched on");
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "selection after switching on");
    });
    // The toggle click writes back to the global, so it is false once the dialog is gone.
    EXPECT_FALSE(bDisablePreview);
}

TEST_F(OpenHook, SelectedFileIsShownWithItsFacts)
{
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "bmp");
        const Screen seen = screen();
        EXPECT_EQ(seen.picture_width, 40);
        for (int i = 0; i < 6; ++i) {
            // File facts are painted at x=6, one pixel right of the empty and disabled lines.
            EXPECT_EQ(seen.positions[static_cast<size_t>(i)], std::make_pair(6, 5 + 20 * i));
        }
        // The second selection replaces the first directly; the TGA's 32 bits per pixel make the
        // alpha line read present.
        session.select(tga);
        const Screen tga_seen = screen();
        EXPECT_EQ(tga_seen.pane, Pane::File);
        EXPECT_EQ(tga_seen.picture_width, 30);
        EXPECT_EQ(tga_seen.picture_height, 60);
        ASSERT_EQ(tga_seen.panel.size(), 6u);
        EXPECT_EQ(tga_seen.panel[0], "Size:        30x60");
        EXPECT_EQ(tga_seen.panel[1], "Color Depth: 32bpp");
        EXPECT_EQ(tga_seen.panel[3], "Alpha Layer: present");
    });
}

TEST_F(OpenHook, NoPathOrUnloadableFileShowsNoPreviewAndEmptiesThePanel)
{
    const std::string bad = scratch.file("broken.png");
    // 200 identical bytes under a .png name pass the name rule but cannot be decoded.
    ui_test::write_file(bad, std::vector<uint8_t>(200, 7));
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        // Each bad case follows the photo, so the switch from File to NoPreview shows the panel is
        // actually emptied rather than merely left empty.
        session.select_without_path();
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "no path");
        session.select(bmp);
        session.select(bad);
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "unloadable file");
        session.select(bmp);
        // A previewable name for a file that does not exist.
        session.select(scratch.file("vanished.tga"));
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "missing file");
        // A path too long for the 40000-character buffer is never cut.
        session.select(bmp);
        session.select("/" + std::string(40000, 'p') + ".bmp");
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "path too long");
        // szPreviewPath is expected to be empty afterwards, so no prefix of the long path is left
        // in it.
        EXPECT_STREQ(szPreviewPath, "");
    });
    // The hook itself logs nothing for these.
    EXPECT_TRUE(log.with_source("Skarv").empty());
    EXPECT_TRUE(log.with_source("CImageRes").empty());
}

TEST_F(OpenHook, DecoderCrashNeverTakesTheDialogDown)
{
    // Whatever kills the image library while it reads a file kills only the
    // decoding process; here the decoder itself dies of a segmentation fault.
    const std::string crashing = scratch.file("crashing-decoder");
    // A shell script that sends SIGSEGV to its own process; the permissions call below makes it
    // executable.
    const std::string script = "#!/bin/sh\nkill -SEGV $$\n";
    ui_test::write_file(crashing, std::vector<uint8_t>(script.begin(), script.end()));
    fs::permissions(crashing, fs::perms::owner_all);
    // The decoder program is a process-wide setting, so it is saved here and restored both inside
    // the dialog and after it.
    const std::string saved_decoder = decoder_program();
    set_decoder_program(crashing);
    const std::string bad = scratch.file("crashes.tga");
    ui_test::write_file(bad, ui_test::make_tga(16, 16, 24));
    run_dialog([&](DialogSession& session) {
        session.select(bad);
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "crashed decoder");
        // Restored before the next selection so that the real decoder reads the photo, showing the
        // hook goes on working after the crash.
        set_decoder_program(saved_decoder);
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "next file");
    });
    // Restored again after the run, which also covers an early return from the callback.
    set_decoder_program(saved_decoder);
}

TEST_F(OpenHook, MalformedFilesNeverTakeTheDialogDown)
{
    // The inputs are read from the tests/decode/malformed folder under the source directory named
    // by SKARVEL_SOURCE_DIR.
    const fs::path corpus = fs::path(SKARVEL_SOURCE_DIR) / "tests" / "decode" / "malformed";
    std::vector<fs::path> files;
    if (fs::is_directory(corpus)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
            const std::string name = entry.path().filename().string();
            // Only names that pass is_previewable_path are kept, because the hook leaves the pane
            // untouched for any other name.
            if (entry.is_regular_file() && is_previewable_path(name.c_str())) {
                files.push_back(entry.path());
            }
        }
    }
    // An empty or absent corpus skips the test rather than passing it, so the lack of inputs shows
    // in the results.
    if (files.empty()) {
        GTEST_SKIP() << "no named malformed inputs under " << corpus;
    }
    run_dialog([&](DialogSession& session) {
        for (const fs::path& file : files) {
            session.select(file.string());
            // Each is either refused (no preview) or shown; either way the
            // title picture is gone and the dialog is still there.
            EXPECT_NE(screen().pane, Pane::Title) << file;
        }
        // The photo at the end shows the dialog still previews files after the whole corpus.
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "next file");
    });
}

TEST_F(OpenHook, PathsNotEndingInADotAndThreeCharactersChangeNothing)
{
    // Real BMP content under a four-letter extension: it would decode, so only the name rule keeps
    // it out.
    const std::string jpeg = scratch.file("photo.jpeg");
    ui_test::write_file(jpeg, ui_test::make_bmp(8, 8, 24));
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        const Screen before = screen();
        // Counting the pane's draw ops shows that ignored selections do not even repaint the pane.
        const size_t painted = backend.drawn(session.control(kPreviewPaneId)).size();
        session.select(jpeg);
        session.select(scratch.file("noextension"));
        EXPECT_EQ(screen().panel, before.panel);
        EXPECT_EQ(screen().pane, Pane::File);
        EXPECT_EQ(backend.drawn(session.control(kPreviewPaneId)).size(), painted);
    });
}

TEST_F(OpenHook, FolderNamedLikeAFileChangesNothingButTheCurrentDirectory)
{
    // A directory whose name ends in a dot and three characters passes the name rule.
    const fs::path folder = scratch.path() / "maps.old";
    fs::create_directories(folder);
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        const Screen before = screen();
        session.select(folder.string());
        EXPECT_EQ(screen().pane, Pane::File);
        EXPECT_EQ(screen().panel, before.panel);
        // The only change expected is the process's current directory, which now names the
        // selected folder.
        EXPECT_TRUE(fs::equivalent(fs::current_path(), folder));
    });
}

TEST_F(OpenHook, FolderAndTypeChangesEachSwallowOneSelection)
{
    run_dialog([&](DialogSession& session) {
        // A folder change sets a pending flag that the next selection change uses up without
        // previewing.
        session.change_folder();
        session.select(bmp);
        expect_screen(Pane::Title, empty_panel(), "Disable &Preview", "swallowed after folder change");
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "second selection");

        session.change_type();
        // A selection with no path would normally show no preview; here it is swallowed, so the
        // photo stays.
        session.select_without_path();
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "swallowed after type change");

        // Folder and type flags are separate, so both together swallow two selections; the third
        // gets through and, having no path, shows no preview.
        session.change_folder();
        session.change_type();
        session.select_without_path();
        session.select_without_path();
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "two swallowed");
        session.select_without_path();
        expect_screen(Pane::NoPreview, empty_panel(), "Disable &Preview", "third is shown");
    });
}

TEST_F(OpenHook, ToggleOffAndOnAgain)
{
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        session.click(kPreviewToggleId);
        EXPECT_TRUE(bDisablePreview);
        expect_screen(Pane::Title, disabled_panel(), "Enable &Preview", "switched off");
        session.select(tga);
        expect_screen(Pane::Title, disabled_panel(), "Enable &Preview", "selection while off");
        session.click(kPreviewToggleId);
        EXPECT_FALSE(bDisablePreview);
        expect_screen(Pane::Title, empty_panel(), "Disable &Preview", "switched on");
        session.select(bmp);
        expect_screen(Pane::File, facts_of_photo(), "Disable &Preview", "next selection");
        const std::vector<std::string>& history = backend.window(session.control(kPreviewToggleId))->text_history;
        // Each caption change is recorded: the initial text at opening, then one change per click.
        EXPECT_EQ(history, (std::vector<std::string>{"Disable &Preview", "Enable &Preview", "Disable &Preview"}));
    });
}

TEST_F(OpenHook, OtherCommandsAreIgnoredAndBrowsePk3StaysDisabled)
{
    run_dialog([&](DialogSession& session) {
        session.click(kBrowsePk3Id);
        // The toggle's id with a notification other than a click.
        session.send_to_hook(platform::WM_COMMAND, (uintptr_t{1} << 16) | kPreviewToggleId, 0);
        // A notify message whose header pointer is zero is also left alone.
        session.send_to_hook(platform::WM_NOTIFY, 0, 0);
        EXPECT_FALSE(bDisablePreview);
        expect_screen(Pane::Title, empty_panel(), "Disable &Preview", "after other commands");
        const platform::scripted::WindowRecord* pk3 = backend.window(session.control(kBrowsePk3Id));
        // The pk3 browse button stays disabled and its text is never set, even after the click
        // sent above.
        EXPECT_FALSE(pk3->enabled);
        EXPECT_TRUE(pk3->text_history.empty());
    });
}

TEST_F(OpenHook, HookAlwaysAnswersZero)
{
    run_dialog([&](DialogSession& session) {
        platform::NotifyHeader header;
        header.code = platform::CDN_SELCHANGE;
        // The header lives on this stack frame and is passed as the message's last parameter.
        EXPECT_EQ(session.send_to_hook(platform::WM_NOTIFY, 0, reinterpret_cast<intptr_t>(&header)), 0);
        EXPECT_EQ(session.send_to_hook(platform::WM_PAINT, 0, 0), 0);
        EXPECT_EQ(session.send_to_hook(platform::WM_COMMAND, kPreviewToggleId, 0), 0);
        // A message number outside the ones handled above still gets zero.
        EXPECT_EQ(session.send_to_hook(0x0200, 0, 0), 0);
    });
}

TEST_F(OpenHook, ClosingGivesBackContextsAndFont)
{
    const int dcs_before = backend.live_dc_count();
    const int fonts_before = backend.live_font_count();
    run_dialog([&](DialogSession& session) {
        session.select(bmp);
        // While a file is shown the hook holds two device contexts and one font beyond the
        // baseline counts.
        EXPECT_EQ(backend.live_dc_count(), dcs_before + 2);
        EXPECT_EQ(backend.live_font_count(), fonts_before + 1);
    });
    // Both counts return to the baseline when the dialog closes, and the globals that held the
    // context and font are set to null.
    EXPECT_EQ(backend.live_dc_count(), dcs_before);
    EXPECT_EQ(backend.live_font_count(), fonts_before);
    EXPECT_EQ(img_res.hDC, nullptr);
    EXPECT_EQ(hFont, nullptr);
    // The last picture and the lines stay after the dialog.
    EXPECT_NE(img_res.pPicture, nullptr);
    EXPECT_EQ(std::string(info_lines[0].szText.data()), "Size:        40x20");
}

TEST_F(OpenHook, RealResourcePicturesAreComplete256SquareBitmaps)
{
    // backend serves the embedded resources by id and type and fails for any pair find_resource
    // does not know.
    backend.set_resource_provider([](int id, const std::string& type, std::vector<uint8_t>& bytes) {
        const res::Resource* found = res::find_resource(id, type);
        if (found == nullptr) {
            return false;
        }
        bytes.assign(found->data, found->data + found->size);
        return true;
    });
    // Each built-in BMP is loaded on its own fresh platform, so the result does not depend on the
    // pictures SetUp registered on backend.
    for (uint16_t id : {uint16_t{110}, uint16_t{112}}) {
        const res::Resource* found = res::find_resource(id, "BMP");
        ASSERT_NE(found, nullptr);
        // 196662 bytes is a complete 256x256 24-bit bitmap: 256 * 256 * 3 = 196608 pixel bytes
        // plus a 54-byte header.
        EXPECT_EQ(found->size, 196662u);
        ui_test::FaultyPlatform fresh;
        fresh.set_resource_provider([found](int, const std::string&, std::vector<uint8_t>& bytes) {
            bytes.assign(found->data, found->data + found->size);
            return true;
        });
        platform::set_current(&fresh);
        ASSERT_TRUE(img_res.load_resource(id, "BMP"));
        EXPECT_EQ(img_res.nPictureWidth, 256);
        EXPECT_EQ(img_res.nPictureHeight, 256);
        EXPECT_EQ(img_res.nDataSize, 196662);
        // The picture is released and backend restored before the next id, so TearDown finds the
        // fixture's platform in place.
        img_res.release_picture();
        platform::set_current(&backend);
    }
}

// One injected platform failure, with the source line and text its critical log entry must carry
// and how many panel lines a repaint still draws.
struct PanelFault {
    const char* name;
    // Sets a failure switch on the backend before the dialog opens.
    std::function<void(ui_test::FaultyPlatform&)> arrange;
    // Source line that the matching log entry must report.
    int line;
    std::string text;
    size_t lines_drawn; // text lines drawn by each paint
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const PanelFault& fault, std::ostream* out)
{
    *out << fault.name;
}

class PanelFaults : public OpenHook, public testing::WithParamInterface<PanelFault> {};

TEST_P(PanelFaults, AreLoggedWithTheirPlace)
{
    const PanelFault& fault = GetParam();
    // Arranged before run_dialog, so the failure already applies while the hook builds its font
    // and device context.
    fault.arrange(backend);
    run_dialog([&](DialogSession& session) {
        // Clearing the recorded ops makes the count below cover exactly one repaint.
        backend.clear_drawn();
        session.paint();
        size_t texts = 0;
        for (const DrawOp& op : backend.drawn(session.control(kInfoPanelId))) {
            texts += op.kind == DrawOp::Kind::Text ? 1 : 0;
        }
        EXPECT_EQ(texts, fault.lines_drawn) << fault.name;
    });
    const std::vector<LogEntry> entries = log.with_source("Skarv");
    ASSERT_FALSE(entries.empty()) << fault.name;
    bool found = false;
    for (const LogEntry& entry : entries) {
        EXPECT_EQ(entry.kind, kCriticalEvent);
        // Every Skarv entry must be critical, and at least one must match both the expected line
        // and text.
        found = found || (entry.line == fault.line && entry.text == fault.text);
    }
    EXPECT_TRUE(found) << fault.name << ": no entry at line " << fault.line << " saying " << fault.text;
}

const std::string kTextOutFailed = "(paint_info_text) TextOut() failed";
const std::string kPaintGuard = "(print_info_text) hFont, hBitmapPreviewInfo or/and hBitmapPreviewInfoDC is NULL";

INSTANTIATE_TEST_SUITE_P(
    Faults, PanelFaults,
    testing::Values(
        PanelFault{"no panel context", [](ui_test::FaultyPlatform& p) { p.fail_get_dc = true; }, 1966,
                   "(build_info_font) hBitmapPreviewInfoDC is NULL", 0},
        PanelFault{"no font", [](ui_test::FaultyPlatform& p) { p.fail_create_font = true; }, 1987,
                   "(build_info_font) CreateFont() failed", 0},
        PanelFault{"font not selected", [](ui_test::FaultyPlatform& p) { p.fail_select_font = true; }, 1996,
                   "(build_info_font) SelectObject() failed", 6},
        PanelFault{"no font paints nothing", [](ui_test::FaultyPlatform& p) { p.fail_create_font = true; }, 2089,
                   kPaintGuard, 0},
        PanelFault{"line 0", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 5; }, 2108, kTextOutFailed, 0},
        PanelFault{"line 1", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 25; }, 2122, kTextOutFailed, 1},
        PanelFault{"line 2", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 45; }, 2136, kTextOutFailed, 2},
        PanelFault{"line 3", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 65; }, 2150, kTextOutFailed, 3},
        PanelFault{"line 4", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 85; }, 2164, kTextOutFailed, 4},
        PanelFault{"line 5", [](ui_test::FaultyPlatform& p) { p.fail_text_out_y = 105; }, 2178, kTextOutFailed, 5}),
    [](const testing::TestParamInfo<PanelFault>& param_info) {
        // Spaces become underscores because gtest parameter names may hold only letters, digits
        // and underscores.
        std::string name = param_info.param.name;
        for (char& ch : name) {
            if (ch == ' ') {
                ch = '_';
            }
        }
        return name;
    });

} // namespace
