/* The C API from a program compiled as C99: a picture made from pixels,
 * blocks encoded and decoded, a DDS file written to memory and to disk and
 * read back with its facts, and failures reported through the error record.
 *   lib_c_api_test SCRATCH_FOLDER */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skarvel/skarvel.h"

static int failures = 0;

/* Each failed CHECK adds one here instead of stopping the program, so later checks still run and
   main can report the total and return 1 when it is nonzero. */
#define CHECK(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            fprintf(stderr, "%s:%d: FAILED: %s\n", __FILE__, __LINE__, #condition);                                    \
            ++failures;                                                                                                \
        }                                                                                                              \
    } while (0)

/* Both sides are multiples of 4, so BC3 covers 20 by 12 with 5 by 3 blocks, and a full mip chain
   runs 20x12, 10x6, 5x3, 2x1, 1x1, which is five levels. */
enum { kWidth = 20, kHeight = 12 };

/* Writes row-major RGBA, 4 bytes a pixel, at index 4*(y*kWidth+x); every value stays within a
   byte: red reaches 228 at x=19, green 220 at y=11, blue falls to 141, and alpha is always 255, so
   the picture is opaque. */
static void fill_pattern(uint8_t* rgba)
{
    int x, y;
    for (y = 0; y < kHeight; ++y) {
        for (x = 0; x < kWidth; ++x) {
            uint8_t* p = rgba + 4 * (y * kWidth + x);
            p[0] = (uint8_t)(x * 12);
            p[1] = (uint8_t)(y * 20);
            p[2] = (uint8_t)(255 - x * 6);
            p[3] = 255;
        }
    }
}

/* Returns the greatest absolute per-byte difference over size bytes, or 0 when size is 0. */
static int largest_difference(const uint8_t* a, const uint8_t* b, size_t size)
{
    int most = 0;
    size_t i;
    for (i = 0; i < size; ++i) {
        int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        most = d > most ? d : most;
    }
    return most;
}

static void blocks_round_trip(const uint8_t* rgba)
{
    skarvel_error* error = NULL;
    skarvel_block_format format;
    uint8_t* blocks = NULL;
    size_t size = 0;
    skarvel_picture* decoded = NULL;

    /* The DXT5 name must parse to SKARVEL_BC3. */
    CHECK(skarvel_parse_block_format("DXT5", &format, &error) == SKARVEL_OK && format == SKARVEL_BC3);
    CHECK(skarvel_encode_blocks(rgba, kWidth, kHeight, 4, 0, format, SKARVEL_EFFORT_FAST, 1, &blocks, &size, &error) ==
          SKARVEL_OK);
    /* 5 by 3 blocks at 16 bytes each gives 240 bytes. */
    CHECK(size == skarvel_encoded_size(SKARVEL_BC3, kWidth, kHeight) && size == 5 * 3 * 16);
    CHECK(skarvel_decode_blocks(blocks, size, format, kWidth, kHeight, &decoded, &error) == SKARVEL_OK);
    if (decoded != NULL) {
        /* opaque, so read as RGB */
        CHECK(skarvel_picture_channels(decoded) == 3);
        CHECK(skarvel_picture_size(decoded) == (size_t)kWidth * kHeight * 3);
        /* Skips the pixel loop when the size check failed, so it never reads past a smaller
           buffer. */
        if (skarvel_picture_size(decoded) == (size_t)kWidth * kHeight * 3) {
            int i, most = 0;
            for (i = 0; i < kWidth * kHeight; ++i) {
                /* Decoded pixels take 3 bytes and source pixels 4, hence the 3*i and 4*i offsets;
                   only RGB is compared and alpha is ignored. */
                int d = largest_difference(skarvel_picture_pixels(decoded) + 3 * i, rgba + 4 * i, 3);
                most = d > most ? d : most;
            }
            /* BC3 is lossy, so each channel may be off by up to 24. */
            CHECK(most <= 24);
        }
    }
    skarvel_picture_free(decoded);

    /* one byte short */
    decoded = NULL;
    /* With 239 of 240 bytes the decode must fail as unreadable, leave decoded NULL, and say
       "fewer" in its message. */
    CHECK(skarvel_decode_blocks(blocks, size - 1, format, kWidth, kHeight, &decoded, &error) == SKARVEL_UNREADABLE);
    CHECK(decoded == NULL && skarvel_error_status(error) == SKARVEL_UNREADABLE &&
          strstr(skarvel_error_message(error), "fewer") != NULL);
    skarvel_bytes_free(blocks);
    skarvel_error_free(error);
}

