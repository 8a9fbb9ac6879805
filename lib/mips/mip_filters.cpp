/*
 * Resamples a 4-channel float image to another size with a separable filter. taps_for works out
 * once per axis, using kernel and kernel_radius, the first source index and the normalised weights
 * for each destination texel. resample applies the horizontal taps to every source row, giving the
 * new width at the old height, then applies the vertical taps to that. Source indices outside the
 * image are clamped to the edge.
 */
#include "lib/mips/mip_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mip_filters {
namespace {

double sinc(double x)
{
    // The limit at 0 is 1; the small-x test avoids dividing 0 by 0.
    if (std::abs(x) < 1e-9) {
        return 1.0;
    }
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

// Modified Bessel function of the first kind, order 0, by its series.
double bessel_i0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    // Sums 29 terms of ((x/2)^k / k!)^2, each term being the last one times (x / 2k)^2.
    for (int k = 1; k < 30; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double kKaiserBeta = 4.0;

double mitchell(double x)
{
    constexpr double b = 1.0 / 3.0;
    constexpr double c = 1.0 / 3.0;
    // The kernel is symmetric, so only |x| is evaluated; from 2 on it is 0.
    x = std::abs(x);
    if (x < 1.0) {
        return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6.0;
    }
    if (x < 2.0) {
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6.0;
    }
    return 0.0;
}

struct Tap {
    int32_t first;
    std::vector<float> weights;
};

// For every texel of the smaller side, the source texels it draws from.
std::vector<Tap> taps_for(int32_t source, int32_t dest, DdsMipFilter filter)
{
    const double scale = static_cast<double>(source) / dest;
    // When shrinking, the kernel is widened by the scale so it spans every source texel under one
    // destination texel; when enlarging, it keeps its own radius.
    const double reach = kernel_radius(filter) * std::max(1.0, scale);
    std::vector<Tap> taps(static_cast<size_t>(dest));
    for (int32_t i = 0; i < dest; ++i) {
        // Maps destination texel centres into source coordinates: shrinking 8 to 4, texel 0
        // centres at 0.5, between source texels 0 and 1.
        const double centre = (i + 0.5) * scale - 0.5;
        const auto first = static_cast<int32_t>(std::ceil(centre - reach));
        const auto last = static_cast<int32_t>(std::floor(centre + reach));
        Tap& tap = taps[static_cast<size_t>(i)];
        tap.first = first;
        double total = 0.0;
        for (int32_t j = first; j <= last; ++j) {
            // Triangle from 8 to 4: reach 2, so texel 0 takes sources -1..2 at distances -0.75,
            // -0.25, 0.25, 0.75, with weights 0.25, 0.75, 0.75, 0.25.
            const double w = kernel(filter, (j - centre) / std::max(1.0, scale));
            tap.weights.push_back(static_cast<float>(w));
            total += w;
        }
        for (float& w : tap.weights) {
            // Weights are made to sum to 1 so flat areas stay flat: the triangle example gives
            // 0.125, 0.375, 0.375, 0.125; a box from 5 to 2 gives texel 0 (centre 0.75) weights 1,
            // 1, 0.5, which become 0.4, 0.4, 0.2.
            w = static_cast<float>(w / total);
        }
    }
    return taps;
}

} // namespace

double kernel_radius(DdsMipFilter filter)
{
    switch (filter) {
    case DdsMipFilter::kTriangle: return 1.0;
    case DdsMipFilter::kKaiser:
    case DdsMipFilter::kLanczos: return 3.0;
    case DdsMipFilter::kMitchell: return 2.0;
    // The box, kUnchosen and any unlisted value take radius 0.5.
    default: return 0.5;
    }
}

double kernel(DdsMipFilter filter, double x)
{
    const double r = kernel_radius(filter);
    if (std::abs(x) > r) {
        return 0.0;
    }
    switch (filter) {
    case DdsMipFilter::kTriangle: return 1.0 - std::abs(x);
    case DdsMipFilter::kKaiser: {
        const double t = x / r;
        // Sinc tapered by a Kaiser window; the ratio of Bessel values is 1 at x = 0 and falls to 1
        // / I0(4) at the radius.
        return sinc(x) * bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - t * t))) / bessel_i0(kKaiserBeta);
    }
    case DdsMipFilter::kLanczos: return sinc(x) * sinc(x / r);
    case DdsMipFilter::kMitchell: return mitchell(x);
    // At exactly 0.5 the weight is 0.5, so a source texel straddling two destination texels is
    // split between them.
    default: return std::abs(x) < 0.5 ? 1.0 : 0.5; // the box; its edges shared halfway
    }
}

std::vector<float> resample(const std::vector<float>& source, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                            DdsMipFilter filter)
{
    const std::vector<Tap> across = taps_for(sw, dw, filter);
    const std::vector<Tap> down = taps_for(sh, dh, filter);
    // wide holds the horizontal pass: dw texels across, sh rows.
    std::vector<float> wide(static_cast<size_t>(dw) * sh * 4);
    for (int32_t y = 0; y < sh; ++y) {
        const float* row = &source[static_cast<size_t>(y) * sw * 4];
        for (int32_t x = 0; x < dw; ++x) {
            const Tap& tap = across[static_cast<size_t>(x)];
            float sum[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < tap.weights.size(); ++k) {
                // Indices before 0 or past the last texel repeat the edge texel.
                const int32_t j = std::clamp<int32_t>(tap.first + static_cast<int32_t>(k), 0, sw - 1);
                for (int c = 0; c < 4; ++c) {
                    sum[c] += tap.weights[k] * row[4 * j + c];
                }
            }
            std::copy(sum, sum + 4, &wide[(static_cast<size_t>(y) * dw + x) * 4]);
        }
    }
    // Zero-initialised, so the vertical pass can accumulate with +=.
    std::vector<float> out(static_cast<size_t>(dw) * dh * 4);
    for (int32_t y = 0; y < dh; ++y) {
        const Tap& tap = down[static_cast<size_t>(y)];
        float* dst = &out[static_cast<size_t>(y) * dw * 4];
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            const int32_t j = std::clamp<int32_t>(tap.first + static_cast<int32_t>(k), 0, sh - 1);
            const float* row = &wide[static_cast<size_t>(j) * dw * 4];
            const float w = tap.weights[k];
            for (int32_t i = 0; i < dw * 4; ++i) {
                dst[i] += w * row[i];
            }
        }
    }
    return out;
}

} // namespace mip_filters
