#include "ui/preview_decode.h"

#include <optional>

#include "decode/isolated_decode.h"

PreviewDecode decode_for_preview(const char* path)
{
    DecodeOutcome outcome = load_isolated(std::nullopt, path != nullptr ? path : "");
    if (!outcome.ok)
        return PreviewDecode{};
    return PreviewDecode{true, std::move(outcome.picture), outcome.facts};
}
