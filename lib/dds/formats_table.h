#pragma once
// Every surface format the compressor writes, found by its id, by the
// options record's number (10 to 19) or by name: ours (dxt1, bc5, ...) or
// DXGI's (BC1_UNORM, BC3_UNORM_SRGB, B8G8R8A8_UNORM, ...), any letter case.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lib/dds/block_format.h"

namespace dds_format {

std::span<const BlockFormat* const> all_formats();

// Null when the format is not written (yet).
const BlockFormat* find_format(DdsFormat id);

// DXT1, DXT1a, DXT3 and DXT5: the formats whose automatic choice needs
// sides that are powers of two.
bool is_dxtn(DdsFormat format);

struct NamedFormat {
    DdsFormat format = DdsFormat::kUnchosen; // kUnchosen: the name is unknown
    bool srgb = false;                       // the name ends in _SRGB
    bool dxgi = false;                       // the name is DXGI's
};
NamedFormat format_from_name(std::string_view name);

// Our names, comma-separated, for help texts and messages; with a test,
// only those of the formats that pass it.
std::string format_names();
std::string format_names_where(bool (*keep)(const BlockFormat&));

// The tests messages name formats by: an sRGB form, an alpha channel kept.
bool has_srgb(const BlockFormat& format);
bool keeps_alpha(const BlockFormat& format);

} // namespace dds_format
