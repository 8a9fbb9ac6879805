// The C functions of skarvel.h over the C++ API: arguments checked, Results
// turned into a status and the caller's error record, and no exception
// ever crossing into C.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "skarvel/skarvel.h"
#include "skarvel/texture.h"

// Opaque handle that C callers receive. It wraps a C++ Picture, is created with new by
// picture_create, read_image and decode_blocks, and is released with delete by
// skarvel_picture_free.
struct skarvel_picture {
    skarvel::Picture picture;
};

// Error record given to C callers. fail creates it, skarvel_error_status and skarvel_error_message
// read it, and skarvel_error_free releases it.
struct skarvel_error {
    skarvel_status status;
    std::string message;
};

namespace {

using skarvel::Error;

// Each C++ code maps to one C status. A value outside the enum becomes SKARVEL_INVALID_ARGUMENT.
skarvel_status status_of(Error::Code code)
{
    switch (code) {
    case Error::Code::invalid_argument: return SKARVEL_INVALID_ARGUMENT;
    case Error::Code::unsupported: return SKARVEL_UNSUPPORTED;
    case Error::Code::too_large: return SKARVEL_TOO_LARGE;
    case Error::Code::not_a_cube_strip: return SKARVEL_NOT_A_CUBE_STRIP;
    case Error::Code::too_many_levels: return SKARVEL_TOO_MANY_LEVELS;
    case Error::Code::unreadable: return SKARVEL_UNREADABLE;
    case Error::Code::io: return SKARVEL_IO;
    case Error::Code::out_of_memory: return SKARVEL_OUT_OF_MEMORY;
    }
    return SKARVEL_INVALID_ARGUMENT;
}

// Copies at most size - 1 characters and always ends the text.
void copy_text(char* to, size_t size, const std::string& text)
{
    // Every caller passes the size of a fixed array, so size is at least 1. With an 8-byte buffer
    // and 20 characters of text, 7 characters are copied and the terminator goes at index 7.
    const size_t count = std::min(size - 1, text.size());
    std::memcpy(to, text.data(), count);
    to[count] = '\0';
}

// Any record already in *error is deleted before the new one is stored, so repeated failures into
// one variable do not pile up records. *error must therefore be null or a record made here.
skarvel_status fail(skarvel_error** error, skarvel_status status, const std::string& message)
{
    if (error != nullptr) {
        delete *error;
        // Without memory for the record the caller still has the status.
        *error = new (std::nothrow) skarvel_error{status, {}};
        // If copying the message runs out of memory, the record's status becomes OUT_OF_MEMORY.
        // The returned value is still the status that was passed in.
        if (*error != nullptr) {
            try {
                (*error)->message = message;
            } catch (const std::bad_alloc&) {
                (*error)->status = SKARVEL_OUT_OF_MEMORY;
            }
        }
    }
    return status;
}

skarvel_status fail(skarvel_error** error, const Error& failure)
{
    return fail(error, status_of(failure.code), failure.message);
}

// Builds messages such as "out is NULL" from the argument's name.
skarvel_status missing(skarvel_error** error, const char* what)
{
    return fail(error, SKARVEL_INVALID_ARGUMENT, std::string(what) + " is NULL");
}

// Runs `work`, which returns a status; memory running out, or anything
// else thrown inside the C++ layer, becomes a status.
template <class Work>
skarvel_status guarded(skarvel_error** error, Work&& work)
{
    // Expected failures are reported by the work itself through fail. This only catches what
    // escapes: bad_alloc becomes OUT_OF_MEMORY, and any other std::exception becomes
    // INVALID_ARGUMENT with its what() text.
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return fail(error, SKARVEL_OUT_OF_MEMORY, "not enough memory");
    } catch (const std::exception& e) {
        return fail(error, SKARVEL_INVALID_ARGUMENT, e.what());
    }
}

skarvel_sample_type c_type(skarvel::SampleType type)
{
    switch (type) {
    case skarvel::SampleType::u8: return SKARVEL_U8;
    case skarvel::SampleType::u16: return SKARVEL_U16;
    case skarvel::SampleType::f32: return SKARVEL_F32;
    }
    return SKARVEL_U8;
}

// Relies on BC1 to BC7 being one unbroken range of C values. block_format_of then casts straight
// across, so the C enum and skarvel::BlockFormat must keep the same numbering.
bool known_block_format(skarvel_block_format format)
{
    return format >= SKARVEL_BC1 && format <= SKARVEL_BC7;
}

skarvel::BlockFormat block_format_of(skarvel_block_format format)
{
    return static_cast<skarvel::BlockFormat>(format);
}

