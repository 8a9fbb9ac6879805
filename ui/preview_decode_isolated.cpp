#include "ui/preview_decode.h"

#include <IL/il.h>

#include "decode/isolated_decode.h"

PreviewDecode decode_for_preview(const char* path)
{
    const DecodeOutcome outcome = load_isolated(IL_TYPE_UNKNOWN, path);
    return PreviewDecode{outcome.ok, outcome.ok ? outcome.mipmaps : 0};
}
