// The scripted desktop: dialog results as the desktop hands them over,
// failures on request, the queue, hooks driven by a script, and drawing.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/scripted/scripted_platform.h"

using namespace platform;
using namespace platform::scripted;

namespace {

// The record's buffers are filled with 'x' so a test can tell written bytes from untouched ones.
// The size 76 is the one the desktop accepts here; 88 is refused below.
struct DialogRecord {
    OpenFileName record;
    std::vector<char> file = std::vector<char>(512, 'x');
    std::vector<char> title = std::vector<char>(64, 'x');

    explicit DialogRecord(uint32_t max_file = 512)
    {
        record.lStructSize = 76;
        record.lpstrFile = file.data();
        // max_file may be smaller than the real 512-byte buffer, which tests overflow without
        // writing past it.
        record.nMaxFile = max_file;
        record.lpstrFileTitle = title.data();
        record.nMaxFileTitle = 64;
        record.nFilterIndex = 4;
    }
    // The texts of the result up to the closing empty text.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        const char* p = file.data();
        // The result is a sequence of zero-ended texts closed by an empty one; the walk stops at
        // that empty text.
        while (*p != '\0') {
            out.emplace_back(p);
            p += std::strlen(p) + 1;
        }
        return out;
    }
};

TEST(ScriptedDialogs, SingleFileGivesItsFullPathAndTitle)
{
    ScriptedPlatform desk;
    desk.answer_open(DialogAnswer::confirm({"/pics/a.png"}, 4));
    DialogRecord d;
    d.record.nFilterIndex = 1;
    // The answer's index 4 replaces the record's 1. nFileOffset 6 is the length of "/pics/", where
    // the name starts.
    ASSERT_TRUE(desk.get_open_file_name(d.record));
    EXPECT_EQ(d.texts(), std::vector<std::string>{"/pics/a.png"});
    EXPECT_STREQ(d.title.data(), "a.png");
    EXPECT_EQ(d.record.nFilterIndex, 4u);
    EXPECT_EQ(d.record.nFileOffset, 6);
    EXPECT_EQ(desk.comm_dlg_extended_error(), 0u);
}

TEST(ScriptedDialogs, SeveralFilesGiveFolderThenNames)
{
    ScriptedPlatform desk;
    desk.answer_open(DialogAnswer::confirm({"/pics/a.png", "/pics/b.png", "/pics/c d.png"}));
    DialogRecord d;
    ASSERT_TRUE(desk.get_open_file_name(d.record));
    // Several files come back as the shared folder first and then the bare names, blanks kept.
    EXPECT_EQ(d.texts(), (std::vector<std::string>{"/pics", "a.png", "b.png", "c d.png"}));
    EXPECT_EQ(d.record.nFilterIndex, 4u) << "an answer without index keeps the record's";
}

TEST(ScriptedDialogs, ResultLongerThanTheBufferFails)
{
    // "/p/abc" + zero + closing zero = 8 characters.
    struct Case {
        uint32_t max_file;
        bool confirmed;
    };
    // The limit counts the closing zeros, so a buffer of 7 fails with FNERR_BUFFERTOOSMALL and one
    // of 8 succeeds.
    for (const Case c : {Case{7, false}, Case{8, true}}) {
        ScriptedPlatform desk;
        desk.answer_open(DialogAnswer::confirm({"/p/abc"}));
        DialogRecord d(c.max_file);
        EXPECT_EQ(desk.get_open_file_name(d.record), c.confirmed) << c.max_file;
        EXPECT_EQ(desk.comm_dlg_extended_error(), c.confirmed ? 0u : FNERR_BUFFERTOOSMALL);
        if (!c.confirmed) {
            EXPECT_EQ(d.file[0], 'x') << "a failed dialog writes nothing";
        }
    }
}

TEST(ScriptedDialogs, CancelFailAndUnscriptedCalls)
{
    // Save answers are used in the order queued: the failure, then the cancel. A third call finds
    // none and cancels, with the extended error back at 0 after each cancel.
    ScriptedPlatform desk;
    desk.answer_save(DialogAnswer::fail(CDERR_NOTEMPLATE));
    desk.answer_save(DialogAnswer::cancel());
    DialogRecord d;
    EXPECT_FALSE(desk.get_save_file_name(d.record));
    EXPECT_EQ(desk.comm_dlg_extended_error(), CDERR_NOTEMPLATE);
    EXPECT_FALSE(desk.get_save_file_name(d.record));
    EXPECT_EQ(desk.comm_dlg_extended_error(), 0u);
    EXPECT_FALSE(desk.get_save_file_name(d.record)) << "nothing scripted is a cancel";
    EXPECT_EQ(desk.comm_dlg_extended_error(), 0u);
    ASSERT_EQ(desk.dialogs().size(), 3u);
    EXPECT_FALSE(desk.dialogs()[0].open);
    EXPECT_EQ(desk.dialogs()[0].error_code, CDERR_NOTEMPLATE);
}

