#pragma once
// The one picture type that travels from every reader to every writer, the
// DDS export, the preview, the information panel, `info` and the
// thumbnailer. The reader settles row order (top row first) and channel
// order (grey, grey+alpha, RGB or RGBA) once; nothing downstream asks the
// file again.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace image {

enum class SampleType : uint8_t { U8, U16, F32 };

// Bytes of one sample of `type`: 1, 2 or 4.
size_t sample_bytes(SampleType type);

// Largest picture any reader makes: the largest textures in use, and a
// 16-bit RGBA picture that fits in memory with room for its conversions.
constexpr uint32_t kMaxSide = 65536;
constexpr uint64_t kMaxPixels = uint64_t{1} << 28;
// Every reader's reason for a picture beyond those limits.
constexpr const char* kTooLargeReason = "the picture is larger than 65536 pixels a side or 256 megapixels";

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0; // 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA
    SampleType type = SampleType::U8;
    bool srgb = false; // the file marks its colours as sRGB
    // Rows top first, channels interleaved, samples in host byte order;
    // F32 samples are linear light, 1.0 full intensity.
    std::vector<uint8_t> samples;

    size_t pixel_bytes() const { return channels * sample_bytes(type); }
    size_t row_bytes() const { return size_t{width} * pixel_bytes(); }
    size_t size_bytes() const { return row_bytes() * height; }
    bool has_alpha_channel() const { return channels == 2 || channels == 4; }
    bool empty() const { return width == 0 || height == 0; }
};

// A zero-filled picture, or nullopt when the sides are zero or beyond
// kMaxSide / kMaxPixels, or `channels` is not 1 to 4. Readers allocate
// through this so that no byte of an output is ever uninitialised.
std::optional<Picture> make_picture(uint32_t width, uint32_t height, uint32_t channels,
                                    SampleType type = SampleType::U8);

// Sides a reader may allocate: both non-zero and within the limits above.
bool sides_acceptable(uint32_t width, uint32_t height);

// How a file holds its picture, when it holds several.
enum class Layout : uint8_t { Single, CubeMap, Array, Volume };

// The file's own facts, beyond the pixels: what the information panel and
// `info` show and the log mentions.
struct FileFacts {
    uint32_t bits_per_pixel = 0;    // as stored in the file (8 for a palette, 16 for 5:6:5 ...)
    uint32_t palette_colours = 0;   // entries of the file's colour map; 0 without one
    uint32_t mipmaps = 0;           // levels below the top one
    Layout layout = Layout::Single; // the first face or slice was taken when not Single
    bool alpha_in_file = false;     // the file stores an alpha channel (used or not)
};

// A reader's result: the picture with its facts, or the reason it was
// refused, a short lower-case phrase for the log ("the file ends inside its
// pixels", "not a TGA file", ...).
struct ReadResult {
    Picture picture;
    FileFacts facts;
    std::string error;

    bool ok() const { return error.empty(); }
};

ReadResult read_failure(std::string reason);

// A writer's result: the whole file's bytes, or why it could not be made.
struct WriteResult {
    std::vector<uint8_t> bytes;
    std::string error;

    bool ok() const { return error.empty(); }
};

WriteResult write_failure(std::string reason);

// The picture's channel count is 1 to 4 and its samples fill its size.
bool samples_match_size(const Picture& picture);

// Why a writer cannot take the picture ("the picture is empty", ...), or ""
// when it can.
std::string unwritable_reason(const Picture& picture);

// A sample of 16 bits or of a float, as stored in a picture (host order,
// any alignment).
inline uint16_t load_u16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

inline float load_f32(const uint8_t* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Widens a `bits`-wide value (1 to 16) to 8 bits by bit replication: 5-bit
// 31 and 4-bit 15 become 255, 0 stays 0.
uint8_t widen_to_8(uint32_t value, uint32_t bits);

// Some pixel's alpha is below full.
bool alpha_used(const Picture& picture);

// The same picture in 8-bit samples (16-bit rounded, float clamped to
// [0, 1] and rounded), other fields kept. A U8 picture is copied.
Picture to_8bit(const Picture& picture);

// The same picture with `channels` channels: grey spread to RGB, RGB
// averaged to grey by Rec. 601 weights (as Pillow's "L"), alpha added
// opaque or dropped. Sample type kept.
Picture with_channels(const Picture& picture, uint32_t channels);

// 8-bit RGBA, the form the DDS export, the preview and the thumbnailer take.
Picture to_rgba8(const Picture& picture);

} // namespace image
