#pragma once
// The fixed data of the BC7 format (Khronos Data Format,
// section "BC7"; Microsoft's "BC7 format" page): the eight modes' layouts,
// the partition tables of two and three subsets, the anchor texels and the
// interpolation weights.

#include <cstdint>

#include "lib/base/isa_namespace.h"

namespace bc7 {

constexpr int kBlockBytes = 16;
constexpr int kBlockTexels = 16;

// One mode's layout, in the order its fields follow each other in the block.
struct ModeInfo {
    uint8_t subsets;        // 1 to 3
    uint8_t partition_bits; // 0, 4 or 6
    uint8_t rotation_bits;  // 2 in modes 4 and 5
    uint8_t selection_bits; // 1 in mode 4 (which index set serves colour)
    uint8_t colour_bits;    // per colour channel of each endpoint
    uint8_t alpha_bits;     // 0 where alpha is not stored (it decodes as 255)
    uint8_t endpoint_pbits; // 1: one p-bit per endpoint
    uint8_t shared_pbits;   // 1: one p-bit per subset, shared by its two endpoints
    uint8_t index_bits;     // the primary index set
    uint8_t index2_bits;    // the secondary index set (modes 4 and 5), else 0
};

extern const ModeInfo kModes[8];

// Which subset texel t (row by row) belongs to in the given partition of a
// mode with `subsets` subsets (1, 2 or 3); partition < 64.
extern const uint8_t kPartition[4][64][16]; // [subsets][partition][texel]; row 0 unused

// The anchor texel of each subset: subset 0's is texel 0.
extern const uint8_t kAnchor2[64];  // second subset of two
extern const uint8_t kAnchor3a[64]; // second subset of three
extern const uint8_t kAnchor3b[64]; // third subset of three

inline namespace SKARVEL_ISA_NAMESPACE {

inline int anchor(int subsets, int partition, int subset)
{
    if (subset == 0) {
        return 0;
    }
    if (subsets == 2) {
        return kAnchor2[partition];
    }
    return subset == 1 ? kAnchor3a[partition] : kAnchor3b[partition];
}

} // namespace SKARVEL_ISA_NAMESPACE

// Interpolation weights (of the second endpoint, out of 64) for 2-, 3- and
// 4-bit indices; in the header so that loops over them unroll.
inline constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
inline constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
inline constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

inline namespace SKARVEL_ISA_NAMESPACE {

template <int index_bits>
constexpr const uint8_t* weights_of()
{
    return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

inline constexpr const uint8_t* weights(int index_bits)
{
    return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

// An endpoint channel of `bits` bits (p-bit included) widened to 8 bits by
// repeating its top bits.
inline int expand(int value, int bits)
{
    value <<= 8 - bits;
    return value | (value >> bits);
}

// The decoder's interpolation of one channel, ((64 - weight) e0 + weight
// e1 + 32) / 64 rounded down, with one multiplication: 64 e0 leaves the
// rounding of the rest unchanged.
inline int interpolate(int e0, int e1, int weight)
{
    return e0 + ((weight * (e1 - e0) + 32) >> 6);
}

} // namespace SKARVEL_ISA_NAMESPACE

} // namespace bc7
