#pragma once
// The decoding of a previewed file. A malformed file must never take the
// dialog down, so the load runs in the decoding helper, where a crash cannot
// reach us.

#include "lib/image/picture.h"

struct PreviewDecode {
    bool ok = false;
    image::Picture picture;
    image::FileFacts facts;
};

PreviewDecode decode_for_preview(const char* path);