// A wrong structure size fails with CDERR_STRUCTSIZE. A hook flag with no hook function fails with
// CDERR_NOHOOK.
TEST(ScriptedDialogs, MalformedRecordsFailLikeTheDesktop)
{
    ScriptedPlatform desk;
    DialogRecord d;
    d.record.lStructSize = 88;
    desk.answer_open(DialogAnswer::confirm({"/a.png"}));
    EXPECT_FALSE(desk.get_open_file_name(d.record));
    EXPECT_EQ(desk.comm_dlg_extended_error(), CDERR_STRUCTSIZE);

    DialogRecord h;
    h.record.Flags = OFN_ENABLEHOOK;
    desk.answer_open(DialogAnswer::confirm({"/a.png"}));
    EXPECT_FALSE(desk.get_open_file_name(h.record));
    EXPECT_EQ(desk.comm_dlg_extended_error(), CDERR_NOHOOK);
}

TEST(ScriptedDialogs, SelectionsOfSeveralFoldersAreRefused)
{
    // A result holds a single folder, so a selection across folders or an empty one is refused
    // when the answer is built.
    EXPECT_THROW(DialogAnswer::confirm({"/a/x.png", "/b/y.png"}), std::invalid_argument);
    EXPECT_THROW(DialogAnswer::confirm({}), std::invalid_argument);
}

// A hook that remembers what it was sent, and asks for the selection.
struct HookTrace {
    std::vector<uint32_t> messages;
    std::vector<int> codes;
    std::vector<intptr_t> path_answers;
    std::vector<std::string> paths;
    Window* child = nullptr;
};
// The hook is a plain function pointer with no context argument, so it records through this
// global.
HookTrace* g_trace = nullptr;

// On each notification the hook records the code and asks the dialog, its parent, for the path.
// The 64-byte buffer starts as "unchanged", so an unwritten answer shows. On paint it draws
// through begin_paint and end_paint, which the test's live context count checks.
intptr_t tracing_hook(Window* hDlg, uint32_t message, uintptr_t, intptr_t lParam)
{
    Platform& p = current();
    g_trace->messages.push_back(message);
    g_trace->child = hDlg;
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NotifyHeader*>(lParam);
        g_trace->codes.push_back(header->code);
        char path[64] = "unchanged";
        g_trace->path_answers.push_back(
            p.send_message(p.get_parent(hDlg), CDM_GETFILEPATH, sizeof path, reinterpret_cast<intptr_t>(path)));
        g_trace->paths.emplace_back(path);
    }
    if (message == WM_PAINT) {
        DeviceContext* dc = p.begin_paint(hDlg);
        p.fill_rect_black(dc, Rect{0, 0, 10, 10});
        p.text_out(dc, 3, 4, "hello", 5);
        p.end_paint(hDlg, dc);
    }
    return 0;
}

TEST(ScriptedDialogs, HookSeesInitNotificationsPaintAndDestroy)
{
    ScriptedPlatform desk;
    // The hook reaches the desktop through current(), so it is set for the dialog's lifetime and
    // cleared afterwards.
    set_current(&desk);
    HookTrace trace;
    g_trace = &trace;
    DialogRecord d;
    d.record.Flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_EXPLORER;
    d.record.lpfnHook = tracing_hook;
    d.record.lpTemplateName = 103;
    DialogAnswer answer = DialogAnswer::confirm({"/pics/a.png"});
    std::vector<DrawOp> seen;
    // The interaction runs while the dialog is open. A selection with a path answers 12,
    // "/pics/a.png" plus its zero; one without a path answers negative. Then a folder change
    // follows, and a repaint that records two drawing operations.
    answer.interact = [&](DialogSession& s) {
        ASSERT_NE(s.control(1002), nullptr);
        ASSERT_NE(s.control(1003), nullptr);
        EXPECT_EQ(desk.window(s.control(1004))->title, "Disable &Preview");
        EXPECT_FALSE(desk.window(s.control(1008))->enabled);
        s.select("/pics/a.png");
        s.select_without_path();
        s.change_folder();
        EXPECT_TRUE(desk.invalidate_and_update(s.hook_window()));
        seen = desk.drawn(s.hook_window());
    };
    desk.answer_open(answer);
    ASSERT_TRUE(desk.get_open_file_name(d.record));
    set_current(nullptr);

    EXPECT_EQ(trace.messages,
              (std::vector<uint32_t>{WM_INITDIALOG, WM_NOTIFY, WM_NOTIFY, WM_NOTIFY, WM_PAINT, WM_DESTROY}));
    EXPECT_EQ(trace.codes, (std::vector<int>{CDN_SELCHANGE, CDN_SELCHANGE, CDN_FOLDERCHANGE}));
    EXPECT_EQ(trace.path_answers[0], 12); // "/pics/a.png" and its zero
    EXPECT_EQ(trace.paths[0], "/pics/a.png");
    EXPECT_LT(trace.path_answers[1], 0);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, DrawOp::Kind::FillBlack);
    EXPECT_EQ(seen[1].text, "hello");
    EXPECT_EQ(seen[1].x, 3);
    EXPECT_TRUE(seen[1].from_paint);
    EXPECT_EQ(desk.live_dc_count(), 0);
    EXPECT_EQ(desk.get_parent(trace.child), nullptr) << "the dialog is gone after it returned";
}

