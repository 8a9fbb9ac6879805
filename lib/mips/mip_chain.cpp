/*
 * Makes each level of a chain from the one above it, in one of two ways. box_level takes 2x2 byte
 * means and splits the rows among workers. FloatChain keeps a float copy of the latest level, in
 * linear light when the colours are sRGB. Each next() call resamples that copy with the chosen
 * filter, optionally renormalises it, and returns bytes while keeping the floats for the following
 * call. Calls to next() therefore build on each other in order.
 */
#include "lib/mips/mip_chain.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "lib/mips/mip_filters.h"
#include "lib/base/parallel_for.h"
#include "lib/mips/source_pixels.h"

namespace mip_chain {
namespace {

// Levels under 64 rows are done on one worker.
constexpr int kParallelMinRows = 64;

double srgb_to_linear(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double v)
{
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

const std::array<float, 256>& linear_of_byte()
{
    // Built once on first use: entry v holds the linear value of sRGB byte v, rescaled to 0..255,
    // so the top level converts by lookup.
    static const std::array<float, 256> table = [] {
        std::array<float, 256> t{};
        for (int v = 0; v < 256; ++v) {
            t[static_cast<size_t>(v)] = static_cast<float>(255.0 * srgb_to_linear(v / 255.0));
        }
        return t;
    }();
    return table;
}

uint8_t to_byte(double v)
{
    // Rounds to nearest, then clamps: 255.6 becomes 255 and -0.4 becomes 0.
    return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

void renormalise(std::vector<float>& values)
{
    for (size_t i = 0; i < values.size(); i += 4) {
        double v[3];
        double length = 0.0;
        for (int c = 0; c < 3; ++c) {
            // Bytes map to -1..1 for the length and back afterwards: (255, 255, 128) has length
            // about 1.414 and becomes about (217.7, 217.7, 127.9).
            v[c] = values[i + c] * 2.0 / 255.0 - 1.0;
            length += v[c] * v[c];
        }
        length = std::sqrt(length);
        // A near-zero vector has no direction, so it is left as it is.
        if (length < 1e-6) {
            continue;
        }
        for (int c = 0; c < 3; ++c) {
            values[i + c] = static_cast<float>((v[c] / length + 1.0) * 255.0 / 2.0);
        }
    }
}

} // namespace

Level box_level(const Level& above, int workers)
{
    Level next;
    next.width = std::max<int32_t>(1, above.width / 2);
    next.height = std::max<int32_t>(1, above.height / 2);
    next.texels.resize(static_cast<size_t>(next.width) * next.height * 4);
    const size_t row_bytes = static_cast<size_t>(above.width) * 4;
    const int rows = static_cast<int>(next.height);
    parallel_for(rows, rows >= kParallelMinRows ? workers : 1, [&](int y, int) {
        // For a level one row high, both indices clamp to row 0, so the row is paired with itself.
        const int32_t upper = std::min<int32_t>(2 * y, above.height - 1);
        const int32_t lower = std::min<int32_t>(2 * y + 1, above.height - 1);
        source_pixels::box_filter_row(&above.texels[upper * row_bytes], &above.texels[lower * row_bytes], above.width,
                                      &next.texels[static_cast<size_t>(y) * next.width * 4]);
    });
    return next;
}

FloatChain::FloatChain(const Level& top, const FloatChainRules& chain_rules)
    : rules(chain_rules), width(top.width), height(top.height), values(top.texels.size())
{
    const auto& linear = linear_of_byte();
    for (size_t i = 0; i < top.texels.size(); ++i) {
        // Byte 3 of each texel is alpha and stays out of the sRGB conversion.
        const bool colour = i % 4 != 3;
        values[i] = rules.srgb && colour ? linear[top.texels[i]] : static_cast<float>(top.texels[i]);
    }
}

Level FloatChain::next()
{
    const int32_t next_width = std::max<int32_t>(1, width / 2);
    const int32_t next_height = std::max<int32_t>(1, height / 2);
    // values keeps the filter's unclamped output, so the next level is filtered from it rather
    // than from rounded bytes.
    values = mip_filters::resample(values, width, height, next_width, next_height, rules.filter);
    width = next_width;
    height = next_height;
    if (rules.renormalise) {
        renormalise(values);
    }
    Level level;
    level.width = width;
    level.height = height;
    level.texels.resize(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        const bool colour = i % 4 != 3;
        // Clamping applies only to the returned bytes; filters with negative lobes can push values
        // outside 0..255.
        const double v = std::clamp(static_cast<double>(values[i]), 0.0, 255.0);
        level.texels[i] = rules.srgb && colour ? to_byte(255.0 * linear_to_srgb(v / 255.0)) : to_byte(v);
    }
    return level;
}

} // namespace mip_chain
