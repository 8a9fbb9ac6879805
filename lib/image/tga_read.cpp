/*
 * Decodes a TGA byte buffer into a Picture. read checks the 18-byte header, skips the image ID,
 * slices out any colour map, and rejects data too short to hold the pixels before it allocates
 * anything. It then chooses a channel count from the image kind, the depth and the extension
 * area's alpha type. decode_pixels runs a per-depth lambda that turns one stored pixel into
 * picture samples, going row by row for raw data or through FileOrder for run-length data.
 * settle_alpha finally drops an all-zero alpha channel or undoes premultiplication.
 */
#include "lib/image/tga.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace image::tga {
namespace {

constexpr size_t kHeaderBytes = 18;
// Two 4-byte offsets (extension area, then developer directory) followed by the 18-byte signature,
// which is exactly what the writer appends.
constexpr size_t kFooterBytes = 26;
constexpr size_t kExtensionBytes = 495;
// The alpha type is the last byte of the 495-byte extension area.
constexpr size_t kAlphaTypeOffset = 494; // within the extension area
constexpr std::array<uint8_t, 18> kSignature = {'T', 'R', 'U', 'E', 'V', 'I', 'S', 'I', 'O',
                                                'N', '-', 'X', 'F', 'I', 'L', 'E', '.', '\0'};

// Little-endian, and the caller must keep at + 1 in range; for example the bytes 0x34, 0x12 give
// 0x1234.
uint16_t u16_at(std::span<const uint8_t> bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

uint32_t u32_at(std::span<const uint8_t> bytes, size_t at)
{
    return uint32_t{u16_at(bytes, at)} | (uint32_t{u16_at(bytes, at + 2)} << 16);
}

// Only the low three bits of the image type; types 9, 10 and 11 are the run-length forms of 1, 2
// and 3 and map to the same kinds.
enum class Kind : uint8_t { Mapped = 1, Truecolour = 2, Grey = 3 };

struct Header {
    uint8_t id_length = 0;
    uint8_t colour_map_type = 0;
    uint8_t image_type = 0;
    uint16_t map_first = 0;
    uint16_t map_length = 0;
    uint8_t map_entry_bits = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t pixel_bits = 0;
    uint8_t descriptor = 0;

    Kind kind() const { return static_cast<Kind>(image_type & 7); }
    bool run_length() const { return (image_type & 8) != 0; }
    // The low nibble of the descriptor counts alpha bits; bits 4 and 5 carry the horizontal and
    // vertical origin.
    uint32_t alpha_bits() const { return descriptor & 0x0fu; }
    bool right_to_left() const { return (descriptor & 0x10u) != 0; }
    bool top_down() const { return (descriptor & 0x20u) != 0; }
    // Rounds up, so 15-bit pixels take 2 bytes, the same as 16-bit ones.
    size_t pixel_bytes() const { return (pixel_bits + 7u) / 8u; }
    size_t map_entry_bytes() const { return (map_entry_bits + 7u) / 8u; }
};

// The caller guarantees at least 18 bytes; bytes 8 to 11 (the x and y origin) are never read.
Header parse_header(std::span<const uint8_t> bytes)
{
    Header header;
    header.id_length = bytes[0];
    header.colour_map_type = bytes[1];
    header.image_type = bytes[2];
    header.map_first = u16_at(bytes, 3);
    header.map_length = u16_at(bytes, 5);
    header.map_entry_bits = bytes[7];
    header.width = u16_at(bytes, 12);
    header.height = u16_at(bytes, 14);
    header.pixel_bits = bytes[16];
    header.descriptor = bytes[17];
    return header;
}

bool image_type_supported(uint8_t type)
{
    return type == 1 || type == 2 || type == 3 || type == 9 || type == 10 || type == 11;
}

// The depths each kind of picture may have; an empty reason means the header
// describes something this reader decodes.
std::string depth_problem(const Header& header)
{
    const uint32_t bits = header.pixel_bits;
    switch (header.kind()) {
    case Kind::Mapped:
        if (bits != 8 && bits != 16)
            return "TGA colour indices of " + std::to_string(bits) + " bits are not supported";
        if (header.map_entry_bits != 15 && header.map_entry_bits != 16 && header.map_entry_bits != 24 &&
            header.map_entry_bits != 32)
            return "TGA colour map entries of " + std::to_string(header.map_entry_bits) + " bits are not supported";
        return {};
    case Kind::Truecolour:
        if (bits != 15 && bits != 16 && bits != 24 && bits != 32)
            return "TGA truecolour of " + std::to_string(bits) + " bits per pixel is not supported";
        return {};
    case Kind::Grey:
        if (bits != 8 && bits != 16)
            return "TGA grey of " + std::to_string(bits) + " bits per pixel is not supported";
        return {};
    }
    // read calls this only after image_type_supported, so every kind reaching it is one of the
    // three cases above.
    return "TGA image type " + std::to_string(header.image_type) + " is not supported";
}

// What the TGA 2.0 extension area says the alpha channel holds.
enum class AlphaType : uint8_t { Unstated, None, UndefinedIgnore, UndefinedRetain, Straight, Premultiplied };

bool has_footer(std::span<const uint8_t> bytes)
{
    // The file must be long enough for a header and a footer, and its last 18 bytes must match the
    // signature.
    return bytes.size() >= kHeaderBytes + kFooterBytes &&
           std::equal(kSignature.begin(), kSignature.end(), bytes.end() - static_cast<ptrdiff_t>(kSignature.size()));
}

// Where a TGA 2.0 footer points to a whole extension area, or 0.
size_t extension_offset(std::span<const uint8_t> bytes)
{
    if (!has_footer(bytes))
        return 0;
    // Returning 0 can stand for "none" because a valid extension offset is never below 18.
    const size_t footer = bytes.size() - kFooterBytes;
    const size_t extension = u32_at(bytes, footer);
    // The area must start after the header and leave a whole 495 bytes before the footer; in a
    // 1000-byte file the footer sits at 974, so an extension at 500 leaves only 474 bytes and is
    // ignored.
    if (extension < kHeaderBytes || extension > footer || footer - extension < kExtensionBytes)
        return 0;
    // The area's own size field must also claim at least the full 495 bytes.
    if (u16_at(bytes, extension) < kExtensionBytes)
        return 0;
    return extension;
}

AlphaType alpha_type_of(std::span<const uint8_t> bytes)
{
    const size_t extension = extension_offset(bytes);
    if (extension == 0)
        return AlphaType::Unstated;
    switch (bytes[extension + kAlphaTypeOffset]) {
    case 0: return AlphaType::None;
    case 1: return AlphaType::UndefinedIgnore;
    case 2: return AlphaType::UndefinedRetain;
    case 3: return AlphaType::Straight;
    case 4: return AlphaType::Premultiplied;
    // Values above 4 are treated the same as a file with no extension area.
    default: return AlphaType::Unstated;
    }
}

bool says_no_alpha(AlphaType type)
{
    // "Undefined, retain" is not included, so such a channel stays alpha.
    return type == AlphaType::None || type == AlphaType::UndefinedIgnore;
}

// A 5-5-5 pixel with its top bit, little-endian as stored.
struct Pixel555 {
    uint8_t red, green, blue;
    bool attribute;
};

// Red sits in the high field; for example 0x7C00 gives red field 31, green and blue fields 0, and
// a clear attribute bit.
Pixel555 unpack_555(const uint8_t* at)
{
    const uint32_t value = at[0] | (uint32_t{at[1]} << 8);
    return {widen_to_8((value >> 10) & 31u, 5), widen_to_8((value >> 5) & 31u, 5), widen_to_8(value & 31u, 5),
            (value & 0x8000u) != 0};
}

// Colour map entries as RGBA. Indices the map does not cover read as the
// zero entry (black): both Pillow and ImageMagick read those below its first
// entry so; past its end ImageMagick refuses the file and Pillow shows a
// default palette, so black there too.
struct ColourMap {
    std::vector<std::array<uint8_t, 4>> entries;
    uint32_t first = 0;
    bool has_alpha = false;

    const std::array<uint8_t, 4>& at(uint32_t index) const
    {
        static constexpr std::array<uint8_t, 4> kUncovered = {0, 0, 0, 0};
        // index - first is evaluated only once index >= first holds, so the subtraction cannot
        // wrap.
        if (index < first || index - first >= entries.size())
            return kUncovered;
        return entries[index - first];
    }
};

// The map span must hold map_length entries of map_entry_bytes each, which read checks before
// slicing it out.
ColourMap load_colour_map(std::span<const uint8_t> map, const Header& header)
{
    ColourMap colours;
    colours.first = header.map_first;
    // Only 32-bit entries carry alpha, and that alone decides whether a mapped picture gets 4
    // channels.
    colours.has_alpha = header.map_entry_bits == 32;
    const size_t entry_bytes = header.map_entry_bytes();
    colours.entries.resize(header.map_length);
    for (size_t i = 0; i < colours.entries.size(); ++i) {
        const uint8_t* at = map.data() + i * entry_bytes;
        auto& entry = colours.entries[i];
        if (entry_bytes == 2) {
            // The top bit of a 16-bit entry is not alpha: neither peer reads it as such.
            const Pixel555 pixel = unpack_555(at);
            entry = {pixel.red, pixel.green, pixel.blue, 255};
        } else {
            // Entries are stored as BGR(A) and reversed here to RGB(A); 24-bit entries become
            // opaque.
            entry = {at[2], at[1], at[0], entry_bytes == 4 ? at[3] : uint8_t{255}};
        }
    }
    return colours;
}

// Hands out the picture position of each pixel in the order the file stores
// them, so that every origin shares one decoding loop.
class FileOrder {
public:
    FileOrder(Picture& picture, const Header& header)
        : picture_(picture), pixel_bytes_(picture.pixel_bytes()), top_down_(header.top_down()),
          right_to_left_(header.right_to_left())
    {
    }

    // Finished once every row has been handed out, so next must not be called after this returns
    // true.
    bool done() const { return row_ == picture_.height; }

    // Returns the current position and then advances; for a 3x2 bottom-up file the first call
    // gives y = 1, x = 0.
    uint8_t* next()
    {
        const size_t y = top_down_ ? row_ : picture_.height - 1 - row_;
        const size_t x = right_to_left_ ? picture_.width - 1 - column_ : column_;
        uint8_t* at = picture_.samples.data() + (y * picture_.width + x) * pixel_bytes_;
        if (++column_ == picture_.width) {
            column_ = 0;
            ++row_;
        }
        return at;
    }

private:
    Picture& picture_;
    size_t pixel_bytes_;
    bool top_down_;
    bool right_to_left_;
    uint32_t row_ = 0;
    uint32_t column_ = 0;
};

const char* const kEndsInPixels = "the file ends inside its pixels";

template <typename Convert>
std::string decode_raw(std::span<const uint8_t> data, const Header& header, Picture& picture, Convert convert)
{
    const size_t pixel_bytes = header.pixel_bytes();
    const size_t pixels = size_t{picture.width} * picture.height;
    // Dividing avoids overflow in pixels * pixel_bytes; 100x100 pixels at 3 bytes need at least
    // 30000 bytes, and any trailing bytes are ignored.
    if (data.size() / pixel_bytes < pixels)
        return kEndsInPixels;
    // A row at a time: the stored rows are whole, so only the row's place
    // and direction are worked out, not every pixel's.
    const size_t out_bytes = picture.pixel_bytes();
    const bool top_down = header.top_down();
    const bool right_to_left = header.right_to_left();
    const uint8_t* at = data.data();
    for (uint32_t row = 0; row < picture.height; ++row) {
        // Bottom-up files store the last picture row first.
        const size_t y = top_down ? row : picture.height - 1 - row;
        uint8_t* out = picture.samples.data() + y * picture.row_bytes();
        if (right_to_left) {
            // x runs from width - 1 down to 0 while the input advances one stored pixel at a time.
            for (size_t x = picture.width; x-- > 0; at += pixel_bytes)
                convert(at, out + x * out_bytes);
        } else {
            for (size_t x = 0; x < picture.width; ++x, at += pixel_bytes)
                convert(at, out + x * out_bytes);
        }
    }
    return {};
}

// Packets may run on from one scan line into the next; a last packet that
// overshoots the picture is cut, as ImageMagick reads such files.
template <typename Convert>
std::string decode_run_length(std::span<const uint8_t> data, const Header& header, Picture& picture, Convert convert)
{
    const size_t pixel_bytes = header.pixel_bytes();
    FileOrder order(picture, header);
    size_t cursor = 0;
    while (!order.done()) {
        if (cursor >= data.size())
            return kEndsInPixels;
        const uint8_t packet = data[cursor++];
        // The low seven bits store count - 1, so one packet covers 1 to 128 pixels.
        const size_t count = (packet & 0x7fu) + 1u;
        // A run packet holds one pixel value repeated count times, so the cursor moves past that
        // single pixel only once.
        if ((packet & 0x80u) != 0) {
            if (data.size() - cursor < pixel_bytes)
                return kEndsInPixels;
            // The !done test cuts a packet that overshoots the last pixel.
            for (size_t i = 0; i < count && !order.done(); ++i)
                convert(data.data() + cursor, order.next());
            cursor += pixel_bytes;
        } else {
            for (size_t i = 0; i < count && !order.done(); ++i) {
                // Each literal pixel is bounds-checked on its own, because a literal packet can
                // end partway through.
                if (data.size() - cursor < pixel_bytes)
                    return kEndsInPixels;
                convert(data.data() + cursor, order.next());
                cursor += pixel_bytes;
            }
        }
    }
    return {};
}

template <typename Convert>
std::string decode_pixels(std::span<const uint8_t> data, const Header& header, Picture& picture, Convert convert)
{
    if (header.run_length())
        return decode_run_length(data, header, picture, convert);
    return decode_raw(data, header, picture, convert);
}

// The 16-bit attribute bit is alpha only where the header gives the pixel
// one alpha bit and no extension area says the channel is meaningless.
bool attribute_is_alpha(const Header& header, AlphaType alpha_type)
{
    return header.pixel_bits == 16 && header.alpha_bits() == 1 && !says_no_alpha(alpha_type);
}

std::string decode_truecolour(std::span<const uint8_t> data, const Header& header, Picture& picture)
{
    // depth_problem allows only 15, 16, 24 and 32 bits here, so default handles 32.
    switch (header.pixel_bits) {
    case 15:
    case 16:
        // Four channels come only from attribute_is_alpha, which requires 16 bits, so 15-bit
        // pixels always decode as RGB.
        if (picture.channels == 4)
            return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) {
                const Pixel555 pixel = unpack_555(from);
                to[0] = pixel.red;
                to[1] = pixel.green;
                to[2] = pixel.blue;
                // The single attribute bit becomes alpha of either 0 or 255.
                to[3] = pixel.attribute ? 255 : 0;
            });
        return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) {
            const Pixel555 pixel = unpack_555(from);
            to[0] = pixel.red;
            to[1] = pixel.green;
            to[2] = pixel.blue;
        });
    case 24:
        return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
        });
    default:
        return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        });
    }
}

