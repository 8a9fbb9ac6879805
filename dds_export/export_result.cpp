#include "dds_export/export_result.h"

#include <cstring>

namespace {

std::string size_text(const DdsExportResult& result)
{
    return std::to_string(result.width) + "x" + std::to_string(result.height);
}

std::string error_text(int error_number)
{
    return error_number != 0 ? std::string(std::strerror(error_number)) : std::string("unknown error");
}

} // namespace

std::string describe_dds_failure(const DdsExportResult& result)
{
    switch (result.failure) {
    case DdsExportFailure::kNone: return "written";
    case DdsExportFailure::kNotEightBit: return "cannot bring the pixels to 8 bits per channel";
    case DdsExportFailure::kTooLarge:
        return "too large for a DDS texture (" + size_text(result) + " pixels, at most " +
               std::to_string(result.limit) + " per side)";
    case DdsExportFailure::kBadBytesPerPixel:
        return "greyscale or palette pixels (" + std::to_string(result.bytes_per_pixel) +
               (result.bytes_per_pixel == 1 ? " byte" : " bytes") +
               " per pixel); DDS textures are made from 24- or 32-bit pixels";
    case DdsExportFailure::kNotPowerOfTwo:
        return "DXT3 textures need sides that are powers of 2, and the picture is " + size_text(result);
    case DdsExportFailure::kNoPixels: return "the picture has no pixels";
    case DdsExportFailure::kOutOfMemory: return "not enough memory to compress it";
    case DdsExportFailure::kNotACubeStrip:
        return "a cube map needs six square faces side by side, and the picture is " + size_text(result);
    case DdsExportFailure::kTooManyLevels:
        return "the picture's mip-map chain has " + std::to_string(result.max_levels) + " levels, not " +
               std::to_string(result.levels);
    case DdsExportFailure::kChainNotInSource: return "the picture holds no mip-map chain to the right of its top level";
    case DdsExportFailure::kCompressorRefused:
        return result.detail.empty() ? "the texture compressor refused it (code " + std::to_string(result.code) + ")"
                                     : "the texture compressor refused it: " + result.detail;
    case DdsExportFailure::kCannotCreate: return "cannot create the output: " + error_text(result.error_number);
    case DdsExportFailure::kWriteFailed: return "cannot write the output: " + error_text(result.error_number);
    case DdsExportFailure::kException:
        return result.detail.empty() ? std::string("the DDS export stopped unexpectedly")
                                     : "the DDS export stopped: " + result.detail;
    }
    return "the DDS export failed";
}
