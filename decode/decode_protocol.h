#pragma once
// What the decoding helper program and the process that starts it say to
// each other. The request travels as the helper's arguments; the reply is a
// fixed header on the helper's stdout, then the palette bytes, then the
// pixel bytes. Both sides include this file so they cannot drift apart.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace decode {

constexpr char kReplyMagic[4] = {'S', 'K', 'D', 'C'};
constexpr uint32_t kProtocolVersion = 2;

// A palette is at most 256 colours of four bytes; anything far beyond that
// is a corrupt reply, not an image.
constexpr uint32_t kMaxPaletteBytes = 1u << 16;

enum class ReplyStatus : uint32_t {
    Decoded = 0,         // pixels follow
    LoadFailed = 1,      // the library refused the file; il_error says why
    ErrorLeftBehind = 2, // the library said yes but left an error on its stack
    BadRequest = 3,      // the arguments made no sense
    ReaderFailed = 4,    // our own reader refused the file; reader_error says why
};

// Which of our own readers decoded the file, when DevIL did not.
enum class Reader : uint32_t { DevIL = 0, Dds = 1, Bmp = 2, Psd = 3, Jpeg = 4 };

// How the picture sits in its file: the first face or slice of several is
// taken, and the log says so.
enum class SourceLayout : uint32_t { Single = 0, CubeMap = 1, Array = 2, Volume = 3 };

#pragma pack(push, 1)
struct ReplyHeader {
    char magic[4];
    uint32_t version;
    uint32_t status;
    uint32_t il_error;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t bpp; // channels, as the library's IL_IMAGE_BPP reports them
    uint32_t format;
    uint32_t type;
    uint32_t origin;
    uint32_t mipmaps;
    uint32_t palette_type;
    uint32_t palette_bytes;
    uint64_t data_bytes;
    uint32_t reader;       // Reader
    uint32_t reader_error; // the reader's own error code, with ReaderFailed
    uint32_t layout;       // SourceLayout
    uint32_t srgb;         // 1: the file marks its colours as sRGB
};
#pragma pack(pop)
static_assert(sizeof(ReplyHeader) == 80, "the reply header travels as raw bytes");

// The library state the parent runs its loads under, replayed by the helper.
struct Request {
    uint32_t il_type = 0;     // 0 (IL_TYPE_UNKNOWN): by the file's extension
    bool origin_set = false;  // IL_ORIGIN_SET enabled
    uint32_t origin_mode = 0; // IL_ORIGIN_MODE; applied only when origin_set
    uint64_t memory_bytes = 0;
    uint32_t cpu_seconds = 0;
    std::string path;
};

std::vector<std::string> request_to_arguments(const Request& request);
// nullopt when the arguments do not form a request.
std::optional<Request> request_from_arguments(const std::vector<std::string>& arguments);

// Bytes per channel of a library pixel type; 0 for a type it does not know.
uint32_t bytes_per_channel(uint32_t il_type);

// width * height * depth * bpp * bytes per channel, or nullopt when that
// overflows 64 bits or the type is unknown.
std::optional<uint64_t> pixel_bytes(const ReplyHeader& header);

// Checks a reply header before anything is allocated for it: magic,
// version, sizes that agree with each other and fit within `memory_bytes`.
// Empty when acceptable; else a short reason phrase ("too large", ...).
std::string check_reply_header(const ReplyHeader& header, uint64_t memory_bytes);

// The log's phrase for a library error code left by a failed load.
const char* reason_for_library_error(uint32_t il_error);

} // namespace decode
