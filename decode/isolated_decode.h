#pragma once
// Decoding in a helper process. A reader that crashes, hangs or allocates
// without end on a malformed file must cost that file alone: each load runs
// in the helper program skarvel-decode under a time limit and an
// address-space limit, and only the decoded picture comes back.

#include <cstdint>
#include <optional>
#include <string>

#include "lib/image/file_type.h"
#include "lib/image/picture.h"

struct DecodeOutcome {
    bool ok = false;
    // Why the load failed, a short lower-case phrase for the log: "crashed",
    // "timed out", "too large", "could not be opened", "not a supported
    // format", "could not start the decoder", "sent a corrupt reply", or the
    // reader's own reason ("the file ends inside its pixels", ...).
    std::string reason;
    image::Picture picture;
    image::FileFacts facts;
};

// Decodes `path` with the reader of `type`; without one, by the file's
// extension (as the preview and `info` look at files), else its first bytes.
DecodeOutcome load_isolated(std::optional<image::FileType> type, const std::string& path);

// What was taken from a file of several pictures, for the log: "the first
// face of the cube map"; null for a file of one picture.
const char* first_picture_taken(image::Layout layout);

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
