#include "lib/image/png.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <png.h>

// libpng is C: it reports a fatal error by calling our error function, which
// must not return, and it cannot be unwound by a C++ exception (its own
// frames would be skipped half-way through their bookkeeping). So every call
// into libpng that may fail runs inside a small "protected" function that
// sets the jump point and holds nothing but plain pointers and integers; the
// error function longjmps back there. Every C++ object (the picture, the
// row table, the output vector) is made before that function is entered and
// destroyed after it returns, so the jump never skips a destructor.

namespace image::png {

namespace {

// The most output room reserved before the encoder starts.
constexpr size_t kLargestReservation = size_t{64} << 20;

constexpr size_t kSignatureBytes = 8;
constexpr int kCompressionLevel = 6;
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

// Where reading stood when it stopped, to say which part of the file is
// missing.
enum class Stage : uint8_t { Header, Pixels, End };

// Everything libpng's callbacks touch: plain data only.
struct ReadState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t position = 0;
    bool ran_out = false;
    std::array<char, 160> message{};
};

void keep_message(std::array<char, 160>& target, png_const_charp message)
{
    const size_t length = std::min(std::strlen(message ? message : ""), target.size() - 1);
    if (message)
        std::memcpy(target.data(), message, length);
    target[length] = '\0';
}

void on_read_error(png_structp png, png_const_charp message)
{
    keep_message(static_cast<ReadState*>(png_get_error_ptr(png))->message, message);
    png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, a text too large to keep) leave the
// pixels intact, so they do not stop the read.
void on_warning(png_structp, png_const_charp) {}

void read_from_span(png_structp png, png_bytep out, size_t length)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (length > state->size - state->position) {
        state->ran_out = true;
        png_error(png, "the data ends early");
    }
    std::memcpy(out, state->data + state->position, length);
    state->position += length;
}

// Owns libpng's read structures for the whole of `read`, whichever way it
// leaves.
struct ReadStructures {
    ReadState state;
    ReadStructures() = default;
    ReadStructures(const ReadStructures&) = delete;
    ReadStructures& operator=(const ReadStructures&) = delete;
    ~ReadStructures()
    {
        if (state.png)
            png_destroy_read_struct(&state.png, state.info ? &state.info : nullptr, nullptr);
    }
};

bool read_info_protected(ReadState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_info(state.png, state.info);
    return true;
}

