#pragma once
// The versions of the libraries behind the codecs, for the log's start-up
// entry.

#include <string>

namespace image {

// "libpng 1.6.39, libjpeg-turbo 2.1.5"
std::string codec_library_versions();

} // namespace image
