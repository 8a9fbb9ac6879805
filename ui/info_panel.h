#pragma once
// The information panel beside the preview pane: six lines of light grey
// text on black, painted by the program itself whenever the Open dialog's
// extra area is repainted.

#include "platform/platform.h"
#include "ui/preview_logic.h"

// The panel's state, one instance each for the run.
extern platform::Window* hBitmapPreviewInfo;
extern platform::DeviceContext* hBitmapPreviewInfoDC;
extern platform::Font* hFont;
extern InfoLines info_lines;

void build_info_font(const char* face, int height);
void delete_info_font();
void set_info_line(int index, int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
void show_image_info(); // the facts of img_res
void clear_info_lines();
void show_preview_disabled();
void paint_info_text();
void invalidate_dialog(platform::Window* window);

// Gives the panel's device context back (the dialog is closing) and forgets
// the panel's window.
void release_info_dc();

// Start values, as at program start (for tests).
void reset_info_panel();
