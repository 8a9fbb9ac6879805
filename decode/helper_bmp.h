#pragma once
// The decoding helper's path for the BMP headers DevIL 1.7.8 refuses (V2 to
// V5, which ImageMagick, GIMP and Windows tools write): our own reader, its
// pixels put into the bound DevIL image. Every other BMP still goes to DevIL.

#include "decode/decode_protocol.h"

namespace helper_bmp {

// A BMP request whose file starts with one of those headers.
bool wanted(const decode::Request& request);

bool load(const decode::Request& request, decode::ReplyHeader& reply);

} // namespace helper_bmp