TEST(ScriptedDialogs, TextsAndMovesOfTheHookWindows)
{
    ScriptedPlatform desk;
    DialogRecord d;
    d.record.Flags = OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
    d.record.lpfnHook = [](Window*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
    d.record.lpTemplateName = 103;
    DialogAnswer answer = DialogAnswer::cancel();
    answer.interact = [&](DialogSession& s) {
        Rect parent;
        ASSERT_TRUE(desk.get_client_rect(s.dialog(), parent));
        EXPECT_EQ(parent.left, 0);
        EXPECT_GT(parent.right, 0);
        // The placement keeps the given size, so the bottom is the top 20 plus the client height.
        EXPECT_TRUE(desk.move_window(s.dialog(), 10, 20, parent.right, parent.bottom, false));
        EXPECT_EQ(desk.window(s.dialog())->placement.left, 10);
        EXPECT_EQ(desk.window(s.dialog())->placement.bottom, 20 + parent.bottom);
        EXPECT_TRUE(desk.set_dlg_item_text(s.hook_window(), 1004, "Enable &Preview"));
        // An unknown control id fails, and its text is not added to the history of control 1004.
        EXPECT_FALSE(desk.set_dlg_item_text(s.hook_window(), 999, "none"));
        EXPECT_EQ(desk.window(s.control(1004))->text_history, std::vector<std::string>{"Enable &Preview"});
    };
    desk.answer_open(answer);
    EXPECT_FALSE(desk.get_open_file_name(d.record));
    // The cancel answer was consumed by this single call.
    EXPECT_EQ(desk.pending_open_answers(), 0u);
}

// ---- Queue and window class.

int g_procs = 0;
// Counts every call. On WM_CLOSE it posts a quit with 7, the way the program's own procedure posts
// one.
intptr_t counting_proc(Window*, uint32_t message, uintptr_t, intptr_t)
{
    ++g_procs;
    if (message == WM_CLOSE)
        current().post_quit_message(7);
    return 0;
}

TEST(ScriptedWindows, QueueDeliversInOrderAndQuitCarriesItsCode)
{
    ScriptedPlatform desk;
    set_current(&desk);
    // The queued close is delivered to the window once it is created.
    desk.post_on_create(WM_CLOSE);
    ASSERT_TRUE(desk.register_class("Skarvel", counting_proc, 102));
    EXPECT_FALSE(desk.register_class("Skarvel", counting_proc, 102));
    EXPECT_EQ(desk.last_error(), ScriptedPlatform::kErrorClassAlreadyExists);
    Window* w = desk.create_window("Skarvel", "Skarvel", 256, 256);
    ASSERT_NE(w, nullptr);
    Message m;
    ASSERT_TRUE(desk.peek_message(m));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, WM_CLOSE);
    g_procs = 0;
    // Dispatch runs the procedure once; its quit then comes out of the queue with 7 in wParam, and
    // the queue is empty after it.
    desk.dispatch_message(m);
    EXPECT_EQ(g_procs, 1);
    ASSERT_TRUE(desk.peek_message(m));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_FALSE(desk.peek_message(m));
    set_current(nullptr);
}

TEST(ScriptedWindows, FailuresOnRequest)
{
    ScriptedPlatform desk;
    desk.fail_register_class(0x57);
    EXPECT_FALSE(desk.register_class("Skarvel", counting_proc, 102));
    EXPECT_EQ(desk.last_error(), 0x57u);
    // Registration failed, so no class exists and creation reports the class-not-found code.
    EXPECT_EQ(desk.create_window("Skarvel", "Skarvel", 256, 256), nullptr);
    EXPECT_EQ(desk.last_error(), ScriptedPlatform::kErrorCannotFindClass);

    ScriptedPlatform other;
    ASSERT_TRUE(other.register_class("Skarvel", counting_proc, 102));
    other.fail_create_window(0x8);
    EXPECT_EQ(other.create_window("Skarvel", "Skarvel", 256, 256), nullptr);
    EXPECT_EQ(other.last_error(), 0x8u);

    // Only the named alias fails, but both attempts are recorded in order.
    other.fail_sound("SystemHand");
    EXPECT_TRUE(other.play_sound("SystemExclamation"));
    EXPECT_FALSE(other.play_sound("SystemHand"));
    ASSERT_EQ(other.sounds().size(), 2u);
    EXPECT_FALSE(other.sounds()[1].played);
}