// Palette and low grey depths widened to 8 bits (libpng replicates the
// bits: grey 1 becomes 255, 4-bit 0xA becomes 0xAA), tRNS turned into an
// alpha channel, 16-bit samples in host order.
bool choose_output_protected(ReadState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    const png_byte colour_type = png_get_color_type(state.png, state.info);
    const png_byte depth = png_get_bit_depth(state.png, state.info);
    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(state.png);
    if (colour_type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(state.png);
    if (png_get_valid(state.png, state.info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(state.png);
    if (depth == 16 && kLittleEndianHost)
        png_set_swap(state.png);
    png_set_interlace_handling(state.png);
    png_read_update_info(state.png, state.info);
    return true;
}

bool read_pixels_protected(ReadState& state, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_image(state.png, rows);
    return true;
}

bool read_end_protected(ReadState& state)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_read_end(state.png, nullptr);
    return true;
}

ReadResult failure_at(const ReadState& state, Stage stage)
{
    if (state.ran_out) {
        switch (stage) {
        case Stage::Header: return read_failure("the file ends inside its header");
        case Stage::Pixels: return read_failure("the file ends inside its pixels");
        case Stage::End: return read_failure("the file ends before its end chunk");
        }
    }
    return read_failure(std::string("damaged PNG data (") + state.message.data() + ")");
}

FileFacts facts_of(const ReadState& state)
{
    FileFacts facts;
    const png_byte colour_type = png_get_color_type(state.png, state.info);
    facts.bits_per_pixel = uint32_t{png_get_bit_depth(state.png, state.info)} * png_get_channels(state.png, state.info);
    if (colour_type == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int entries = 0;
        if (png_get_PLTE(state.png, state.info, &palette, &entries) == PNG_INFO_PLTE)
            facts.palette_colours = static_cast<uint32_t>(entries);
    }
    facts.alpha_in_file =
        (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(state.png, state.info, PNG_INFO_tRNS) != 0;
    return facts;
}

// Everything libpng's write callbacks touch: plain data and a pointer to
// the output, which lives in the caller's frame.
struct WriteState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out = nullptr;
    std::array<char, 160> message{};
};

void on_write_error(png_structp png, png_const_charp message)
{
    keep_message(static_cast<WriteState*>(png_get_error_ptr(png))->message, message);
    png_longjmp(png, 1);
}

bool append(std::vector<uint8_t>& out, const uint8_t* data, size_t length) noexcept
{
    try {
        out.insert(out.end(), data, data + length);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

void write_to_vector(png_structp png, png_bytep data, size_t length)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    // The exception, if any, is caught and gone before the jump.
    if (!append(*state->out, data, length))
        png_error(png, "out of memory");
}

void flush_nothing(png_structp) {}

struct WriteStructures {
    WriteState state;
    WriteStructures() = default;
    WriteStructures(const WriteStructures&) = delete;
    WriteStructures& operator=(const WriteStructures&) = delete;
    ~WriteStructures()
    {
        if (state.png)
            png_destroy_write_struct(&state.png, state.info ? &state.info : nullptr);
    }
};

// The rows libpng takes: the picture's own samples for 8 and 16 bits, a
// 16-bit copy of a float picture.
struct SourceRows {
    const uint8_t* first = nullptr;
    size_t stride = 0;
    uint32_t count = 0;
    int depth = 8;
};

std::vector<uint8_t> float_to_u16(const Picture& picture)
{
    const size_t count = size_t{picture.width} * picture.height * picture.channels;
    std::vector<uint8_t> out(count * 2);
    for (size_t i = 0; i < count; ++i) {
        float value;
        std::memcpy(&value, &picture.samples[i * 4], sizeof value);
        const float clamped = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
        const auto wide = static_cast<uint16_t>(std::lround(clamped * 65535.0f));
        std::memcpy(&out[i * 2], &wide, sizeof wide);
    }
    return out;
}

int colour_type_for(uint32_t channels)
{
    switch (channels) {
    case 1: return PNG_COLOR_TYPE_GRAY;
    case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
    case 3: return PNG_COLOR_TYPE_RGB;
    default: return PNG_COLOR_TYPE_RGB_ALPHA;
    }
}

bool is_ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// tEXt holds Latin-1; a text with other characters goes in iTXt as UTF-8.
png_text text_entry(char* key, std::string& value)
{
    png_text entry{};
    entry.compression = is_ascii(value) ? PNG_TEXT_COMPRESSION_NONE : PNG_ITXT_COMPRESSION_NONE;
    entry.key = key;
    entry.text = value.data();
    entry.text_length = value.size();
    return entry;
}

bool encode_protected(WriteState& state, const Picture& picture, const SourceRows& rows, png_textp texts,
                      int text_count)
{
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_IHDR(state.png, state.info, picture.width, picture.height, rows.depth, colour_type_for(picture.channels),
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (text_count > 0)
        png_set_text(state.png, state.info, texts, text_count);
    png_set_compression_level(state.png, kCompressionLevel);
    png_write_info(state.png, state.info);
    if (rows.depth == 16 && kLittleEndianHost)
        png_set_swap(state.png);
    for (uint32_t y = 0; y < rows.count; ++y)
        png_write_row(state.png, rows.first + size_t{y} * rows.stride);
    png_write_end(state.png, state.info);
    return true;
}

} // namespace

bool looks_like(std::span<const uint8_t> bytes)
{
    return bytes.size() >= kSignatureBytes && png_sig_cmp(bytes.data(), 0, kSignatureBytes) == 0;
}

ReadResult read(std::span<const uint8_t> bytes)
{
    if (!looks_like(bytes))
        return read_failure("not a PNG file");
    ReadStructures structures;
    ReadState& state = structures.state;
    state.data = bytes.data();
    state.size = bytes.size();
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_read_error, on_warning);
    if (!state.png)
        return read_failure("out of memory");
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return read_failure("out of memory");
    png_set_read_fn(state.png, &state, read_from_span);
    // Our own size check below gives every oversize picture the same reason;
    // libpng's lower default would name some of them damaged.
    png_set_user_limits(state.png, 0x7fffffff, 0x7fffffff);

    if (!read_info_protected(state))
        return failure_at(state, Stage::Header);
    const uint32_t width = png_get_image_width(state.png, state.info);
    const uint32_t height = png_get_image_height(state.png, state.info);
    if (!sides_acceptable(width, height))
        return read_failure(kTooLargeReason);
    const FileFacts facts = facts_of(state);
    const bool srgb = png_get_valid(state.png, state.info, PNG_INFO_sRGB) != 0;

    if (!choose_output_protected(state))
        return failure_at(state, Stage::Header);
    const uint32_t channels = png_get_channels(state.png, state.info);
    const png_byte depth = png_get_bit_depth(state.png, state.info);
    if ((depth != 8 && depth != 16) || channels < 1 || channels > 4)
        return read_failure("unsupported PNG layout");
    std::optional<Picture> picture =
        make_picture(width, height, channels, depth == 16 ? SampleType::U16 : SampleType::U8);
    if (!picture)
        return read_failure(kTooLargeReason);
    // libpng writes exactly rowbytes into each row; never more than we hold.
    if (png_get_rowbytes(state.png, state.info) != picture->row_bytes())
        return read_failure("unsupported PNG layout");
    picture->srgb = srgb;
    std::vector<png_bytep> rows(height);
    for (uint32_t y = 0; y < height; ++y)
        rows[y] = picture->samples.data() + size_t{y} * picture->row_bytes();

    if (!read_pixels_protected(state, rows.data()))
        return failure_at(state, Stage::Pixels);
    if (!read_end_protected(state))
        return failure_at(state, Stage::End);

    ReadResult result;
    result.picture = std::move(*picture);
    result.facts = facts;
    return result;
}

WriteResult write(const Picture& picture, const WriteOptions& options)
{
    if (std::string reason = unwritable_reason(picture); !reason.empty())
        return write_failure(std::move(reason));

    std::vector<uint8_t> widened;
    SourceRows rows;
    rows.count = picture.height;
    if (picture.type == SampleType::F32) {
        widened = float_to_u16(picture);
        rows.first = widened.data();
        rows.stride = size_t{picture.width} * picture.channels * 2;
        rows.depth = 16;
    } else {
        rows.first = picture.samples.data();
        rows.stride = picture.row_bytes();
        rows.depth = picture.type == SampleType::U16 ? 16 : 8;
    }

    // libpng takes keys and texts as writable C strings; these copies live
    // until the file is made.
    char title_key[] = "Title";
    char author_key[] = "Author";
    std::string title = options.title;
    std::string author = options.author;
    std::array<png_text, 2> texts{};
    int text_count = 0;
    if (!title.empty())
        texts[text_count++] = text_entry(title_key, title);
    if (!author.empty())
        texts[text_count++] = text_entry(author_key, author);

    WriteResult result;
    // The file arrives a few kilobytes at a time: room for as many bytes as
    // the picture holds spares the vector its copies as it grows, and pages
    // never written cost no memory.
    result.bytes.reserve(std::min(picture.size_bytes(), kLargestReservation));
    WriteStructures structures;
    WriteState& state = structures.state;
    state.out = &result.bytes;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_write_error, on_warning);
    if (!state.png)
        return write_failure("out of memory");
    state.info = png_create_info_struct(state.png);
    if (!state.info)
        return write_failure("out of memory");
    png_set_write_fn(state.png, &state, write_to_vector, flush_nothing);

    if (!encode_protected(state, picture, rows, texts.data(), text_count))
        return write_failure(std::string("libpng could not write the file (") + state.message.data() + ")");
    return result;
}

} // namespace image::png