std::string decode_grey(std::span<const uint8_t> data, const Header& header, Picture& picture)
{
    // 16-bit grey is copied as grey followed by alpha, byte for byte.
    if (header.pixel_bits == 8)
        return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) { to[0] = from[0]; });
    return decode_pixels(data, header, picture, [](const uint8_t* from, uint8_t* to) {
        to[0] = from[0];
        to[1] = from[1];
    });
}

std::string decode_mapped(std::span<const uint8_t> data, const Header& header, const ColourMap& colours,
                          Picture& picture)
{
    // This is 3 or 4 according to colours.has_alpha, so the memcpy takes RGB or RGBA from the
    // 4-byte entry.
    const size_t channels = picture.channels;
    if (header.pixel_bits == 8)
        return decode_pixels(data, header, picture, [&](const uint8_t* from, uint8_t* to) {
            std::memcpy(to, colours.at(from[0]).data(), channels);
        });
    return decode_pixels(data, header, picture, [&](const uint8_t* from, uint8_t* to) {
        // A little-endian 16-bit index; values the map does not cover read as black through
        // ColourMap::at.
        std::memcpy(to, colours.at(from[0] | (uint32_t{from[1]} << 8)).data(), channels);
    });
}

uint32_t channels_for(const Header& header, AlphaType alpha_type, const ColourMap& colours)
{
    switch (header.kind()) {
    case Kind::Mapped: return colours.has_alpha ? 4 : 3;
    case Kind::Grey: return header.pixel_bits == 16 ? 2 : 1;
    case Kind::Truecolour: break;
    }
    // 32-bit truecolour always starts with four channels; settle_alpha may remove the fourth
    // later.
    if (header.pixel_bits == 32 || attribute_is_alpha(header, alpha_type))
        return 4;
    return 3;
}

