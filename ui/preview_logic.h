#pragma once
// The dialogs' rules that need no desktop: fitting the picture into the
// pane's square, which selected paths are previewed, which selection changes
// are swallowed, the six information lines, and turning a loaded filter text
// into the dialog's zero-separated list.

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

// Where a picture lands inside a square of `side` pixels.
struct FitRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Keeps the picture's proportions; the long side fills the square and the
// short one is centred. The ratio is held in single precision and the drawn
// length truncated, so results match what the pane has always shown.
FitRect fit_into_square(int32_t width, int32_t height, int side);

// a * b / c with a 64-bit intermediate, rounded half away from zero; -1 when
// c is 0. Converts HIMETRIC sizes to pixels.
int32_t mul_div(int32_t a, int32_t b, int32_t c);

// HIMETRIC (hundredths of a millimetre) to pixels at 96 per inch.
inline int32_t himetric_to_pixels(int32_t himetric)
{
    return mul_div(himetric, 96, 2540);
}

// Only paths ending in a dot and three characters are previewed; anything
// else (photo.jpeg, a folder without extension) leaves the pane as it is.
bool is_previewable_path(const char* path);

// The folder test the dialogs use: true when `path` names an existing
// folder, which then stays the process's current directory.
bool enter_if_folder(const char* path);

// The flags behind swallowing selection changes. The dialog sends one
// spurious selection change after a folder change and one after a type
// change; each is swallowed, the folder change's first.
struct SelectionFlags {
    bool bPreviewReady = false;
    bool bFolderChanged = false;
    bool bTypeChanged = false;
};

// Notes one dialog notification. True when it is a selection change that
// should be previewed now. While the preview is off nothing is noted at all.
bool selection_change_wanted(SelectionFlags& flags, int notification_code, bool preview_disabled);

// One line of the information panel, positioned in pixels from the panel's
// top-left corner.
constexpr size_t kInfoLineCapacity = 512; // 511 characters and a terminator
constexpr int kInfoLineCount = 6;

struct InfoLine {
    std::array<char, kInfoLineCapacity> szText{};
    int32_t x = 0;
    int32_t y = 0;
};
using InfoLines = std::array<InfoLine, kInfoLineCount>;

// The facts the panel shows about the previewed file.
struct ImageFacts {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    uint8_t nBitsPerPixel = 0;
    uint32_t nColoursUsed = 0;
    bool bAlpha = false;
    float fWeight = 0.0f;
    int32_t nMipmaps = 0;
};

enum class SetLineResult { Set, BadIndex, TooLong };

// Formats one line. An index outside 0..5 changes nothing; a text that does
// not fit the line's capacity changes nothing either and says so, rather
// than showing a cut text.
SetLineResult set_line(InfoLines& lines, int index, int x, int y, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
SetLineResult vset_line(InfoLines& lines, int index, int x, int y, const char* format, va_list args);

// The three contents of the panel.
void compose_image_info(InfoLines& lines, const ImageFacts& facts);
void compose_empty_lines(InfoLines& lines);
void compose_preview_disabled(InfoLines& lines);

// The dialogs' filter buffers hold 260 characters.
constexpr size_t kFilterCapacity = 260;

// Copies a loaded filter text into `out` and turns every occurrence of its
// last character (the separator) into a zero, so the list ends with two
// zeros. An empty text stays empty. False, with `out` left empty, when the
// text does not fit: a cut list would lose formats or its closing zeros.
bool build_filter_list(const std::string& text, char (&out)[kFilterCapacity]);
