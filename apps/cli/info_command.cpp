#include "apps/cli/info_command.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/dds/dds_reader.h"
#include "decode/isolated_decode.h"

namespace {

struct MipLevel {
    uint32_t width = 0, height = 0, depth = 1;
};

// Everything `info` reports about one file.
struct FileFacts {
    std::string path;
    bool ok = false;
    std::string reason;
    uint64_t file_bytes = 0;
    std::string container; // "DDS", "PNG", ...
    uint32_t width = 0, height = 0;
    std::string pixel_format; // "BC7_UNORM_SRGB", "RGB 8-bit", ...
    bool dx10_header = false;
    bool srgb = false;
    uint32_t block_bytes = 0;
    std::vector<MipLevel> mips;
    std::string layout = "2D"; // "2D", "cube map", "array", "volume"
    uint32_t faces = 1, array_size = 1, depth = 1;
    bool alpha_present = false;
    bool alpha_used = false;
    uint64_t colours = 0;
};

std::string extension_of(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == "JPG" || extension == "JIF" ? "JPEG" : extension;
}

// Distinct colours (alpha aside) and whether any texel is see-through.
void count_colours(const uint8_t* rgba, size_t texels, FileFacts& facts)
{
    std::vector<uint64_t> seen((size_t{1} << 24) / 64);
    uint64_t distinct = 0;
    for (size_t i = 0; i < texels; ++i, rgba += 4) {
        const uint32_t colour = (uint32_t{rgba[0]} << 16) | (uint32_t{rgba[1]} << 8) | rgba[2];
        uint64_t& word = seen[colour / 64];
        const uint64_t bit = uint64_t{1} << (colour % 64);
        distinct += (word & bit) == 0;
        word |= bit;
        facts.alpha_used |= rgba[3] != 255;
    }
    facts.colours = distinct;
}

const char* layout_name(dds_reader::Layout layout)
{
    switch (layout) {
    case dds_reader::Layout::Texture2D: return "2D";
    case dds_reader::Layout::CubeMap: return "cube map";
    case dds_reader::Layout::Array: return "array";
    case dds_reader::Layout::Volume: return "volume";
    }
    return "2D";
}

void facts_from_dds(const std::vector<uint8_t>& bytes, FileFacts& facts)
{
    dds_reader::Picture picture;
    const dds_reader::Error error = dds_reader::read_picture(bytes.data(), bytes.size(), picture);
    if (error != dds_reader::Error::None) {
        facts.reason = dds_reader::error_text(error);
        return;
    }
    const dds_reader::Info& info = picture.info;
    facts.ok = true;
    facts.width = info.width;
    facts.height = info.height;
    facts.pixel_format = info.format.name;
    facts.dx10_header = info.dx10_header;
    facts.srgb = info.format.srgb;
    facts.block_bytes = info.format.block_bytes;
    for (const dds_reader::Level& level : info.levels)
        facts.mips.push_back({level.width, level.height, level.depth});
    facts.layout = layout_name(info.layout);
    facts.faces = info.faces;
    facts.array_size = info.array_size;
    facts.depth = info.depth;
    facts.alpha_present = info.format.alpha;
    count_colours(picture.rgba.data(), picture.rgba.size() / 4, facts);
}

std::string pixel_format_of(const DecodeOutcome& decoded)
{
    if (decoded.facts.palette_colours > 0)
        return "palette of " + std::to_string(decoded.facts.palette_colours) + " colours";
    const image::Picture& picture = decoded.picture;
    const std::string depth = picture.type == image::SampleType::U8    ? " 8-bit"
                              : picture.type == image::SampleType::U16 ? " 16-bit"
                                                                       : " 32-bit float";
    switch (picture.channels) {
    case 1: return "greyscale" + depth;
    case 2: return "greyscale and alpha" + depth;
    case 3: return "RGB" + depth;
    default: return "RGBA" + depth;
    }
}

void facts_from_helper(FileFacts& facts)
{
    const DecodeOutcome outcome = load_isolated(std::nullopt, facts.path);
    if (!outcome.ok) {
        facts.reason = outcome.reason;
        return;
    }
    facts.ok = true;
    facts.width = outcome.picture.width;
    facts.height = outcome.picture.height;
    facts.pixel_format = pixel_format_of(outcome);
    facts.alpha_present = outcome.picture.has_alpha_channel();
    facts.mips.push_back({facts.width, facts.height, 1});
    const image::Picture rgba = image::to_rgba8(outcome.picture);
    count_colours(rgba.samples.data(), size_t{facts.width} * facts.height, facts);
}

FileFacts facts_for(const std::string& path)
{
    FileFacts facts;
    facts.path = path;
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        facts.reason = "could not be opened";
        return facts;
    }
    facts.file_bytes = std::filesystem::file_size(path, error);
    facts.container = extension_of(path);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (dds_reader::looks_like_dds(bytes.data(), bytes.size())) {
        facts.container = "DDS";
        facts_from_dds(bytes, facts);
    } else {
        bytes.clear();
        facts_from_helper(facts);
    }
    return facts;
}

std::string mip_list(const FileFacts& facts)
{
    std::string text;
    for (const MipLevel& level : facts.mips) {
        if (!text.empty())
            text += ", ";
        text += std::to_string(level.width) + "x" + std::to_string(level.height);
        if (level.depth > 1)
            text += "x" + std::to_string(level.depth);
    }
    return text;
}

