/*
 * libskarvel for C (C99 and later, and C++): read pictures, encode and
 * decode BC1-BC7 blocks, write DDS files. A thin layer over the C++ API of
 * skarvel/texture.h, with the same bytes and the same rules.
 *
 * Every function returns a skarvel_status. Those that can fail take a last
 * argument `skarvel_error** error`, which may be NULL; when it is not, a
 * failure puts there a record of the status and a sentence that says why,
 * whole however long (it names the file), freed with skarvel_error_free.
 * Nothing is kept between calls, so any number of threads may call at once.
 *
 * Ownership: a skarvel_picture* made by the library is freed with
 * skarvel_picture_free, bytes it hands out (uint8_t** out) with
 * skarvel_bytes_free. Outputs are set only on success.
 */
#ifndef SKARVEL_SKARVEL_H
#define SKARVEL_SKARVEL_H

#include <stddef.h>
#include <stdint.h>

#include "skarvel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum skarvel_status {
    SKARVEL_OK = 0,
    SKARVEL_INVALID_ARGUMENT = 1, /* a NULL or out-of-range argument, contradictory options */
    SKARVEL_UNSUPPORTED = 2,      /* a request no file of that format can hold */
    SKARVEL_TOO_LARGE = 3,
    SKARVEL_NOT_A_CUBE_STRIP = 4,
    SKARVEL_TOO_MANY_LEVELS = 5,
    SKARVEL_UNREADABLE = 6, /* not a picture of a known type, damaged or cut short */
    SKARVEL_IO = 7,         /* the file system refused */
    SKARVEL_OUT_OF_MEMORY = 8
} skarvel_status;

/* A general phrase for a status ("the file system refused"); never NULL. */
SKARVEL_API const char* skarvel_status_message(skarvel_status status);

/* What went wrong in one call. A failing call replaces the record at
 * *error (freeing one left there by an earlier failure); a call that
 * succeeds leaves it as it was. */
typedef struct skarvel_error skarvel_error;

SKARVEL_API skarvel_status skarvel_error_status(const skarvel_error* error);
/* The sentence, valid until the record is freed; "" for NULL. */
SKARVEL_API const char* skarvel_error_message(const skarvel_error* error);
SKARVEL_API void skarvel_error_free(skarvel_error* error);

/* "1.20" */
SKARVEL_API const char* skarvel_version(void);

/* ---------------------------------------------------------------- pictures */

typedef struct skarvel_picture skarvel_picture;

/* Samples of 1 (8-bit), 2 (16-bit) or 4 (float) bytes. */
typedef enum skarvel_sample_type { SKARVEL_U8 = 0, SKARVEL_U16 = 1, SKARVEL_F32 = 2 } skarvel_sample_type;

/* An 8-bit picture, rows top first, `channels` (1 grey, 2 grey+alpha, 3
 * RGB, 4 RGBA) interleaved. `pixels`, when not NULL, is copied: rows of
 * `row_stride` bytes (0: width * channels); NULL leaves it black. */
SKARVEL_API skarvel_status skarvel_picture_create(uint32_t width, uint32_t height, uint32_t channels,
                                                  const uint8_t* pixels, size_t row_stride, skarvel_picture** out,
                                                  skarvel_error** error);
SKARVEL_API void skarvel_picture_free(skarvel_picture* picture);

SKARVEL_API uint32_t skarvel_picture_width(const skarvel_picture* picture);
SKARVEL_API uint32_t skarvel_picture_height(const skarvel_picture* picture);
SKARVEL_API uint32_t skarvel_picture_channels(const skarvel_picture* picture);
SKARVEL_API skarvel_sample_type skarvel_picture_sample_type(const skarvel_picture* picture);
SKARVEL_API int skarvel_picture_is_srgb(const skarvel_picture* picture);
/* The samples, rows top first with no padding; valid until the picture is
 * freed. skarvel_picture_size is their number of bytes. */
SKARVEL_API const uint8_t* skarvel_picture_pixels(const skarvel_picture* picture);
SKARVEL_API uint8_t* skarvel_picture_pixels_mutable(skarvel_picture* picture);
SKARVEL_API size_t skarvel_picture_size(const skarvel_picture* picture);

/* ---------------------------------------------------------------- reading */

typedef enum skarvel_file_type {
    SKARVEL_FILE_BMP = 0,
    SKARVEL_FILE_DDS = 1,
    SKARVEL_FILE_JPEG = 2,
    SKARVEL_FILE_PNG = 3,
    SKARVEL_FILE_PSD = 4,
    SKARVEL_FILE_TGA = 5
} skarvel_file_type;

