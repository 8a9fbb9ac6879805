#include "decode/helper_file.h"

#include <IL/il.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace helper_file {

std::optional<std::vector<uint8_t>> read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    char chunk[1 << 16];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    }
    if (in.bad())
        return std::nullopt;
    return bytes;
}

std::string lower_extension(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty())
        extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

namespace {

// Packs RGBA texels of `sample_bytes` a channel into RGB in place.
void drop_alpha(std::vector<uint8_t>& rgba, size_t sample_bytes)
{
    const size_t texels = rgba.size() / (4 * sample_bytes);
    for (size_t i = 0; i < texels; ++i)
        std::memmove(&rgba[3 * sample_bytes * i], &rgba[4 * sample_bytes * i], 3 * sample_bytes);
    rgba.resize(texels * 3 * sample_bytes);
}

bool bind_samples(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, size_t sample_bytes, bool keep_alpha,
                  bool origin_set, uint32_t origin_mode)
{
    if (!keep_alpha)
        drop_alpha(rgba, sample_bytes);
    const uint32_t channels = keep_alpha ? 4 : 3;
    ILenum origin = IL_ORIGIN_UPPER_LEFT;
    if (origin_set && origin_mode == IL_ORIGIN_LOWER_LEFT) {
        const size_t row = size_t{width} * channels * sample_bytes;
        std::vector<uint8_t> swap(row);
        for (uint32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
            std::memcpy(swap.data(), &rgba[top * row], row);
            std::memcpy(&rgba[top * row], &rgba[bottom * row], row);
            std::memcpy(&rgba[bottom * row], swap.data(), row);
        }
        origin = IL_ORIGIN_LOWER_LEFT;
    }
    if (ilTexImage(width, height, 1, static_cast<ILubyte>(channels), keep_alpha ? IL_RGBA : IL_RGB,
                   sample_bytes == 2 ? IL_UNSIGNED_SHORT : IL_UNSIGNED_BYTE, rgba.data()) != IL_TRUE)
        return false;
    ilRegisterOrigin(origin);
    return true;
}

} // namespace

bool alpha_used(const std::vector<uint8_t>& rgba)
{
    for (size_t i = 3; i < rgba.size(); i += 4)
        if (rgba[i] != 255)
            return true;
    return false;
}

bool bind_rgba(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool keep_alpha, bool origin_set,
               uint32_t origin_mode)
{
    return bind_samples(rgba, width, height, 1, keep_alpha, origin_set, origin_mode);
}

bool bind_rgba16(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool keep_alpha, bool origin_set,
                 uint32_t origin_mode)
{
    return bind_samples(rgba, width, height, 2, keep_alpha, origin_set, origin_mode);
}

bool cannot_open(decode::ReplyHeader& reply)
{
    reply.status = static_cast<uint32_t>(decode::ReplyStatus::LoadFailed);
    reply.il_error = IL_COULD_NOT_OPEN_FILE;
    return false;
}

bool reader_failed(decode::ReplyHeader& reply, uint32_t reader_error)
{
    reply.status = static_cast<uint32_t>(decode::ReplyStatus::ReaderFailed);
    reply.reader_error = reader_error;
    return false;
}

bool out_of_memory(decode::ReplyHeader& reply)
{
    reply.status = static_cast<uint32_t>(decode::ReplyStatus::LoadFailed);
    reply.il_error = IL_OUT_OF_MEMORY;
    return false;
}

} // namespace helper_file
