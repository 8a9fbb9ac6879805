#pragma once
// What the decoding helper program and the process that starts it say to
// each other. The request travels as the helper's arguments; the reply is a
// fixed header on the helper's stdout, then the reason text of a refusal,
// then the picture's samples. Both sides include this file so they cannot
// drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/image/file_type.h"

namespace decode {

constexpr char kReplyMagic[4] = {'S', 'K', 'D', 'C'};
constexpr uint32_t kProtocolVersion = 3;

// A reader's reason is a short phrase; anything far longer is a corrupt reply.
constexpr uint32_t kMaxReasonBytes = 1024;

enum class ReplyStatus : uint32_t {
    Decoded = 0,    // samples follow
    Refused = 1,    // the reader refused the file; the reason text follows
    BadRequest = 2, // the arguments made no sense
};

#pragma pack(push, 1)
struct ReplyHeader {
    char magic[4];
    uint32_t version;
    uint32_t status; // ReplyStatus
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    uint32_t sample_type; // image::SampleType
    uint32_t srgb;
    uint32_t bits_per_pixel;
    uint32_t palette_colours;
    uint32_t mipmaps;
    uint32_t layout; // image::Layout
    uint32_t alpha_in_file;
    uint32_t reason_bytes;
    uint64_t data_bytes;
};
#pragma pack(pop)
static_assert(sizeof(ReplyHeader) == 64, "the reply header travels as raw bytes");

struct Request {
    // The reader to use; none: by the file's extension, else its first bytes.
    std::optional<image::FileType> type;
    uint64_t memory_bytes = 0;
    uint32_t cpu_seconds = 0;
    std::string path;
};

std::vector<std::string> request_to_arguments(const Request& request);
// nullopt when the arguments do not form a request.
std::optional<Request> request_from_arguments(const std::vector<std::string>& arguments);

// A header for `status` with the magic and version filled in.
ReplyHeader make_reply(ReplyStatus status);

// width * height * channels * bytes per sample, or nullopt when that
// overflows 64 bits or the sample type is unknown.
std::optional<uint64_t> sample_bytes(const ReplyHeader& header);

// Checks a reply header before anything is allocated for it: magic,
// version, sizes that agree with each other and fit within `memory_bytes`.
// Empty when acceptable; else a short reason phrase ("too large", ...).
std::string check_reply_header(const ReplyHeader& header, uint64_t memory_bytes);

} // namespace decode