static void dds_round_trip(const skarvel_picture* picture, const uint8_t* rgba, const char* folder)
{
    skarvel_error* error = NULL;
    skarvel_dds_options options;
    uint8_t* file = NULL;
    size_t size = 0;
    skarvel_picture* read = NULL;
    skarvel_image_facts facts;
    char path[1024];

    skarvel_dds_options_init(&options);
    /* The defaults must be dither on, keep_coverage -1 and no format name. */
    CHECK(options.dither == 1 && options.keep_coverage == -1 && options.format == NULL);
    options.format = "a8r8g8b8";
    options.mip_levels = 2;
    CHECK(skarvel_write_dds(picture, &options, &file, &size, &error) == SKARVEL_OK);
    /* magic, header, and two levels of 4 bytes a texel */
    CHECK(size == 128 + (size_t)kWidth * kHeight * 4 + (size_t)(kWidth / 2) * (kHeight / 2) * 4);
    CHECK(skarvel_read_image_memory(file, size, &read, &facts, &error) == SKARVEL_OK);
    if (read != NULL) {
        CHECK(facts.type == SKARVEL_FILE_DDS && facts.mip_levels == 2 && facts.bits_per_pixel == 32);
        /* The name was written in lower case but must come back in upper case. */
        CHECK(strcmp(facts.surface_format, "A8R8G8B8") == 0);
        CHECK(skarvel_picture_width(read) == kWidth && skarvel_picture_height(read) == kHeight);
        /* The alpha of 255 throughout makes the read picture RGB only. */
        CHECK(skarvel_picture_channels(read) == 3);
        /* uncompressed: exact */
        if (skarvel_picture_channels(read) == 3) {
            int i, differences = 0;
            for (i = 0; i < kWidth * kHeight; ++i) {
                /* Counts the pixels whose RGB bytes differ at all, since an uncompressed format
                   must reproduce them exactly. */
                differences += memcmp(skarvel_picture_pixels(read) + 3 * i, rgba + 4 * i, 3) != 0;
            }
            CHECK(differences == 0);
        }
    }
    skarvel_picture_free(read);
    skarvel_bytes_free(file);

    options.format = "BC7_UNORM_SRGB";
    /* With mip_levels 0 the read-back facts must show the five-level chain for 20 by 12. */
    options.mip_levels = 0;
    snprintf(path, sizeof path, "%s/c_api_test.dds", folder);
    CHECK(skarvel_write_dds_file(picture, path, &options, &error) == SKARVEL_OK);
    read = NULL;
    CHECK(skarvel_read_image(path, &read, &facts, &error) == SKARVEL_OK);
    if (read != NULL) {
        CHECK(strcmp(facts.surface_format, "BC7_UNORM_SRGB") == 0 && facts.dx10_header == 1);
        CHECK(facts.mip_levels == 5 && skarvel_picture_is_srgb(read) == 1);
        /* Compares only the RGB of the first pixel, allowing a difference of 8 for BC7. */
        CHECK(largest_difference(skarvel_picture_pixels(read), skarvel_picture_pixels(picture), 3) <= 8);
    }
    skarvel_picture_free(read);
    remove(path);

    /* contradictory options and unknown names come back with a sentence */
    options.format = "bc4";
    /* BC4 combined with sRGB must be refused with a message containing "srgb needs". */
    options.srgb = 1;
    CHECK(skarvel_write_dds(picture, &options, &file, &size, &error) == SKARVEL_INVALID_ARGUMENT);
    CHECK(strstr(skarvel_error_message(error), "srgb needs") != NULL);
    /* Resetting the options clears srgb, so the unknown name is the only thing left to fail on. */
    skarvel_dds_options_init(&options);
    options.format = "dxt9";
    CHECK(skarvel_write_dds_file(picture, path, &options, &error) == SKARVEL_INVALID_ARGUMENT);
    CHECK(strstr(skarvel_error_message(error), "unknown DDS format") != NULL);
    skarvel_error_free(error);
}

