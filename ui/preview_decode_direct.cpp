#include "ui/preview_decode.h"

#include <IL/il.h>

// Used only where the isolated decoder is not built: the load runs in this
// process.
PreviewDecode decode_for_preview(const char* path)
{
    if (ilLoadImage(path) == IL_FALSE) {
        return PreviewDecode{};
    }
    return PreviewDecode{true, ilGetInteger(IL_NUM_MIPMAPS)};
}