typedef struct skarvel_image_facts {
    skarvel_file_type type;
    uint32_t width;
    uint32_t height;
    uint32_t channels;
    skarvel_sample_type sample_type;
    int srgb;
    uint32_t bits_per_pixel;
    uint32_t palette_colours;
    uint32_t mip_levels; /* the top one included */
    int alpha_in_file;
    int dx10_header;
    char surface_format[32]; /* DDS only ("DXT1", "BC7_UNORM_SRGB"); else "" */
} skarvel_image_facts;

/* DDS, BMP, TGA, PSD, PNG or JPEG. `facts` may be NULL. */
SKARVEL_API skarvel_status skarvel_read_image(const char* path, skarvel_picture** out, skarvel_image_facts* facts,
                                              skarvel_error** error);
SKARVEL_API skarvel_status skarvel_read_image_memory(const uint8_t* bytes, size_t size, skarvel_picture** out,
                                                     skarvel_image_facts* facts, skarvel_error** error);

/* ---------------------------------------------------------------- raw blocks */

typedef enum skarvel_block_format {
    SKARVEL_BC1 = 0,
    SKARVEL_BC1A = 1,
    SKARVEL_BC2 = 2,
    SKARVEL_BC3 = 3,
    SKARVEL_BC4 = 4,
    SKARVEL_BC5 = 5,
    SKARVEL_BC7 = 6
} skarvel_block_format;

typedef enum skarvel_effort {
    SKARVEL_EFFORT_NORMAL = 0,
    SKARVEL_EFFORT_FAST = 1,
    SKARVEL_EFFORT_BEST = 2
} skarvel_effort;

/* "bc1", "dxt1", "bc3", "dxt5", "ati2", ... any case. */
SKARVEL_API skarvel_status skarvel_parse_block_format(const char* name, skarvel_block_format* out,
                                                      skarvel_error** error);
/* Bytes of width x height texels in `format`, edge blocks counted whole. */
SKARVEL_API size_t skarvel_encoded_size(skarvel_block_format format, uint32_t width, uint32_t height);

/* The blocks of an 8-bit picture (1-4 channels, rows of `row_stride` bytes,
 * 0: tight), as the DDS writer codes a top level without dither. `*out` is
 * freed with skarvel_bytes_free. `effort` as skarvel_effort; `threads` 0
 * takes every core. */
SKARVEL_API skarvel_status skarvel_encode_blocks(const uint8_t* pixels, uint32_t width, uint32_t height,
                                                 uint32_t channels, size_t row_stride, skarvel_block_format format,
                                                 skarvel_effort effort, int threads, uint8_t** out, size_t* out_size,
                                                 skarvel_error** error);
SKARVEL_API skarvel_status skarvel_decode_blocks(const uint8_t* blocks, size_t size, skarvel_block_format format,
                                                 uint32_t width, uint32_t height, skarvel_picture** out,
                                                 skarvel_error** error);
SKARVEL_API void skarvel_bytes_free(uint8_t* bytes);

/* ---------------------------------------------------------------- DDS files */

typedef enum skarvel_mip_filter {
    SKARVEL_FILTER_BOX = 0,
    SKARVEL_FILTER_TRIANGLE = 1,
    SKARVEL_FILTER_KAISER = 2,
    SKARVEL_FILTER_LANCZOS = 3,
    SKARVEL_FILTER_MITCHELL = 4
} skarvel_mip_filter;

/* Initialise with skarvel_dds_options_init, then change what you choose;
 * the fields mean what DdsWriteOptions' fields of texture.h mean. */
typedef struct skarvel_dds_options {
    uint32_t struct_size; /* set by skarvel_dds_options_init */
    const char* format;   /* NULL or "": the desktop program's choice, else as skarvel-cli's --dds-format */
    skarvel_effort effort;
    int threads;
    int mip_levels; /* 0 the full chain, 1 the top level only */
    skarvel_mip_filter filter;
    int srgb;
    int dx10;
    int normal_map;
    int alpha_threshold;
    int keep_coverage; /* alpha reference 0-255; -1 off */
    int cube;
    int dither; /* 1 by default, as skarvel-cli */
} skarvel_dds_options;

SKARVEL_API void skarvel_dds_options_init(skarvel_dds_options* options);

/* A whole DDS file into `*out` (freed with skarvel_bytes_free). `options`
 * may be NULL for the defaults. */
SKARVEL_API skarvel_status skarvel_write_dds(const skarvel_picture* picture, const skarvel_dds_options* options,
                                             uint8_t** out, size_t* out_size, skarvel_error** error);
/* Into a file, which appears whole or not at all. */
SKARVEL_API skarvel_status skarvel_write_dds_file(const skarvel_picture* picture, const char* path,
                                                  const skarvel_dds_options* options, skarvel_error** error);

#ifdef __cplusplus
}
#endif

#endif
