#pragma once
// Why a DDS export did not write its file, as a value: the export logs its
// own entries as it goes, and a caller that reports elsewhere (a terminal, a
// per-file summary) takes the reason from here instead of from the log.

#include <cstdint>
#include <string>

enum class DdsExportFailure : uint8_t {
    kNone,              // written
    kNotEightBit,       // the image could not be brought to 8 bits per channel
    kTooLarge,          // a side beyond the compressor's limit (width, height, limit)
    kBadBytesPerPixel,  // greyscale or palette pixels (bytes_per_pixel)
    kNotPowerOfTwo,     // DXT3 asked of sides that are not powers of two (width, height)
    kNoPixels,          // the image had no pixels
    kOutOfMemory,       // the working buffers could not be had
    kNotACubeStrip,     // a cube map asked of a picture that is not six square faces side by side
    kTooManyLevels,     // more mip-map levels asked for than the picture's chain has (levels, max_levels)
    kChainNotInSource,  // a chain taken from the source, which holds none to the right of the top level
    kCompressorRefused, // any other refusal of the compressor (detail: the library's reason; else code)
    kCannotCreate,      // the output could not be created (error_number)
    kWriteFailed,       // writing or replacing the output failed (error_number)
    kException,         // the export stopped on an exception (detail)
};

struct DdsExportResult {
    DdsExportFailure failure = DdsExportFailure::kNone;
    uint32_t width = 0;
    uint32_t height = 0;
    int bytes_per_pixel = 0;
    int limit = 0;        // kTooLarge: most pixels per side
    int code = 0;         // kCompressorRefused: the compressor's result
    int levels = 0;       // kTooManyLevels: the levels asked for
    int max_levels = 0;   // kTooManyLevels: the levels the chain has
    int error_number = 0; // kCannotCreate, kWriteFailed: errno
    std::string detail;   // kException: what it said, if anything; kCompressorRefused: the library's reason

    bool written() const { return failure == DdsExportFailure::kNone; }
};

// One phrase that says why, without the file's name: "greyscale or palette
// pixels (1 byte per pixel); DDS textures are made from 24- or 32-bit pixels".
std::string describe_dds_failure(const DdsExportResult& result);