skarvel::Effort effort_of(skarvel_effort effort)
{
    // An effort value the switch does not name falls back to normal rather than failing.
    switch (effort) {
    case SKARVEL_EFFORT_FAST: return skarvel::Effort::fast;
    case SKARVEL_EFFORT_BEST: return skarvel::Effort::best;
    case SKARVEL_EFFORT_NORMAL: return skarvel::Effort::normal;
    }
    return skarvel::Effort::normal;
}

void fill_facts(const skarvel::ImageFacts& facts, skarvel_image_facts& out)
{
    // Zeroing first leaves every field not set below at zero. The file type is cast directly,
    // bools become 0 or 1, and the surface format name is cut to fit the fixed array.
    out = skarvel_image_facts{};
    out.type = static_cast<skarvel_file_type>(facts.type);
    out.width = facts.width;
    out.height = facts.height;
    out.channels = facts.channels;
    out.sample_type = c_type(facts.sample_type);
    out.srgb = facts.srgb ? 1 : 0;
    out.bits_per_pixel = facts.bits_per_pixel;
    out.palette_colours = facts.palette_colours;
    out.mip_levels = facts.mip_levels;
    out.alpha_in_file = facts.alpha_in_file ? 1 : 0;
    out.dx10_header = facts.dx10_header ? 1 : 0;
    copy_text(out.surface_format, sizeof out.surface_format, facts.surface_format);
}

// *out is written only on success, and facts is filled only when the caller asked for it. The
// picture is moved into the new handle, not copied.
skarvel_status hand_over(skarvel::Result<skarvel::Image>&& loaded, skarvel_picture** out, skarvel_image_facts* facts,
                         skarvel_error** error)
{
    if (!loaded) {
        return fail(error, loaded.error());
    }
    if (facts != nullptr) {
        fill_facts(loaded->facts, *facts);
    }
    *out = new skarvel_picture{std::move(loaded->picture)};
    return SKARVEL_OK;
}

// The bytes into a malloc'd block, so that C callers may also free them with free().
skarvel_status hand_over(skarvel::Result<std::vector<uint8_t>>&& bytes, uint8_t** out, size_t* out_size,
                         skarvel_error** error)
{
    if (!bytes) {
        return fail(error, bytes.error());
    }
    // Asking for at least one byte means an empty result still gets a real block to hand back with
    // size 0, which skarvel_bytes_free can release.
    auto* block = static_cast<uint8_t*>(std::malloc(std::max<size_t>(bytes->size(), 1)));
    if (block == nullptr) {
        return fail(error, SKARVEL_OUT_OF_MEMORY, "not enough memory");
    }
    std::memcpy(block, bytes->data(), bytes->size());
    *out = block;
    *out_size = bytes->size();
    return SKARVEL_OK;
}

// A null pointer means all defaults. A struct_size that differs from this build's struct is
// refused rather than read field by field.
skarvel::Result<skarvel::DdsWriteOptions> dds_options_of(const skarvel_dds_options* c)
{
    skarvel::DdsWriteOptions options;
    if (c == nullptr) {
        return options;
    }
    if (c->struct_size != sizeof(skarvel_dds_options)) {
        return skarvel::Error{Error::Code::invalid_argument, "the options were not set up by skarvel_dds_options_init"};
    }
    // The format is chosen first because choose_format works on the same options that the C flags
    // are applied to afterwards.
    if (c->format != nullptr && c->format[0] != '\0') {
        if (skarvel::Result<void> chosen = skarvel::choose_format(options, c->format); !chosen) {
            return chosen.error();
        }
    }
    // The range check relies on the filter constants from BOX to MITCHELL being contiguous.
    if (c->filter < SKARVEL_FILTER_BOX || c->filter > SKARVEL_FILTER_MITCHELL) {
        return skarvel::Error{Error::Code::invalid_argument, "unknown mip filter " + std::to_string(c->filter)};
    }
    options.effort = effort_of(c->effort);
    options.threads = c->threads;
    options.mip_levels = c->mip_levels;
    options.filter = static_cast<skarvel::MipFilter>(c->filter);
    // OR keeps a true value already in options after choose_format, so a C flag of 0 can add srgb
    // or dx10 but never clear it.
    options.srgb = options.srgb || c->srgb != 0;
    options.dx10 = options.dx10 || c->dx10 != 0;
    options.normal_map = c->normal_map != 0;
    options.alpha_threshold = c->alpha_threshold != 0;
    // A negative value, which skarvel_dds_options_init stores as -1, leaves keep_coverage at its
    // C++ default.
    if (c->keep_coverage >= 0) {
        options.keep_coverage = c->keep_coverage;
    }
    options.cube = c->cube != 0;
    options.dither = c->dither != 0;
    return options;
}

} // namespace

