#include "decode/decode_protocol.h"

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

struct TypeName {
    image::FileType type;
    const char* name;
};

constexpr TypeName kTypeNames[] = {
    {image::FileType::Bmp, "bmp"}, {image::FileType::Dds, "dds"}, {image::FileType::Jpeg, "jpg"},
    {image::FileType::Png, "png"}, {image::FileType::Psd, "psd"}, {image::FileType::Tga, "tga"},
};
constexpr const char* kAnyType = "any";

std::string type_name(const std::optional<image::FileType>& type)
{
    for (const TypeName& entry : kTypeNames)
        if (type && entry.type == *type)
            return entry.name;
    return kAnyType;
}

bool parse_type(const std::string& text, std::optional<image::FileType>& type)
{
    if (text == kAnyType) {
        type.reset();
        return true;
    }
    for (const TypeName& entry : kTypeNames)
        if (text == entry.name) {
            type = entry.type;
            return true;
        }
    return false;
}

} // namespace

// Positional, because only this project's two halves ever speak it:
//   TYPE MEMORY_BYTES CPU_SECONDS PATH
std::vector<std::string> request_to_arguments(const Request& request)
{
    return {type_name(request.type), std::to_string(request.memory_bytes), std::to_string(request.cpu_seconds),
            request.path};
}

std::optional<Request> request_from_arguments(const std::vector<std::string>& arguments)
{
    if (arguments.size() != 4)
        return std::nullopt;
    Request request;
    if (!parse_type(arguments[0], request.type) || !parse_number(arguments[1], request.memory_bytes) ||
        !parse_number(arguments[2], request.cpu_seconds))
        return std::nullopt;
    request.path = arguments[3];
    if (request.path.empty())
        return std::nullopt;
    return request;
}

ReplyHeader make_reply(ReplyStatus status)
{
    ReplyHeader header{};
    std::memcpy(header.magic, kReplyMagic, sizeof header.magic);
    header.version = kProtocolVersion;
    header.status = static_cast<uint32_t>(status);
    return header;
}

std::optional<uint64_t> sample_bytes(const ReplyHeader& header)
{
    if (header.sample_type > static_cast<uint32_t>(image::SampleType::F32))
        return std::nullopt;
    uint64_t bytes = header.width;
    const uint64_t per_sample = image::sample_bytes(static_cast<image::SampleType>(header.sample_type));
    for (uint64_t factor : {uint64_t{header.height}, uint64_t{header.channels}, per_sample})
        if (!multiply_checked(bytes, factor))
            return std::nullopt;
    return bytes;
}

std::string check_reply_header(const ReplyHeader& header, uint64_t memory_bytes)
{
    if (std::memcmp(header.magic, kReplyMagic, sizeof kReplyMagic) != 0 || header.version != kProtocolVersion)
        return "sent a corrupt reply";
    if (header.status == static_cast<uint32_t>(ReplyStatus::Refused))
        return header.reason_bytes <= kMaxReasonBytes ? std::string{} : "sent a corrupt reply";
    if (header.status != static_cast<uint32_t>(ReplyStatus::Decoded))
        return {};
    if (header.layout > static_cast<uint32_t>(image::Layout::Volume) || header.reason_bytes != 0)
        return "sent a corrupt reply";
    if (header.width == 0 || header.height == 0 || header.channels == 0 || header.channels > 4)
        return "sent a corrupt reply";
    std::optional<uint64_t> expected = sample_bytes(header);
    if (!expected)
        return header.sample_type > static_cast<uint32_t>(image::SampleType::F32) ? "sent a corrupt reply"
                                                                                  : "too large";
    if (*expected > memory_bytes || !image::sides_acceptable(header.width, header.height))
        return "too large";
    if (*expected != header.data_bytes)
        return "sent a corrupt reply";
    return {};
}

} // namespace decode
