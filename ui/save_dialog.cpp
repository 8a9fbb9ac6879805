#include "ui/save_dialog.h"

#include <cstring>
#include <exception>

#include "log/LogXML.h"
#include "core/run_state.h"
#include "core/settings.h"

char szSaveFilter[kFilterCapacity];
char szSaveFileTitle[kFileTitleCapacity];

namespace {

// Without a template of our own there is no extra height to count.
void centre_save_dialog(platform::Window* hDlg)
{
    platform::Platform& desktop = platform::current();
    platform::Window* dialog = desktop.get_parent(hDlg);
    platform::Rect outer;
    desktop.get_client_rect(dialog, outer);
    const int x = (desktop.get_system_metrics(platform::SM_CXSCREEN) - outer.right) / 2;
    const int y = (desktop.get_system_metrics(platform::SM_CYSCREEN) - outer.bottom) / 2;
    desktop.move_window(dialog, x, y, outer.right, outer.bottom, false);
}

void dispatch_save_message(platform::Window* hDlg, uint32_t msg)
{
    switch (msg) {
    case platform::WM_INITDIALOG: centre_save_dialog(hDlg); break;
    case platform::WM_PAINT: {
        platform::Platform& desktop = platform::current();
        desktop.end_paint(hDlg, desktop.begin_paint(hDlg));
        break;
    }
    default: break;
    }
}

} // namespace

void init_save_dialog(platform::OpenFileName& record, const char* initial_dir)
{
    record = platform::OpenFileName{};
    std::memset(szSaveResult, 0, sizeof szSaveResult);
    std::memcpy(szSaveResult, kUnusedNameField, std::strlen(kUnusedNameField));
    if (!build_filter_list(platform::current().load_string(kSaveFilterString), szSaveFilter)) {
        app_log.log_source_event(kCriticalEvent, "Skarv", 1890,
                                 "(init_save_dialog) String %d is too long for the filter (%zu characters at most)",
                                 kSaveFilterString, kFilterCapacity - 1);
    }
    record.lStructSize = 76;
    record.hwndOwner = hMainWnd;
    record.lpstrFilter = szSaveFilter;
    record.nFilterIndex = static_cast<uint32_t>(nUserSaveFilterIndex);
    record.lpstrFile = szSaveResult;
    record.nMaxFile = kSavePathLimit;
    record.lpstrFileTitle = szSaveFileTitle;
    record.nMaxFileTitle = kSavePathLimit;
    record.lpstrInitialDir = initial_dir;
    record.lpstrTitle = kSaveDialogTitle;
    record.Flags = kSaveDialogFlags;
    record.lpfnHook = save_dialog_hook;
    app_log.log_event("\"Save As\" dialog settings initialized");
}

intptr_t save_dialog_hook(platform::Window* hDlg, uint32_t msg, uintptr_t /*wParam*/, intptr_t /*lParam*/)
{
    try {
        dispatch_save_message(hDlg, msg);
    } catch (...) {
        app_log.log_source_event(kCriticalEvent, "Skarv", 1895, "(save_dialog_hook) unexpected failure");
    }
    return 0;
}

void reset_save_dialog_state()
{
    std::memset(szSaveFilter, 0, sizeof szSaveFilter);
    std::memset(szSaveFileTitle, 0, sizeof szSaveFileTitle);
}
