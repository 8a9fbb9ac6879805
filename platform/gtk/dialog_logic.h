#pragma once
// What the GTK backend computes without a display: the filter list as GTK
// patterns, the dialogs' result buffers, captions, font families, sound
// names and unit conversions. Kept apart so that tests need no X server.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace gtk_backend {

struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns; // as given, e.g. "*.jpg"
};

// Reads a filter list of description / pattern-list pairs, each ending in a
// zero, closed by an empty text. Null or empty gives no entries.
std::vector<FilterEntry> parse_filter_list(const char* list);

// A glob that matches the same names in any letter case: "*.Jpg" becomes
// "*.[jJ][pP][gG]". Characters that are not letters are kept.
std::string caseless_pattern(std::string_view pattern);

// What a confirmed dialog hands back.
struct DialogAnswer {
    std::string buffer;          // with its zeros, without the final terminator
    uint16_t file_offset = 0;    // nFileOffset
    uint16_t file_extension = 0; // nFileExtension
    std::string file_title;      // the name of the (first) file
};

// One path gives the path itself; several paths (all in one folder, as the
// dialog gives them) give the folder followed by each name, every text
// ending in a zero, then an empty text.
DialogAnswer compose_dialog_answer(const std::vector<std::string>& paths);

// Copies the answer into the record. False with FNERR_BUFFERTOOSMALL in
// `error` when it does not fit nMaxFile (the first two bytes of the buffer
// then hold the size needed, as the platform does); nothing is cut.
bool store_dialog_answer(const DialogAnswer& answer, platform::OpenFileName& record, uint32_t& error);

// The checks a dialog call makes on its record before showing anything;
// 0 when the record can be shown, else the extended error code.
uint32_t check_dialog_record(const platform::OpenFileName& record, bool with_template);

// A caption with "&" marking the mnemonic, as GTK writes it with "_".
std::string mnemonic_label(std::string_view caption);

// The family list handed to the font machinery: the asked face first, then a
// fallback of the same kind, since one unknown family falls back to a
// proportional face.
std::string font_family_list(std::string_view face);

// The freedesktop sound theme's event for a system alias; empty when the
// alias is unknown.
std::string sound_event_for_alias(std::string_view alias);

// a * b / c with a 64-bit intermediate, rounded to the nearest integer
// (halves away from zero); -1 when c is 0.
int32_t mul_div(int32_t a, int32_t b, int32_t c);

// Pixels at 96 per inch to HIMETRIC (hundredths of a millimetre) and back.
inline int32_t pixels_to_himetric(int32_t pixels)
{
    return mul_div(pixels, 2540, 96);
}
inline int32_t himetric_to_pixels(int32_t himetric)
{
    return mul_div(himetric, 96, 2540);
}

// A whole-window command line as the platform gives it: the program path
// and the arguments, each quoted when it holds a blank.
std::string join_command_line(const std::vector<std::string>& words);

// The width a message box needs so that its title bar shows the whole
// title: the title's own width plus room for the window buttons.
int message_box_width(int title_pixels, int text_pixels);

} // namespace gtk_backend
