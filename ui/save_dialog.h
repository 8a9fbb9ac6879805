#pragma once
// The Save As dialog: the destination folder and, through its type list,
// the output format. Its name box is not used: outputs keep their inputs'
// names.

#include <cstdint>

#include "platform/platform.h"
#include "ui/preview_logic.h"

constexpr int kSaveFilterString = 103;
constexpr uint32_t kSaveDialogFlags = platform::OFN_HIDEREADONLY | platform::OFN_ENABLEHOOK |
                                      platform::OFN_ALLOWMULTISELECT | platform::OFN_PATHMUSTEXIST |
                                      platform::OFN_SHAREAWARE | platform::OFN_EXPLORER |
                                      platform::OFN_DONTADDTORECENT | platform::OFN_FORCESHOWHIDDEN;
constexpr const char* kSaveDialogTitle = "[Skarvel 1.20] Choose the destination folder and the output file format";
constexpr const char* kUnusedNameField = "UNUSED FIELD";
constexpr uint32_t kSavePathLimit = 260;

extern char szSaveFilter[kFilterCapacity];
extern char szSaveFileTitle[40000]; // the dialog writes it; nobody reads it

void init_save_dialog(platform::OpenFileName& record, const char* initial_dir);
intptr_t save_dialog_hook(platform::Window* hDlg, uint32_t msg, uintptr_t wParam, intptr_t lParam);

// Start values, as at program start (for tests).
void reset_save_dialog_state();
