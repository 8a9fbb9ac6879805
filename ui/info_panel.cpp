#include "ui/info_panel.h"

#include <cstdarg>

#include "log/LogXML.h"
#include "ui/image_res.h"

platform::Window* hBitmapPreviewInfo = nullptr;
platform::DeviceContext* hBitmapPreviewInfoDC = nullptr;
platform::Font* hFont = nullptr;
InfoLines info_lines;

namespace {

constexpr const char* kSource = "Skarv";
constexpr uint32_t kLightGrey = 0xC0C0C0;
constexpr uint32_t kBlack = 0x000000;

// Each line's failed drawing has its own place in the log.
constexpr int kTextOutLines[kInfoLineCount] = {2108, 2122, 2136, 2150, 2164, 2178};

} // namespace

void build_info_font(const char* face, int height)
{
    if (hBitmapPreviewInfoDC == nullptr) {
        app_log.log_source_event(kCriticalEvent, kSource, 1966, "(build_info_font) hBitmapPreviewInfoDC is NULL");
        return;
    }
    platform::Platform& desktop = platform::current();
    hFont = desktop.create_font(face, height);
    if (hFont == nullptr) {
        app_log.log_source_event(kCriticalEvent, kSource, 1987, "(build_info_font) CreateFont() failed");
        return;
    }
    if (!desktop.select_font(hBitmapPreviewInfoDC, hFont)) {
        app_log.log_source_event(kCriticalEvent, kSource, 1996, "(build_info_font) SelectObject() failed");
        return;
    }
    desktop.set_text_colors(hBitmapPreviewInfoDC, kLightGrey, kBlack);
}

void delete_info_font()
{
    if (hFont != nullptr) {
        platform::current().delete_font(hFont);
        hFont = nullptr;
    }
}

void set_info_line(int index, int x, int y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const SetLineResult result = vset_line(info_lines, index, x, y, format, args);
    va_end(args);
    if (result == SetLineResult::TooLong) {
        app_log.log_source_event(kCriticalEvent, kSource, 2070, "(set_info_line) The text of line %d is too long",
                                 index);
    }
}

void show_image_info()
{
    ImageFacts facts;
    facts.nWidth = img_res.nWidth;
    facts.nHeight = img_res.nHeight;
    facts.nBitsPerPixel = img_res.nBitsPerPixel;
    facts.nColoursUsed = img_res.nColoursUsed;
    facts.bAlpha = img_res.bAlpha;
    facts.fWeight = img_res.fWeight;
    facts.nMipmaps = img_res.nMipmaps;
    compose_image_info(info_lines, facts);
}

void clear_info_lines()
{
    compose_empty_lines(info_lines);
}

void show_preview_disabled()
{
    compose_preview_disabled(info_lines);
}

void paint_info_text()
{
    if (hFont == nullptr || hBitmapPreviewInfo == nullptr || hBitmapPreviewInfoDC == nullptr) {
        app_log.log_source_event(kCriticalEvent, kSource, 2089,
                                 "(print_info_text) hFont, hBitmapPreviewInfo or/and hBitmapPreviewInfoDC is NULL");
        return;
    }
    platform::Platform& desktop = platform::current();
    platform::Rect panel;
    desktop.get_client_rect(hBitmapPreviewInfo, panel);
    desktop.fill_rect_black(hBitmapPreviewInfoDC, panel);
    for (int i = 0; i < kInfoLineCount; ++i) {
        const InfoLine& line = info_lines[static_cast<size_t>(i)];
        const int length = static_cast<int>(std::char_traits<char>::length(line.szText.data()));
        if (!desktop.text_out(hBitmapPreviewInfoDC, line.x, line.y, line.szText.data(), length)) {
            app_log.log_source_event(kCriticalEvent, kSource, kTextOutLines[i], "(paint_info_text) TextOut() failed");
            return;
        }
    }
}

void invalidate_dialog(platform::Window* window)
{
    platform::current().invalidate_and_update(window);
}

void release_info_dc()
{
    if (hBitmapPreviewInfo != nullptr && hBitmapPreviewInfoDC != nullptr) {
        platform::current().release_dc(hBitmapPreviewInfo, hBitmapPreviewInfoDC);
    }
    hBitmapPreviewInfoDC = nullptr;
    hBitmapPreviewInfo = nullptr;
}

void reset_info_panel()
{
    hBitmapPreviewInfo = nullptr;
    hBitmapPreviewInfoDC = nullptr;
    hFont = nullptr;
    info_lines = InfoLines{};
}