extern "C" {

skarvel_status skarvel_error_status(const skarvel_error* error)
{
    // A null record reads as OK, so a caller can query an error variable that was never filled.
    return error != nullptr ? error->status : SKARVEL_OK;
}

const char* skarvel_error_message(const skarvel_error* error)
{
    // The returned text lives inside the record and is valid only until the record is freed or
    // replaced by a later failure.
    return error != nullptr ? error->message.c_str() : "";
}

void skarvel_error_free(skarvel_error* error)
{
    delete error;
}

const char* skarvel_status_message(skarvel_status status)
{
    switch (status) {
    case SKARVEL_OK: return "no error";
    case SKARVEL_INVALID_ARGUMENT: return "an argument is missing, out of range or contradicts another";
    case SKARVEL_UNSUPPORTED: return "no DDS file can hold that combination of format and options";
    case SKARVEL_TOO_LARGE: return "the picture is too large";
    case SKARVEL_NOT_A_CUBE_STRIP: return "a cube map needs six square faces side by side";
    case SKARVEL_TOO_MANY_LEVELS: return "more mip-map levels than the picture's chain has";
    case SKARVEL_UNREADABLE: return "not a picture of a known type, or damaged or cut short";
    case SKARVEL_IO: return "the file system refused";
    case SKARVEL_OUT_OF_MEMORY: return "not enough memory";
    }
    return "unknown status";
}

const char* skarvel_version(void)
{
    return SKARVEL_VERSION;
}

// out is checked before guarded, so the work below can always store through it.
skarvel_status skarvel_picture_create(uint32_t width, uint32_t height, uint32_t channels, const uint8_t* pixels,
                                      size_t row_stride, skarvel_picture** out, skarvel_error** error)
{
    if (out == nullptr) {
        return missing(error, "out");
    }
    return guarded(error, [&] {
        if (width == 0 || height == 0 || channels < 1 || channels > 4) {
            return fail(error, SKARVEL_INVALID_ARGUMENT,
                        "a picture has sides from 1 and 1 to 4 channels, not " + std::to_string(width) + "x" +
                            std::to_string(height) + " with " + std::to_string(channels));
        }
        // Worked example: a width of 10 with 3 channels gives a 30-byte row. A row_stride of 0
        // means tightly packed (30), and a stride of 32 reads row y from byte 32*y.
        const size_t row = size_t{width} * channels;
        const size_t stride = row_stride != 0 ? row_stride : row;
        if (stride < row) {
            return fail(error, SKARVEL_INVALID_ARGUMENT, "rows are shorter than the picture's width");
        }
        auto* picture = new skarvel_picture{};
        picture->picture.width = width;
        picture->picture.height = height;
        picture->picture.channels = channels;
        // Samples start at zero, so with pixels NULL the caller gets a blank picture to fill
        // through skarvel_picture_pixels_mutable.
        picture->picture.samples.assign(row * height, 0);
        if (pixels != nullptr) {
            for (uint32_t y = 0; y < height; ++y) {
                std::memcpy(&picture->picture.samples[y * row], pixels + y * stride, row);
            }
        }
        *out = picture;
        return SKARVEL_OK;
    });
}

void skarvel_picture_free(skarvel_picture* picture)
{
    delete picture;
}

// These accessors accept NULL and return 0, NULL or SKARVEL_U8 instead of reading through it.
uint32_t skarvel_picture_width(const skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.width : 0;
}

uint32_t skarvel_picture_height(const skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.height : 0;
}

uint32_t skarvel_picture_channels(const skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.channels : 0;
}

skarvel_sample_type skarvel_picture_sample_type(const skarvel_picture* picture)
{
    return picture != nullptr ? c_type(picture->picture.type) : SKARVEL_U8;
}

int skarvel_picture_is_srgb(const skarvel_picture* picture)
{
    return picture != nullptr && picture->picture.srgb ? 1 : 0;
}

const uint8_t* skarvel_picture_pixels(const skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.samples.data() : nullptr;
}

uint8_t* skarvel_picture_pixels_mutable(skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.samples.data() : nullptr;
}

// Size in bytes of the sample buffer, not a pixel count.
size_t skarvel_picture_size(const skarvel_picture* picture)
{
    return picture != nullptr ? picture->picture.samples.size() : 0;
}

skarvel_status skarvel_read_image(const char* path, skarvel_picture** out, skarvel_image_facts* facts,
                                  skarvel_error** error)
{
    if (path == nullptr || out == nullptr) {
        return missing(error, path == nullptr ? "path" : "out");
    }
    return guarded(error,
                   [&] { return hand_over(skarvel::load_image(std::filesystem::path(path)), out, facts, error); });
}

skarvel_status skarvel_read_image_memory(const uint8_t* bytes, size_t size, skarvel_picture** out,
                                         skarvel_image_facts* facts, skarvel_error** error)
{
    // bytes may be NULL only together with a size of 0, which reads as empty input.
    if ((bytes == nullptr && size != 0) || out == nullptr) {
        return missing(error, out == nullptr ? "out" : "bytes");
    }
    return guarded(error, [&] {
        return hand_over(skarvel::load_image(std::span<const uint8_t>(bytes, size)), out, facts, error);
    });
}

skarvel_status skarvel_parse_block_format(const char* name, skarvel_block_format* out, skarvel_error** error)
{
    if (name == nullptr || out == nullptr) {
        return missing(error, name == nullptr ? "name" : "out");
    }
    return guarded(error, [&] {
        const skarvel::Result<skarvel::BlockFormat> parsed = skarvel::parse_block_format(name);
        if (!parsed) {
            return fail(error, parsed.error());
        }
        *out = static_cast<skarvel_block_format>(*parsed);
        return SKARVEL_OK;
    });
}

size_t skarvel_encoded_size(skarvel_block_format format, uint32_t width, uint32_t height)
{
    // An unknown format gives 0 rather than a size.
    return known_block_format(format) ? skarvel::encoded_size(block_format_of(format), width, height) : 0;
}

skarvel_status skarvel_encode_blocks(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t channels,
                                     size_t row_stride, skarvel_block_format format, skarvel_effort effort, int threads,
                                     uint8_t** out, size_t* out_size, skarvel_error** error)
{
    if (out == nullptr || out_size == nullptr) {
        return missing(error, out == nullptr ? "out" : "out_size");
    }
    if (!known_block_format(format)) {
        return fail(error, SKARVEL_INVALID_ARGUMENT, "unknown block format " + std::to_string(format));
    }
    return guarded(error, [&] {
        skarvel::EncodeOptions options;
        options.effort = effort_of(effort);
        options.threads = threads;
        // The view points straight at the caller's memory, with no copy, and is marked as not
        // sRGB.
        const skarvel::PictureView view{pixels, width, height, channels, row_stride, false};
        return hand_over(skarvel::encode_blocks(view, block_format_of(format), options), out, out_size, error);
    });
}

skarvel_status skarvel_decode_blocks(const uint8_t* blocks, size_t size, skarvel_block_format format, uint32_t width,
                                     uint32_t height, skarvel_picture** out, skarvel_error** error)
{
    if (blocks == nullptr || out == nullptr) {
        return missing(error, blocks == nullptr ? "blocks" : "out");
    }
    if (!known_block_format(format)) {
        return fail(error, SKARVEL_INVALID_ARGUMENT, "unknown block format " + std::to_string(format));
    }
    return guarded(error, [&] {
        skarvel::Result<skarvel::Picture> decoded =
            skarvel::decode_blocks(std::span<const uint8_t>(blocks, size), block_format_of(format), width, height);
        if (!decoded) {
            return fail(error, decoded.error());
        }
        *out = new skarvel_picture{std::move(*decoded)};
        return SKARVEL_OK;
    });
}

void skarvel_bytes_free(uint8_t* bytes)
{
    // free matches the malloc in hand_over, so buffers from skarvel_encode_blocks and
    // skarvel_write_dds are released here.
    std::free(bytes);
}

void skarvel_dds_options_init(skarvel_dds_options* options)
{
    if (options == nullptr) {
        return;
    }
    *options = skarvel_dds_options{};
    options->struct_size = sizeof(skarvel_dds_options);
    options->effort = SKARVEL_EFFORT_NORMAL;
    options->filter = SKARVEL_FILTER_BOX;
    options->keep_coverage = -1;
    options->dither = 1;
}

skarvel_status skarvel_write_dds(const skarvel_picture* picture, const skarvel_dds_options* options, uint8_t** out,
                                 size_t* out_size, skarvel_error** error)
{
    if (picture == nullptr || out == nullptr || out_size == nullptr) {
        return missing(error, picture == nullptr ? "picture" : out == nullptr ? "out" : "out_size");
    }
    return guarded(error, [&] {
        const skarvel::Result<skarvel::DdsWriteOptions> chosen = dds_options_of(options);
        if (!chosen) {
            return fail(error, chosen.error());
        }
        // The returned file bytes come back in a malloc'd block owned by the caller.
        return hand_over(skarvel::write_dds(picture->picture, *chosen), out, out_size, error);
    });
}

skarvel_status skarvel_write_dds_file(const skarvel_picture* picture, const char* path,
                                      const skarvel_dds_options* options, skarvel_error** error)
{
    if (picture == nullptr || path == nullptr) {
        return missing(error, picture == nullptr ? "picture" : "path");
    }
    return guarded(error, [&] {
        const skarvel::Result<skarvel::DdsWriteOptions> chosen = dds_options_of(options);
        if (!chosen) {
            return fail(error, chosen.error());
        }
        const skarvel::Result<void> written =
            skarvel::write_dds_file(picture->picture, std::filesystem::path(path), *chosen);
        // Writing to a path returns only a status; there are no bytes to hand over.
        return written ? SKARVEL_OK : fail(error, written.error());
    });
}

} // extern "C"
