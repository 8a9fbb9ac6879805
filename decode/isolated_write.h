#pragma once
// Encoding in a child process. The picture is already in this process, so
// the child is a fork that shares it: it runs the encoder, writes the bytes
// to the open output file and reports how it went through a pipe. An
// encoder's crash or hang then fails that file alone, in the desktop
// program and in a one-job batch too.

#include <functional>
#include <string>

#include "lib/image/picture.h"

struct IsolatedWrite {
    bool ok = false;
    // Why not: the encoder's own reason, "crashed", "timed out", or a write
    // error ("could not write the file") with error_number set.
    std::string reason;
    int error_number = 0;
};

// Runs `encode` in a child process and writes what it makes to `fd` (an
// empty file open for writing). Waits at most `timeout_ms`.
IsolatedWrite write_isolated(const std::function<image::WriteResult()>& encode, int fd, int timeout_ms);

constexpr int kDefaultEncodeTimeoutMs = 60000;
