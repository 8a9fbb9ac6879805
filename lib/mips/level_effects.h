#pragma once
// What is done to a level after it is made and before it is encoded: the
// alpha threshold, the border ring (cleared alpha or painted colour), the
// fade of lower levels toward a colour, and alpha-test coverage.

#include <cstdint>
#include <optional>

#include "lib/mips/mip_chain.h"

namespace level_effects {

struct Effects {
    bool threshold = false; // alpha below 127 becomes 0, any other 255
    bool clear_border_alpha = false;
    bool paint_border = false;
    uint8_t border[3] = {0, 0, 0}; // blue, green, red
    bool fade = false;
    bool fade_two_channels = false; // second and third byte scaled toward 0 instead
    bool fade_alpha = false;
    uint8_t fade_colour[4] = {0, 0, 0, 0}; // blue, green, red, alpha
    double fade_share = 0.0;               // of one level; it compounds down the chain
    std::optional<int> coverage_reference;

    bool any() const
    {
        return threshold || clear_border_alpha || paint_border || fade || coverage_reference.has_value();
    }
};

// Share of texels whose alpha is above `reference`.
double alpha_coverage(const mip_chain::Level& level, int reference);

// The top level: threshold and border.
void apply_to_top(mip_chain::Level& level, const Effects& effects);

// Level `index` (1 or more) of the chain: coverage scaled to
// `top_coverage`, fade, threshold (so that alpha ends 0 or 255), border.
void apply_to_lower(mip_chain::Level& level, int index, const Effects& effects, double top_coverage);

} // namespace level_effects
