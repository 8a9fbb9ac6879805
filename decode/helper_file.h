#pragma once
// Reading a whole input file in the decoding helper, for our own readers.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "decode/decode_protocol.h"

namespace helper_file {

// The file's bytes; nullopt when it cannot be opened or read.
std::optional<std::vector<uint8_t>> read_all(const std::string& path);

// The path's extension, lower case, without the dot ("" when none).
std::string lower_extension(const std::string& path);

// Puts top-down RGBA rows into the bound DevIL image, turned to the origin
// the request asks for (DevIL's IL_ORIGIN_SET rules). Without `keep_alpha`
// the image is RGB, as DevIL loads pictures that have no alpha.
bool bind_rgba(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool keep_alpha, bool origin_set,
               uint32_t origin_mode);

// The same for 16-bit samples (host byte order), as DevIL's IL_UNSIGNED_SHORT.
bool bind_rgba16(std::vector<uint8_t>& rgba, uint32_t width, uint32_t height, bool keep_alpha, bool origin_set,
                 uint32_t origin_mode);

// Some texel is not fully opaque.
bool alpha_used(const std::vector<uint8_t>& rgba);

// A reader's ways of failing, written into the reply; each returns false,
// the load's result.
bool cannot_open(decode::ReplyHeader& reply);
bool reader_failed(decode::ReplyHeader& reply, uint32_t reader_error);
bool out_of_memory(decode::ReplyHeader& reply);

} // namespace helper_file
