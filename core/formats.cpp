#include "core/formats.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace {

constexpr FormatInfo kFormats[kFormatCount] = {
    {kFilterBmp, ".bmp", "bmp", "Windows or OS/2 Bitmap (*.bmp)", "*.bmp"},
    {kFilterDds, ".dds", "dds", "DirectDraw Surface (*.dds)", "*.dds"},
    {kFilterJpg, ".jpg", "jpg", "JPEG - JFIF Compliant (*.jpg;*.jif;*.jpeg)", "*.jpg;*.jif;*.jpeg"},
    {kFilterPng, ".png", "png", "Portable Network Graphics (*.png)", "*.png"},
    {kFilterPsd, ".psd", "psd", "Photoshop (*.psd)", "*.psd"},
    {kFilterTga, ".tga", "tga", "Truevision Targa (*.tga)", "*.tga"},
};

} // namespace

const FormatInfo* format_info(int index)
{
    if (index < 1 || index > kFormatCount)
        return nullptr;
    return &kFormats[index - 1];
}

const char* format_extensions(int index)
{
    const FormatInfo* info = format_info(index);
    return info != nullptr ? info->extension : "";
}

int format_from_name(std::string_view name)
{
    if (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "jpeg" || lower == "jif")
        return kFilterJpg;
    for (const FormatInfo& info : kFormats)
        if (lower == info.name)
            return info.index;
    return 0;
}
