/*
 * Builds one line of text naming the PNG and JPEG libraries with their versions.
 */
#include "lib/image/versions.h"

#include <png.h>

#include <cstdio>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace image {

std::string codec_library_versions()
{
    std::string versions = std::string("libpng ") + png_get_libpng_ver(nullptr);
#ifdef LIBJPEG_TURBO_VERSION
#define SKARVEL_TEXT(x) #x
// Two macro levels let LIBJPEG_TURBO_VERSION expand to its number before it becomes text.
#define SKARVEL_VERSION_TEXT(x) SKARVEL_TEXT(x)
    versions += ", libjpeg-turbo " SKARVEL_VERSION_TEXT(LIBJPEG_TURBO_VERSION);
#else
    versions += ", libjpeg " + std::to_string(JPEG_LIB_VERSION);
#endif
    return versions;
}

} // namespace image