// read rejects zero sides, so at least one pixel is checked; the last channel of each pixel is
// taken as alpha.
bool alpha_all_zero(const Picture& picture)
{
    const size_t pixels = size_t{picture.width} * picture.height;
    for (size_t i = 0; i < pixels; ++i)
        if (picture.samples[i * picture.channels + picture.channels - 1] != 0)
            return false;
    return true;
}

Picture without_alpha(const Picture& picture)
{
    Picture out = picture;
    out.channels = picture.channels - 1;
    // The sample buffer is resized only after channels changes, so size_bytes reflects the smaller
    // pixel.
    out.samples.assign(out.size_bytes(), 0);
    const size_t pixels = size_t{picture.width} * picture.height;
    for (size_t i = 0; i < pixels; ++i)
        std::memcpy(&out.samples[i * out.channels], &picture.samples[i * picture.channels], out.channels);
    return out;
}

void unpremultiply(Picture& picture)
{
    const size_t pixels = size_t{picture.width} * picture.height;
    const size_t colours = picture.channels - 1;
    for (size_t i = 0; i < pixels; ++i) {
        uint8_t* pixel = &picture.samples[i * picture.channels];
        // The last channel is used as alpha, whatever the channel count.
        const uint32_t alpha = pixel[colours];
        // Alpha 0 is skipped to avoid dividing by zero, and alpha 255 would leave the colours
        // unchanged.
        if (alpha == 0 || alpha == 255)
            continue;
        for (size_t c = 0; c < colours; ++c)
            pixel[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (pixel[c] * 255u + alpha / 2) / alpha));
    }
}

