#include "lib/image/jpeg.h"

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports a fatal error through a callback that must not return, and
// a C++ exception must not unwind its C frames. The callback longjmps back
// into a small "protected" function that holds only plain pointers and
// integers; every C++ object (picture, scratch row, output vector) is made
// before it is entered and destroyed after it returns, so the jump never
// skips a destructor.

namespace image::jpeg {

namespace {

// The most output room reserved before the encoder starts.
constexpr size_t kLargestReservation = size_t{64} << 20;

struct ErrorManager {
    jpeg_error_mgr base; // first, so libjpeg's pointer to it is a pointer to us
    std::jmp_buf escape;
    bool ran_out = false;
    std::array<char, JMSG_LENGTH_MAX> message{};
};

ErrorManager& manager_of(j_common_ptr info)
{
    return *reinterpret_cast<ErrorManager*>(info->err);
}

void on_error(j_common_ptr info)
{
    ErrorManager& errors = manager_of(info);
    info->err->format_message(info, errors.message.data());
    std::longjmp(errors.escape, 1);
}

void say_nothing(j_common_ptr) {}

// A file cut short makes libjpeg paint the missing rows grey and carry on;
// such a file is refused (Pillow refuses it too, even when only the end
// marker is missing). Other corrupt-data warnings (stray bytes between
// markers) leave a picture both Pillow and ImageMagick show, so they pass.
void on_message(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    ++info->err->num_warnings;
    if (info->err->msg_code == JWRN_JPEG_EOF) {
        manager_of(info).ran_out = true;
        on_error(info);
    }
}

void install_errors(jpeg_error_mgr& base)
{
    jpeg_std_error(&base);
    base.error_exit = on_error;
    base.emit_message = on_message;
    base.output_message = say_nothing;
}

struct Decoder {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    bool created = false;
    Decoder() = default;
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;
    ~Decoder()
    {
        if (created)
            jpeg_destroy_decompress(&info);
    }
};

bool read_header_protected(Decoder& d, const uint8_t* data, size_t size)
{
    if (setjmp(d.errors.escape))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    jpeg_mem_src(&d.info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&d.info, TRUE);
    return true;
}

// The output's sides and components, known before any row is read so that
// the rows are sized by them.
bool plan_output_protected(Decoder& d, J_COLOR_SPACE colour_space)
{
    if (setjmp(d.errors.escape))
        return false;
    d.info.out_color_space = colour_space;
    jpeg_calc_output_dimensions(&d.info);
    return true;
}

// Ink values to RGB. Adobe's files (and every CMYK JPEG Pillow and
// ImageMagick meet) store the inks inverted, 255 meaning no ink, so the
// stored values multiply straight to RGB.
void inks_to_rgb(const uint8_t* cmyk, uint32_t width, uint8_t* rgb)
{
    for (uint32_t x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
        const uint32_t k = cmyk[3];
        for (int c = 0; c < 3; ++c)
            rgb[c] = static_cast<uint8_t>((cmyk[c] * k + 127) / 255);
    }
}

// `scratch` holds one CMYK row when the file has four components, and is
// null otherwise.
bool read_pixels_protected(Decoder& d, uint8_t* samples, uint32_t width, uint32_t height, size_t row_bytes,
                           uint8_t* scratch)
{
    if (setjmp(d.errors.escape))
        return false;
    jpeg_start_decompress(&d.info);
    if (d.info.output_width != width || d.info.output_height != height) {
        std::snprintf(d.errors.message.data(), d.errors.message.size(), "%s", "the output's size changed");
        return false;
    }
    while (d.info.output_scanline < d.info.output_height) {
        uint8_t* target = samples + size_t{d.info.output_scanline} * row_bytes;
        JSAMPROW row = scratch ? scratch : target;
        if (jpeg_read_scanlines(&d.info, &row, 1) != 1) {
            std::snprintf(d.errors.message.data(), d.errors.message.size(), "%s", "a row did not come");
            return false;
        }
        if (scratch)
            inks_to_rgb(scratch, d.info.output_width, target);
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

ReadResult failure_of(const Decoder& d, const char* stage_when_cut)
{
    if (d.errors.ran_out)
        return read_failure(std::string("the file ends inside its ") + stage_when_cut);
    std::string reason = "damaged JPEG data (";
    reason += d.errors.message.data();
    reason += ")";
    return read_failure(reason);
}

// Output of libjpeg's compressor: filled a chunk at a time, each full chunk
// appended to a vector the caller owns.
constexpr size_t kChunkBytes = 16384;

struct Destination {
    jpeg_destination_mgr base; // first, so libjpeg's pointer to it is a pointer to us
    std::vector<uint8_t>* out = nullptr;
    std::array<uint8_t, kChunkBytes> chunk{};
};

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

Destination& destination_of(j_compress_ptr info)
{
    return *reinterpret_cast<Destination*>(info->dest);
}

void start_chunk(j_compress_ptr info)
{
    Destination& dest = destination_of(info);
    dest.base.next_output_byte = dest.chunk.data();
    dest.base.free_in_buffer = dest.chunk.size();
}

boolean empty_chunk(j_compress_ptr info)
{
    Destination& dest = destination_of(info);
    // The exception, if any, is caught and gone before libjpeg's jump.
    if (!append(*dest.out, dest.chunk.data(), dest.chunk.size()))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    start_chunk(info);
    return TRUE;
}

void finish_chunks(j_compress_ptr info)
{
    Destination& dest = destination_of(info);
    if (!append(*dest.out, dest.chunk.data(), dest.chunk.size() - dest.base.free_in_buffer))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

struct Encoder {
    jpeg_compress_struct info{};
    ErrorManager errors{};
    Destination destination{};
    bool created = false;
    Encoder() = default;
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;
    ~Encoder()
    {
        if (created)
            jpeg_destroy_compress(&info);
    }
};

bool encode_protected(Encoder& e, const Picture& source, int quality)
{
    if (setjmp(e.errors.escape))
        return false;
    jpeg_create_compress(&e.info);
    e.created = true;
    e.info.dest = &e.destination.base;
    e.info.image_width = source.width;
    e.info.image_height = source.height;
    e.info.input_components = static_cast<int>(source.channels);
    e.info.in_color_space = source.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&e.info);
    jpeg_set_quality(&e.info, quality, TRUE);
    // The standard Huffman tables: tables fitted to the picture save about a
    // tenth of a photograph at quality 99, but libjpeg-turbo fits them in a
    // second pass over every coefficient without its vector code, which took
    // three times as long as the rest of the encoding.
    e.info.optimize_coding = FALSE;
    jpeg_start_compress(&e.info, TRUE);
    while (e.info.next_scanline < e.info.image_height) {
        // libjpeg reads the input rows and never writes them.
        JSAMPROW row = const_cast<uint8_t*>(source.samples.data()) + size_t{e.info.next_scanline} * source.row_bytes();
        jpeg_write_scanlines(&e.info, &row, 1);
    }
    jpeg_finish_compress(&e.info);
    return true;
}

bool compressor_takes_as_is(const Picture& picture)
{
    return picture.type == SampleType::U8 && (picture.channels == 1 || picture.channels == 3);
}

// 8-bit grey or RGB, the two forms the compressor takes: alpha dropped.
Picture encodable(const Picture& picture)
{
    const uint32_t channels = picture.has_alpha_channel() ? picture.channels - 1 : picture.channels;
    if (picture.type == SampleType::U8)
        return with_channels(picture, channels);
    Picture eight = to_8bit(picture);
    return eight.channels == channels ? eight : with_channels(eight, channels);
}

} // namespace

bool looks_like(std::span<const uint8_t> bytes)
{
    return bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

ReadResult read(std::span<const uint8_t> bytes)
{
    if (!looks_like(bytes))
        return read_failure("not a JPEG file");
    Decoder d;
    d.info.err = &d.errors.base;
    install_errors(d.errors.base);
    if (!read_header_protected(d, bytes.data(), bytes.size()))
        return failure_of(d, "header");
    if (!sides_acceptable(d.info.image_width, d.info.image_height))
        return read_failure(kTooLargeReason);

    const int components = d.info.num_components;
    // YCCK is turned back into inks by libjpeg, the inks into RGB here.
    const J_COLOR_SPACE colour_space = components == 1 ? JCS_GRAYSCALE : (components == 4 ? JCS_CMYK : JCS_RGB);
    const uint32_t channels = components == 1 ? 1 : 3;
    if (!plan_output_protected(d, colour_space))
        return failure_of(d, "header");
    const auto output_components = static_cast<uint32_t>(d.info.output_components);
    if (output_components != (components == 4 ? 4u : channels))
        return read_failure("unsupported JPEG layout");
    std::optional<Picture> picture = make_picture(d.info.output_width, d.info.output_height, channels);
    if (!picture)
        return read_failure(kTooLargeReason);
    std::vector<uint8_t> scratch(components == 4 ? size_t{picture->width} * 4 : 0);

    if (!read_pixels_protected(d, picture->samples.data(), picture->width, picture->height, picture->row_bytes(),
                               scratch.empty() ? nullptr : scratch.data()))
        return failure_of(d, "pixels");

    ReadResult result;
    result.picture = std::move(*picture);
    result.facts.bits_per_pixel = 8u * static_cast<uint32_t>(components);
    result.facts.alpha_in_file = false;
    return result;
}

WriteResult write(const Picture& picture, const WriteOptions& options)
{
    if (std::string reason = unwritable_reason(picture); !reason.empty())
        return write_failure(std::move(reason));
    // Most pictures are encoded where they lie: a copy would add a whole
    // picture to the encoder's peak memory.
    const bool as_is = compressor_takes_as_is(picture);
    const Picture converted = as_is ? Picture{} : encodable(picture);
    const Picture& source = as_is ? picture : converted;
    const int quality = std::clamp(options.quality, 1, 100);

    WriteResult result;
    // The file arrives a few kilobytes at a time: room for as many bytes as
    // the picture holds spares the vector its copies as it grows, and pages
    // never written cost no memory.
    result.bytes.reserve(std::min(picture.size_bytes(), kLargestReservation));
    Encoder e;
    e.info.err = &e.errors.base;
    install_errors(e.errors.base);
    e.destination.out = &result.bytes;
    e.destination.base.init_destination = start_chunk;
    e.destination.base.empty_output_buffer = empty_chunk;
    e.destination.base.term_destination = finish_chunks;
    if (!encode_protected(e, source, quality))
        return write_failure(std::string("libjpeg could not write the file (") + e.errors.message.data() + ")");
    return result;
}

} // namespace image::jpeg
