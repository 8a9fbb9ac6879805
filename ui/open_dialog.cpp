#include "ui/open_dialog.h"

#include <cstring>
#include <exception>

#include "log/LogXML.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "ui/image_res.h"
#include "ui/info_panel.h"

char szOpenFilter[kFilterCapacity];
char szPreviewPath[kPreviewPathCapacity];
SelectionFlags selection_flags;

namespace {

constexpr const char* kEnableCaption = "Enable &Preview";
constexpr const char* kDisableCaption = "Disable &Preview";
constexpr int kPreviewSide = 256;

const char kModuleToken = 0;

uint16_t low_word(uintptr_t value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}

uint16_t high_word(uintptr_t value)
{
    return static_cast<uint16_t>((value >> 16) & 0xFFFF);
}

// The dialog's client size is kept; only its place changes. The extra area
// lies below the standard controls, so its height counts for the centring.
void centre_open_dialog(platform::Window* hDlg)
{
    platform::Platform& desktop = platform::current();
    platform::Window* dialog = desktop.get_parent(hDlg);
    platform::Rect outer;
    platform::Rect area;
    desktop.get_client_rect(dialog, outer);
    desktop.get_client_rect(hDlg, area);
    const int x = (desktop.get_system_metrics(platform::SM_CXSCREEN) - outer.right) / 2;
    const int y = (desktop.get_system_metrics(platform::SM_CYSCREEN) - (outer.bottom + area.bottom)) / 2;
    desktop.move_window(dialog, x, y, outer.right, outer.bottom, false);
}

void show_toggle_state(platform::Window* hDlg)
{
    if (bDisablePreview) {
        show_preview_disabled();
        invalidate_dialog(hDlg);
        platform::current().set_dlg_item_text(hDlg, kPreviewToggleId, kEnableCaption);
    } else {
        clear_info_lines();
        invalidate_dialog(hDlg);
        platform::current().set_dlg_item_text(hDlg, kPreviewToggleId, kDisableCaption);
    }
}

void on_init_dialog(platform::Window* hDlg)
{
    platform::Platform& desktop = platform::current();
    centre_open_dialog(hDlg);
    hBitmapPreviewInfo = desktop.get_dlg_item(hDlg, kInfoPanelId);
    hBitmapPreviewInfoDC = hBitmapPreviewInfo != nullptr ? desktop.get_dc(hBitmapPreviewInfo) : nullptr;
    build_info_font("lucida console", 19);
    img_res.get_window_dc(desktop.get_dlg_item(hDlg, kPreviewPaneId));
    img_res.bRedrawParent = true;
    img_res.load_resource(kTitlePicture, kPictureType);
    show_toggle_state(hDlg);
    szPreviewPath[0] = '\0';
    selection_flags.bPreviewReady = true;
}

void on_paint(platform::Window* hDlg)
{
    platform::Platform& desktop = platform::current();
    platform::DeviceContext* paint = desktop.begin_paint(hDlg);
    if (img_res.hWnd != nullptr && img_res.hDC != nullptr) {
        platform::Rect pane;
        desktop.get_client_rect(img_res.hWnd, pane);
        desktop.fill_rect_black(img_res.hDC, pane);
    }
    img_res.render(kPreviewSide);
    paint_info_text();
    desktop.end_paint(hDlg, paint);
}

void show_no_preview(platform::Window* hDlg)
{
    img_res.load_resource(kNoPreviewPicture, kPictureType);
    clear_info_lines();
    invalidate_dialog(hDlg);
}

void preview_selection(platform::Window* hDlg)
{
    platform::Platform& desktop = platform::current();
    szPreviewPath[0] = '\0';
    const intptr_t answer = desktop.send_message(desktop.get_parent(hDlg), platform::CDM_GETFILEPATH,
                                                 kPreviewPathCapacity, reinterpret_cast<intptr_t>(szPreviewPath));
    // A path longer than the buffer is not copied at all; previewing
    // whatever a cut path names would show the wrong file.
    if (answer < 0 || answer > static_cast<intptr_t>(kPreviewPathCapacity)) {
        show_no_preview(hDlg);
        return;
    }
    // The dialog terminates the path; this guards against one that did not.
    szPreviewPath[kPreviewPathCapacity - 1] = '\0';
    if (!is_previewable_path(szPreviewPath)) {
        return;
    }
    // A folder such as maps.old is only being browsed: the pane keeps what
    // it shows. The test leaves the folder as the current directory.
    if (enter_if_folder(szPreviewPath)) {
        return;
    }
    if (!img_res.load_file(szPreviewPath)) {
        show_no_preview(hDlg);
        return;
    }
    show_image_info();
    invalidate_dialog(hDlg);
}

void on_notify(platform::Window* hDlg, intptr_t lParam)
{
    const auto* header = reinterpret_cast<const platform::NotifyHeader*>(lParam);
    if (header == nullptr) {
        return;
    }
    if (selection_change_wanted(selection_flags, header->code, bDisablePreview)) {
        preview_selection(hDlg);
    }
}

void on_toggle(platform::Window* hDlg)
{
    bDisablePreview = !bDisablePreview;
    if (bDisablePreview) {
        show_preview_disabled();
        invalidate_dialog(hDlg);
        img_res.load_resource(kTitlePicture, kPictureType);
        platform::current().set_dlg_item_text(hDlg, kPreviewToggleId, kEnableCaption);
    } else {
        clear_info_lines();
        invalidate_dialog(hDlg);
        platform::current().set_dlg_item_text(hDlg, kPreviewToggleId, kDisableCaption);
    }
}

void on_destroy()
{
    img_res.release_window_dc();
    delete_info_font();
    // Device contexts are taken and given back in pairs.
    release_info_dc();
}

void dispatch_open_message(platform::Window* hDlg, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    switch (msg) {
    case platform::WM_INITDIALOG: on_init_dialog(hDlg); break;
    case platform::WM_PAINT: on_paint(hDlg); break;
    case platform::WM_NOTIFY: on_notify(hDlg, lParam); break;
    case platform::WM_COMMAND:
        if (low_word(wParam) == kPreviewToggleId && high_word(wParam) == platform::BN_CLICKED) {
            on_toggle(hDlg);
        }
        break;
    case platform::WM_DESTROY: on_destroy(); break;
    default: break;
    }
}

} // namespace

