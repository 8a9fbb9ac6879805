/*
 * Maps each reader Error to a short English phrase for people and logs. The texts are string
 * literals, so they live for the whole program and the caller must not free them.
 */
#include "lib/dds/dds_reader_error.h"

namespace dds_reader {

const char* error_text(Error error)
{
    // Every enumerator has its own case and returns from inside the switch.
    switch (error) {
    case Error::None: return "no error";
    case Error::NotDds: return "not a DDS file";
    case Error::TruncatedHeader: return "the file ends inside its header";
    case Error::BadHeaderSize: return "the header gives a wrong size for itself";
    case Error::ZeroSize: return "the header gives a size of zero";
    case Error::TooLarge: return "the picture is larger than 65536 pixels a side or 256 megapixels";
    case Error::BadMipCount: return "the header gives more mip-map levels than the size allows";
    case Error::BadLayout: return "the header describes an impossible cube, array or volume";
    case Error::UnsupportedFourCC: return "the FourCC names a format this reader does not decode";
    case Error::UnsupportedMasks: return "the pixel format's masks describe no format this reader decodes";
    case Error::UnsupportedDxgi: return "the DXGI format is one this reader does not decode";
    case Error::TruncatedData: return "the file ends before its first picture";
    }
    // Reached only for a value outside the enumeration, such as an out-of-range integer cast to
    // Error.
    return "unknown error";
}

} // namespace dds_reader