static void failures_reported(const char* folder)
{
    skarvel_error* error = NULL;
    skarvel_picture* picture = NULL;
    char path[1024];
    static const uint8_t not_a_picture[] = {'h', 'e', 'l', 'l', 'o'};
    skarvel_block_format format;

    /* a path longer than any fixed buffer would hold comes back whole in the message */
    snprintf(path, sizeof path, "%s/%0200d/%0200d/no such file.png", folder, 1, 2);
    /* NULL is passed for the facts, and the call must still report the failure. */
    CHECK(skarvel_read_image(path, &picture, NULL, &error) == SKARVEL_IO);
    CHECK(picture == NULL && skarvel_error_status(error) == SKARVEL_IO &&
          strstr(skarvel_error_message(error), path) != NULL);
    /* Five bytes of text are no known image format, and the message must mention BMP. */
    CHECK(skarvel_read_image_memory(not_a_picture, sizeof not_a_picture, &picture, NULL, &error) == SKARVEL_UNREADABLE);
    CHECK(strstr(skarvel_error_message(error), "not a BMP") != NULL);
    /* without an error record the status alone */
    CHECK(skarvel_read_image(path, &picture, NULL, NULL) == SKARVEL_IO);
    /* A width of 0 must be rejected as an invalid argument. */
    CHECK(skarvel_picture_create(0, 4, 4, NULL, 0, &picture, &error) == SKARVEL_INVALID_ARGUMENT);
    CHECK(skarvel_parse_block_format("bc6", &format, &error) == SKARVEL_INVALID_ARGUMENT);
    /* The message must repeat the rejected name. */
    CHECK(strstr(skarvel_error_message(error), "bc6") != NULL);
    CHECK(strcmp(skarvel_status_message(SKARVEL_IO), "the file system refused") == 0);
    skarvel_error_free(error);
}

/* Needs exactly one scratch folder argument and returns 2 without it; returns 1 when the picture
   cannot be made or any check fails, and 0 otherwise. */
int main(int argc, char** argv)
{
    uint8_t rgba[kWidth * kHeight * 4];
    skarvel_picture* picture = NULL;
    skarvel_error* error = NULL;

    if (argc != 2) {
        fprintf(stderr, "usage: %s SCRATCH_FOLDER\n", argv[0]);
        return 2;
    }
    /* The version string must be non-empty and contain a dot. */
    CHECK(strlen(skarvel_version()) > 0 && strchr(skarvel_version(), '.') != NULL);
    fill_pattern(rgba);
    CHECK(skarvel_picture_create(kWidth, kHeight, 4, rgba, 0, &picture, &error) == SKARVEL_OK);
    /* Every later part needs the picture, so without it the program exits at once. */
    if (picture == NULL) {
        fprintf(stderr, "no picture: %s\n", skarvel_error_message(error));
        return 1;
    }
    /* The picture must hold the given pixels byte for byte. */
    CHECK(memcmp(skarvel_picture_pixels(picture), rgba, sizeof rgba) == 0);
    blocks_round_trip(rgba);
    dds_round_trip(picture, rgba, argv[1]);
    failures_reported(argv[1]);
    skarvel_picture_free(picture);
    skarvel_error_free(error);
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("C API: every check passed\n");
    return 0;
}