std::string format_line(const FileFacts& facts)
{
    std::string text = facts.container + ", " + facts.pixel_format;
    if (facts.container == "DDS")
        text += facts.dx10_header ? " (DX10 header)" : " (legacy header)";
    if (facts.block_bytes != 0)
        text += ", " + std::to_string(facts.block_bytes) + "-byte 4x4 blocks";
    if (facts.srgb)
        text += ", sRGB";
    return text;
}

std::string layout_line(const FileFacts& facts)
{
    if (facts.layout == "cube map")
        return "cube map, " + std::to_string(facts.faces) + " faces" +
               (facts.array_size > 1 ? " x " + std::to_string(facts.array_size) : "");
    if (facts.layout == "array")
        return "array of " + std::to_string(facts.array_size) + " slices";
    if (facts.layout == "volume")
        return "volume of " + std::to_string(facts.depth) + " slices";
    return "2D";
}

void print_text(const FileFacts& facts, FILE* out)
{
    std::fprintf(out, "%s\n", facts.path.c_str());
    std::fprintf(out, "  size:       %u x %u\n", facts.width, facts.height);
    std::fprintf(out, "  format:     %s\n", format_line(facts).c_str());
    std::fprintf(out, "  mip levels: %zu (%s)\n", facts.mips.size(), mip_list(facts).c_str());
    std::fprintf(out, "  layout:     %s\n", layout_line(facts).c_str());
    std::fprintf(out, "  alpha:      %s\n",
                 !facts.alpha_present ? "none"
                 : facts.alpha_used   ? "present and used"
                                      : "present, every pixel opaque");
    std::fprintf(out, "  colours:    %llu\n", static_cast<unsigned long long>(facts.colours));
    std::fprintf(out, "  file size:  %llu bytes\n", static_cast<unsigned long long>(facts.file_bytes));
}

std::string json_string(const std::string& text)
{
    std::string quoted = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            quoted += escape;
        } else {
            quoted += static_cast<char>(c);
        }
    }
    return quoted + "\"";
}

std::string json_object(const FileFacts& facts)
{
    auto number = [](uint64_t value) { return std::to_string(value); };
    auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
    std::string o = "{\"path\": " + json_string(facts.path) + ", \"ok\": " + boolean(facts.ok);
    if (!facts.ok)
        return o + ", \"error\": " + json_string(facts.reason) + "}";
    std::string mips;
    for (const MipLevel& level : facts.mips)
        mips += std::string(mips.empty() ? "" : ", ") + "[" + number(level.width) + ", " + number(level.height) + ", " +
                number(level.depth) + "]";
    o += ", \"width\": " + number(facts.width) + ", \"height\": " + number(facts.height);
    o += ", \"container\": " + json_string(facts.container) + ", \"format\": " + json_string(facts.pixel_format);
    o += ", \"dx10_header\": " + boolean(facts.dx10_header) + ", \"srgb\": " + boolean(facts.srgb);
    o += ", \"block_bytes\": " + number(facts.block_bytes) + ", \"mip_levels\": [" + mips + "]";
    o += ", \"layout\": " + json_string(facts.layout) + ", \"faces\": " + number(facts.faces);
    o += ", \"array_size\": " + number(facts.array_size) + ", \"depth\": " + number(facts.depth);
    o += ", \"alpha_present\": " + boolean(facts.alpha_present) + ", \"alpha_used\": " + boolean(facts.alpha_used);
    o += ", \"colours\": " + number(facts.colours) + ", \"file_bytes\": " + number(facts.file_bytes) + "}";
    return o;
}

constexpr const char* kUsage = "Usage: skarvel-cli info FILE... [--json]\n"
                               "Shows each picture's size, format (for DDS: its FourCC or DXGI format, sRGB flag\n"
                               "and block size), mip-map levels, cube map/array/volume layout, alpha, number of\n"
                               "colours and file size. --json prints one JSON array for scripts.\n";

} // namespace

bool is_info_command(int argc, char** argv)
{
    return argc > 1 && std::strcmp(argv[1], "info") == 0;
}

int run_info_command(int argc, char** argv, FILE* out, FILE* err)
{
    bool json = false;
    std::vector<std::string> paths;
    for (int i = 2; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json") {
            json = true;
        } else if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, out);
            return 0;
        } else if (argument.size() > 1 && argument[0] == '-' && argument != "--") {
            std::fprintf(err, "skarvel-cli info: unknown option %s\n%s", argument.c_str(), kUsage);
            return 2;
        } else if (argument != "--") {
            paths.push_back(argument);
        }
    }
    if (paths.empty()) {
        std::fputs(kUsage, err);
        return 2;
    }
    int status = 0;
    if (json)
        std::fputs("[", out);
    for (size_t i = 0; i < paths.size(); ++i) {
        const FileFacts facts = facts_for(paths[i]);
        if (!facts.ok) {
            status = 1;
            std::fprintf(err, "skarvel-cli info: %s: %s\n", facts.path.c_str(), facts.reason.c_str());
        }
        if (json)
            std::fprintf(out, "%s\n  %s", i == 0 ? "" : ",", json_object(facts).c_str());
        else if (facts.ok)
            print_text(facts, out);
    }
    if (json)
        std::fputs("\n]\n", out);
    return status;
}
