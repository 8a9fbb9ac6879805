/*
 * Holds BC7's fixed tables: the eight mode layouts, the partition tables and the anchor texels.
 * The partition tables are stored packed and expanded at compile time by a constexpr function into
 * a 4x64x16 array. Macros then copy that array entry by entry into the exported kPartition, whose
 * rows 0 and 1 are all zero. The header's anchor() reads the three anchor tables by partition
 * number.
 */
#include "lib/codecs/bc6h_7/bc7_tables.h"

namespace bc7 {

// Each row gives ModeInfo's fields in declaration order. For example, mode 6 has one subset, seven
// bits per colour and alpha channel, a p-bit per endpoint and 4-bit indices, so weights(4) gives
// kWeights4 for it.
const ModeInfo kModes[8] = {
    // subsets, partition, rotation, selection, colour, alpha, endpoint p, shared p, index, index2
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, // mode 0
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, // mode 1
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0}, // mode 2
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, // mode 3
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, // mode 4
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2}, // mode 5
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, // mode 6
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}, // mode 7
};

namespace {

// The format's partition tables, packed: bit t of a two-subset
// entry, and bits 2t..2t+1 of a three-subset entry, give texel t's subset.
constexpr uint16_t kPacked2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22,
};

// Sixteen texels at two bits each fill the 32 bits exactly; texel 3, for instance, is read from
// bits 6 and 7.
constexpr uint32_t kPacked3[64] = {
    0xAA685050, 0x6A5A5040, 0x5A5A4200, 0x5450A0A8, 0xA5A50000, 0xA0A05050, 0x5555A0A0, 0x5A5A5050,
    0xAA550000, 0xAA555500, 0xAAAA5500, 0x90909090, 0x94949494, 0xA4A4A4A4, 0xA9A59450, 0x2A0A4250,
    0xA5945040, 0x0A425054, 0xA5A5A500, 0x55A0A0A0, 0xA8A85454, 0x6A6A4040, 0xA4A45000, 0x1A1A0500,
    0x0050A4A4, 0xAAA59090, 0x14696914, 0x69691400, 0xA08585A0, 0xAA821414, 0x50A4A450, 0x6A5A0200,
    0xA9A58000, 0x5090A0A8, 0xA8A09050, 0x24242424, 0x00AA5500, 0x24924924, 0x24499224, 0x50A50A50,
    0x500AA550, 0xAAAA4444, 0x66660000, 0xA5A0A5A0, 0x50A050A0, 0x69286928, 0x44AAAA44, 0x66666600,
    0xAA444444, 0x54A854A8, 0x95809580, 0x96969600, 0xA85454A8, 0x80959580, 0xAA141414, 0x96960000,
    0xAAAA1414, 0xA05050A0, 0xA0A5A5A0, 0x96000000, 0x40804080, 0xA9A8A9A8, 0xAAAAAA44, 0x2A4A5254,
};

// The array is wrapped in a struct so that a constexpr function can return it by value, which a
// plain C array cannot be.
struct Unpacked {
    uint8_t table[4][64][16];
};

constexpr Unpacked unpack()
{
    // Value-initialising zeroes the whole array, including row 0, which the loop never writes, so
    // every element has a value in a constant expression.
    Unpacked u{};
    for (int p = 0; p < 64; ++p) {
        for (int t = 0; t < 16; ++t) {
            // With one subset, every texel belongs to subset 0.
            u.table[1][p][t] = 0;
            // Texel t's subset is bit t of the packed word; texel 5, for example, shifts the word
            // right by 5 and keeps the low bit.
            u.table[2][p][t] = static_cast<uint8_t>((kPacked2[p] >> t) & 1);
            // The shift reaches at most 2 x 15 = 30, which stays within the 32-bit word.
            u.table[3][p][t] = static_cast<uint8_t>((kPacked3[p] >> (2 * t)) & 3);
        }
    }
    return u;
}

// Because it is constexpr, the whole expansion runs at compile time, and kPartition below reads
// only constants from it.
constexpr Unpacked kUnpacked = unpack();

} // namespace

// SKARVEL_BC7_64 expands to 8 groups of 8 rows of 16 entries each, so every element is a constant
// expression read from kUnpacked, and kPartition needs no run-time construction.
const uint8_t kPartition[4][64][16] = {
#define SKARVEL_BC7_ROW(s, p)                                                                                          \
    {                                                                                                                  \
        kUnpacked.table[s][p][0], kUnpacked.table[s][p][1], kUnpacked.table[s][p][2], kUnpacked.table[s][p][3],        \
            kUnpacked.table[s][p][4], kUnpacked.table[s][p][5], kUnpacked.table[s][p][6], kUnpacked.table[s][p][7],    \
            kUnpacked.table[s][p][8], kUnpacked.table[s][p][9], kUnpacked.table[s][p][10], kUnpacked.table[s][p][11],  \
            kUnpacked.table[s][p][12], kUnpacked.table[s][p][13], kUnpacked.table[s][p][14], kUnpacked.table[s][p][15] \
    }
#define SKARVEL_BC7_8(s, p)                                                                                            \
    SKARVEL_BC7_ROW(s, p), SKARVEL_BC7_ROW(s, p + 1), SKARVEL_BC7_ROW(s, p + 2), SKARVEL_BC7_ROW(s, p + 3),            \
        SKARVEL_BC7_ROW(s, p + 4), SKARVEL_BC7_ROW(s, p + 5), SKARVEL_BC7_ROW(s, p + 6), SKARVEL_BC7_ROW(s, p + 7)
#define SKARVEL_BC7_64(s)                                                                                              \
    {                                                                                                                  \
        SKARVEL_BC7_8(s, 0), SKARVEL_BC7_8(s, 8), SKARVEL_BC7_8(s, 16), SKARVEL_BC7_8(s, 24), SKARVEL_BC7_8(s, 32),    \
            SKARVEL_BC7_8(s, 40), SKARVEL_BC7_8(s, 48), SKARVEL_BC7_8(s, 56)                                           \
    }
    SKARVEL_BC7_64(0),
    SKARVEL_BC7_64(1),
    SKARVEL_BC7_64(2),
    SKARVEL_BC7_64(3),
#undef SKARVEL_BC7_64
#undef SKARVEL_BC7_8
#undef SKARVEL_BC7_ROW
};

// Indexed by partition number, 0 to 63, and read by anchor() when there are two subsets.
const uint8_t kAnchor2[64] = {
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 2,  8, 2,  2, 8,
    8,  15, 2,  8,  2,  2,  8,  8,  2,  2,  15, 15, 6,  8,  2,  8,  15, 15, 2, 8,  2, 2,
    2,  15, 15, 6,  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2, 15,
};

// Read by anchor() for subset 1 of a three-subset partition.
const uint8_t kAnchor3a[64] = {
    3, 3,  15, 15, 8, 3,  15, 15, 8,  8, 6,  6, 6,  5,  3,  3,  3, 3,  8, 15, 3, 3, 6, 10, 5, 8,  8, 6,  8,  5,  15, 15,
    8, 15, 3,  5,  6, 10, 8,  15, 15, 3, 15, 5, 15, 15, 15, 15, 3, 15, 5, 5,  5, 8, 5, 10, 5, 10, 8, 13, 15, 12, 3,  3,
};

// Read by anchor() for subset 2 of a three-subset partition.
const uint8_t kAnchor3b[64] = {
    15, 8, 8, 3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,  15, 8,  15, 3,  15, 8,
    15, 8, 3, 15, 6,  10, 15, 15, 10, 8,  15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15,
    3,  6, 6, 8,  15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8,
};

} // namespace bc7
