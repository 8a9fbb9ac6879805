#pragma once
// The conversion of one file: decode the input in the helper process into a
// picture, then write it in the output format (encoded in a child process),
// replacing an earlier output only once the new one is complete.
// Everything it needs comes in the request; nothing is read from the
// dialogs or the settings. The DDS export writes its own notes to app_log
// (its once-per-run explanations are run state); every other entry about the
// file is the caller's, written from the outcome.

#include <cstdint>
#include <functional>
#include <string>

#include "convert/file_outcome.h"
#include "dds_export/compress_dds.h"
#include "decode/isolated_decode.h"

struct ConvertOptions {
    // The JPEG quality, 0 to 99, as the settings file keeps it (the desktop
    // program's default is 99, shown to the user as 100%).
    int jpeg_quality = 99;
    DdsOptions dds;
    int decode_timeout_ms = kDefaultDecodeTimeoutMs;
    uint64_t decode_memory_bytes = kDefaultDecodeMemoryBytes;
};

struct ConvertRequest {
    std::string input_path;
    int input_format = 0; // filter index, 1 to 6
    std::string output_path;
    int output_format = 0;
    ConvertOptions options;
};

// Moments a caller may mark in its own log, in this order; each is reached
// only when the steps before it succeeded.
struct ConvertHooks {
    std::function<void()> decoding; // the input's path is usable; the decoder starts
    // The file holds several pictures (a cube map, an array, a volume) and
    // the first face or slice was taken.
    std::function<void(image::Layout)> first_picture_taken;
    std::function<void()> decoded; // the picture is decoded
    std::function<void()> saving;  // the output's path is usable; the save starts
};

FileOutcome convert_file(const ConvertRequest& request, const ConvertHooks& hooks = {});

// The JPEG quality for a number given as the desktop program takes it on
// its command line: N (1 to 100) sets N - 1, kept within the settings'
// range.
int jpeg_quality_from_percent(int percent);
