#pragma once
// The decoding helper's DDS path: our own reader instead of DevIL's, whose
// loader crashes on small malformed files and flips rows depending on
// earlier loads. The pixels go into the bound DevIL image like any load.

#include "decode/decode_protocol.h"

namespace helper_dds {

// The request is for a DDS file: asked for as DDS, or by extension.
bool wanted(const decode::Request& request);

// Reads the file into the bound image under the request's origin rules.
// Fills the reply's reader fields; true when the image is ready to send.
bool load(const decode::Request& request, decode::ReplyHeader& reply);

} // namespace helper_dds
