#include "ui/preview_logic.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <unistd.h>

#include "platform/platform.h"

FitRect fit_into_square(int32_t width, int32_t height, int side)
{
    FitRect fit;
    if (width > height) {
        const float ratio = static_cast<float>(height) / static_cast<float>(width);
        fit.width = side;
        fit.height = static_cast<int>(static_cast<float>(side) * ratio);
        fit.x = 0;
        fit.y = (fit.width - fit.height) / 2;
    } else if (height > width) {
        const float ratio = static_cast<float>(width) / static_cast<float>(height);
        fit.width = static_cast<int>(static_cast<float>(side) * ratio);
        fit.height = side;
        fit.x = (fit.height - fit.width) / 2;
        fit.y = 0;
    } else {
        fit.width = side;
        fit.height = side;
    }
    return fit;
}

int32_t mul_div(int32_t a, int32_t b, int32_t c)
{
    if (c == 0) {
        return -1;
    }
    const int64_t product = static_cast<int64_t>(a) * b;
    const int64_t magnitude_c = c < 0 ? -static_cast<int64_t>(c) : c;
    const bool negative = (product < 0) != (c < 0);
    const int64_t magnitude_p = product < 0 ? -product : product;
    const int64_t rounded = (magnitude_p + magnitude_c / 2) / magnitude_c;
    const int64_t result = negative ? -rounded : rounded;
    if (result > INT32_MAX || result < INT32_MIN) {
        return -1;
    }
    return static_cast<int32_t>(result);
}

bool is_previewable_path(const char* path)
{
    if (path == nullptr) {
        return false;
    }
    const size_t length = std::strlen(path);
    return length >= 4 && path[length - 4] == '.';
}

bool enter_if_folder(const char* path)
{
    return path != nullptr && path[0] != '\0' && ::chdir(path) == 0;
}

bool selection_change_wanted(SelectionFlags& flags, int notification_code, bool preview_disabled)
{
    if (preview_disabled) {
        return false;
    }
    switch (notification_code) {
    case platform::CDN_TYPECHANGE: flags.bTypeChanged = true; return false;
    case platform::CDN_FOLDERCHANGE: flags.bFolderChanged = true; return false;
    case platform::CDN_SELCHANGE: break;
    default: return false;
    }
    if (flags.bFolderChanged) {
        flags.bFolderChanged = false;
        return false;
    }
    if (flags.bTypeChanged) {
        flags.bTypeChanged = false;
        return false;
    }
    return flags.bPreviewReady;
}

SetLineResult vset_line(InfoLines& lines, int index, int x, int y, const char* format, va_list args)
{
    if (index < 0 || index >= kInfoLineCount) {
        return SetLineResult::BadIndex;
    }
    std::array<char, kInfoLineCapacity> text{};
    const int needed = std::vsnprintf(text.data(), text.size(), format, args);
    if (needed < 0 || static_cast<size_t>(needed) >= text.size()) {
        return SetLineResult::TooLong;
    }
    InfoLine& line = lines[static_cast<size_t>(index)];
    line.szText = text;
    line.x = x;
    line.y = y;
    return SetLineResult::Set;
}

SetLineResult set_line(InfoLines& lines, int index, int x, int y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const SetLineResult result = vset_line(lines, index, x, y, format, args);
    va_end(args);
    return result;
}

namespace {

// Lines stand 20 pixels apart, one cell of the 19-pixel font plus a gap.
constexpr int line_y(int index)
{
    return 5 + 20 * index;
}

} // namespace

void compose_image_info(InfoLines& lines, const ImageFacts& facts)
{
    // The facts stand one pixel right of the note; every label is 13
    // characters so the values line up in the monospaced font.
    constexpr int x = 6;
    set_line(lines, 0, x, line_y(0), "Size:        %dx%d", facts.nWidth, facts.nHeight);
    set_line(lines, 1, x, line_y(1), "Color Depth: %dbpp", static_cast<int>(facts.nBitsPerPixel));
    set_line(lines, 2, x, line_y(2), "Colors Used: %d", static_cast<int>(facts.nColoursUsed));
    set_line(lines, 3, x, line_y(3), "%s", facts.bAlpha ? "Alpha Layer: present" : "Alpha Layer: absent");
    set_line(lines, 4, x, line_y(4), "Weight:      %.fkb", static_cast<double>(facts.fWeight));
    if (facts.nMipmaps != 0) {
        set_line(lines, 5, x, line_y(5), "Mipmaps:     %d", facts.nMipmaps);
    } else {
        set_line(lines, 5, x, line_y(5), "%s", "");
    }
}

void compose_empty_lines(InfoLines& lines)
{
    for (int i = 0; i < kInfoLineCount; ++i) {
        set_line(lines, i, 5, line_y(i), "%s", "");
    }
}

void compose_preview_disabled(InfoLines& lines)
{
    compose_empty_lines(lines);
    set_line(lines, 0, 5, line_y(0), "%s", "Preview disabled");
}

bool build_filter_list(const std::string& text, char (&out)[kFilterCapacity])
{
    std::memset(out, 0, sizeof out);
    if (text.size() >= kFilterCapacity) {
        return false;
    }
    if (text.empty()) {
        return true;
    }
    std::memcpy(out, text.data(), text.size());
    const char separator = text.back();
    for (size_t i = 0; i < text.size(); ++i) {
        if (out[i] == separator) {
            out[i] = '\0';
        }
    }
    return true;
}
