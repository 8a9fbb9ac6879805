#pragma once
// The Open dialog: its record's set-up and the hook that runs the extra area
// below the standard controls (preview pane, information panel, preview
// toggle and the never-enabled "&Browse PK3" button).

#include <cstdint>

#include "platform/platform.h"
#include "ui/preview_logic.h"

// Resource identifiers.
constexpr int kOpenFilterString = 101;
constexpr int kOpenTemplate = 103;
constexpr uint16_t kNoPreviewPicture = 110;
constexpr uint16_t kTitlePicture = 112;
constexpr const char* kPictureType = "BMP";

// Controls of the extra area.
constexpr int kPreviewPaneId = 1002;
constexpr int kInfoPanelId = 1003;
constexpr int kPreviewToggleId = 1004;
constexpr int kBrowsePk3Id = 1008;

constexpr uint32_t kOpenDialogFlags =
    platform::OFN_HIDEREADONLY | platform::OFN_ENABLEHOOK | platform::OFN_ENABLETEMPLATE |
    platform::OFN_ALLOWMULTISELECT | platform::OFN_PATHMUSTEXIST | platform::OFN_FILEMUSTEXIST |
    platform::OFN_SHAREAWARE | platform::OFN_EXPLORER | platform::OFN_DONTADDTORECENT | platform::OFN_FORCESHOWHIDDEN;
constexpr const char* kOpenDialogTitle = "[Skarvel 1.20] Select the file(s) you wish to convert";
constexpr uint32_t kPreviewPathCapacity = 40000;

// The Open dialog's state, one instance each for the run.
extern char szOpenFilter[kFilterCapacity];
extern char szPreviewPath[kPreviewPathCapacity];
extern SelectionFlags selection_flags; // bPreviewReady, bFolderChanged, bTypeChanged

// What the record's hInstance names: the program's own module, which holds
// template 103.
const void* own_module();

void init_open_dialog(platform::OpenFileName& record);
intptr_t open_dialog_hook(platform::Window* hDlg, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Start values, as at program start (for tests).
void reset_open_dialog_state();
