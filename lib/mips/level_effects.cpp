/*
 * Alters one mip level's 4-byte texels in place, between the level being made and being encoded.
 * apply_to_top runs the alpha threshold and then the border ring on the top level. apply_to_lower
 * runs, in order, the coverage search toward top_coverage, the fade, the threshold and the border.
 * So the threshold sees faded and rescaled alpha, and the border is written last, over every other
 * effect. alpha_coverage measures at scale 1 the same share that the coverage search aims at.
 */
#include "lib/mips/level_effects.h"

#include <algorithm>
#include <cmath>

namespace level_effects {
namespace {

using mip_chain::Level;

// Alpha of 126 or less becomes 0, and 127 or more becomes 255.
constexpr int kAlphaThreshold = 127;

void threshold_alpha(Level& level)
{
    // Starts at byte 3 and steps by 4, so only the alpha byte of each texel is touched.
    for (size_t i = 3; i < level.texels.size(); i += 4) {
        level.texels[i] = level.texels[i] < kAlphaThreshold ? 0 : 255;
    }
}

bool on_border(const Level& level, int32_t x, int32_t y)
{
    return x == 0 || y == 0 || x == level.width - 1 || y == level.height - 1;
}

void treat_border(Level& level, const Effects& effects)
{
    if (!effects.clear_border_alpha && !effects.paint_border) {
        return;
    }
    for (int32_t y = 0; y < level.height; ++y) {
        for (int32_t x = 0; x < level.width; ++x) {
            if (!on_border(level, x, y)) {
                // Interior texels are skipped by jumping to width - 2, so the loop's increment
                // lands on the right-edge texel; at widths 1 and 2 every texel is on the border
                // and the jump never happens.
                x = level.width - 2; // to the right edge
                continue;
            }
            uint8_t* t = &level.texels[(static_cast<size_t>(y) * level.width + x) * 4];
            if (effects.paint_border) {
                std::copy(effects.border, effects.border + 3, t);
            }
            if (effects.clear_border_alpha) {
                t[3] = 0;
            }
        }
    }
}

uint8_t blend(uint8_t value, uint8_t toward, double share)
{
    // A linear mix rounded to nearest: value 200 toward 0 with share 0.25 gives 150.
    return static_cast<uint8_t>(std::lround(value * (1.0 - share) + toward * share));
}

void fade(Level& level, int index, const Effects& effects)
{
    // Each level is made from the one above, already faded: the share
    // compounds, 1 - (1 - f)^index.
    const double share = 1.0 - std::pow(1.0 - effects.fade_share, index);
    // With fade_share 0.5, level 1 is blended by 0.5 and level 2 by 0.75.
    for (size_t i = 0; i < level.texels.size(); i += 4) {
        uint8_t* t = &level.texels[i];
        // fade_two_channels replaces the colour fade: bytes 1 and 2 go toward 0, and byte 0 is
        // left as it is.
        if (effects.fade_two_channels) {
            t[1] = blend(t[1], 0, share);
            t[2] = blend(t[2], 0, share);
        } else {
            for (int c = 0; c < 3; ++c) {
                t[c] = blend(t[c], effects.fade_colour[c], share);
            }
        }
        if (effects.fade_alpha) {
            t[3] = blend(t[3], effects.fade_colour[3], share);
        }
    }
}

// Counted as it will be stored, so that rounding cannot undo the search.
int scaled_alpha(uint8_t alpha, double scale)
{
    // Capped at 255, so large scales saturate instead of wrapping: alpha 100 at scale 3 stores
    // 255.
    return static_cast<int>(std::min(255.0, std::round(alpha * scale)));
}

double coverage_scaled(const Level& level, int reference, double scale)
{
    size_t above = 0;
    for (size_t i = 3; i < level.texels.size(); i += 4) {
        above += scaled_alpha(level.texels[i], scale) > reference ? 1 : 0;
    }
    // Returns a share from 0 to 1: 3 of 4 texels above the reference gives 0.75.
    return static_cast<double>(above) / static_cast<double>(level.texels.size() / 4);
}

// The alpha scale whose coverage comes nearest the target, by bisection:
// coverage only grows with the scale.
void keep_coverage(Level& level, int reference, double target)
{
    double low = 0.0;
    double high = 64.0;
    // 24 halvings narrow the 0 to 64 interval to about 64 / 2^24, roughly 4e-6, between low and
    // high.
    for (int step = 0; step < 24; ++step) {
        const double middle = (low + high) / 2;
        if (coverage_scaled(level, reference, middle) < target) {
            low = middle;
        } else {
            high = middle;
        }
    }
    // Whichever end of the final interval gives coverage nearer the target is kept.
    const double scale = std::abs(coverage_scaled(level, reference, low) - target) <
                                 std::abs(coverage_scaled(level, reference, high) - target)
                             ? low
                             : high;
    // Each alpha is rewritten with the same rounding and cap the search counted, so the stored
    // coverage is the one the chosen end gave.
    for (size_t i = 3; i < level.texels.size(); i += 4) {
        level.texels[i] = static_cast<uint8_t>(scaled_alpha(level.texels[i], scale));
    }
}

} // namespace

double alpha_coverage(const Level& level, int reference)
{
    return coverage_scaled(level, reference, 1.0);
}

void apply_to_top(Level& level, const Effects& effects)
{
    if (effects.threshold) {
        threshold_alpha(level);
    }
    treat_border(level, effects);
}

void apply_to_lower(Level& level, int index, const Effects& effects, double top_coverage)
{
    if (effects.coverage_reference) {
        // Coverage is matched before the fade and threshold, so those then work on the rescaled
        // alpha.
        keep_coverage(level, *effects.coverage_reference, top_coverage);
    }
    if (effects.fade) {
        fade(level, index, effects);
    }
    if (effects.threshold) {
        threshold_alpha(level);
    }
    treat_border(level, effects);
}

} // namespace level_effects
