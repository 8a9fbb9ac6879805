#pragma once
// The image library's load of a previewed file. A malformed file must never
// take the dialog down, so the load runs where a crash cannot reach us and
// the pixels land in the image bound in this process.

struct PreviewDecode {
    bool ok = false;
    int mipmaps = 0;
};

PreviewDecode decode_for_preview(const char* path);
