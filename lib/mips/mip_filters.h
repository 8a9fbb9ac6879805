#pragma once
// Resampling one level of floating-point texels (4 channels) to the next,
// with the filters a caller may choose. Each filter is a kernel stretched
// over the source texels that one texel of the smaller level covers, so it
// serves any pair of sizes, odd ones included.

#include <cstdint>
#include <vector>

// Filters that make each level from the one above it. Box is the 2x2 mean;
// the others weigh a wider neighbourhood and keep more detail: triangle
// (tent, radius 1 level texel), Kaiser-windowed sinc (radius 3, beta 4),
// Lanczos (radius 3), Mitchell-Netravali (B = C = 1/3, radius 2).
enum class DdsMipFilter : uint8_t { kUnchosen, kBox, kTriangle, kKaiser, kLanczos, kMitchell };

namespace mip_filters {

// The kernel's weight at distance x, in texels of the smaller level, and
// the distance beyond which it is 0.
double kernel(DdsMipFilter filter, double x);
double kernel_radius(DdsMipFilter filter);

// `source` is sw x sh texels of 4 floats; the result dw x dh. Weights are
// normalised; texels beyond the edge repeat the edge.
std::vector<float> resample(const std::vector<float>& source, int32_t sw, int32_t sh, int32_t dw, int32_t dh,
                            DdsMipFilter filter);

} // namespace mip_filters
