#pragma once
// The six formats, numbered 1 to 6 in one order everywhere: the dialogs'
// filter lists, the settings file, the conversion tables and the log texts.

#include <cstdint>
#include <string_view>

enum FilterIndex : int {
    kFilterBmp = 1,
    kFilterDds = 2,
    kFilterJpg = 3,
    kFilterPng = 4,
    kFilterPsd = 5,
    kFilterTga = 6,
};
constexpr int kFormatCount = 6;

struct FormatInfo {
    int index;               // filter index, 1 to 6
    const char* extension;   // ".bmp" ... how log texts name the format
    const char* name;        // "bmp" ... as the command line takes it
    const char* description; // the dialogs' filter description
    const char* patterns;    // the dialogs' filter patterns, ';'-separated
};

// 1 to 6; nullptr outside that range.
const FormatInfo* format_info(int index);
// The extension column: ".bmp" ... ; "" outside 1 to 6.
const char* format_extensions(int index);
// Filter index of a format named on the command line or by a file's
// extension ("jpg", ".JPEG", "jif" ...), or 0.
int format_from_name(std::string_view name);
