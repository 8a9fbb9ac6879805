/* Encodes a picture's pixels as raw BC1 blocks, decodes them again, and
 * writes the picture as a DXT1 DDS file without mip-maps.
 *   blocks_example INPUT OUTPUT.dds */
#include <stdio.h>

#include <skarvel/skarvel.h>

/* Reads a picture, refuses any that is not 8-bit, encodes its pixels as raw BC1 blocks and decodes
   them back to report the block size and channel count, then writes the original picture as a
   single-level DXT1 DDS file. Each exit path frees whatever was allocated before it. */
int main(int argc, char** argv)
{
    skarvel_error* error = NULL;
    skarvel_picture* picture = NULL;
    skarvel_picture* decoded = NULL;
    skarvel_dds_options options;
    uint8_t* blocks = NULL;
    size_t size = 0;
    uint32_t width, height;
    skarvel_status status;

    if (argc != 3) {
        fprintf(stderr, "usage: %s INPUT OUTPUT.dds\n", argv[0]);
        return 2;
    }
    if (skarvel_read_image(argv[1], &picture, NULL, &error) != SKARVEL_OK ||
        skarvel_picture_sample_type(picture) != SKARVEL_U8) {
        /* A missing picture means the read failed and `error` holds why; otherwise the picture
           loaded but its samples are not 8-bit. */
        fprintf(stderr, "%s\n", picture == NULL ? skarvel_error_message(error) : "not an 8-bit picture");
        skarvel_picture_free(picture);
        skarvel_error_free(error);
        return 1;
    }
    width = skarvel_picture_width(picture);
    height = skarvel_picture_height(picture);
    /* The decode runs only when encoding succeeded, so one error path serves both steps. */
    if (skarvel_encode_blocks(skarvel_picture_pixels(picture), width, height, skarvel_picture_channels(picture), 0,
                              SKARVEL_BC1, SKARVEL_EFFORT_NORMAL, 0, &blocks, &size, &error) != SKARVEL_OK ||
        skarvel_decode_blocks(blocks, size, SKARVEL_BC1, width, height, &decoded, &error) != SKARVEL_OK) {
        fprintf(stderr, "%s\n", skarvel_error_message(error));
        skarvel_bytes_free(blocks);
        skarvel_picture_free(picture);
        skarvel_error_free(error);
        return 1;
    }
    printf("%ux%u: %zu bytes of BC1 blocks, decoded to %u channels\n", width, height, size,
           skarvel_picture_channels(decoded));

    skarvel_dds_options_init(&options);
    options.format = "dxt1";
    options.mip_levels = 1;
    /* The original picture is written, not the decoded one. */
    status = skarvel_write_dds_file(picture, argv[2], &options, &error);
    if (status != SKARVEL_OK) {
        fprintf(stderr, "%s\n", skarvel_error_message(error));
    }
    skarvel_bytes_free(blocks);
    skarvel_picture_free(decoded);
    skarvel_picture_free(picture);
    skarvel_error_free(error);
    /* Exits 0 on success, 1 on any failure; usage errors returned 2 earlier. */
    return status == SKARVEL_OK ? 0 : 1;
}