const void* own_module()
{
    return &kModuleToken;
}

void init_open_dialog(platform::OpenFileName& record)
{
    record = platform::OpenFileName{};
    if (!build_filter_list(platform::current().load_string(kOpenFilterString), szOpenFilter)) {
        app_log.log_source_event(kCriticalEvent, "Skarv", 1870,
                                 "(init_open_dialog) String %d is too long for the filter (%zu characters at most)",
                                 kOpenFilterString, kFilterCapacity - 1);
    }
    record.lStructSize = 76;
    record.hwndOwner = hMainWnd;
    record.hInstance = own_module();
    record.lpstrFilter = szOpenFilter;
    record.nFilterIndex = static_cast<uint32_t>(nUserOpenFilterIndex);
    record.lpstrFile = szOpenResult;
    record.nMaxFile = kOpenResultCapacity;
    record.lpstrFileTitle = szOpenFileTitle;
    record.nMaxFileTitle = kFileTitleCapacity;
    record.lpstrInitialDir = szOpenPath.c_str();
    record.lpstrTitle = kOpenDialogTitle;
    record.Flags = kOpenDialogFlags;
    record.lpfnHook = open_dialog_hook;
    record.lpTemplateName = kOpenTemplate;
    app_log.log_event("\"Open\" dialog settings initialized");
}

intptr_t open_dialog_hook(platform::Window* hDlg, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    // Called from the desktop's dialog code: nothing may escape from here.
    try {
        dispatch_open_message(hDlg, msg, wParam, lParam);
    } catch (const std::exception& error) {
        app_log.log_source_event(kCriticalEvent, "Skarv", 1880, "(open_dialog_hook) %s", error.what());
    } catch (...) {
        app_log.log_source_event(kCriticalEvent, "Skarv", 1880, "(open_dialog_hook) unexpected failure");
    }
    return 0;
}

void reset_open_dialog_state()
{
    std::memset(szOpenFilter, 0, sizeof szOpenFilter);
    std::memset(szPreviewPath, 0, sizeof szPreviewPath);
    selection_flags = SelectionFlags{};
}
