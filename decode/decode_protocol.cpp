#include "decode/decode_protocol.h"

#include <IL/il.h>

#include <charconv>
#include <cstring>

namespace decode {

namespace {

template <typename Number>
bool parse_number(const std::string& text, Number& out)
{
    if (text.empty())
        return false;
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, out);
    return error == std::errc() && stop == end;
}

bool multiply_checked(uint64_t& product, uint64_t factor)
{
    return !__builtin_mul_overflow(product, factor, &product);
}

} // namespace

// Positional, because only this project's two halves ever speak it:
//   TYPE ORIGIN_SET ORIGIN_MODE MEMORY_BYTES CPU_SECONDS PATH
std::vector<std::string> request_to_arguments(const Request& request)
{
    return {std::to_string(request.il_type),     request.origin_set ? "1" : "0",
            std::to_string(request.origin_mode), std::to_string(request.memory_bytes),
            std::to_string(request.cpu_seconds), request.path};
}

std::optional<Request> request_from_arguments(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 6)
        return std::nullopt;
    Request request;
    if (!parse_number(arguments[0], request.il_type))
        return std::nullopt;
    if (arguments[1] != "0" && arguments[1] != "1")
        return std::nullopt;
    request.origin_set = arguments[1] == "1";
    if (!parse_number(arguments[2], request.origin_mode) || !parse_number(arguments[3], request.memory_bytes) ||
        !parse_number(arguments[4], request.cpu_seconds))
        return std::nullopt;
    request.path = arguments[5];
    if (request.path.empty())
        return std::nullopt;
    return request;
}

uint32_t bytes_per_channel(uint32_t il_type)
{
    switch (il_type) {
    case IL_BYTE:
    case IL_UNSIGNED_BYTE: return 1;
    case IL_SHORT:
    case IL_UNSIGNED_SHORT:
    case IL_HALF: return 2;
    case IL_INT:
    case IL_UNSIGNED_INT:
    case IL_FLOAT: return 4;
    case IL_DOUBLE: return 8;
    default: return 0;
    }
}

std::optional<uint64_t> pixel_bytes(const ReplyHeader& header)
{
    uint64_t per_channel = bytes_per_channel(header.type);
    if (per_channel == 0)
        return std::nullopt;
    uint64_t bytes = header.width;
    for (uint64_t factor : {uint64_t{header.height}, uint64_t{header.depth}, uint64_t{header.bpp}, per_channel})
        if (!multiply_checked(bytes, factor))
            return std::nullopt;
    return bytes;
}

std::string check_reply_header(const ReplyHeader& header, uint64_t memory_bytes)
{
    if (std::memcmp(header.magic, kReplyMagic, sizeof kReplyMagic) != 0 || header.version != kProtocolVersion)
        return "sent a corrupt reply";
    if (header.status != static_cast<uint32_t>(ReplyStatus::Decoded))
        return {};
    if (header.layout > static_cast<uint32_t>(SourceLayout::Volume))
        return "sent a corrupt reply";
    if (header.width == 0 || header.height == 0 || header.depth == 0 || header.bpp == 0 || header.bpp > 4)
        return "sent a corrupt reply";
    std::optional<uint64_t> expected = pixel_bytes(header);
    if (!expected)
        return header.type != 0 && bytes_per_channel(header.type) == 0 ? "sent a corrupt reply" : "too large";
    if (*expected > memory_bytes)
        return "too large";
    if (*expected != header.data_bytes || header.palette_bytes > kMaxPaletteBytes)
        return "sent a corrupt reply";
    return {};
}

const char* reason_for_library_error(uint32_t il_error)
{
    switch (il_error) {
    case IL_OUT_OF_MEMORY: return "too large";
    case IL_COULD_NOT_OPEN_FILE: return "could not be opened";
    case IL_INVALID_EXTENSION:
    case IL_FORMAT_NOT_SUPPORTED: return "not a supported format";
    default: return "not a valid image";
    }
}

} // namespace decode
