#pragma once
// Why a DDS file could not be read; apart from the reader so that the
// format tables can report without depending on it.

#include <cstdint>

namespace dds_reader {

enum class Error : uint8_t {
    None,
    NotDds,            // no "DDS " magic
    TruncatedHeader,   // shorter than its header(s)
    BadHeaderSize,     // the header's size fields are not 124 and 32
    ZeroSize,          // width, height, depth or array size of zero
    TooLarge,          // beyond the sides and pixel count we accept
    BadMipCount,       // more levels than the largest side allows
    BadLayout,         // a resource dimension or cube flag that makes no sense
    UnsupportedFourCC, // a FourCC we do not decode
    UnsupportedMasks,  // a mask-described format we do not decode
    UnsupportedDxgi,   // a DXGI format we do not decode
    TruncatedData,     // the first picture's bytes run past the end
};

// A phrase for people and logs: "the file ends before its first picture".
const char* error_text(Error error);

} // namespace dds_reader
