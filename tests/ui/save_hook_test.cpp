// The Save As dialog's hook: centring without a template, painting nothing.

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "ui/save_dialog.h"
#include "ui_test_support.h"

namespace {

using platform::scripted::DialogAnswer;
using platform::scripted::DialogSession;

class SaveHook : public testing::Test {
protected:
    void SetUp() override
    {
        ui_test::reset_dialog_state();
        backend.add_string(103, "Bitmaps|*.bmp|PNG|*.png|");
        platform::set_current(&backend);
    }
    void TearDown() override
    {
        ui_test::reset_dialog_state();
        platform::set_current(nullptr);
    }

    ui_test::FaultyPlatform backend;
    ui_test::LogCapture log;
};

TEST_F(SaveHook, CentresByTheDialogAloneAndDrawsNothing)
{
    for (const std::pair<int, int>& screen : {std::pair{1280, 1024}, std::pair{1001, 777}, std::pair{3, 5}}) {
        // Plain variables: Clang 14 lets no lambda capture a structured binding.
        const int width = screen.first;
        const int height = screen.second;
        backend.set_screen_size(width, height);
        init_save_dialog(sfn_dlg, "");
        DialogAnswer answer = DialogAnswer::cancel();
        bool ran = false;
        answer.interact = [&](DialogSession& session) {
            ran = true;
            platform::Rect outer;
            ASSERT_TRUE(backend.get_client_rect(session.dialog(), outer));
            const platform::Rect placed = backend.window(session.dialog())->placement;
            EXPECT_EQ(placed.left, (width - outer.right) / 2);
            EXPECT_EQ(placed.top, (height - outer.bottom) / 2);
            EXPECT_EQ(placed.right - placed.left, outer.right);
            EXPECT_EQ(placed.bottom - placed.top, outer.bottom);
            const int dcs = backend.live_dc_count();
            session.paint();
            EXPECT_EQ(backend.live_dc_count(), dcs);
            EXPECT_TRUE(backend.drawn(session.hook_window()).empty());
            EXPECT_EQ(session.send_to_hook(platform::WM_COMMAND, 1, 0), 0);
        };
        backend.answer_save(std::move(answer));
        EXPECT_FALSE(backend.get_save_file_name(sfn_dlg));
        EXPECT_TRUE(ran);
    }
    EXPECT_TRUE(log.with_source("Skarv").empty());
}

TEST_F(SaveHook, ConfirmedDialogReturnsThePathAndTheChosenType)
{
    init_save_dialog(sfn_dlg, "");
    backend.answer_save(DialogAnswer::confirm({"/tmp/out/UNUSED FIELD"}, 2));
    ASSERT_TRUE(backend.get_save_file_name(sfn_dlg));
    EXPECT_STREQ(sfn_dlg.lpstrFile, "/tmp/out/UNUSED FIELD");
    EXPECT_EQ(sfn_dlg.nFilterIndex, 2u);
    ASSERT_EQ(backend.dialogs().size(), 1u);
    EXPECT_EQ(backend.dialogs()[0].title, "[Skarvel 1.20] Choose the destination folder and the output file format");
}

} // namespace