// Files that say "no alpha" yet carry a varying fourth byte exist (Image
// Alchemy writes them), and both Pillow and ImageMagick show that byte as
// alpha; only a channel that is zero throughout is taken at its word, since
// it would otherwise hide the whole picture.
void settle_alpha(Picture& picture, AlphaType alpha_type)
{
    if (!picture.has_alpha_channel())
        return;
    // The zero check runs only when the file says "no alpha", so a varying fourth byte stays as
    // alpha.
    if (says_no_alpha(alpha_type) && alpha_all_zero(picture))
        picture = without_alpha(picture);
    else if (alpha_type == AlphaType::Premultiplied)
        unpremultiply(picture);
}

// The fewest bytes that can describe the picture: packets of 128 pixels
// at best when run-length coded. Checked before the picture is allocated,
// so that a short file claiming huge sides costs no memory.
bool could_hold_pixels(std::span<const uint8_t> data, const Header& header)
{
    // 64-bit arithmetic, because 65535 * 65535 pixels would overflow 32 bits.
    const uint64_t pixels = uint64_t{header.width} * header.height;
    if (!header.run_length())
        return data.size() / header.pixel_bytes() >= pixels;
    const uint64_t packets = (pixels + 127) / 128;
    // Each packet needs at least one header byte plus one pixel; a 1000x1000 24-bit image needs
    // 7813 packets, that is at least 31252 bytes.
    return data.size() / (header.pixel_bytes() + 1) >= packets;
}

