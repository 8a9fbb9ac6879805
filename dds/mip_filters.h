#pragma once
// Resampling one level of floating-point texels (4 channels) to the next,
// with the filters a caller may choose. Each filter is a kernel stretched
// over the source texels that one texel of the smaller level covers, so it
// serves any pair of sizes, odd ones included.

#include <cstdint>
#include <vector>

#include "dds/dds_options.h"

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