// ---- Pictures and resources.

std::vector<uint8_t> bmp_header(int32_t width, int32_t height)
{
    // The first 14 bytes are the file header. The 40 at offset 14 is the info header's size, with
    // width and height at 18 and 22 in host byte order.
    std::vector<uint8_t> b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    b[14] = 40;
    std::memcpy(&b[18], &width, 4);
    std::memcpy(&b[22], &height, 4);
    return b;
}

TEST(ScriptedPictures, SizesFromBmpAndJpegHeaders)
{
    ScriptedPlatform desk;
    std::unique_ptr<Picture> pic;
    // A negative height marks a top-down bitmap; the size is still positive. 640 × 2540 / 96 =
    // 16933.3 and 480 × 2540 / 96 = 12700.
    auto bmp = bmp_header(640, -480);
    ASSERT_EQ(desk.load_picture(bmp.data(), bmp.size(), pic), S_OK);
    EXPECT_EQ(pic->width_himetric(), 16933);
    EXPECT_EQ(pic->height_himetric(), 12700);

    // SOI, an APP0 of 4 bytes, then SOF0 with height 3 and width 5.
    const std::vector<uint8_t> jpg = {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 0, 0, 0xFF, 0xC0, 0, 11, 8, 0, 3, 0, 5, 1};
    ASSERT_EQ(desk.load_picture(jpg.data(), jpg.size(), pic), S_OK);
    EXPECT_EQ(pic->height_himetric(), pixels_to_himetric(3));
    EXPECT_EQ(pic->width_himetric(), pixels_to_himetric(5));

    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    // PNG is not read, and a BMP header cut to 20 bytes is refused the same way.
    EXPECT_EQ(desk.load_picture(png.data(), png.size(), pic), E_NOINTERFACE);
    EXPECT_EQ(desk.load_picture(bmp.data(), 20, pic), E_NOINTERFACE) << "cut header";
}

TEST(ScriptedPictures, RenderIsRecordedOrFailsOnRequest)
{
    ScriptedPlatform desk;
    std::unique_ptr<Picture> pic;
    auto bmp = bmp_header(4, 2);
    ASSERT_EQ(desk.load_picture(bmp.data(), bmp.size(), pic), S_OK);
    DeviceContext* dc = desk.get_dc(nullptr);
    // The destination starts at (1, 2) and is 30 by 40, so the recorded rectangle ends at 31 and
    // 42.
    EXPECT_EQ(pic->render(dc, 1, 2, 30, 40, 0, pic->height_himetric(), pic->width_himetric(), -pic->height_himetric()),
              S_OK);
    desk.fail_picture_render(true);
    // A render failed on request returns a negative code and adds no operation, so one remains.
    EXPECT_LT(pic->render(dc, 0, 0, 1, 1, 0, 0, 1, 1), 0);
    const auto ops = desk.drawn(nullptr);
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].rect.right, 31);
    EXPECT_EQ(ops[0].rect.bottom, 42);
    EXPECT_EQ(ops[0].picture_width, 4);
    EXPECT_TRUE(desk.release_dc(nullptr, dc));
    EXPECT_FALSE(desk.release_dc(nullptr, dc)) << "released twice";
}

TEST(ScriptedResources, TableFirstThenProvider)
{
    ScriptedPlatform desk;
    desk.add_string(101, "a|b|");
    desk.add_resource(112, "BMP", {1, 2, 3});
    desk.set_resource_provider([](int id, const std::string& type, std::vector<uint8_t>& bytes) {
        if (id != 110 || type != "BMP")
            return false;
        bytes = {9};
        return true;
    });
    std::vector<uint8_t> bytes;
    // Table entries come first; the provider is only asked for ids missing from the table, and it
    // serves only 110 of type "BMP".
    EXPECT_TRUE(desk.find_resource(112, "BMP", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(desk.find_resource(110, "BMP", bytes));
    EXPECT_EQ(bytes, std::vector<uint8_t>{9});
    EXPECT_FALSE(desk.find_resource(111, "BMP", bytes));
    EXPECT_EQ(desk.load_string(101), "a|b|");
    // An unknown string id gives an empty text.
    EXPECT_EQ(desk.load_string(103), "");
}

} // namespace
