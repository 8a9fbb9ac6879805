#pragma once
// The decoding helper's path for CMYK and YCCK JPEG files, which DevIL 1.7.8
// reads with the black ink as alpha: libjpeg decodes them and the RGB
// picture goes into the bound DevIL image. Every other JPEG goes to DevIL.

#include "decode/decode_protocol.h"

namespace helper_jpeg {

// A JPEG request whose file has four components.
bool wanted(const decode::Request& request);

bool load(const decode::Request& request, decode::ReplyHeader& reply);

} // namespace helper_jpeg
