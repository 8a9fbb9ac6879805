#pragma once
// Decoding in a helper process. DevIL 1.7.8 crashes, hangs or allocates
// gigabytes on some malformed files; each load therefore runs in the helper
// program skarvel-decode under a time limit and an address-space limit, and
// only the decoded pixels come back into the image bound in this process.
// A crash, a hang or an exceeded limit is then a failed load of one file.
//
// DevIL is not thread-safe: call these from the thread that owns DevIL.

#include <cstdint>
#include <string>

#include "decode/decode_protocol.h"

struct DecodeOutcome {
    bool ok = false;
    // Why the load failed, a short lower-case phrase for the log: "crashed",
    // "timed out", "too large", "not a valid image", "left an error behind",
    // "could not be opened", "not a supported format", "could not start the
    // decoder", "sent a corrupt reply", or the DDS reader's own reason ("the
    // file ends before its first picture", ...).
    std::string reason;
    int mipmaps = 0; // IL_NUM_MIPMAPS as the helper saw it
    // The picture is the first face or slice of a cube map, array or volume.
    decode::SourceLayout layout = decode::SourceLayout::Single;
    bool srgb = false; // the file marks its colours as sRGB
};

// Decodes `path` as DevIL type `il_type` (IL_TYPE_UNKNOWN: by extension, as
// ilLoadImage does) under the library's current origin settings
// (IL_ORIGIN_SET and the mode last given to ilOriginFunc), then puts the
// pixels, the palette and the origin into the currently bound DevIL image.
// On failure the bound image is left as it was.
DecodeOutcome load_isolated(uint32_t il_type, const char* path);

// What was taken from a file of several pictures, for the log: "the first
// face of the cube map"; null for a file of one picture.
const char* first_picture_taken(decode::SourceLayout layout);

// Defaults: 20 seconds and 2 GiB, enough for a 16384 x 16384 RGBA picture
// with the copies the decoders make of it.
constexpr int kDefaultDecodeTimeoutMs = 20000;
constexpr uint64_t kDefaultDecodeMemoryBytes = uint64_t{2} << 30;
void set_decode_limits(int timeout_ms, uint64_t memory_bytes);
int decode_timeout_ms();
uint64_t decode_memory_bytes();

// Default: skarvel-decode beside the running program (/proc/self/exe), else
// where the installation puts it (lib/skarvel/ beside the program's bin/), or
// the one in the build tree when the program runs from elsewhere.
void set_decoder_program(std::string path);
std::string decoder_program();
