#pragma once
// The decoding helper's path for PSD files: our own reader of the merged
// picture, which DevIL 1.7.8 cannot read when the file has layers or 16
// bits and reads wrongly in greyscale and CMYK. Lab and multichannel files
// still go to DevIL.

#include "decode/decode_protocol.h"

namespace helper_psd {

// A PSD request whose file has a colour mode and depth our reader takes.
bool wanted(const decode::Request& request);

bool load(const decode::Request& request, decode::ReplyHeader& reply);

} // namespace helper_psd
