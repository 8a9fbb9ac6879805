/*
 * Holds one fixed table of pointers to the format definitions, which are declared here and defined
 * in their own files, and answers every question over it: lookup by id, lookup by our name or by
 * DXGI name in any letter case, and comma-separated name lists filtered by a predicate. Each
 * lookup walks the table in order, so the first match wins, and the table's order is also the
 * order in which names are listed.
 */
#include "lib/dds/formats_table.h"

#include <array>
#include <cctype>

namespace dds_format {

extern const BlockFormat kDxt1Format;
extern const BlockFormat kDxt1aFormat;
extern const BlockFormat kDxt3Format;
extern const BlockFormat kDxt5Format;
extern const BlockFormat kBc4Format;
extern const BlockFormat kBc5Format;
extern const BlockFormat kBc7Format;
extern const BlockFormat kA8R8G8B8Format;
extern const BlockFormat kR8G8B8A8Format;
extern const BlockFormat kR8G8B8Format;
extern const BlockFormat kA4R4G4B4Format;
extern const BlockFormat kA1R5G5B5Format;
extern const BlockFormat kX1R5G5B5Format;
extern const BlockFormat kR5G6B5Format;

namespace {

// This order is the order format_names lists the names in, and std::array's size must equal the
// number of entries.
const std::array<const BlockFormat*, 14> kFormats = {
    &kDxt1Format,     &kDxt1aFormat,    &kDxt3Format,     &kDxt5Format,     &kBc4Format,
    &kBc5Format,      &kBc7Format,      &kA8R8G8B8Format, &kR8G8B8Format,   &kA4R4G4B4Format,
    &kA1R5G5B5Format, &kX1R5G5B5Format, &kR5G6B5Format,   &kR8G8B8A8Format,
};

// Goes through unsigned char because std::toupper is undefined for negative char values.
std::string upper(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// Removes the suffix only when text ends with it exactly, and reports whether it did.
bool strip_suffix(std::string& text, std::string_view suffix)
{
    if (text.size() < suffix.size() || text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return false;
    }
    text.resize(text.size() - suffix.size());
    return true;
}

} // namespace

std::span<const BlockFormat* const> all_formats()
{
    return kFormats;
}

const BlockFormat* find_format(DdsFormat id)
{
    for (const BlockFormat* format : kFormats) {
        if (format->id == id) {
            return format;
        }
    }
    return nullptr;
}

bool is_dxtn(DdsFormat format)
{
    return format == DdsFormat::kDxt1 || format == DdsFormat::kDxt1a || format == DdsFormat::kDxt3 ||
           format == DdsFormat::kDxt5;
}

// Our names are tried first. Otherwise, "bc3_unorm_srgb" becomes "BC3_UNORM_SRGB", sets srgb,
// strips _UNORM to leave "BC3", matches DXT5's DXGI name and returns {kDxt5, srgb, dxgi}. A name
// lacking _UNORM, such as BC1_TYPELESS, returns kUnchosen.
NamedFormat format_from_name(std::string_view name)
{
    std::string wanted = upper(name);
    for (const BlockFormat* format : kFormats) {
        if (wanted == upper(format->name)) {
            return {format->id, false, false};
        }
    }
    // DXGI names: BC1_UNORM, BC1_UNORM_SRGB, B8G8R8A8_UNORM ...; the
    // one-bit-alpha kind of BC1 is ours only (dxt1a).
    NamedFormat named;
    named.dxgi = true;
    named.srgb = strip_suffix(wanted, "_SRGB");
    if (!strip_suffix(wanted, "_UNORM")) {
        return {};
    }
    for (const BlockFormat* format : kFormats) {
        // Skipping dxt1a makes BC1 resolve to dxt1; formats with DXGI number 0 are skipped as
        // well.
        if (format->dxgi != 0 && format->id != DdsFormat::kDxt1a && wanted == format->dxgi_name) {
            named.format = format->id;
            return named;
        }
    }
    return {};
}

std::string format_names()
{
    return format_names_where([](const BlockFormat&) { return true; });
}

std::string format_names_where(bool (*keep)(const BlockFormat&))
{
    std::string names;
    for (const BlockFormat* format : kFormats) {
        if (keep(*format)) {
            // A separator goes before every name except the first.
            names += (names.empty() ? "" : ", ") + std::string(format->name);
        }
    }
    return names;
}

bool has_srgb(const BlockFormat& format)
{
    return format.dxgi_srgb != 0;
}

bool keeps_alpha(const BlockFormat& format)
{
    return format.has_alpha;
}

} // namespace dds_format