// The facts describe what the header declares, not whether settle_alpha later kept or dropped
// alpha.
FileFacts facts_of(const Header& header)
{
    FileFacts facts;
    facts.bits_per_pixel = header.pixel_bits;
    switch (header.kind()) {
    case Kind::Mapped:
        facts.palette_colours = header.map_length;
        facts.alpha_in_file = header.map_entry_bits == 32;
        break;
    case Kind::Truecolour:
        facts.alpha_in_file = header.pixel_bits == 32 || (header.pixel_bits == 16 && header.alpha_bits() == 1);
        break;
    case Kind::Grey: facts.alpha_in_file = header.pixel_bits == 16; break;
    }
    return facts;
}

} // namespace

ReadResult read(std::span<const uint8_t> bytes)
{
    // The checks run in order, and each reason names the first problem found.
    if (bytes.size() < kHeaderBytes)
        return read_failure("the file ends inside its header");
    const Header header = parse_header(bytes);
    if (!image_type_supported(header.image_type))
        return read_failure("TGA image type " + std::to_string(header.image_type) + " is not supported");
    if (header.colour_map_type > 1)
        return read_failure("TGA colour map type " + std::to_string(header.colour_map_type) + " is not supported");
    // A mapped image needs both a map and at least one entry, and later code relies on that.
    if (header.kind() == Kind::Mapped && (header.colour_map_type == 0 || header.map_length == 0))
        return read_failure("the colour-mapped file has no colour map");
    if (std::string problem = depth_problem(header); !problem.empty())
        return read_failure(std::move(problem));
    if (header.width == 0 || header.height == 0)
        return read_failure("the picture has no pixels");
    if (!sides_acceptable(header.width, header.height))
        return read_failure(kTooLargeReason);

    size_t cursor = kHeaderBytes;
    // cursor never exceeds bytes.size(), so this subtraction cannot wrap.
    if (bytes.size() - cursor < header.id_length)
        return read_failure("the file ends inside its image id");
    cursor += header.id_length;

    // A map in a file of another kind is skipped, whatever its entry size.
    std::span<const uint8_t> map;
    if (header.colour_map_type == 1) {
        // Entry bytes are rounded up, so a 15-bit map takes 2 bytes per entry.
        const size_t map_bytes = size_t{header.map_length} * header.map_entry_bytes();
        if (bytes.size() - cursor < map_bytes)
            return read_failure("the file ends inside its colour map");
        map = bytes.subspan(cursor, map_bytes);
        cursor += map_bytes;
    }

    // Pixels may run on into the footer: both Pillow and ImageMagick read
    // such files (Pillow's cross_scan_line.tga ends its last packet there).
    const std::span<const uint8_t> data = bytes.subspan(cursor);
    // This runs before make_picture, so a short file claiming large sides allocates nothing.
    if (!could_hold_pixels(data, header))
        return read_failure(kEndsInPixels);

    // The alpha type is read from the footer of the whole buffer, not from the pixel data.
    const AlphaType alpha_type = alpha_type_of(bytes);
    ColourMap colours;
    if (header.kind() == Kind::Mapped)
        colours = load_colour_map(map, header);
    std::optional<Picture> picture =
        make_picture(header.width, header.height, channels_for(header, alpha_type, colours));
    if (!picture)
        return read_failure(kTooLargeReason);

    std::string problem;
    switch (header.kind()) {
    case Kind::Mapped: problem = decode_mapped(data, header, colours, *picture); break;
    case Kind::Truecolour: problem = decode_truecolour(data, header, *picture); break;
    case Kind::Grey: problem = decode_grey(data, header, *picture); break;
    }
    if (!problem.empty())
        return read_failure(std::move(problem));
    // This has to come after decoding, because it inspects and rewrites the samples.
    settle_alpha(*picture, alpha_type);

    ReadResult result;
    result.picture = std::move(*picture);
    result.facts = facts_of(header);
    return result;
}

} // namespace image::tga
